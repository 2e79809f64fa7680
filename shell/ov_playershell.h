#pragma once
// TPlayerShell: the main window of the player without its display. It runs
// the two start-up stages (FormCreate, FormShow) and the after-start-up
// pass, answers the window messages (WndProc) from inside the process and
// from other programs, carries out every command text (ExecCmd), keeps the
// profile, the resume state and the automatic-start file, and shuts the
// program down in order (FormCloseQuery, FormClose, FormDestroy).
//
// It owns the playlist controller (MainPlaylist) and the play-next engine
// with its stream stack, and serves them as their main window
// (IPlaylistHost, IPlayoutHost, ICommandInterpreter, ISchedulerHooks).
// What it needs of the widgets goes through IShellWindow; the subsystems
// that are built later are reached through IShellScheduler,
// IShellBroadcast, IShellDialogs and IShellAudioExtras.
//
// The methods are spread by topic: ov_playershell.cpp (creation, start-up, the
// hosts), ov_playershell_messages.cpp (messages), ov_playershell_copydata.cpp (records
// from other programs), ov_playershell_commands.cpp (the command
// interpreter), ov_playershell_profile.cpp (profiles), ov_playershell_resume.cpp (resume
// state, automatic start, command line), ov_playershell_shutdown.cpp (shutdown).
// Main thread only, except PostMessage (any thread).

#include "foundation/ov_playlistsave.h"
#include "platform/ipc/kx_ipc.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playlisthost.h"
#include "playout/ov_playout.h"
#include "playout/ov_playouthost.h"
#include "shell/ov_shellservices.h"
#include "shell/ov_shellwindow.h"
#include "toolkit/kx_latestwriter.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kx {

class TStreamStack;
struct TCrossfadeResultRecord;
struct TLibraryUpdateRecord;
struct TSongRequestRecord;
struct TVirtualItem;
class TSettingsBackup;

// Globals of the main window's unit, kept for the program's life.
struct TPlmainGlobals {
    QStringList ProfileFileList; // the profile files behind the load-profile menu
    QString CurrentStyleName;    // the visual style in use
    QString ProductNameText = QStringLiteral("Orvalis");
    QString BaseCaption;       // the caption built at start-up
    QString PlaylistStatsText; // statistics of the shown playlist
    QString LastChosenFolder;  // the add-folder command's last folder
    QString JingleCheckFormat; // built by the translation
};
TPlmainGlobals& PlmainGlobals();
// Unit initialisation and finalisation.
void InitPlmainUnit();
void FinalizePlmainUnit();
// Lets the screen saver run again (the start-up switched it off).
void ReleaseScreenSaverInhibition();
// One output opened again on the device its record names now (the
// settings dialog's device groups); throws std::exception on an audio error.
void ReinitOutputDevice(int index);
// One error line per output that failed to open.
void ReportAllDeviceInitErrors();

// Where a command text comes from. Remote and outside commands are held to
// the rights and paths of a caller from outside.
enum class TCmdOrigin { Item, Event, Cart, Remote, Outside };

// Commands that run programs, write devices, write or delete files, or
// switch the computer off: from outside only for the administrator. lower:
// the command text lower-cased.
bool CommandNeedsAdministrator(int code, const QString& lower);

// Why a profile is saved: only a save the operator asked for may replace a
// profile file that the last load could not read (and then only as the
// profile object allows).
enum class TProfileSaveTrigger { Operator, Timer, Watchdog, Close };

// The close reason of the main window.
enum : int { crPlain = 0, crForced = 1, crExit = 2 };

struct TShellServices {
    IShellWindow* Window = nullptr;       // required
    IShellScheduler* Scheduler = nullptr; // null: the harmless default
    IShellBroadcast* Broadcast = nullptr; // required
    IShellDialogs* Dialogs = nullptr;     // null: printed and logged
    IShellAudioExtras* Audio = nullptr;   // required
    // Switches the computer off or restarts it (logind); false with the
    // reason when refused. Empty: the commands do nothing.
    std::function<bool(bool reboot, QString* error)> PowerAction;
    // Where the serial ports of "set comN" lie ("/dev/").
    QString SerialPortFolder = QStringLiteral("/dev/");
};

struct TShellOptions {
    QStringList Arguments; // program arguments after Qt took its own, [0] the program
    // Device 0 is pumped by the caller (virtual time) instead of its own
    // real-time thread, and the no-sound pump thread is not started.
    bool ManualNoSound = false;
    // The background track-information reader runs.
    bool StartInfoReader = true;
    // Starts the guard that ends a hung shutdown (ScheduleForcedExit).
    std::function<void()> ForcedExit;
    // A close must not run inside a nested event loop (a modal dialog's,
    // a message box's, an open menu's): the dialog's frames would still be
    // on the stack under the shutdown and act on their answer after the
    // saves. When the close comes from inside one, this ends those windows
    // (as cancelled), calls again once they have unwound, and returns true;
    // false: close now. Empty: always now.
    std::function<bool(std::function<void()> again)> DeferUntilUnwound;
    // The watchdog guard program (empty: "orvalis_guard" in the program
    // folder) and the program it restarts (empty: this executable).
    QString GuardProgram;
    QString RestartProgram;
};

// The playlist file of playlist tab index beside a profile file.
QString ProfilePlaylistFile(const QString& profileFile, int index);

class TPlayerShell : public IPlaylistHost,
                     public IPlayoutHost,
                     public ICommandInterpreter,
                     public ISchedulerHooks {
public:
    TPlayerShell(const TShellServices& services, const TShellOptions& options);
    ~TPlayerShell() override;
    TPlayerShell(const TPlayerShell&) = delete;
    TPlayerShell& operator=(const TPlayerShell&) = delete;

    // ---- Start-up
    void FormCreate();
    void FormShow();
    void AfterInitTimerTimer();
    TTimer& AfterInitTimer() { return *FAfterInitTimer; }
    bool Initialized() const { return FInitialized; }
    // The profile has been applied to the window (the deferred step ran).
    bool UIInitialized() const { return FUIInitialized; }
    bool FormShowDone() const { return FShowDone; }

    // ---- Messages
    // A message sent to the main window from inside the process; returns
    // its result.
    int32_t WndProc(uint32_t msg, int32_t wParam, int32_t lParam);
    // A message from another program (only the admitted numbers are handled).
    int32_t HandleIpcMessage(const ipc::TIpcMessage& message);
    // Posts to the main window: queued, handled by ProcessPostedMessages.
    // Any thread.
    void PostMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    // Handles what was posted, in order; returns how many.
    int ProcessPostedMessages();
    // Opens the main endpoint (the "window handle", its id is the pid) and
    // publishes the data-folder alias.
    bool OpenMessageEndpoint(QString* error = nullptr);
    int32_t EndpointId() const;
    ipc::TIpcEndpoint* Endpoint() { return FEndpoint.get(); }
    // WM_SIZE and WM_ACTIVATE without a display: the control-panel heights
    // and the swallowed first activation (false = dropped).
    void WMSize(int sizeKind);
    bool WMActivate();
    int MaximizedCPHeight() const { return FMaximizedCPHeight; }
    int NormalCPHeight() const { return FNormalCPHeight; }
    // The process health flag (0x8259); cleared by a fatal error in watchdog mode.
    static int32_t& HealthFlag();

    // ---- Commands
    TScheduleCmdRes ExecCmd(const QString& command, int eventIndex) override;
    TScheduleCmdRes ExecCmd(const QString& command, int eventIndex, TCmdOrigin origin);
    void ApplyEqualizerPreset(const QString& lowerText, TScheduleCmdRes& result);

    // ---- Transport and volume of the main window
    void aPlay();
    void aPause();
    void aStop();
    void aNextTrack();
    void aPrevTrack();
    void ClearPlaylist();
    // An encoder connected with start-playback-on-connect armed: paused
    // playback resumes; stopped playback starts at the playing list's first
    // row when the list has rows.
    void StartPlaybackOnConnect();
    void SetActivePlaylistByName(const QString& caption);
    // The volume slider's change (tbVolPosChange) and the main-volume slide.
    void tbVolPosChange();
    void SlideMainVol(int toValue, int timeMs);
    void tmrSlidersTimer();
    void ReapplyMainVolume();

    // ---- Profiles
    void SaveProfile(QString fileName, bool doNotChangeCurrentFile,
                     TProfileSaveTrigger trigger = TProfileSaveTrigger::Operator);
    void LoadProfile(const QString& fileName);
    void WMDeferredProfileUI();
    void FillProfileMenu();
    void m_loadprf(int index);
    // The operator switched "Save profile automatically" (mAutoSavePrf).
    // The switch is written into the current profile file at once, alone:
    // the rest of the window's state is not saved by it, and a switch
    // turned off still reads off after a restart, although no save at
    // close stores it then.
    void mAutoSavePrfClick(bool on);
    void RequestProfileSave();
    void tmrProfileSaverTimer();
    TTimer& tmrProfileSaver() { return *FProfileSaver; }
    // The profile file the last load could not read (empty: none).
    const QString& UnreadableProfile() const { return FUnreadableProfile; }
    // The effects settings record kept in the profile (161 bytes).
    const QByteArray& EffectsRecord() const { return FEffects; }
    // Its automatic-gain part (on, the four values; the playout's settings
    // are the live copy) and the name of the preset last chosen. Setting
    // it applies it to the playing sources at once.
    TAutoAmpSettings AutoGain() const;
    void SetAutoGain(const TAutoAmpSettings& settings);
    QString AutoGainPresetName() const;
    void SetAutoGainPresetName(const QString& name);

    // ---- Resume state, automatic start, command line
    // Takes the state in memory and hands it to the resume writer thread,
    // which writes it (temporary file, flush, rename, then the ".bak" copy);
    // a newer state replaces one not yet written. A failure goes to the log
    // once, until a write succeeds again.
    void SaveResumeState(bool stopByOperator) override;
    // Returns once every state handed over so far is on disk (or failed).
    void FlushResumeState();
    const TLatestWriter& ResumeWriter() const { return FResumeWriter; }
    void ResumePlayback();
    void RunAutoexec();
    void ProcessCommandLine(const QString& verb, const QString& argument);
    bool ResumeOption = false;
    bool SavedPlaylistMark() const { return FSavedPlaylistMark; }
    // The main timer (100 ms): the resume state every 100th tick.
    void maintimerTimer();
    TTimer& maintimer() { return *FMainTimer; }
    // Every second while a source plays, the resume state is written too
    // (when it is written at all): a crash then loses at most a second of
    // the position, where the main timer's ten seconds would resume that
    // much too early.
    void ResumeSaverTimer();
    // Started by the guard after a crash or a hang ("+?wdog_resume").
    bool GuardRestart() const;

    // ---- Watchdog guard (ov_playershell_watchdog.cpp)
    void StartWatchdogGuard();
    void WatchdogTimerTimer();
    TTimer& WatchdogTimer() { return *FWatchdogTimer; }
    QString GuardProgram() const;

    // ---- Shutdown
    bool FormCloseQuery();
    // False when the close was cancelled.
    bool FormClose();
    void FormDestroy();
    void CloseProgram();
    // The close button (reason 0) and the Exit menu command (reason 2).
    void CloseRequest(int reason);
    int CloseReason() const { return FCloseReason; }
    bool Closing() const { return FClosing; }
    // The snapshot of settings the event log, the list rows and the dialogs
    // read (ov_hostsettings.h): at start, after a profile load and after the
    // settings dialog's OK.
    void UpdateHostSettings();
    // The window manager asks to close the main window: the shell decides.
    // Until it is closing it starts a plain close (which ends the loop
    // itself) and answers false.
    bool WindowMayClose() {
        if (FClosing) return true;
        CloseRequest(crPlain);
        return false;
    }
    // Ends the message loop once the close went through.
    std::function<void()> OnQuit;

    // ---- Objects
    TPlaylist* MainPlaylist() const { return FPL.get(); }
    TPlayoutEngine* Engine() const { return FEngine.get(); }
    TStreamStack* MainStreamStack() const;
    TKxListModel* LV() const;
    TKxListModel* LVM() const;
    IShellWindow& Window() const { return *FSvc.Window; }
    IShellScheduler& Scheduler() const { return *FSvc.Scheduler; }
    IShellBroadcast& Broadcast() const { return *FSvc.Broadcast; }
    IShellDialogs& Dialogs() const { return *FSvc.Dialogs; }
    IShellAudioExtras& Audio() const { return *FSvc.Audio; }
    // The window tells the shell which page it shows now.
    void ActivePageChanged(int index);

    // ---- IPlaylistHost
    IPlayoutStreams* Streams() override;
    int PageCount() const override;
    TKxListModel* PageList(int index) const override;
    void RepaintList(TKxListModel* lv) override;
    int GetMinOverlayVolume() override;
    void WakeInfoReader() override;

    // ---- IPlayoutHost
    void SetActivePlaylistTab(int index) override;
    // The display calls go to the window's playout display.
    void SetSilenceDetectorTimer(bool enabled) override;
    void ResetSilenceStart() override;
    void PauseIntroCountdownBar(bool paused) override;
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
    void RemoveFinishedOverlays() override;
    void SetIntroCountdownLabel(double seconds) override;
    bool WaveformShown() const override;
    void StartWaveform(const QString& fileName) override;
    void StopWaveform() override;
    void ShowTrackInfo(int row) override;
    void UpdatePlaylistItemInfo(int row, TKxListModel* list) override;
    void SetNotesFile(const QString& rowText) override;
    void SetCutLabel(const QString& text) override;
    void SetSongTitle(const QString& title) override;
    void SetRelayStatusHint(const QString& hint) override;
    void SetRemainingTimeFlash(bool highlighted) override;
    // A window without a playout display counts as not shown, and its words
    // for on and off are the plain English ones.
    bool MainWindowVisible() const override;
    QString OnOffText(bool on) const override;

    // ---- ISchedulerHooks
    void SetCheckQueueEnabled(bool enabled) override;
    void MarkGetfileForDeletion(const QString& fileName) override;

private:
    // ov_playershell_messages.cpp
    void WMLoadPlaylistFile(int32_t wParam, int32_t lParam);
    void WMRestoreInstance();
    void WMSavePlaylistWindow();
    void WMCuebenchStep(int32_t wParam, int32_t lParam);
    int32_t WMCopyData(const ipc::TIpcMessage& message);
    // ov_playershell_copydata.cpp
    static constexpr int kCuebenchSendMs = 1000;
    void ApplyCrossfadeResult(const TCrossfadeResultRecord& record);
    void ApplyToPlayingSource(const TVirtualItem& row);
    bool ScheduleLibraryUpdate(const TLibraryUpdateRecord& record);
    bool AddSongRequest(const TSongRequestRecord& record);
    // ov_playershell_commands.cpp: one command's text and where it came from,
    // handed to the interpreter of its family.
    struct TCommandCall {
        const QString& Cased;
        const QString& Lower;
        const QString& Word;
        int Code;
        TCmdOrigin Origin;
        bool Outside;
        int Idx;   // the event's index, -1 for none
        int Image; // the image of the rows a command adds
        TScheduleCmdRes& Res;
        TKxListModel* Lvm; // the playing list
        void Invalid() { Res.ErrMsg = Word + QStringLiteral(": invalid parameter"); }
    };
    // Each runs the commands of its family and says whether it took this one.
    bool PlayoutCommand(TCommandCall& c);
    bool SchedulerCommand(TCommandCall& c);
    bool AudioCommand(TCommandCall& c);
    bool StationCommand(TCommandCall& c);
    void SetClr(const QString& lower, const QString& cased, TScheduleCmdRes& r);
    void SerialLine(const QString& s, bool value);
    void LoadCommand(const QString& lower, const QString& cased, TCmdOrigin origin, TScheduleCmdRes& r);
    void PlayFileCommand(const QString& file);
    void GetRandomPlaylist(const QString& folder, int eventIndex, TScheduleCmdRes& r);
    void ReadFolder(const QString& folder, int imageIndex);
    void Generate(const QString& preset, int eventIndex);
    void ConnectCommand(const QString& rest);
    void DisconnectCommand(const QString& rest);
    void StartOutsideProgram(const QStringList& arguments);
    // ov_playershell_profile.cpp
    void LoadPlaylistFile(TKxListModel* list, const QString& fileName, bool withLog);
    // ov_playershell.cpp
    void InstallHooks();
    void StartAudio();

    TShellServices FSvc;
    TShellOptions FOpt;
    std::unique_ptr<IShellScheduler> FOwnScheduler;
    std::unique_ptr<IShellDialogs> FOwnDialogs;

    std::unique_ptr<TPlaylist> FPL;
    std::unique_ptr<TPlayoutEngine> FEngine;
    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
    std::unique_ptr<TSettingsBackup> FBackup;
    uint32_t FManualOut = 0; // the no-sound device's reader when the caller drives its clock
    QString FAliasFolder;    // the data folder whose alias we published

    std::unique_ptr<TTimer> FAfterInitTimer;
    int FAfterInitTag = 0;
    std::unique_ptr<TTimer> FProfileSaver;
    std::unique_ptr<TTimer> FWatchdogTimer;
    std::unique_ptr<TTimer> FMainTimer;
    int FMainTicks = 0;
    std::unique_ptr<TTimer> FResumeSaver;
    std::unique_ptr<TTimer> FSliders;
    TSlider FVolSlide;
    bool FSlideGuard = true;

    bool FInitialized = false;
    bool FShowDone = false;
    // Set when the window is being destroyed: no more log entries.
    std::shared_ptr<std::atomic<bool>> FTerminating = std::make_shared<std::atomic<bool>>(false);
    bool FFirstActivateSkipped = false;
    bool FUIInitialized = false;
    int FMaximizedCPHeight = -1;
    int FNormalCPHeight = -1;
    bool FSavedPlaylistMark = true;
    QString FUnreadableProfile;
    QByteArray FEffects;
    int FCloseReason = crPlain;
    bool FClosing = false;
    bool FSessionEnding = false;

    std::mutex FPostLock; // guards FPosted
    std::deque<std::array<intptr_t, 3>> FPosted;
    bool FDrainRequested = false;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0); // queued drains check it

    // The playing list's files, made when the list changed; the next write
    // that runs takes them, so a state dropped for a newer one loses nothing.
    std::mutex FResumeListLock; // guards FResumeListFile, FResumeList
    QString FResumeListFile;    // empty: nothing waits
    TPlaylistFileBytes FResumeList;
    // Set by the resume writer: the playing list could not be saved, so the
    // next save makes it again; the last write failed (reported once).
    std::atomic<bool> FResumePlaylistFailed{false};
    std::atomic<bool> FResumeWriteFailing{false};
    // Last member: destroyed (its pending write run) before what it uses.
    TLatestWriter FResumeWriter{"ResumeWriter"};
};

} // namespace kx
