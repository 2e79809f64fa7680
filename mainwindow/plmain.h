#pragma once
// TForm1: the on-air window of the player. The top area with the tool bar
// row and the now-playing strip (clock, last track, now playing, next track,
// logo), the left panel (explorer, scheduler and DSP pages, centre level
// panel, event log), the playlist zone with the transport and option
// buttons, volume, gain and level meters, the zones 2 and 3, and the status
// bar with its seven panels. Every widget the form names keeps that name as
// its objectName.
//
// It implements the program shell's IShellWindow (the shell keeps the
// playlist controller and the engine) and shows what the play-next engine
// reports (IPlayoutHost, forwarded by the shell). The rules live in the
// classes without a display beside it: keys (ov_mainkeys.h), the main timer
// and the one-second pass (ov_mainclock.h), the silence detector, the
// device watch and the microphone (ov_playoutcontrols.h). The subsystems
// still to come are reached through IMainWindowServices.
//
// The methods are spread by topic: plmain.cpp (the areas and controls),
// plmain_shellwindow.cpp (IShellWindow and the engine's display),
// plmain_transport.cpp (transport, volume, keys, microphone, now-playing
// bar), plmain_clock.cpp (the timers, clocks and status bar), plmain_look.cpp
// (layout, styles, colours, logo, full screen).
// Main thread only.

#include "library/fr_fileinfo_host.h"
#include "library/fr_search_host.h"
#include "mainwindow/ov_mainclock.h"
#include "mainwindow/ov_mainkeys.h"
#include "mainwindow/ov_mainservices.h"
#include "mainwindow/ov_playlistseams.h"
#include "mainwindow/ov_playoutcontrols.h"
#include "playout/fr_overlay.h"
#include "playout/ov_playouthost.h"
#include "shell/ov_shellwindow.h"
#include "toolkit/kx_timer.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QPushButton;
class QLabel;
class QMenu;
class QMenuBar;
class QSlider;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QLineEdit;
class QPoint;

namespace kx {

class ILevelView;
class ISchedulerHost;
class ISpectrumView;
class IWaveformView;
class TFileInfoFr;
class TKxButton;
class TKxButton2;
class TKxLevelGraph2;
class TKxListView;
class TKxPanel;
class TKxProgressBar;
class TKxShellTreeView;
class TKxTrack;
class TKxTabStrip;
class TKxPageControl2;
class TMainZones;
class TNotesFrm;
class TKxFont;
class TZoneFrameRegistration;
class TSearchFr;
class TNowPlayingBar;
class TPlayerShell;
class TzebStatusBar;
struct TKxItemColors;
class TKxTabStrip;
struct TVirtualItem;

// A font of the profile over a base font: its family, its height (negative:
// pixels of the characters) and its style.
QFont StoredFont(QFont base, const TKxFont& stored);

struct TMainWindowOptions {
    // Starts the level-meter thread when the window is shown (tests drive
    // its rounds themselves).
    bool StartLevelThread = true;
};

// One line: the tools that find each interface's implementations read base lists line by line.
// clang-format off
class TForm1 : public QWidget, public IShellWindow, public IPlayoutHost, public IOverlayStrip, public IFileInfoHost, public ISearchHost {
// clang-format on
    Q_OBJECT
public:
    explicit TForm1(IMainWindowServices* services = nullptr, TMainWindowOptions options = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    void SetShell(TPlayerShell* shell);
    TPlayerShell* Shell() const { return FShell; }
    IMainWindowServices& Services() { return *FSvc; }
    // The scheduler page as the scheduler's panel: the microphone button,
    // the list's scrolling and repaints, the notes tabs (plmain_schedule.cpp).
    ISchedulerHost& SchedulerPanel();

    // ---- IShellWindow
    int PageCount() const override;
    TKxListModel* PageList(int index) const override;
    void LoadPlaylistTabs(const TPlaylistTabs& tabs) override;
    int ActivePageIndex() const override;
    void SetActivePage(int index) override;
    void MarkPlayingPage(int index) override;
    void RepaintList(TKxListModel* list) override;
    TKxListModel* LogList() override;
    TKxListModel* ScheduleList() override;
    void StoreWindowState(TProfileStd& profile) override;
    void ApplyWindowState(const TProfileStd& profile) override;
    void DeferredProfileUI(const TProfileStd& profile) override;
    void Set_Caption(const QString& caption) override;
    void UpdateStatusDisplay() override;
    int VolumePosition() const override;
    void SetVolumePosition(int position) override;
    bool ApplyMainVolume(int position) override;
    int MainTimerTick(int ticks) override;
    IPlayoutHost* PlayoutDisplay() override { return this; }
    void ShowLoadingCover(bool shown) override;
    void ShowContent() override;
    void FocusShownList() override;
    void ScrollLogToEnd() override;
    void Minimize() override;
    bool IsMinimized() const override;
    void RestoreMainWindow() override;
    void BringToFront() override;
    void SetNowPlayingFadeMix(int fadeOutMs, int mixMs) override;
    void SetProfileMenu(const QStringList& names) override;
    void SetInputEnabled(bool enabled) override;
    void ToggleFullScreen() override;
    void SetBroadcastButton(bool down) override;

    // ---- IPlayoutHost (the engine's display, through the shell)
    void SetActivePlaylistTab(int index) override;
    void SetSilenceDetectorTimer(bool enabled) override;
    void SetNowPlayingMarks(const TNowPlayingMarks& marks) override;
    void SetNowPlayingMixMarker(int32_t ms) override;
    void ClearNowPlayingBar() override;
    void SetNowPlayingBarTitle(const QString& title, const QString& hint) override;
    QString NowPlayingBarTitle() const override;
    void SetLastPlayedBar(const QString& title, const QString& hint) override;
    void SetNextTrackBar(const QString& title) override;
    void ShowPlaylistTab(int index) override;
    void UpdateTrayHint() override;
    void ShowIntroCountdownBar(int ms) override;
    void PauseIntroCountdownBar(bool paused) override;
    void ResetSilenceStart() override;
    void SetIntroCountdownLabel(double seconds) override;
    QString OnOffText(bool on) const override;
    // Shown (minimised to the task bar still counts; hidden to the tray not).
    bool MainWindowVisible() const override;
    // The engine's resume state goes to the shell, which writes it.
    void SaveResumeState(bool userStop) override;
    // Label10, beside the Gap killer button (shown while silence is cut).
    void SetCutLabel(const QString& text) override;
    // The main DSP chain's plug-ins get the title.
    void SetSongTitle(const QString& title) override;
    // lbRelayStatus's tool tip.
    void SetRelayStatusHint(const QString& hint) override;
    // EdToEnd opaque light red, or transparent.
    void SetRemainingTimeFlash(bool highlighted) override;
    // The waveform is drawn while the now-playing bar is in waveform mode.
    bool WaveformShown() const override;
    void StartWaveform(const QString& fileName) override;
    void StopWaveform() override;

    // ---- Transport (plmain_transport.cpp)
    void SpeedButton2Click(); // Play
    void SpeedButton3Click(); // Pause
    // The paused state: the Pause button stays down and the now-playing
    // bar shows the pause while the newest source is paused.
    void ShowPausedState(bool paused);
    void SpeedButton4Click(); // Stop
    void SpeedButton4DblClick();
    void SpeedButton5Click(); // Previous
    void SpeedButton8Click(); // Next
    // The engine holds the one state of the transport toggles: the four
    // buttons, the Break caption and the option menus show it.
    void ShowPlaybackOptions();
    // ---- Toggle menus, bar clicks, search arrows, relay menu and the gap
    // killer button (plmain_toggles.cpp)
    void BuildTransportExtras();
    void ToggleClick(TKxButton* button); // any of the four toggles
    void ToggleMouseUp(TKxButton* button, Qt::MouseButton mouse);
    void brOneTrackClick();
    void miDisableRptOnNextClick();
    void LastPlayedClick();
    void NextTrackClick();
    void btnGapKillerClick();
    void SearchPlaylist(bool up);
    // Alt+Home, Alt+Left and Alt+Right in the shown playlist; true when taken.
    bool PlaylistNavigationKey(int key, Qt::KeyboardModifiers modifiers);
    QMenu *mRepeat = nullptr, *mbreak = nullptr, *pmRelayStatus = nullptr;
    QAction *miDisableRptOnNext = nullptr, *brOneTrack = nullptr, *Stoprelaying1 = nullptr;
    QPushButton *btnGapKiller = nullptr, *btSearchDown = nullptr, *btSearchUp = nullptr,
                *SpeedButton6 = nullptr;
    // ---- Volume
    void tbVolPosChange();
    void ToggleMute();
    void btMuteClick();
    void GainChange();
    void SlideMainVol(int toValue, int timeMs);
    bool Muting() const { return FMuting; }
    void PlayJingl(int n);
    // ---- Now-playing bar and microphone
    void NPBarMouseDown(Qt::MouseButton button, int x);
    void NPBarMouseUp(Qt::MouseButton button, int x);
    void MicBtnClick();
    bool MicOn() const { return FMicOn; }
    void edArtistClick(); // a click on the now-playing bar shows the playing row
    void tbBroadcastOnClick();
    // btn1 and Tools > "Broadcasting statistics...": the statistics window.
    void btn1Click();
    // ---- Keys (the application-wide filter calls these)
    TMainKeys& Keys() { return *FKeys; }
    TKeyFocus FocusedKind() const;

    // ---- Timers and status (plmain_clock.cpp)
    void TimeLabelsUpdateTimer();
    void tmrSlidersTimer();
    void TmrSilenceDetTimer();
    void tmrDeviceCheckerTimer();
    void tmrRelayStatusTimer();
    void tmrUpdateCheckerTimer();
    void ShowWeather();
    void UpdatePTTLabels();
    void UpdateMicButtonDisplay();
    int GetRowMixTime(int index) const;
    TTimer& TimeLabelsUpdate() { return *FTimeLabels; }
    TTimer& tmrSliders() { return *FSliders; }
    TTimer& TmrSilenceDet() { return *FSilenceDet; }
    TTimer& tmrDeviceChecker() { return *FDeviceChecker; }
    TTimer& tmrUpdateChecker() { return *FUpdateChecker; }
    TMainTimerLogic& MainTimer() { return *FMainTimer; }
    TSilenceDetectorLogic& SilenceDetector() { return *FSilence; }
    // The tick of the main mixer's last pass (the device watch reads it;
    // tests stall it).
    std::function<int64_t()> LastMixerPass;

    // ---- Layout and look (plmain_look.cpp)
    // The visual style of the current profile file, before the profile is
    // loaded ("Unable to load style: " for a name that is no style).
    void LoadVisualStyle();
    void AutoSizeNowPlayingPanels();
    // The playing time left fits whole in the bar under the playlist.
    bool PlayingTimeLeftFits() const;
    // The volume bar's groove and knob, drawn to show on its background.
    void UpdateVolumeBarPictures(const QColor& back);
    void SaveNowPlayingProportions();
    void ShowLeftPanelClick();
    void Showsearchbar1Click();
    void Sidechaincompressor1Click();
    void SetNowPlayingViewStyle(int style);
    void NPFull1Click(QAction* item);
    void Fullscreen1Click();
    // "Auto Intro": the auto-intro rules, for users with the settings right.
    void Autointro1Click();
    void RestoreWindowPosition();
    void LoadButtonStyles(bool force);
    void SetFormBackColor(const QColor& color);
    // The file-information panel's colour and its fields' (part of the window colour).
    void ColourFileInfoPanel();
    void UpdateInterfaceFromProfile();
    void ChangeMainWindowFont();
    void UpdateCountersHeight();
    void LoadCustomLogo();
    // Asks for a picture (the chooser is the dialog service's) and stores it
    // as the logo; returns false with the error shown.
    bool ChangeLogo(const QString& pictureFile);
    // The picture chooser of the logo (OpenPictureDialog1).
    std::function<QString()> ChooseLogoFile;
    void ApplyTaskbarButtonSetting();
    // ---- The tool bar, its switches and the layout kept in the profile
    // (plmain_toolbar.cpp)
    void mToolbar1Click();
    void cbCenterListClick();
    // The layout into the profile (column layouts, panel sizes) and back:
    // at once with the profile, and once the window exists (0x80D1).
    void StoreLayout(TProfileStd& profile);
    void ApplyLayout(const TProfileStd& profile);
    void DeferredLayout(const TProfileStd& profile);
    // The tool buttons take the width of their (translated) captions.
    void FitToolBar();
    QWidget *Panel23 = nullptr, *ToolBar1 = nullptr;
    QAction *mToolbar1 = nullptr, *cbCenterList = nullptr;
    // The level meters' background intensity (140 light, 90 dark).
    int LevelIntensity() const { return FLevelIntensity; }

    // ---- Work zones: zones 2 and 3, the zone window (plmain_zones.cpp)
    void LoadZoneTabs(bool afterInitDone) override;
    void SaveZones(TProfileStd& profile) override;
    void LoadZoneContents(const TProfileStd& profile) override;
    void AfterStartZones() override;
    void CloseZoneWindow() override;
    // ---- The track notes window (plmain_notes.cpp)
    void CloseNotesWindow() override;
    void SetNotesFile(const QString& rowText) override;
    void ToggleNotesWindow();
    TNotesFrm& NotesWindow() { return *FNotes; }
    // The zones' part of the deferred profile restore (message 0x80D1).
    void DeferredZoneUI(const TProfileStd& profile);
    void ApplyWorkZones(bool skipZoneWindow);
    // Zone 2's column width and zone 3's height from the profile.
    void SizeWorkZones(const TProfileStd& p, bool column, bool zone3);
    // The visible zones, the zone window prepared, the zone sizes (profile load).
    void ApplyZoneLayout(const TProfileStd& profile);
    void ClampLeftPanelWidth();
    void UpdateAdditionalWZState();
    void DZoneClick();
    void Centerpanel1Click();
    // The centre level panel shown or not, without a rights check (profile load).
    void ApplyCenterPanel(bool tick);
    void DSP1Click();
    TMainZones& Zones() { return *FZones; }
    TKxTabStrip* ZoneWindowStrip() const; // the zone window's rkSmartTabs3
    bool AfterInitDone() const { return FAfterInitDone; }
    TKxTabStrip *rkSmartTabs3 = nullptr, *rkSmartTabs4 = nullptr;
    TKxPageControl2 *pcZone2 = nullptr, *pcZone3 = nullptr;
    QAction *DZone = nullptr, *Centerpanel1 = nullptr, *DSP1 = nullptr;
    // ---- Layout guards, the clock's clicks and the volume hint (plmain_layout.cpp)
    // Posts the control-panel check once the profile is on the window.
    void pnLeftResize();
    // Message 0x80E2: the left panel narrowed to the window, room kept
    // below the control panel.
    void CheckControlPanel() override;
    // The application's hints go to a status-bar panel.
    void SetStatusPanelText(int panel, const QString& text) override;
    int ControlPanelHeight() const override;
    void SetControlPanelHeight(int height) override;
    // A click on the clock picks its colour; one on the hour label switches
    // the weather between Celsius and Fahrenheit.
    void lbTimeDisplayClick();
    void lbThisHourClick();
    // The colour chooser of the clock (ColorDialog1); an invalid colour is Cancel.
    std::function<QColor(const QColor&)> ChooseClockColor;
    void tbVolMouseDown(int x);
    void tbVolMouseMove(int x);
    void tbVolMouseUp();
    // The playlists' background (with hover frame and selection colour)
    // and their font (with the playing row's font and the grid lines).
    void SetColor_PLBACK(const QColor& color);
    void SetPlaylist_Font(const QFont& font);
    // ---- Playlist panel (plmain_playlist*.cpp): the list of every playlist
    // tab, its rows, clicks, sorting, search and sums; the editing commands,
    // drops, special items and playlist files.
    TKxListView* LV() const;  // the list of the tab shown
    TKxListView* LVM() const; // the playing list
    void SetPanelServices(IPlaylistPanelServices* services);
    IPlaylistPanelServices& PanelServices() { return *FPanelSvc; }
    // Gives a playlist list view the 23 columns and the handlers of lv_master.
    void SetupPlaylistListView(TKxListView& lv);
    void lv_masterData(TKxListView* sender, int index, TVirtualItem& shown);
    void lv_masterGetItemColors(TKxListView* sender, int index, TKxItemColors& colors);
    void lv_masterChange(TKxListView* sender, int index);
    void lv_masterSelectItem(TKxListView* sender);
    void lv_masterClick(TKxListView* sender, QPoint pos, bool alt);
    void lv_masterDblClick(TKxListView* sender);
    void SwitchPlayingList(TKxListView* view);
    void lv_masterColumnClick(TKxListView* sender, int column);
    void SyncPlaylistColumns(TKxListView* sender);
    void lv_masterColumnRightClick();
    bool lv_masterContextPopup(TKxListView* sender, QPoint globalPos);
    void UpdateUserFieldCaptions();
    void N27Click();
    void HideSearchBar();
    void edSearchChange();
    void UpdatePlaylistStats();
    void UpdateSelectionInfo();
    int UpdatePlaylistItemInfo(int index, TKxListView* list);
    // ---- The file-information panel (plmain_fileinfo.cpp)
    void UpdatePlaylistItemInfo(int row, TKxListModel* list) override;
    void ShowTrackInfo(int row) override;
    TKxListModel* FileInfoList() override;
    int FileInfoSelection() override;
    QString FileInfoPlayingFile(TKxListModel* list, int row) override;
    bool FileInfoStreamArtwork(QByteArray& picture, QString& songTitle) override;
    void FileInfoMessage(const QString& text, const QString& caption) override;
    bool FileInfoClosing() override;
    void btTrackInfoClick();
    void BuildFileInfoPanel();
    bool FileInfoUpdatePending() const { return FFileInfoPending; }
    void FileInfoUpdated() { FFileInfoPending = false; }
    // Editing (plmain_playlist_edit.cpp)
    void aEditCutExecute();
    void aEditCopyExecute();
    void aEditPasteExecute();
    void aEditUndoExecute();
    void aEditDelExecute();
    void aEditDelAllExecute();
    void aEditCropExecute();
    void N37Click();
    void Randomize1Click();
    void MoveToMenuItemClick(int tabIndex);
    void Moveunderplayingtrack1Click();
    void ShowDuplicates1Click(bool checked);
    void ShowNonexistentClick(bool checked);
    void N53Click();
    void N63Click();
    void N64Click();
    void ToolButton16Click();
    void ClearPlaylist(TKxListView* list);
    int AddDir(const QString& dir);
    void lv_masterDropFiles(TKxListView* sender, const QStringList& files);
    bool lv_masterDragOver(TKxListView* sender, QObject* source);
    void lv_masterDragDrop(TKxListView* sender, QObject* source, QPoint pos);
    void lv_masterMyEndDrag(TKxListView* sender);
    void Cleartagcache1Click();
    // Special items (plmain_playlist_items.cpp)
    void N25Click();
    void N47Click();
    void N58Click();
    void Addcommandbeta1Click();
    void AddDTMFGenerator1Click();
    void Addteaser1Click();
    void AddTexttoSpeech1Click();
    void AddTimeannouncement1Click();
    void N65Click();
    void N77Click();
    void Insertsilence1Click();
    void InsertStop1Click();
    void Insertvoicetrack1Click();
    void AddURL1Click();
    void Addtoplaybackqueue1Click();
    void Removefromplaybackqueue1Click();
    void RemoveCustomCrossfade1Click();
    // Rating and category of the selected rows' tracks (stored parameters only).
    void miRating0Click(int rating);
    QStringList FileTypeMenuCaptions() const;
    void SetFileTypeSubitemClick(int tag);
    // False when refused (the item keeps its toggled check).
    bool Nonplayableplaylist1Click(int index, bool checked);
    int EditSpecialItem(const QString& text, const QString& title, QString& newText, QString& newTitle,
                        bool hideTitle, bool classifyOnly);
    void AddPlaylistTab(int kind);
    void N33Click();
    // Files (plmain_playlist_files.cpp)
    void aNewExecute();
    void aOpenExecute();
    bool SaveCurrentPlaylist();
    bool SaveCurrentPlaylistAs();
    void LoadPlaylistFile(const QString& fileName, TKxListView* list, bool logIt);
    bool SaveListToPlaylistFile(const QString& fileName, TKxListView* list, bool writeState,
                                bool relativePaths);
    void AddToPlaylistHistory(const QString& fileName);
    void UpdateRecentPlaylistsMenu();
    void h9Click(int number);
    void Expandplaylist1Click();
    void Load1Click();
    void Save1Click();
    void Load2Click(int tabIndex);
    void Save2Click(int tabIndex);
    // Tab commands (plmain_playlist_tabs.cpp), on the tab right-clicked.
    void SelectLVMTab();
    void Rename1Click(int index);
    void Delete2Click(int index);
    void SetActiveplaylist1Click(int index);
    void SetActivePlaylistTabIndex(int index);
    void Moveleft1Click(int index) { MovePlaylistTab(index, -1); }
    void Moveright1Click(int index) { MovePlaylistTab(index, 1); }
    void MovePlaylistTab(int index, int delta);
    // Gives a playlist tab strip its handlers: tab change, drags over a tab,
    // italic tabs that are not played, hints for cut captions.
    void BindPlaylistStrip(TKxTabStrip& strip);
    // ---- Playlist menu items: rating and category submenus, Move to,
    // level scale, Exit, track information, scheduler groups, repeat
    // protection, recent files, edit action states, right-aligned items
    // (plmain_playlist_menus.cpp)
    void BuildPlaylistMenuItems();
    void Rating1Click();
    void SetFileType1Click();
    void FillMoveToMenu();
    void UpdateEditActions();
    void N0dB1Click(QAction* item, bool wasChecked);
    void N20Click();
    void TrackInformation1Click();
    void Showgroups1Click(bool checked);
    void rackListRepeatProtection1Click();
    void ApplyPlaylistMenuProfile(const TProfileStd& profile);
    void RightAlignMenuItems() override;
    QWidget* Panel20 = nullptr;
    QLineEdit* edSearch = nullptr;
    QLabel* lbPlaylistSearch = nullptr;
    QMenu* PlaylistMenu = nullptr;
    QMenu* pmPlaylistHeader = nullptr;
    std::vector<QAction*> RecentItems; // h1 … h9
    // ---- Menus, rights, languages, outside programs, printing, event log
    // (plmain_menus.cpp, plmain_users.cpp, plmain_translate.cpp,
    // plmain_outside.cpp, plmain_eventlog.cpp; their widgets in TMenus)
    struct TMenus;
    TMenus& Menus() const { return *FMenus; }
    void TranslateForm() override;
    void BuildLanguageMenu() override;
    void Language1Click(QAction* item);
    void ScreenReaderMode1Click();
    void ApplyUserRights() override;
    void Lock() override { Lock1Click(); }
    void Lock1Click();
    void Changeuser1Click();
    void Manageusers1Click();
    void OpenSettingsWindow(int page) override;
    void UpdateStreamArchiveButton() override;
    void UpdateDeviceButtons() override;
    void CheckJingles();
    void UpdateCheckDone(const QString& installedVer, const QString& latestVer);
    void Checkforupdates1Click();
    void Sendbugreports1Click();
    void PlaylistMenuPopup();
    void Backupsettings1Click();
    void Restoresettingsfrombackup1Click();
    void ResettoDefault1Click();
    void tbStreamArchiveClick();
    void Streamarchive1Click();
    void Crossfades2Click();
    // The hot-key window (ucSettings) and the playlist column dialog
    // (ucPlaylistLayout), through the menus' hooks.
    void N48Click();
    void Playlistcolumns1Click();
    void Import1Click();
    void Automaticallycheckforupdates1Click();
    void miWz1Click(int tag);
    void Print1Click();
    void startgenClick();
    void Setcrafter1Click();
    void MusicLibrary1Click();
    void BlendLoomClick(int tag);
    void Recordvoicetrack1Click();
    void Logsight1Click();
    void Cuebench1Click();
    void Cuebench2Click();
    void StartCuebenchForRow(int index, bool allowSteps);
    // The track editor's answers: the row it was started for (found again
    // when it moved), and the re-read of a changed track (index -2: the
    // file of the last launch without a row).
    void TrackEditedRow(TKxListModel* list, int idx, const void* ref, const QString& rowText);
    void RereadEditedTrack(TKxListModel* list, int index);
    void RegisterTrackEditorWindow();
    void Spotplanner1Click();
    void Opencontainingfolder1Click();
    // "Convert...": the selected rows' files through the converter.
    void N52Click();
    void Openfilelocation1Click();
    void OpenReportsfolder1Click();
    void OpenSettingsfolder1Click();
    void aHelpContentExecute();
    void N70Click();
    void OpenWebAddress(int which); // 0 home page, 1 forum, 2 support form
    void lvReportDblClick();
    void LogMenuPopup();
    void Copy1Click();
    void AddTracksFromFileExplorerToPlaylist(TKxShellTreeView* tree);
    void RegisterFileExplorerKind();
    // The left panel's explorer page (plmain_explorer.cpp): its folder tree,
    // the tree's menu pmExplorer and the search box under it.
    void BuildExplorerPage();
    // The tree's selected files and folders into the shown list at AddMode.
    void AddShellTreeSelection(TKxShellTreeView* tree);
    void Addtoplaylist1Click();
    void Refresh1Click();
    void Prelisten1Click();
    void KxShellTreeView1DblClick();
    // The search box: a released key searches the tree (from the next node
    // after Enter); a click into it empties it.
    void Edit3KeyUp(int key);
    void Edit3MouseActivate();
    // After start-up the tree opens at the profile's ExplorerPath; the
    // profile keeps the folder selected in it.
    void InitExplorerTree();
    void StoreExplorerPath(TProfileStd& p) const;
    TKxShellTreeView* KxShellTreeView1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QMenu* pmExplorer = nullptr;
    // The path of the node under the last mouse press in the tree.
    QString LastShellFN;
    // The search page of the left strip and the SEARCH tab kind (plmain_search.cpp).
    void BuildSearchPage();
    TSearchFr* SearchFr = nullptr;
    // ISearchHost: the search panels' way into the shown playlist.
    bool CanEditPlaylist() override;
    void InsertFilesAfterSelected(const QStringList& files) override;
    void AddFilesToEnd(const QStringList& files) override;
    void AppendRows(const std::vector<TVirtualItem>& rows) override;
    void Prelisten(const QString& file) override;
    void PrelistenFrom(const QString& file, int source) override;
    void OpenTrackEditor(const QString& file) override;
    QString ColumnsCaption() const override;
    // ---- Scheduler list menus, start time, pre-listen of a row, the on-air
    // label and the image buttons' refresh (plmain_schedule.cpp, plmain_onair.cpp)
    void Clear1Click();
    // The scheduler list's "Print...": every event through the print template.
    void Print2Click();
    void Renamegroup1Click();
    // ---- The scheduler panel (plmain_schedulepanel.cpp): the switches, the
    // event buttons and menus, the editor's add, edit and duplicate.
    void BuildSchedulePanel();
    // The profile's widths and order of the scheduler list's columns.
    void ApplyScheduleColumns();
    // The shell's switch shown in cbSchedule, with its colours and log line.
    void SyncScheduleSwitch();
    void cbScheduleClick();
    // tag 1 "Add", 3 "Duplicate", else "Edit".
    void btsaddClick(int tag);
    void btsdelClick();
    void btsstartClick();
    void Enable2Click(bool enable);
    void Enable1Click(bool enable);
    void sdlistDblClick();
    // After the operator dragged rows: the events take the rows' order.
    void sdlistMyEndDrag();
    // Column click: the sort cycle of the column (when sorting is allowed).
    void sdlistColumnClick(int column);
    // Sorts the rows by the sorted column's tag and direction.
    void DoSortScheduleList();
    // Re-sorts every second while a sort is active (the times left change).
    std::unique_ptr<TTimer> tmrScheduleListSort;
    // Every 750 ms: the upcoming event blinks over the next-track bar.
    std::unique_ptr<TTimer> ScheduleEventFlash;
    void ScheduleEventFlashTimer();
    int FScheduleFlashPhase = 0;
    // The filter bar: the day boxes, "all" and "Enabled" into the list's filter.
    void ApplyScheduleFilter();
    void Saveselected1Click();
    QWidget* Panel26 = nullptr;
    QCheckBox *cbSchedule = nullptr, *chManual = nullptr;
    QPushButton *btsstart = nullptr, *btRunNowOpt = nullptr;
    QMenu *PopupMenu2 = nullptr, *RunNowMenu = nullptr, *pmSchedulerHeader = nullptr;
    QAction* mSkipNextRun = nullptr;
    void Setstarttime1Click();
    void N51Click();
    // The level thread after a settings change: stopped with the meters and
    // the now-playing bar reset, or started when it does not run.
    void ApplyVisThreadSetting();
    void RefreshImageButtons() override;
    int OnAirLabelWidth() const override;
    void SetOnAirLabelWidth(int width) override;
    void SetOnAirLabelColors(uint32_t background, uint32_t text) override;
    QLabel* lbOnAir = nullptr;

    // ---- Tab strips (plmain_tabstrips.cpp): the playlist strip over
    // pcPlaylist with its tab menu, the left strip over PageControl1, the log
    // strip over the event log and the overlay pages, and their heights.
    TKxTabStrip *rkSmartTabs1 = nullptr, *rkSmartTabs2 = nullptr, *rkSmartTabs5 = nullptr;
    TKxPageControl2* pcOverlay = nullptr;
    QWidget *Panel21 = nullptr, *Panel9 = nullptr, *KxPanel2 = nullptr, *TabSheet4 = nullptr;
    QMenu *pmPlaylistControl = nullptr, *pmAddPlaylist = nullptr;
    QAction *FileExplorer1 = nullptr, *Search1 = nullptr, *Schedule1 = nullptr, *FX1 = nullptr;
    struct TTabMenuItems;
    TTabMenuItems& TabMenuItems() const { return *FTabMenu; }
    // The shown playlist-area tab is a web page (keys go through to it).
    bool InWebBrowser() const;
    // Page index of the last shown page that holds a list, -1 none yet.
    int CurPlaylistIdx() const { return FCurPlaylistIdx; }
    void pcPlaylistChange();
    void UpdateTabHeights();
    void fPopup();
    void Changegridsize2Click();
    void Turnoff1Click(int tag);
    void Playonlyonecartatatime2Click();
    void rkSmartTabs2TabChange();
    void FileExplorer1Click(int tag);
    void TabSheet4Resize();
    void rkSmartTabs5TabChange();
    void rkSmartTabs5CloseTab(int index, bool& close);
    // Overlay pages of the log strip: a tab per running overlay; its frame
    // answers the strip's close button (IOverlayPageFrame).
    void AddOverlayPage(const QString& caption, QWidget* frame) override;
    void ShowOverlayPage(QWidget* frame) override;
    void RemoveOverlayPage(QWidget* frame) override;
    // WM_OVERLAY_FINISHED: the tabs of finished overlays go.
    void RemoveFinishedOverlays() override;

    // ---- Level thread adapters
    ILevelView* LevelView(int index) const;
    ISpectrumView* SpectrumView() const;
    // The now-playing bar as the waveform thread fills it.
    IWaveformView* WaveformView() const;

    // ---- Controls by their form names (tests and the look)
    QWidget *Panel24 = nullptr, *pnTop = nullptr, *Panel3 = nullptr, *Panel1 = nullptr, *Panel10 = nullptr,
            *Panel15 = nullptr, *Panel12 = nullptr, *pnLastTrack = nullptr, *pnNowPlaying = nullptr,
            *pnNextTrack = nullptr, *pnLeft = nullptr, *pnControl = nullptr, *pnRight = nullptr,
            *Panel8 = nullptr, *pnlZ2 = nullptr, *pnlZ3 = nullptr, *pnlCenterLevel = nullptr,
            *pnLoading = nullptr, *ButtonRow = nullptr;
    QSplitter *Splitter1 = nullptr, *Splitter2 = nullptr, *Splitter3 = nullptr, *splz12 = nullptr,
              *splz23 = nullptr;
    TKxPanel* KxPanel1 = nullptr;
    TKxPanel* Panel11 = nullptr;       // the file-information panel's holder
    TFileInfoFr* FileInfoFr = nullptr; // in Panel11
    TKxButton* btTrackInfo = nullptr;  // shows and hides Panel11
    TKxPageControl2* pcPlaylist = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TKxListView *lvReport = nullptr, *sdlist = nullptr;
    TNowPlayingBar *NPBar = nullptr, *NowPlayingBar1 = nullptr, *lbLastPlayed = nullptr,
                   *lNextTrack = nullptr, *lScheduleEvent = nullptr;
    QLabel *lbTimeDisplay = nullptr, *lbThisHour = nullptr, *lbTodayDate = nullptr, *lbNoDatabase = nullptr,
           *Label11 = nullptr, *Label36 = nullptr, *Label21 = nullptr, *Label17 = nullptr,
           *edToEnd2 = nullptr, *EdToEnd = nullptr, *lbIntro = nullptr, *lbTracks = nullptr,
           *Label29 = nullptr, *lbcmgain = nullptr, *Label14 = nullptr, *lScheduleEventToStart = nullptr,
           *lbRelayStatus = nullptr, *Image10 = nullptr, *imgVolume = nullptr, *lbPTT1 = nullptr,
           *lbPTT2 = nullptr, *pnVolHint = nullptr, *Label10 = nullptr;
    TKxProgressBar* pbIntro = nullptr;
    TKxButton *SpeedButton5 = nullptr, *SpeedButton2 = nullptr, *SpeedButton8 = nullptr,
              *SpeedButton3 = nullptr, *SpeedButton4 = nullptr, *btRepeat = nullptr, *btBreak = nullptr,
              *btShuffle = nullptr, *btRepeatList = nullptr, *btMute = nullptr, *tbBroadcastOn = nullptr,
              *btn1 = nullptr;
    TKxButton2 *MicBtn = nullptr, *MicBtn2 = nullptr;
    TKxTrack* tbVol = nullptr;
    QSlider* Gain = nullptr;
    TKxLevelGraph2 *KxLevelGraph21 = nullptr, *KxLevelGraph22 = nullptr;
    TzebStatusBar* StatusBar1 = nullptr;
    // Status icons of StatusBar1: 0 silence detector, 1 scheduler, 2 recording.
    QList<QPixmap> imgStatus;
    QMenuBar* MainMenuXP1 = nullptr;
    QAction *aPlay = nullptr, *aPause = nullptr, *aStop = nullptr, *aNextTrack = nullptr,
            *aPrevTrack = nullptr, *Fullscreen1 = nullptr, *ShowLeftPanel = nullptr,
            *Playbackqueue1 = nullptr, *NPFull1 = nullptr, *NPMin1 = nullptr, *NPHide1 = nullptr,
            *Statusbar2 = nullptr, *Showsearchbar1 = nullptr, *Sidechaincompressor1 = nullptr,
            *Peak1 = nullptr, *RMS1 = nullptr, *Autointro1 = nullptr;
    std::unique_ptr<QSystemTrayIcon> TrayIcon1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TPorts;
    std::unique_ptr<TPorts> MakePorts();
    IMainKeyActions& KeyActions();
    void BuildTop();
    void BuildLeft();
    void BuildRight();
    void BuildMenus();
    void BuildTimers();
    void BuildLayoutGuards();
    void BuildToolBar(); // plmain_toolbar.cpp
    TKxButton* MakeButton(const char* name, const QString& hint, const QString& caption, QWidget* parent);
    bool HasPerm(int right, bool showMessage) const;
    void ShowStatusText(const QString& text);
    // Says in the status bar that the window of a menu item was not given
    // to this window by the program (see plmain_menus.cpp).
    void NotAvailableYet(const QString& itemCaption);
    void BuildZones(); // plmain_zones.cpp

    IMainWindowServices* FSvc;
    std::unique_ptr<IMainWindowServices> FOwnSvc;
    std::unique_ptr<ISchedulerHost> FSchedulerPanel;
    TMainWindowOptions FOpt;
    TPlayerShell* FShell = nullptr;
    std::unique_ptr<TPorts> FPorts;
    std::unique_ptr<TMainKeys> FKeys;
    std::unique_ptr<TMainTimerLogic> FMainTimer;
    std::unique_ptr<TSilenceDetectorLogic> FSilence;
    std::unique_ptr<TDeviceCheckerLogic> FDevice;
    std::unique_ptr<TTimer> FTimeLabels, FSliders, FSilenceDet, FDeviceChecker, FRelayStatus, FUpdateChecker;
    std::vector<TKxListView*> FLists; // null for pages that hold no list
    std::unique_ptr<ILevelView> FLevel1, FLevel2;
    std::unique_ptr<ISpectrumView> FSpectrum;
    std::unique_ptr<IWaveformView> FWaveform;
    std::unique_ptr<TMainZones> FZones;
    TNotesFrm* FNotes = nullptr; // a window of its own, owned as a child
    void BuildNotesWindow();
    void ApplyNotesProfile(const TProfileStd& profile);
    bool FAfterInitDone = false;
    bool FMuting = false;
    bool FQuitting = false;
    bool FMicOn = false;
    bool FLevelThreadStarted = false;
    bool FStyleLoaded = false;
    int FLevelIntensity = 140;
    int FLastAutoPanelSizeWidth = -1;
    // Zones 2 and 3 wait for their splitters' sizes.
    bool FZone2SizePending = false, FZone3SizePending = false;
    QString FWeatherSummary;
    // ---- Playlist panel
    void BuildPlaylistPanel();
    int PlaylistInsertRow(TKxListView* list) const;
    std::unique_ptr<IPlaylistPanelServices> FOwnPanelSvc;
    IPlaylistPanelServices* FPanelSvc = nullptr;
    std::unique_ptr<TTimer> FPlaylistStats;
    int64_t FLastInputTick = 0; // GetTicks64 of the operator's last input
    bool FFileInfoPending = false;
    int64_t FLastHeaderRightClick = 0;
    QString FLastCopyFolder;
    // ---- Menus, rights, languages, outside programs, printing, event log
    std::unique_ptr<TMenus> FMenus;
    // The left panel's width and the control panel's height the profile
    // asked for, set once their splitters have their sizes.
    int FWantedLeftWidth = -1, FWantedControlHeight = -1;
    std::function<void()> FArmLayoutSizes;
    // The FILE kind of the zones, built by this window while it lives.
    std::unique_ptr<TZoneFrameRegistration> FFileKind;
    std::unique_ptr<TZoneFrameRegistration> FSearchKind;
    void BuildMenuCommands();
    // ---- Tab strips
    QWidget* BuildPlaylistArea(QWidget* parent);
    QWidget* BuildLeftPages(QWidget* parent);
    QWidget* BuildLogArea(QWidget* parent);
    void BuildTabStripMenus();
    // Adds profile tab index's caption and page to strip and pages (a list
    // view for a playlist, a cart wall, a web page once start-up is done).
    void AddPlaylistPage(int index);
    void RemovePlaylistPage(int index);
    std::unique_ptr<TTabMenuItems> FTabMenu;
    int FCurPlaylistIdx = -1;
};

// The window factory of the player program: the window with the player's
// services, its scheduler page as the scheduler's panel.
struct TPlayerWindow;
TPlayerWindow MakeMainWindow();
TPlayerWindow MakeMainWindowWith(TMainWindowOptions options);

// Text on a background the profile gives: the contrast ratio of two colours
// (1 to 21), the wanted text colour where it reads (4.5 and more) or else
// black or white, and a widget's background role set with its text role
// made readable on it.
double ContrastRatio(const QColor& a, const QColor& b);
QColor ReadableOn(const QColor& back, const QColor& wanted);
void SetReadableColor(QWidget* w, QPalette::ColorRole back, const QColor& colour);

} // namespace kx
