#pragma once
// The playlist panel's services as the player serves them: the special-item
// dialogs, the copy error box, the track-information panel, the pre-listen
// player, the track editor and the cart walls, over IPlaylistPanelServices'
// own choosers and prompts.
// Main thread only.

#include "mainwindow/ov_playlistseams.h"

#include <memory>

class QWidget;

namespace kx {

class TPlayerPanelServices : public IPlaylistPanelServices {
public:
    // owner: the window the dialogs are centred on and owned by.
    explicit TPlayerPanelServices(QWidget* owner) : FOwner(owner) {}

    bool ShowTimedPauseDialog(const QString& presetText, const QString& presetTitle, QString& text,
                              QString& title) override;
    // The special-item dialogs; the track list's "Create event..." opens
    // the scheduler's event editor with the series command.
    bool QueryTTSItem(const QString& preset, QString& text) override;
    bool QuerySayTimeItem(QString& text) override;
    bool QueryLineInItem(QString& text, QString& title) override;
    bool QueryTrackListItem(const QString& preset, QString& text) override;
    bool QueryStreamURLItem(const QStringList& history, const QString& presetTitle, const QString& presetText,
                            bool hideTitle, QString& text, QString& title) override;
    bool ShowTrackListRepeat() override;
    // The window's file-information panel.
    void UpdateFileInfo(bool force, int index) override;
    // The DTMF tone generator: "DTMF=" and the keys typed.
    bool ShowDTMFGenerator(const QString& preset, QString& text) override;
    // "Copy error" (Abort, Retry, Ignore) in a box of the program's dialogs.
    TCopyErrorAnswer CopyError(const QString& text) override;
    bool ShowTeaserEditor(const QString& presetText, const QString& presetTitle, QString& text,
                          QString& title) override;
    // The "Insert command" dialog: the command as typed or chosen.
    bool InsertCommandDialog(QString& text) override;
    // The track editor for the selected row of the shown list.
    void OpenTrackEditor() override;
    // The selected row of the shown list in the pre-listen window.
    void PreListen() override;
    // The list search of the auxiliary players; the last hit is kept here.
    void SearchListView(TKxListModel* list, const QString& text, int mode) override;
    // The cart file of the playlist strip's CART tab tabIndex.
    void LoadCartSet(const QString& file, int tabIndex) override;
    void SaveCartSet(const QString& file, int tabIndex) override;

private:
    QWidget* FOwner;
    int FSearchHit = -1;
};

std::unique_ptr<IPlaylistPanelServices> MakePlayerPanelServices(QWidget* owner);

} // namespace kx
