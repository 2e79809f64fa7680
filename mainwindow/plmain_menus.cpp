// The main window's menus of this part and their commands: settings window,
// update notice, work zones, jingles, devices, stream archive, printing.
#include "mainwindow/plmain_menus.h"
#include "audio/audio_init.h"
#include "audio/frm_streamarchive.h"
#include "audio/thrd_VisUpdate.h"
#include "foundation/frm_backupprogress.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_print.h"
#include "playout/frm_crossfade.h"
#include "playout/frm_prelisten.h"
#include "playout/frm_songrequest.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/ov_watchdog.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/print/print_window.h"

#include "platform/system/kx_shell.h"

#include <QtCore/QFileInfo>

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QKeySequence>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <optional>

namespace kx {

// The object name matters as much as the caption. PlaylistMenuPopup, CheckJingles and
// UpdateDeviceButtons find actions by literal names such as "Cuebench1" or "N65", so renaming an
// item here silently cuts it off from them. The menu becomes the action's parent and deletes it,
// and an empty key leaves the item without a shortcut.
QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
}

namespace {

// Names both the menu and the action that opens it, the latter with "Item" added: "Extra1" gives a
// QMenu called Extra1 and a QAction called Extra1Item. A search for a QAction by the bare name
// therefore does not find the submenu's entry.
QMenu* SubMenu(QMenu* parent, const char* name, const QString& caption) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
    return m;
}

// Only the QMenu gets a name here; the action that stands for it in the bar is left unnamed,
// unlike in SubMenu.
QMenu* BarMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

// The settings dialog's result applied through the window and the shell.
class TSettingsPort : public ISettingsApplyPort {
public:
    explicit TSettingsPort(TForm1& f) : F(f) {}
    bool HasSettingsRight() override { return UAC().HasPerm(ucSettings, true); }
    // The style is reduced to a hash cut down to int. The number serves to notice that the style
    // has changed; it is not an index of a style, and two styles could in principle share one
    // number.
    int PlaybackButtonStyle() override { return int(qHash(Profile().PlaybackButtonStyle())); }
    bool MicDown() override { return F.MicOn(); }
    void ClickMic() override { F.MicBtnClick(); }
    void InitInputs() override { TAudioInit::InitInputs(); }
    int DTMFSource() override { return PlayerIni().DTMFSource(); }
    void RestartDTMFChecker() override {
        // The checker belongs to the shell's audio and its update to the shell's scheduler, so
        // without a shell there is nothing to restart. The stop comes first so that the
        // scheduler's update finds the old checker already told to stop.
        if (!F.Shell()) return;
        F.Shell()->Audio().StopDTMFChecker(false);
        F.Shell()->Scheduler().UpdateDTMFChecker();
    }
    // The pre-listen output (entry 2) of the sound layer's own devices is
    // opened now when it is not open yet; the thread's current device stays
    // the one it was. The no-sound device is the start-up's.
    void InitPrelistenOutput() override { OpenPrelistenDevice(); }
    void ApplyResampleQuality() override {
        // BASS takes this option as the starting quality of channels created afterwards. Channels
        // that already exist keep the conversion quality they have.
        BASS_SetConfig(BASS_CONFIG_SRC, DWORD(PlayerIni().ResampleQuality()));
    }
    void ApplyProxySettings() override {
        if (F.Shell()) F.Shell()->Broadcast().ApplyProxySettings();
    }
    void UpdateStatusDisplay() override { F.UpdateStatusDisplay(); }
    void ApplyWindowColor() override { F.SetFormBackColor(QColorFromTColor(Profile().WindowColor())); }
    void ApplyNowPlayingVis() override { F.NPBar->SetVisMode(PlayerIni().NowPlayingVis()); }
    void ApplyVisThread() override { F.ApplyVisThreadSetting(); }
    // The filters of the main mix with the settings just chosen.
    void ApplyFilters() override {
        // Works on a copy of the present configuration, so that the fields not named here keep
        // their values when the whole structure is handed back to AudioInit.
        TAudioInitConfig c = TAudioInit::Config();
        const TPlayerIni& p = PlayerIni();
        c.UseLPF = p.UseLPF();
        c.LPFCutOffFreq = p.LPFCutOffFreq();
        c.UseHPF = p.UseHPF();
        c.HPFCutOffFreq = p.HPFCutOffFreq();
        c.DisableFP = SystemIni().DisableFP(); // taken by the outputs opened from now on
        TAudioInit::AudioInit(c);
        // Without a main mix there is nothing to attach the filters to. The new values have
        // already gone to AudioInit by then, so they are not lost by leaving here.
        if (!TAudioInit::MainMix()) return;
        TAudioInit::AddLPF();
        TAudioInit::AddHPF();
    }
    void UpdateMicDisplay() override {
        F.UpdatePTTLabels();
        F.UpdateMicButtonDisplay();
    }
    void SetBroadcastSource() override {
        if (F.Shell()) F.Shell()->Broadcast().SetBroadcastSource();
    }
    // This call and LeaveBroadcastLock form a pair with no guard object behind them. Whoever
    // enters must reach the leaving call on each path out, early returns included, or the section
    // stays held.
    void EnterBroadcastLock() override { TBroadcastSettings::EnterCS(); }
    void LeaveBroadcastLock() override { TBroadcastSettings::LeaveCS(); }
    int OutputCount() override { return PlayerIni().BOutputs->Count(); }
    void ReattachEncoderSource(int i) override {
        if (F.Shell()) F.Shell()->Broadcast().ReattachEncoderSource(i);
    }
    void StopReconnectTimers() override {
        if (F.Shell()) F.Shell()->Broadcast().StopReconnectTimer(-1);
    }
    bool BroadcastEnabled() override { return PlayerIni().bEnableBroadcast(); }
    // A missing shell counts as "not running", so the caller needs no test of its own before it
    // asks.
    bool EncoderRunning(int i) override { return F.Shell() && F.Shell()->Broadcast().EncoderRunning(i); }
    void StartEncoder(int i) override {
        if (F.Shell()) F.Shell()->Broadcast().StartEncoder(i);
    }
    void UpdateEncodersTitle() override {
        // The title is made from the main playlist's current track and the marked row of the
        // shell's LVM list. When that list does not exist, -1 is passed as the row, which cannot
        // be mistaken for a real one because rows count from 0.
        TPlaylist* pl = F.Shell() ? F.Shell()->MainPlaylist() : nullptr;
        if (!pl) return;
        TKxListModel* lvm = F.Shell()->LVM();
        pl->UpdateEncodersTitle(pl->CurTrackInfo, lvm ? lvm->iMarked() : -1, false);
    }
    void ApplyRemoteControl() override {
        if (F.Shell()) F.Shell()->Broadcast().EnableRemoteControl(PlayerIni().RemoteEnable());
    }
    void SavePlayerIni() override { PlayerIni().Save(); }
    void SaveSystemIni() override { SystemIni().Save(); }
    void UpdateInterfaceFromProfile() override { F.UpdateInterfaceFromProfile(); }
    QString CurrentProfileFile() override { return CurrentProfilePath(); }
    void SaveProfile(const QString& file) override {
        if (F.Shell()) F.Shell()->SaveProfile(file, false);
    }
    void UpdateTimeZoneOffset() override { ApplyTimeZone(PlayerIni().TimeZoneS()); }
    void UpdateDeviceButtons() override { F.UpdateDeviceButtons(); }
    void ResetPlaylistTitles() override {
        // The CheckedIntro mark is cleared on the rows of all pages, and a page without a list is
        // skipped. Only the main playlist is then updated through UpdateNum, and this must come
        // after the loop so that it meets the cleared marks.
        for (int i = 0; i < F.PageCount(); ++i)
            if (TKxListModel* lv = F.PageList(i))
                for (int r = 0; r < lv->Count(); ++r)
                    lv->_items.Get(r)->CheckedIntro = false;
        if (F.Shell() && F.Shell()->MainPlaylist()) F.Shell()->MainPlaylist()->UpdateNum(unfNoUpdDupes);
    }
    void LoadButtonStyles() override { F.LoadButtonStyles(true); }
    void UpdateTabHeights() override { F.UpdateTabHeights(); }
    void SetEncoderTitleUpdateTimer() override {
        if (F.Shell() && F.Shell()->MainPlaylist()) F.Shell()->MainPlaylist()->SetEncoderTitleUpdateTimer();
    }

private:
    // Held by reference, so a port must not outlive its window. OpenSettingsWindow keeps the port
    // on its stack for the length of one call.
    TForm1& F;
};

} // namespace

// Fills a new TMenus with the actions and with the functions that the click handlers call later,
// such as ChooseBackupFile. The menu bar, both level graphs, ShowLeftPanel, DZone and Centerpanel1
// are used without a test, so they must exist before this runs. The handlers reach everything
// through FMenus, which makes this a precondition for them as well.
void TForm1::BuildMenuCommands() {
    FMenus = std::make_unique<TMenus>();
    TMenus& m = *FMenus;

    m.mFile = BarMenu(MainMenuXP1, "mFile", QStringLiteral("&File"));
    m.Print1 = MenuItem(m.mFile, "Print1", QStringLiteral("Export/Print..."),
                        QKeySequence(QStringLiteral("Ctrl+P")));
    connect(m.Print1, &QAction::triggered, this, [this] { Print1Click(); });
    m.mFile->addSeparator();
    m.N33 = MenuItem(m.mFile, "N33", QStringLiteral("Save profile..."));
    // The submenu and its item carry the one name: the language file and
    // the rights address it by that name.
    m.mLoadProfile = m.mFile->addMenu(QStringLiteral("Load profile"));
    m.mLoadProfile->setObjectName(QStringLiteral("mLoadProfile"));
    m.mLoadProfile->menuAction()->setObjectName(QStringLiteral("mLoadProfile"));
    m.mLoadProfile->menuAction()->setEnabled(false); // until a profile is listed
    m.mAutoSavePrf = MenuItem(m.mFile, "mAutoSavePrf", QStringLiteral("Save profile automatically"));
    m.mAutoSavePrf->setCheckable(true);
    m.mAutoSavePrf->setChecked(true);
    // Qt emits triggered when the item is activated, not when code calls setChecked. Setting the
    // tick from a loaded value therefore does not come back to the shell as a user's choice. The
    // argument is the state after the click.
    connect(m.mAutoSavePrf, &QAction::triggered, this, [this](bool on) {
        if (FShell) FShell->mAutoSavePrfClick(on);
    });

    m.mPlaylist = BarMenu(MainMenuXP1, "mPlaylist", QStringLiteral("&Playlist"));
    QMenu* extra = SubMenu(m.mPlaylist, "Extra1", QStringLiteral("Extra"));
    m.startgen = MenuItem(extra, "startgen", QStringLiteral("Создать..."),
                          QKeySequence(QStringLiteral("Ctrl+Shift+G")));
    connect(m.startgen, &QAction::triggered, this, [this] { startgenClick(); });
    m.Setcrafter1 = MenuItem(m.mPlaylist, "Setcrafter1", QStringLiteral("Set Crafter..."),
                             QKeySequence(QStringLiteral("Ctrl+G")));
    connect(m.Setcrafter1, &QAction::triggered, this, [this] { Setcrafter1Click(); });
    m.Recordvoicetrack1 = MenuItem(m.mPlaylist, "Recordvoicetrack1", QStringLiteral("Record voice-track..."),
                                   QKeySequence(QStringLiteral("Ctrl+R")));
    connect(m.Recordvoicetrack1, &QAction::triggered, this, [this] { Recordvoicetrack1Click(); });
    // A pause of a set length after the selected row (needs the editing right).
    m.Insertsilence1 = MenuItem(m.mPlaylist, "Insertsilence1", QStringLiteral("Insert timed pause..."));
    connect(m.Insertsilence1, &QAction::triggered, this, [this] { Insertsilence1Click(); });
    // A teaser of the coming tracks after the selected row (needs the editing right).
    m.Addteaser1 = MenuItem(m.mPlaylist, "Addteaser1", QStringLiteral("Add teaser..."));
    connect(m.Addteaser1, &QAction::triggered, this, [this] { Addteaser1Click(); });
    // The special items, each from its dialog, after the selected row (each
    // needs the editing right; a cancelled dialog inserts nothing).
    const auto insertItem = [this](QMenu* menu, const char* name, const QString& caption,
                                   void (TForm1::*click)()) {
        // The member pointer is captured by value because the helper's parameters are gone when
        // the click arrives. These items are not kept in TMenus; other code reaches them by object
        // name, as UpdateDeviceButtons does with N65.
        connect(MenuItem(menu, name, caption), &QAction::triggered, this,
                [this, click] { (this->*click)(); });
    };
    insertItem(extra, "AddTexttoSpeech1", QStringLiteral("Add Text-to-Speech..."),
               &TForm1::AddTexttoSpeech1Click);
    insertItem(m.mPlaylist, "AddTimeannouncement1", QStringLiteral("Add time announcement..."),
               &TForm1::AddTimeannouncement1Click);
    insertItem(m.mPlaylist, "N65", QStringLiteral("Add line input..."), &TForm1::N65Click);
    insertItem(m.mPlaylist, "N77", QStringLiteral("Add track list..."), &TForm1::N77Click);
    insertItem(m.mPlaylist, "AddURL1", QStringLiteral("Add URL..."), &TForm1::AddURL1Click);
    m.mPlaylist->addSeparator();
    m.Cuebench1 = MenuItem(m.mPlaylist, "Cuebench1", QStringLiteral("Cue Bench..."),
                           QKeySequence(QStringLiteral("Alt+1")));
    connect(m.Cuebench1, &QAction::triggered, this, [this] { Cuebench1Click(); });
    m.BlendLoom1 = MenuItem(m.mPlaylist, "BlendLoom1", QStringLiteral("Blend Loom"),
                            QKeySequence(QStringLiteral("Alt+2")));
    connect(m.BlendLoom1, &QAction::triggered, this, [this] { BlendLoomClick(0); });
    m.BlendLoom31 = MenuItem(m.mPlaylist, "BlendLoom31", QStringLiteral("Blend Loom 3"),
                             QKeySequence(QStringLiteral("Alt+3")));
    connect(m.BlendLoom31, &QAction::triggered, this, [this] { BlendLoomClick(1); });
    m.Opencontainingfolder1 =
        MenuItem(m.mPlaylist, "Opencontainingfolder1", QStringLiteral("Open File Location"));
    // The states of the playlist items are worked out just before the menu opens, so that they fit
    // the selection of that moment.
    connect(m.mPlaylist, &QMenu::aboutToShow, this, [this] { PlaylistMenuPopup(); });
    connect(m.Opencontainingfolder1, &QAction::triggered, this, [this] { Opencontainingfolder1Click(); });

    m.mTools = BarMenu(MainMenuXP1, "mTools", QStringLiteral("&Tools"));
    m.MusicLibrary1 = MenuItem(m.mTools, "MusicLibrary1", QStringLiteral("Music Library"),
                               QKeySequence(QStringLiteral("Ctrl+B")));
    connect(m.MusicLibrary1, &QAction::triggered, this, [this] { MusicLibrary1Click(); });
    m.Spotplanner1 = MenuItem(m.mTools, "Spotplanner1", QStringLiteral("Spot Planner"),
                              QKeySequence(QStringLiteral("Ctrl+H")));
    connect(m.Spotplanner1, &QAction::triggered, this, [this] { Spotplanner1Click(); });
    m.Logsight1 = MenuItem(m.mTools, "Logsight1", QStringLiteral("Log Sight"));
    connect(m.Logsight1, &QAction::triggered, this, [this] { Logsight1Click(); });
    m.Streamarchive1 = MenuItem(m.mTools, "Streamarchive1", QStringLiteral("Stream archive"),
                                QKeySequence(QStringLiteral("Ctrl+T")));
    connect(m.Streamarchive1, &QAction::triggered, this, [this] { Streamarchive1Click(); });
    // The result tells the handlers whether to apply the archive settings: on false they leave the
    // recording state alone. The toolbar button passes true as overrideState and the menu item
    // passes false.
    m.ShowStreamArchive = [this](bool overrideState) { return ShowStreamArchiveDialog(overrideState, this); };
    m.Songrequests1 = MenuItem(m.mTools, "Songrequests1", QStringLiteral("Song requests..."),
                               QKeySequence(QStringLiteral("Ctrl+Y")));
    connect(m.Songrequests1, &QAction::triggered, this, [this] {
        // Modeless, one at a time, freed when closed.
        if (FShell) ShowSongRequests(FShell->MainPlaylist(), this);
    });
    m.Crossfades2 = MenuItem(m.mTools, "Crossfades2", QStringLiteral("Crossfades"),
                             QKeySequence(QStringLiteral("Ctrl+J")));
    connect(m.Crossfades2, &QAction::triggered, this, [this] { Crossfades2Click(); });
    m.Broadcastingstatistics1 =
        MenuItem(m.mTools, "Broadcastingstatistics1", QStringLiteral("Broadcasting statistics..."));
    connect(m.Broadcastingstatistics1, &QAction::triggered, this, [this] { btn1Click(); });
    // A cancelled dialog returns an empty string, which Import1Click takes as "do nothing". The
    // backup and restore choosers further down follow the same convention.
    m.ChooseScheduleFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("Schedule (*.sdl)"));
    };
    // A click on a level meter clears its clip mark.
    for (TKxLevelGraph2* g : {KxLevelGraph21, KxLevelGraph22})
        g->OnClick = [g] {
            g->HitTopLevel = false;
            g->update();
        };
    m.mTools->addSeparator();
    m.aSettings = MenuItem(m.mTools, "N36", QStringLiteral("Settings..."),
                           QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    connect(m.aSettings, &QAction::triggered, this, [this] { OpenSettingsWindow(spGeneral); });
    m.N48 = MenuItem(m.mTools, "N48", QStringLiteral("Горячие клавиши..."));
    connect(m.N48, &QAction::triggered, this, [this] { N48Click(); });
    // View › Work zones (the View menu is made with the window's first menus).
    QMenu* view = MainMenuXP1->findChild<QMenu*>(QStringLiteral("mView"));
    // When no menu named mView is found, the work zones go into the Tools menu, so the commands
    // and their shortcuts exist either way. The playlist columns item below has the same fallback.
    QMenu* zones = SubMenu(view ? view : m.mTools, "Workzones1", QStringLiteral("Work zones"));
    // A QActionGroup is exclusive unless told otherwise, so ticking one zone item clears the tick
    // of the other two.
    auto* zoneGroup = new QActionGroup(zones);
    int tag = 1;
    for (QAction** a : {&m.miWz1, &m.miWz2, &m.miWz3}) {
        // The one counter gives the name, the caption, the shortcut and the data of an item. With
        // tag 2 the item is miWz2, shows "2", answers to Ctrl+2 and carries 2 as data, which
        // miWz1Click later compares to set the ticks.
        const QByteArray name = "miWz" + QByteArray::number(tag);
        *a = MenuItem(zones, name.constData(), QString::number(tag),
                      QKeySequence(QStringLiteral("Ctrl+%1").arg(tag)));
        (*a)->setCheckable(true);
        (*a)->setData(tag);
        zoneGroup->addAction(*a);
        // The tag is captured by value. Captured by reference it would refer to a local variable
        // that no longer exists when the user clicks.
        connect(*a, &QAction::triggered, this, [this, tag] { miWz1Click(tag); });
        ++tag;
    }
    m.Playlistcolumns1 = MenuItem(view ? view : m.mTools, "Playlistcolumns1", QStringLiteral("Playlist columns..."));
    connect(m.Playlistcolumns1, &QAction::triggered, this, [this] { Playlistcolumns1Click(); });
    if (pmPlaylistHeader) {
        // The column header's pop-up menu gets an action of its own with the same command. Its
        // caption is copied once, so a later change of the text of Playlistcolumns1 does not reach
        // this item by itself.
        m.Columns1 = MenuItem(pmPlaylistHeader, "Columns1", m.Playlistcolumns1->text());
        connect(m.Columns1, &QAction::triggered, this, [this] { Playlistcolumns1Click(); });
    }
    // The additional zone window, and the centre level panel in the View menu.
    zones->addSeparator();
    // DZone is an existing action that is only shown here too. A QAction may stand in several
    // places, and its tick, enabled state and trigger are shared between them.
    zones->addAction(DZone);
    // The View menu is found as the first QMenu that already holds ShowLeftPanel. Other holders,
    // such as a toolbar, fail the cast and are passed over, and the break keeps Centerpanel1 from
    // being put into a second menu.
    for (QObject* o : ShowLeftPanel->associatedObjects())
        if (auto* view = qobject_cast<QMenu*>(o)) {
            view->addAction(Centerpanel1);
            break;
        }
    m.OpenSettingsfolder1 = MenuItem(m.mTools, "OpenSettingsfolder1", QStringLiteral("Open Settings folder"));
    connect(m.OpenSettingsfolder1, &QAction::triggered, this, [this] { OpenSettingsfolder1Click(); });
    m.OpenReportsfolder1 = MenuItem(m.mTools, "OpenReportsfolder1", QStringLiteral("Open Reports folder"));
    connect(m.OpenReportsfolder1, &QAction::triggered, this, [this] { OpenReportsfolder1Click(); });
    m.Settingsbackupandrestore1 =
        SubMenu(m.mTools, "Settingsbackupandrestore1", QStringLiteral("Settings backup and restore"));
    m.Backupsettings1 =
        MenuItem(m.Settingsbackupandrestore1, "Backupsettings1", QStringLiteral("Backup settings..."));
    m.Restoresettingsfrombackup1 = MenuItem(m.Settingsbackupandrestore1, "Restoresettingsfrombackup1",
                                            QStringLiteral("Restore settings from backup..."));
    m.ResettoDefault1 =
        MenuItem(m.Settingsbackupandrestore1, "ResettoDefault1", QStringLiteral("Reset to Default"));
    connect(m.Backupsettings1, &QAction::triggered, this, [this] { Backupsettings1Click(); });
    connect(m.Restoresettingsfrombackup1, &QAction::triggered, this,
            [this] { Restoresettingsfrombackup1Click(); });
    connect(m.ResettoDefault1, &QAction::triggered, this, [this] { ResettoDefault1Click(); });
    m.ChooseBackupFile = [this](const QString& proposed) {
        // A backup is always a ZIP archive.
        return QFileDialog::getSaveFileName(this, QString(), proposed,
                                            QStringLiteral("Orvalis Settings Backup Archive (*.zip)"));
    };
    // Restoring accepts 7z archives as well as ZIP, while the save dialog above offers ZIP alone.
    // The folder passed in is where the dialog opens.
    m.ChooseRestoreFile = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QString(), folder,
                                            QStringLiteral("Orvalis Settings Backup Archive (*.zip *.7z)"));
    };
    // BackupWorker hands the address of this Restart structure to the backup object. It must
    // therefore stay in place inside TMenus for as long as that object exists.
    m.Restart.ProgramFolder = ProgramFolder();
    // The guard of watchdog mode must not start a second copy of its own.
    m.Restart.EndWatchdog = [] { StopWatchdogGuard(); };

    m.mLangList = BarMenu(MainMenuXP1, "mLangList", QStringLiteral("Language"));
    m.LangGroup = new QActionGroup(m.mLangList);
    // Made directly with the window as parent instead of through MenuItem, because it is needed
    // before its menu: it is put into the Help menu further down and is also added to the window
    // itself.
    m.ScreenReaderMode1 = new QAction(QStringLiteral("Accessibility (Screen Reader)"), this);
    m.ScreenReaderMode1->setObjectName(QStringLiteral("ScreenReaderMode1"));
    m.ScreenReaderMode1->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+A")));
    m.ScreenReaderMode1->setCheckable(true);
    connect(m.ScreenReaderMode1, &QAction::triggered, this, [this] { ScreenReaderMode1Click(); });

    m.mHelp = BarMenu(MainMenuXP1, "mHelp", QStringLiteral("&Help"));
    m.aHelpContent = MenuItem(m.mHelp, "aHelpContent", QStringLiteral("Help"), QKeySequence(Qt::Key_F1));
    connect(m.aHelpContent, &QAction::triggered, this, [this] { aHelpContentExecute(); });
    m.N70 = MenuItem(m.mHelp, "N70", QStringLiteral("Quick start"));
    connect(m.N70, &QAction::triggered, this, [this] { N70Click(); });
    m.N68 = MenuItem(m.mHelp, "N68", QStringLiteral("Orvalis on the web"));
    connect(m.N68, &QAction::triggered, this, [this] { OpenWebAddress(0); });
    m.CommunityForums1 = MenuItem(m.mHelp, "CommunityForums1", QStringLiteral("Community Forums"));
    connect(m.CommunityForums1, &QAction::triggered, this, [this] { OpenWebAddress(1); });
    m.Supportform1 = MenuItem(m.mHelp, "Supportform1", QStringLiteral("Support form"));
    connect(m.Supportform1, &QAction::triggered, this, [this] { OpenWebAddress(2); });
    m.mSupport = m.mHelp->addMenu(QStringLiteral("Support"));
    m.mSupport->setObjectName(QStringLiteral("mSupport"));
    m.Sendbugreports1 = MenuItem(m.mSupport, "Sendbugreports1", QStringLiteral("Send bug reports"));
    connect(m.Sendbugreports1, &QAction::triggered, this, [this] { Sendbugreports1Click(); });
    m.Checkforupdates1 = MenuItem(m.mHelp, "Checkforupdates1", QStringLiteral("Check for Updates"));
    connect(m.Checkforupdates1, &QAction::triggered, this, [this] { Checkforupdates1Click(); });
    m.mHelp->addSeparator();
    m.mHelp->addAction(m.ScreenReaderMode1);
    m.Automaticallycheckforupdates1 =
        MenuItem(m.mHelp, "Automaticallycheckforupdates1", QStringLiteral("Automatically check for updates"));
    m.Automaticallycheckforupdates1->setCheckable(true);
    m.Automaticallycheckforupdates1->setChecked(true);
    connect(m.Automaticallycheckforupdates1, &QAction::triggered, this,
            [this] { Automaticallycheckforupdates1Click(); });

    // The user menu and the update notice stand at the right of the bar.
    m.UpdateAvailable = MainMenuXP1->addAction(QStringLiteral("• A new version is available! •"));
    m.UpdateAvailable->setObjectName(QStringLiteral("UpdateAvailable"));
    m.UpdateAvailable->setVisible(false);
    connect(m.UpdateAvailable, &QAction::triggered, this, [this] { Checkforupdates1Click(); });
    m.User2 = BarMenu(MainMenuXP1, "User2", QStringLiteral("User"));
    m.Lock1 =
        MenuItem(m.User2, "Lock1", QStringLiteral("Lock"), QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    connect(m.Lock1, &QAction::triggered, this, [this] { Lock1Click(); });
    m.Changeuser1 = MenuItem(m.User2, "Changeuser1", QStringLiteral("Switch user..."));
    connect(m.Changeuser1, &QAction::triggered, this, [this] { Changeuser1Click(); });
    m.User2->addSeparator();
    m.Manageusers1 = MenuItem(m.User2, "Manageusers1", QStringLiteral("Manage users..."));
    connect(m.Manageusers1, &QAction::triggered, this, [this] { Manageusers1Click(); });
    m.User1 = new QLabel(QStringLiteral("User1"), this);
    m.User1->setObjectName(QStringLiteral("User1"));
    m.User1->hide();
    // Shortcuts of menus outside the bar's open menus work window-wide.
    for (QAction* a : {m.Lock1, m.ScreenReaderMode1})
        addAction(a);

    // The event log's pop-up menu.
    m.LogMenu = new QMenu(this);
    m.LogMenu->setObjectName(QStringLiteral("LogMenu"));
    m.Copy1 = MenuItem(m.LogMenu, "Copy1", QStringLiteral("Copy"));
    connect(m.Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
    m.LogMenu->addSeparator();
    m.Openfilelocation1 = MenuItem(m.LogMenu, "Openfilelocation1", QStringLiteral("Open file location"));
    connect(m.Openfilelocation1, &QAction::triggered, this, [this] { Openfilelocation1Click(); });
    m.Cuebench2 = MenuItem(m.LogMenu, "Cuebench2", QStringLiteral("Cue Bench..."));
    connect(m.Cuebench2, &QAction::triggered, this, [this] { Cuebench2Click(); });

    // The desktop opens files, folders and addresses without the window
    // waiting; a launch that fails is reported when it is known.
    const auto launchFailed = [this](const QString& reason) {
        // The log entry is written in any case, while the message box needs the shell's dialogs.
        // Without a shell the log is the only trace of the failure.
        AddLogEntry(reason, lkError);
        if (FShell)
            FShell->Dialogs().MessageDlg(reason, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
    };
    // The failure handler is copied into this function and the next. Both run long after
    // BuildMenuCommands has returned, when a reference to the local launchFailed would be
    // dangling.
    m.OpenWithDesktop = [this, launchFailed](const QString& p) {
        return sys::OpenWithDefaultApp(p, launchFailed, this);
    };
    m.ShowInFileManager = [this, launchFailed](const QString& file) {
        sys::ShowItemInFileManager(file, launchFailed, this);
    };
    m.ShowPrintWindow = [this](const QString& url, const QString& templ) {
        // The error text is a local filled through a pointer during the call. It is read only when
        // the call returns false, and the window's captions are translated through the function
        // passed along.
        QString error;
        if (kx::ShowPrintWindow(
                url, templ, this, [](QWidget* w) { TranslateWindow(w, QStringLiteral("Print.Captions")); },
                &error))
            return;
        const QString text = QStringLiteral("The print window cannot be shown: ") + error;
        AddLogEntry(text, lkError);
        if (FShell) FShell->Dialogs().MessageDlg(text, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
    };
    // The track editor changed a track: its rows are read again.
    m.TrackEdited = [this](TKxListModel* lv, int index) { RereadEditedTrack(lv, index); };
    m.ShowPrelisten = [](const QString& file, bool navigation, int source) {
        ShowPrelisten(file, navigation, source);
    };
    // These calls receive the whole window and stand last, so that the menus and functions set
    // above are already there when they run.
    SetUpAuxPlayers(*this);
    SetUpCartWalls(*this);
    SetUpEventLogPanel(*this);
    SetUpScheduleMenus(*this);
    SetUpOnAirLabel(*this);
    // ShellTreeExtFilter returns a reference to a shared value, so this assignment sets the filter
    // for its other users too. Taking it from PlayableExtensions keeps the folder tree in step
    // with the list of playable types.
    ShellTreeExtFilter() = ShellTreeExtensions(PlayableExtensions());
}

// ---------------------------------------------------------------- settings window

// The windows below the main window's own library (the settings window, the
// microphone's DSP chain, the hot-key and column dialogs, the support
// windows, the tab frames of other libraries) are handed to the window by the
// program. A window built without one (a test of the window alone) says in
// the status bar that the item's window is not part of it.
void TForm1::NotAvailableYet(const QString& itemCaption) {
    // Callers pass the text of a menu item, which can hold an ampersand for the underlined letter.
    // It is stripped because the status bar shows plain text.
    ShowStatusText(QStringLiteral("%1 is not part of this program.").arg(StripAmpersands(itemCaption)));
}

void TForm1::OpenSettingsWindow(int page) {
    // Without a dialog the permission is tested here, so that the status text appears only for a
    // user who has the right. With a dialog this method makes no test; the port offers
    // HasSettingsRight to the code that opens the window.
    if (!FMenus->SettingsDialog) {
        if (HasPerm(ucSettings, true)) NotAvailableYet(QStringLiteral("The settings window"));
        return;
    }
    TSettingsPort port(*this);
    // The kx:: prefix is needed: inside the class the plain name finds this one-argument method
    // and hides the free function. The port is a local, so nothing may keep a reference to it
    // after the call returns.
    kx::OpenSettingsWindow(page, *FMenus->SettingsDialog, port);
}

void TForm1::ApplyVisThreadSetting() {
    // Brings the level thread in line with the setting and can be called repeatedly. The displays
    // are reset only after the thread has been stopped, so that they do not stay frozen at the
    // last levels.
    if (SystemIni().DisableVisThread()) {
        StopVisThread();
        FLevelThreadStarted = false;
        KxLevelGraph22->Reset();
        KxLevelGraph21->Reset();
        NPBar->Reset();
    } else if (FOpt.StartLevelThread && !GetVisThread()) {
        // Reached only when the start option allows a level thread and none exists, so saving the
        // settings while one is running does not start a second.
        StartVisThread(LevelView(0), LevelView(1), SpectrumView());
        FLevelThreadStarted = true;
    }
}

void TForm1::UpdateDeviceButtons() {
    TSystemIni& s = SystemIni();
    auto out = [&](int i) {
        // An index past the end of the list gives a default choice instead of an access out of
        // range. With a single output configured, out(1) is therefore empty and MonitorMuteVisible
        // decides on that.
        if (i >= s.OutputDevice->Count()) return TDeviceChoice{};
        const TOutputDevice& d = (*s.OutputDevice)[i];
        return TDeviceChoice{d.Method(), d.GetDeviceIdx()};
    };
    auto in = [&](int i) {
        // For inputs only the method is taken over and the device index is always 0, so
        // LineInputItemVisible cannot tell two devices of the same method apart.
        return i < s.Inputs->Count() ? TDeviceChoice{(*s.Inputs)[i].Method(), 0} : TDeviceChoice{};
    };
    const bool mute = MonitorMuteVisible(out(1));
    btMute->setVisible(mute);
    // The separator goes along with the mute button, so that no stray line is left in the toolbar.
    // It is looked up by name and may be absent, as may the line input item below.
    if (auto* sep = findChild<QWidget*>(QStringLiteral("ToolButton29"))) sep->setVisible(mute);
    if (auto* n65 = findChild<QAction*>(QStringLiteral("N65")))
        n65->setVisible(LineInputItemVisible(in(1), in(2)));
}

void TForm1::UpdateStreamArchiveButton() {
    const bool on = FShell && FShell->Audio().IsStreamArchiveActive();
    // The image number is stored even when there is no toolbar button, because
    // tbStreamArchiveClick reads it to decide what a click does.
    FMenus->StreamArchiveImage = StreamArchiveImage(on);
    if (FMenus->tbStreamArchive) {
        FMenus->tbStreamArchive->setProperty("imageIndex", FMenus->StreamArchiveImage);
        // Shown pressed while recording.
        FMenus->tbStreamArchive->SetDown(on);
    }
}

void TForm1::btn1Click() {
    FSvc->ShowBroadcastStats();
}

void TForm1::tbStreamArchiveClick() {
    if (!HasPerm(ucSettings, true)) return;
    // The branch depends on the image number last stored by UpdateStreamArchiveButton, not on a
    // new question to the audio part. With 93 the archive is switched off without a dialog; with
    // another number the dialog opens first. A change to the numbers returned by
    // StreamArchiveImage must be carried over to this comparison.
    if (FMenus->StreamArchiveImage == 93) {
        PlayerIni().StreamArchiveOn = false;
        if (FShell) FShell->Audio().SetStreamArchiveState(false, true);
    } else if (FMenus->ShowStreamArchive && FMenus->ShowStreamArchive(true) && FShell) {
        // The settings are read after the dialog has returned true, so the values they hold by
        // then count. If StreamArchiveOn and StreamArchiveMicOnly are both set, the result is
        // false and this call does not ask for recording.
        FShell->Audio().SetStreamArchiveState(
            PlayerIni().StreamArchiveOn() && !PlayerIni().StreamArchiveMicOnly(), true);
    }
    // Runs after a cancelled dialog too, so the button's pressed look is set again from what the
    // audio part reports and not from the click.
    UpdateStreamArchiveButton();
}

void TForm1::Streamarchive1Click() {
    if (!HasPerm(ucSettings, true)) return;
    // Unlike the toolbar button, the menu item opens the dialog even while the archive is
    // recording; here recording ends only through the settings that hold after the dialog. A
    // cancelled dialog leaves the recording as it was.
    if (FMenus->ShowStreamArchive && FMenus->ShowStreamArchive(false) && FShell)
        FShell->Audio().SetStreamArchiveState(
            PlayerIni().StreamArchiveOn() && !PlayerIni().StreamArchiveMicOnly(), true);
    UpdateStreamArchiveButton();
}

void TForm1::Crossfades2Click() {
    if (!HasPerm(ucSettings, true)) return;
    // Modeless, one at a time; its button for the categories opens the
    // settings window on their page.
    ShowCrossfadeSettings(FShell ? FShell->MainPlaylist() : nullptr, [this] { OpenSettingsWindow(spFileTypes); },
                          this);
}

void TForm1::N48Click() {
    if (!HasPerm(ucSettings, true)) return;
    // ShowHotKeys is a function handed in from outside and may be empty. The notice then uses the
    // item's present text, so it names the item as the user sees it in the menu. The column,
    // update and bug report commands follow the same pattern.
    if (FMenus->ShowHotKeys)
        FMenus->ShowHotKeys();
    else
        NotAvailableYet(FMenus->N48->text());
}

void TForm1::Playlistcolumns1Click() {
    // This command asks for the playlist layout right, not the settings right that the
    // neighbouring commands need.
    if (!HasPerm(ucPlaylistLayout, true)) return;
    if (FMenus->ShowPlaylistColumns)
        FMenus->ShowPlaylistColumns();
    else
        NotAvailableYet(FMenus->Playlistcolumns1->text());
}

void TForm1::Import1Click() {
    if (!HasPerm(ucScheduler, true) || !FShell) return;
    // An unset chooser and a cancelled dialog both end in an empty name, so one test below covers
    // the two cases and the present schedule is left alone.
    const QString file = FMenus->ChooseScheduleFile ? FMenus->ChooseScheduleFile() : QString();
    if (!file.isEmpty()) FShell->Scheduler().LoadSchedule(file, true);
}

// ---------------------------------------------------------------- jingles, update, zones

void TForm1::CheckJingles() {
    // Collects the jingle files of the profile, lets kx::CheckJingles work out the states of nine
    // buttons and nine menu items, and applies them by object name. It has to run again after the
    // profile's jingles change, since the widgets hold only the result.
    QStringList jingles;
    for (int i = 0; i < Profile().Jingles->Count(); ++i)
        jingles << (*Profile().Jingles)[i].Value();
    TJinglePorts ports;
    // The decision reaches the disk only through these two functions. A folder or an empty path
    // does not count as a file, and the display name drops only the last extension: "a.b.mp3"
    // becomes "a.b".
    ports.FileExists = [](const QString& f) { return QFileInfo(f).isFile(); };
    ports.DisplayName = [](const QString& f) { return QFileInfo(f).completeBaseName(); };
    const TJingleState s = kx::CheckJingles(jingles, FMenus->JingleHint, ports);
    for (int n = 1; n <= 9; ++n) {
        // The names count from 1 and the array from 0, so tbj1 and jin1 both take their state from
        // entry 0. A button or item that does not exist is skipped without stopping the others.
        const TJingleButton& b = s.Buttons[size_t(n - 1)];
        if (auto* w = findChild<QWidget*>(QStringLiteral("tbj%1").arg(n))) {
            w->setEnabled(b.ButtonEnabled);
            w->setVisible(b.ButtonVisible);
            w->setToolTip(b.ButtonHint);
        }
        if (auto* a = findChild<QAction*>(QStringLiteral("jin%1").arg(n))) {
            a->setEnabled(b.ItemEnabled);
            a->setToolTip(b.ItemHint);
        }
    }
    if (auto* sep = findChild<QWidget*>(QStringLiteral("ToolButton25"))) sep->setVisible(s.SeparatorVisible);
}

void TForm1::UpdateCheckDone(const QString& installedVer, const QString& latestVer) {
    // A result that is not due changes nothing; in particular it does not hide a notice that is
    // already showing.
    if (UpdateNoticeDue(installedVer, latestVer)) {
        FMenus->UpdateAvailable->setVisible(true);
        // Showing or hiding the notice changes the width taken up in the bar, so the items at the
        // right have to be placed again.
        RightAlignMenuItems();
    }
}

void TForm1::Checkforupdates1Click() {
    if (FMenus->Support.ShowCheckUpdates)
        FMenus->Support.ShowCheckUpdates();
    else
        NotAvailableYet(FMenus->Checkforupdates1->text());
}

void TForm1::Sendbugreports1Click() {
    if (FMenus->Support.ShowSendBugReports)
        FMenus->Support.ShowSendBugReports();
    else
        NotAvailableYet(FMenus->Sendbugreports1->text());
}

void TForm1::Automaticallycheckforupdates1Click() {
    // Qt has already flipped the tick when the click arrives, so isChecked gives the new choice.
    // It goes both to the running timer and to the profile.
    const bool on = FMenus->Automaticallycheckforupdates1->isChecked();
    tmrUpdateChecker().SetEnabled(on);
    Profile().AutoCheckUpdates = on;
    // Turning the checks off also takes away a notice on show. Turning them on does not bring it
    // back; that is left to the next UpdateCheckDone.
    if (!on && FMenus->UpdateAvailable->isVisible()) {
        FMenus->UpdateAvailable->setVisible(false);
        RightAlignMenuItems();
    }
}

void TForm1::miWz1Click(int tag) {
    if (!HasPerm(ucMoveUI, true)) return;
    // The number has to be in the profile first, because ApplyWorkZones is not given the tag.
    Profile().WorkZones = tag;
    // The zones show or go at once, not at the next profile load.
    ApplyWorkZones(false);
    if (FShell) FShell->RequestProfileSave();
    // The ticks are set from the value now in the profile, passed through WorkZoneItem, and not
    // from the tag itself. Since setChecked does not emit triggered, the loop does not call this
    // method again.
    const int item = WorkZoneItem(Profile().WorkZones());
    for (QAction* a : {FMenus->miWz1, FMenus->miWz2, FMenus->miWz3})
        a->setChecked(a->data().toInt() == item);
}

// ---------------------------------------------------------------- playlist pop-up menu

void TForm1::PlaylistMenuPopup() {
    // Gathers facts about the list on show, lets PlaylistMenuState decide, and writes the answer
    // to the actions by name. Without a shell the list of the active page is used; without any
    // list the input keeps its defaults.
    TKxListModel* lv = FShell ? FShell->LV() : PageList(ActivePageIndex());
    TPlaylistMenuInput in;
    if (lv) {
        // A negative index means that no row is selected. The row is read only after that test,
        // since fetching it with -1 would be out of range.
        in.Index = lv->FirstSelected();
        in.HasSelection = in.Index >= 0;
        in.RowCount = lv->Count();
        in.SelCount = lv->GetSelCount();
        if (in.HasSelection) {
            const TVirtualItem& row = *lv->_items.Get(in.Index);
            // Column 5 of a row holds the file name and column 9 its own crossfade. If the column
            // order of the rows changes, these two numbers must change with it.
            in.FileName = std::as_const(row.SubItems)[5];
            in.CustomCrossfade = std::as_const(row.SubItems)[9];
            in.Queued = TPlaybackQueue::Queued(lv, lv->_items.Get(in.Index));
        }
        // True when the list on show is the shell's LVM list, even while nothing is playing.
        // Whether the main playlist is really playing is the separate fact on the next line.
        in.ShownIsPlaying = FShell && lv == FShell->LVM();
        in.PlaylistPlaying = FShell && FShell->MainPlaylist() && FShell->MainPlaylist()->IsPlaylistPlaying();
    }
    const TPlaylistMenuState s = PlaylistMenuState(in);
    // An empty optional leaves that property as it is: with {} for enabled and false for visible,
    // an item is hidden but keeps its enabled state. All actions of the name are changed, not just
    // the first, because the same command may stand in more than one menu.
    auto set = [this](const char* name, std::optional<bool> enabled, std::optional<bool> visible) {
        for (QAction* a : findChildren<QAction*>(QString::fromLatin1(name))) {
            if (enabled) a->setEnabled(*enabled);
            if (visible) a->setVisible(*visible);
        }
    };
    set("Setstarttime1", s.SetstarttimeEnabled, s.SetstarttimeVisible);
    set("Expandplaylist1", {}, s.ExpandVisible);
    set("Cuebench1", s.CuebenchEnabled, {});
    set("N52", s.ConvertEnabled, {});
    set("N51", s.PrelistenEnabled, {});
    set("BlendLoom1", s.BlendLoomEnabled, {});
    set("BlendLoom31", s.BlendLoom3Enabled, {});
    set("RemoveCustomCrossfade1", {}, s.RemoveCustomCrossfadeVisible);
    set("Removefromplaybackqueue1", s.RowItemsEnabled, s.RemoveFromQueueVisible);
    // These items share one condition, so a new command that needs the same row state can simply
    // be added to the list by its object name.
    for (const char* name : {"Opencontainingfolder1", "Addtoplaybackqueue1", "Moveunderplayingtrack1", "N53"})
        set(name, s.RowItemsEnabled, {});
    for (const char* name : {"Rating1", "SetFileType1"})
        set(name, s.RatingTypeEnabled, {});
}

// ---------------------------------------------------------------- settings backup

static TSettingsBackup& BackupWorker(TForm1& f) {
    // The backup object is built on first use and then kept in TMenus, so later backups and
    // restores share it. Its functions hold the window by reference and ask for the shell at each
    // call, so a shell that is set after the object was built is still found.
    TForm1::TMenus& m = f.Menus();
    if (!m.Backup) {
        TBackupServices b;
        b.DataFolder = [] { return DataFolder(); };
        // Statistics collection can be halted and resumed around the work through this function
        // and the next. Without a shell both do nothing.
        b.StopListenerStats = [&f] {
            if (f.Shell()) f.Shell()->Broadcast().StopStatsCollection();
        };
        b.StartListenerStats = [&f] {
            if (f.Shell()) f.Shell()->Broadcast().StartStatsCollection();
        };
        // Messages go through the shell's dialogs, so without a shell this text and the
        // information text below are dropped.
        b.ShowError = [&f](const QString& text, const QString& caption) {
            if (f.Shell()) f.Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
        };
        b.ShowInfo = [&f](const QString& text, const QString& caption) {
            if (f.Shell()) f.Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Information, dbOK, dbOK);
        };
        b.ShowProgress = [&f](bool normalBar) -> IBackupProgress* {
            return ShowBackupProgress(normalBar, &f);
        };
        // A pointer, not a copy: the backup object sees later changes to Restart, such as a
        // replaced EndWatchdog function.
        b.Restart = &m.Restart;
        m.Backup = std::make_unique<TSettingsBackup>(std::move(b));
    }
    return *m.Backup;
}

void TForm1::Backupsettings1Click() {
    const QString folder = Profile().SettingsBackupPath();
    // The proposal is the last used folder plus the station's date. A folder "D:/b" gives "D:/b/"
    // followed by the date and ".zip"; an empty folder adds no slash, as a leading slash would
    // point to the root of the disk.
    const QString proposed = (folder.isEmpty() ? QString() : folder + u'/') +
                             GetStationNow().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
    QString file = FMenus->ChooseBackupFile ? FMenus->ChooseBackupFile(proposed) : QString();
    if (file.isEmpty()) return;
    // A name typed without an extension gets the archive's own.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".zip");
    // The window takes no input while the archive is written.
    setEnabled(false);
    // The window is disabled before this call because the callback that enables it again may come
    // at any time after the start. The start result and the end of the work are separate: Create
    // returns the first, the callback reports the second.
    const bool started = BackupWorker(*this).Create(file, false, [this](bool) { setEnabled(true); });
    // If the work did not start, the window is enabled here without relying on the callback.
    // Enabling it twice does no harm.
    if (!started) setEnabled(true);
    // The folder is remembered once a file has been chosen, whether or not the backup could be
    // started.
    Profile().SettingsBackupPath = QFileInfo(file).absolutePath();
}

void TForm1::Restoresettingsfrombackup1Click() {
    const QString file =
        FMenus->ChooseRestoreFile ? FMenus->ChooseRestoreFile(Profile().SettingsBackupPath()) : QString();
    if (file.isEmpty()) return;
    // The folder is noted before the restore begins, so the next dialog opens there even if this
    // archive turns out to be unusable.
    Profile().SettingsBackupPath = QFileInfo(file).absolutePath();
    BackupWorker(*this).Restore(file);
}

void TForm1::ResettoDefault1Click() {
    // Both the question and the loading go through the shell, so without one the command does
    // nothing. Any answer other than dbYes leaves the present profile loaded.
    if (!FShell) return;
    if (FShell->Dialogs().MessageDlg(LangStr(31), QStringLiteral("Delete event(s)"), TDlgKind::Question,
                                     dbYes | dbNo, dbNo) == dbYes)
        FShell->LoadProfile(QString());
}

// ---------------------------------------------------------------- printing

void TForm1::Print1Click() {
    // The rows are converted into a list of their own before printing, so the print code does not
    // touch the playlist model. Without a list, or with an empty one, PrintPlaylist is still
    // called and receives no rows.
    std::vector<TPrintRow> rows;
    if (TKxListModel* lv = FShell ? FShell->LV() : PageList(ActivePageIndex()))
        for (int i = 0; i < lv->Count(); ++i)
            rows.push_back(PrintRowOf(*lv->_items.Get(i)));
    TPrintPlaylistPorts ports;
    ports.ShowError = [this](const QString& text) {
        if (FShell) FShell->Dialogs().MessageDlg(text, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
    };
    // Takes a copy of the function set in BuildMenuCommands, which reports its own failure to the
    // log and in a dialog. ShowError above serves the errors that PrintPlaylist itself finds.
    ports.ShowWindow = FMenus->ShowPrintWindow;
    PrintPlaylist(DataFolder(), rows, ports);
}

} // namespace kx
