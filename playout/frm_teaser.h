#pragma once
// The teaser editor ("Teaser"): builds and reads the one-line "TEASER=" item
// (start, transition and end elements, where the hooks come from, how many,
// the automatic hook length) and keeps named presets of such items as
// ".prs" files in "Presets/Teasers/" of the data folder.
//
// TTeaserValues and TTeaserPresets hold everything the editor does and need
// no display; TTeaserFrm shows them. Made for each call, modal, freed
// afterwards. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

// The editor's fields, with their built-in defaults.
struct TTeaserValues {
    static constexpr int kTracksAheadMin = 1, kTracksAheadMax = 50;
    static constexpr int kTrackCntMin = 1, kTrackCntMax = 10;
    static constexpr int kAutoHookMin = 1, kAutoHookMax = 20; // seconds

    QString Start, Transition, End;
    bool ComingUpNext = true; // "P"; else tracks from a folder or playlist ("F")
    int TracksAhead = 10;
    QString TrackFolder;
    int TrackCnt = 4;
    bool Shuffle = false;
    bool AutoHook = true;
    int AutoHookLen = 5; // seconds

    // The item text: "TEASER=%s|%s|%s|%s|%d|%s|%d|%s|%d". Texts go in as
    // typed; the automatic hook length in ms, negated when switched off.
    QString ItemText() const;
    // Loads an item text; false (and nothing changed) when it is empty or
    // does not parse. Numbers are kept inside the editor's limits.
    bool Load(const QString& item);
};

// The preset files: "<name>.prs" in one folder, one item text each, written
// as UTF-8 with a byte-order mark. A name is refused when it would leave
// the folder: a folder separator ('/' or '\\'), "." or "..", or nothing.
class TTeaserPresets {
public:
    // folder: the presets folder (with or without a trailing '/').
    explicit TTeaserPresets(QString folder);
    // DataFolder() + "Presets/Teasers/".
    static QString DefaultFolder();

    static bool ValidName(const QString& name);

    // The preset names (file names without ".prs"), sorted; empty when the
    // folder is missing or cannot be read.
    QStringList Names() const;
    // Each returns false with the reason in error.
    bool Load(const QString& name, QString& item, QString& error) const;
    // Creates the folder when missing; an existing preset is overwritten.
    bool Save(const QString& name, const QString& item, QString& error) const;
    bool Delete(const QString& name, QString& error) const;

    QString FileOf(const QString& name) const;

private:
    QString FFolder;
};

class TTeaserFrm : public QDialog {
public:
    explicit TTeaserFrm(QWidget* owner = nullptr);

    // The item text of the fields as they stand.
    QString GetTeaserString() const;
    // Loads an item text into the fields; an empty or unparsable text
    // leaves them as they are.
    void SetTeaserString(const QString& item);

    TTeaserValues Values() const;
    void SetValues(const TTeaserValues& v);

    // Rebuilds the "Load" and "Delete" submenus from the presets folder.
    void BuildPresetMenus();
    // What the preset menu's items do (also reachable from tests).
    void LoadPreset(const QString& name);
    void SavePreset();
    void DeletePreset(const QString& name);
    // What the "..." buttons' menu items do for the edit of the last
    // "..." button pressed (CurEdit).
    void SelectFolder();
    void SelectPlaylist();
    void SelectFile();
    // Opens the "..." menu for the edit beside the button.
    void FileButtonClick(QPushButton* button);

    // The presets folder (tests point it elsewhere).
    TTeaserPresets Presets{TTeaserPresets::DefaultFolder()};
    // The questions the dialog asks, as injectable calls (tests answer them
    // without a window): a preset name (false: cancelled), an error box,
    // the file, playlist and folder choosers (empty: cancelled), the help
    // topic and the global settings.
    std::function<bool(QString& name)> AskPresetName;
    std::function<void(const QString& text)> ShowError;
    std::function<QString(const QString& folder, const QString& file, const QString& filter)> ChooseFile;
    std::function<QString(const QString& start)> ChooseFolder;
    std::function<void(const QString& topic)> OpenHelp;
    std::function<void()> OpenSettings;
    // The audio-file filter of the file chooser ("Name|*.a;*.b|...").
    QString AudioFilter;

    QLabel* lbStart;
    QLineEdit* edStart;
    QPushButton* btFStart;
    QLabel* lbTransition;
    QLineEdit* edTransition;
    QPushButton* btFTrans;
    QLabel* lbEnd;
    QLineEdit* edEnd;
    QPushButton* btFEnd;
    QLabel* lbTracks;
    QRadioButton* rbUpcoming;
    QLabel* lbTracksAhead;
    QSpinBox* uTracksAhead;
    QRadioButton* rbFolder;
    QLineEdit* edTrackFolder;
    QPushButton* btFSrc;
    QLabel* lbTrackCnt;
    QSpinBox* uTrackCnt;
    QCheckBox* chShuffle;
    QCheckBox* chAutoHook;
    QLabel* lbDuration;
    QSpinBox* uAutoHookLen;
    QLabel* lbSec;
    QPushButton* btHelp;
    QPushButton* btSettings;
    QPushButton* btPreset;
    QPushButton* btOK;
    QPushButton* btCancel;

    QMenu* pmPreset;
    QMenu* mLoad;
    QMenu* mDelete;
    QMenu* pmFile;
    QAction* mSelectFolder;
    QAction* mSelectPlaylist;
    QAction* mSelectFile;

    // The edit the last "..." button belongs to.
    QLineEdit* CurEdit = nullptr;

    static constexpr const char* kNoPresets = "(no presets)";

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateSourceControls();
    void UpdateAutoHookControls();
    // The file dialog for CurEdit: a playlist or an audio file.
    void PickFile(bool playlist);
};

// Empties text and title, opens the editor at initial (the profile's
// TeaserLast when initial is empty), without "Settings..." when bit 0 of
// flags is set. On OK: the item text in text, stored as TeaserLast, true.
// The title stays empty: teaser rows show the player's teaser caption.
bool ShowTeaserEditor(QString& text, QString& title, const QString& initial, int flags,
                      const QString& initialTitle, QWidget* owner);

} // namespace kx
