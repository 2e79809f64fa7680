#pragma once
// IPlaylistPanelServices: the dialogs and the routines of other windows that
// the playlist panel's commands call: the file and folder choosers, the name
// prompts, the special-item dialogs, the list search, the track-information
// panel, the pre-listen player, the track editor and the cart walls. The
// program's implementation answers every one; the defaults answer as a
// cancelled dialog (nothing inserted) or do nothing, for windows built
// without it. Tests install an answering fake that records what was asked.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

class TKxListModel;

// The answer to "Copy error" (Abort, Retry, Ignore).
enum class TCopyErrorAnswer { Abort, Retry, Ignore };

class IPlaylistPanelServices {
public:
    virtual ~IPlaylistPanelServices() = default;

    // ---- File and folder choosers (empty / false: cancelled)
    virtual QStringList OpenFiles(const QString& caption, const QString& folder, const QString& filter,
                                  bool multiple);
    virtual QString SaveFile(const QString& caption, const QString& folder, const QString& name,
                             const QString& filter, const QString& defaultExt);
    virtual bool ChooseFolder(QString& folder);
    // A one-line prompt (the rename query of tabs and profiles, the rename
    // dialog of files); false when cancelled.
    virtual bool RenameQuery(const QString& caption, const QString& prompt, QString& text);
    virtual TCopyErrorAnswer CopyError(const QString& text) {
        (void)text;
        return TCopyErrorAnswer::Ignore;
    }

    // ---- Special-item dialogs: true with the item text when confirmed.
    virtual bool QueryTTSItem(const QString& preset, QString& text) { return No(preset, text); }
    virtual bool QuerySayTimeItem(QString& text) { return No({}, text); }
    virtual bool QueryLineInItem(QString& text, QString& title) { return No2(text, title); }
    virtual bool QueryTrackListItem(const QString& preset, QString& text) { return No(preset, text); }
    virtual bool QueryStreamURLItem(const QStringList& history, const QString& presetTitle,
                                    const QString& presetText, bool hideTitle, QString& text, QString& title) {
        (void)history;
        (void)presetTitle;
        (void)presetText;
        (void)hideTitle;
        return No2(text, title);
    }
    virtual bool ShowTimedPauseDialog(const QString& presetText, const QString& presetTitle, QString& text,
                                      QString& title) {
        (void)presetText;
        (void)presetTitle;
        return No2(text, title);
    }
    virtual bool ShowDTMFGenerator(const QString& preset, QString& text) { return No(preset, text); }
    virtual bool ShowTeaserEditor(const QString& presetText, const QString& presetTitle, QString& text,
                                  QString& title) {
        (void)presetText;
        (void)presetTitle;
        return No2(text, title);
    }
    // The command dialog ("Insert command"): the typed or chosen text.
    virtual bool InsertCommandDialog(QString& text) { return No({}, text); }
    // The track-list repeat protection dialog, shown modally; false when
    // there is none.
    virtual bool ShowTrackListRepeat() { return false; }

    // ---- Routines of other windows
    // Searches the list for text: mode 0 from the top, 2 the next hit.
    virtual void SearchListView(TKxListModel* list, const QString& text, int mode) {
        (void)list;
        (void)text;
        (void)mode;
    }
    // Refreshes the track-information panel (index -1: the selected row).
    virtual void UpdateFileInfo(bool force, int index) {
        (void)force;
        (void)index;
    }
    // The row menu's pre-listen command and the track editor.
    virtual void PreListen() {}
    virtual void OpenTrackEditor() {}
    virtual void LoadCartSet(const QString& file, int tabIndex) {
        (void)file;
        (void)tabIndex;
    }
    virtual void SaveCartSet(const QString& file, int tabIndex) {
        (void)file;
        (void)tabIndex;
    }

private:
    static bool No(const QString&, QString& text) {
        text.clear();
        return false;
    }
    static bool No2(QString& text, QString& title) {
        text.clear();
        title.clear();
        return false;
    }
};

} // namespace kx
