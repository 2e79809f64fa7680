#pragma once
// The main window's menu commands, rights, languages, outside programs,
// printing and event-log panel: their widgets (by the form's names) and
// what the commands keep between calls. Private to the window's sources.

#include "mainwindow/ov_logpanel.h"
#include "mainwindow/ov_mainmenus.h"
#include "mainwindow/ov_outside.h"
#include "foundation/ov_backup.h"
#include "mainwindow/plmain.h"
#include "toolkit/KxButton.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <QtCore/QPointer>
#include <QtGui/QKeySequence>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;

namespace kx {

struct TForm1::TMenus {
    // ---- File, Tools and Help
    QMenu *mFile = nullptr, *mTools = nullptr, *mHelp = nullptr;
    QAction *Print1 = nullptr, *MusicLibrary1 = nullptr, *Logsight1 = nullptr, *Spotplanner1 = nullptr,
            *OpenSettingsfolder1 = nullptr, *OpenReportsfolder1 = nullptr, *Backupsettings1 = nullptr,
            *Restoresettingsfrombackup1 = nullptr, *ResettoDefault1 = nullptr, *aSettings = nullptr,
            *Streamarchive1 = nullptr, *aHelpContent = nullptr, *N70 = nullptr, *N68 = nullptr,
            *CommunityForums1 = nullptr, *Supportform1 = nullptr, *Automaticallycheckforupdates1 = nullptr,
            *UpdateAvailable = nullptr;
    QAction *Checkforupdates1 = nullptr, *Sendbugreports1 = nullptr;
    QMenu* mSupport = nullptr;
    QMenu* Settingsbackupandrestore1 = nullptr;
    // The "Requested songs" window (listeners' song requests).
    QAction* Songrequests1 = nullptr;
    // The "Crossfades" window (the mix rules of the track categories).
    QAction* Crossfades2 = nullptr;
    // "Broadcasting statistics..." (the statistics window, as btn1).
    QAction* Broadcastingstatistics1 = nullptr;
    // The hot-key window (Tools) and the playlist column dialog (View and
    // the playlist header menu).
    QAction *N48 = nullptr, *Playlistcolumns1 = nullptr, *Columns1 = nullptr;
    // ---- Playlist: generators, voice track, editors of the selected row
    QMenu* mPlaylist = nullptr;
    QAction *startgen = nullptr, *Setcrafter1 = nullptr, *Recordvoicetrack1 = nullptr, *Cuebench1 = nullptr,
            *BlendLoom1 = nullptr, *BlendLoom31 = nullptr, *Opencontainingfolder1 = nullptr;
    QAction* Insertsilence1 = nullptr;
    QAction* Addteaser1 = nullptr;
    // ---- Work zones
    QAction *miWz1 = nullptr, *miWz2 = nullptr, *miWz3 = nullptr;
    // ---- Language and accessibility
    QMenu* mLangList = nullptr;
    QActionGroup* LangGroup = nullptr;
    QAction* ScreenReaderMode1 = nullptr;
    // ---- User
    QMenu* User2 = nullptr;
    QLabel* User1 = nullptr;
    QAction *Lock1 = nullptr, *Changeuser1 = nullptr, *Manageusers1 = nullptr;
    // ---- Profile items that follow ucSettings
    QAction *N33 = nullptr, *mAutoSavePrf = nullptr;
    // One item per profile of the data folder (SetProfileMenu).
    QMenu* mLoadProfile = nullptr;
    // ---- Event log pop-up menu
    QMenu* LogMenu = nullptr;
    QAction *Copy1 = nullptr, *Openfilelocation1 = nullptr, *Cuebench2 = nullptr;
    TLogMenuGuard LogGuard;
    // ---- Stream archive button
    TKxButton* tbStreamArchive = nullptr;
    int StreamArchiveImage = 92;

    // ---- What the commands need from outside the window (tests replace).
    // The settings dialog (TfrmSettings), handed over by the program.
    ISettingsDialog* SettingsDialog = nullptr;
    // The support windows: the update check dialog, the bug-report sender,
    // the debug window, and the silent update check (its callback gets the
    // installed and the latest version on the main thread).
    struct TSupportPorts {
        std::function<void()> ShowCheckUpdates, ShowSendBugReports, ToggleDebugWindow;
        std::function<void(std::function<void(const QString&, const QString&)>)> StartUpdateCheck;
    } Support;
    // The hot-key window (ShowHotKeys) and the playlist column dialog
    // (TPlaylistColumnsFrm::ShowForm); the dialogs' library sets them.
    std::function<void()> ShowHotKeys;
    std::function<void()> ShowPlaylistColumns;
    // The print window (ShowPrintWindow).
    std::function<void(const QString& url, const QString& templateFile)> ShowPrintWindow;
    // Opens a file, folder or address with the desktop (xdg-open).
    std::function<bool(const QString& pathOrUrl)> OpenWithDesktop;
    // Opens the file manager at a file (FileManager1 over D-Bus).
    std::function<void(const QString& file)> ShowInFileManager;
    // The pre-listen window.
    std::function<void(const QString& file, bool extraControls, int sourceRow)> ShowPrelisten;
    // The track editor changed a track: row index of list, or index -2 (no
    // list) for the file of the last launch without a row.
    std::function<void(TKxListModel* list, int index)> TrackEdited;
    // The web addresses of the Help menu (home page, forum, support form).
    QStringList WebAddresses{QStringLiteral("https://orvalis.example.org/"),
                             QStringLiteral("https://orvalis.example.org/forum/"),
                             QStringLiteral("https://orvalis.example.org/support/")};
    std::unique_ptr<TListsmithStarter> Listsmith;
    // The stream-archive dialog (TStreamArchiveFrm; the audio extras bring
    // it): true on OK. overrideState opens it with recording chosen.
    std::function<bool(bool overrideState)> ShowStreamArchive;
    // The schedule chooser of "Import..." (filter "Schedule (*.sdl)").
    std::function<QString()> ChooseScheduleFile;
    // Settings backup and restore: the file choosers (proposed name or
    // start folder in, the chosen file out, empty when cancelled) and the
    // backup worker.
    std::function<QString(const QString& proposed)> ChooseBackupFile;
    std::function<QString(const QString& folder)> ChooseRestoreFile;
    std::unique_ptr<TSettingsBackup> Backup;
    TGuardRestart Restart;
    // The jingle hint format built by the translation.
    QString JingleHint = QStringLiteral("%s");

    // ---- Scheduler list menus (sdlist), start time, pre-listen, microphone
    QMenu *SchedulerListMenu = nullptr, *pmSdlistGroup = nullptr;
    QAction *Load1 = nullptr, *Save1 = nullptr, *Import1 = nullptr, *Print2 = nullptr, *Clear1 = nullptr, *Renamegroup1 = nullptr,
            *Setstarttime1 = nullptr, *N51 = nullptr, *Settings1 = nullptr;
    // The start-time dialog (ShowSetStartTimeDialog): the time of day chosen
    // (a fraction of a day) and its "Continuous calculation" box; nothing
    // when cancelled, so that midnight is a time like any other.
    struct TStartTimeChoice {
        double Time = 0;
        bool Continuous = false;
    };
    std::function<std::optional<TStartTimeChoice>()> ShowSetStartTimeDialog;
    // ---- The image buttons the idle pass refreshes: made on first use and
    // kept; a button freed since is skipped.
    std::vector<QPointer<TKxButton>> ImageButtons;
    bool ImageButtonsMade = false;
};

// A menu item with its form name, caption and shortcut.
QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key = {});
// The event log panel's menu, colours and clicks (plmain_eventlog.cpp).
void SetUpEventLogPanel(TForm1& form);
// The AUX tab kind of the zones and the pre-listen window's host.
void SetUpAuxPlayers(TForm1& form);
// The CART tab kind and the main window as the cart walls' host.
void SetUpCartWalls(TForm1& form);
// Widens the event log's time and date columns to what the list's font needs.
void FitEventLogColumns(TKxListView& lv);
// The scheduler list's menus, the start-time and pre-listen items of the
// playlist menu, and the microphone menu's items (plmain_schedule.cpp).
void SetUpScheduleMenus(TForm1& form);
// The on-air label beside the broadcast button (plmain_onair.cpp).
void SetUpOnAirLabel(TForm1& form);
// The file of the shown playlist's row (column 5), empty when none.
QString RowFileName(TKxListModel* list, int index);
// The file a row stands for: a track-list row's next track (looked at, not
// taken), else the row's own file.
QString RowTrackFile(const QString& rowFile);

} // namespace kx
