// The main window without its display: creation, the two start-up stages,
// the after-start-up pass, the hosts of the playlist controller and the
// play-next engine, posting, and the main volume.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
#include "audio/audio_vac.h"
#include "audio/funcs_bass.h"
#include "audio/ov_relay.h"
#include "audio/thrd_nosndtimer.h"
#include "foundation/ov_backup.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "foundation/ov_utils.h"
#include "library/BackgroundTrackInfoReader.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/db_sqlite.h"
#include "platform/ipc/kx_instance.h"
#include "platform/sound/kx_sound.h"
#include "platform/system/kx_crash.h"
#include "platform/system/kx_system.h"
#include "playout/ov_autointro.h"
#include "playout/ov_teaser.h"
#include "shell/ov_init.h"
#include "shell/ov_watchdog.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusReply>

#include <cfenv>
#include <cstdlib>
#include <sys/resource.h>

namespace kx {

namespace {

constexpr const char* kProductVersion = "1.0.0.0";

// Gathers the engine's options from two stores: the two filters come from the player settings,
// everything else from the system settings. The struct holds values as they stand now, so
// StartAudio builds it at the moment it calls AudioInit.
TAudioInitConfig AudioConfig() {
    TAudioInitConfig c;
    const TSystemIni& s = SystemIni();
    const TPlayerIni& p = PlayerIni();
    c.MixerFreq = s.MixerFreq();
    c.ProduceSilence = s.ProduceSilence();
    c.MicLocalMute = s.MicLocalMute();
    c.SeparateMicAndMusicDSP = s.SeparateMicAndMusicDSP();
    c.LogVolumeCurve = s.Lg();
    c.UseHPF = p.UseHPF();
    c.HPFCutOffFreq = p.HPFCutOffFreq();
    c.UseLPF = p.UseLPF();
    c.LPFCutOffFreq = p.LPFCutOffFreq();
    c.EnableVideo = s.EnableVideo();
    c.DisableFP = s.DisableFP();
    return c;
}

// The system settings' output devices as the audio engine opens them.
void ApplyOutputSpecs() {
    // A copy taken before SetOutputs replaces the list below; the fields of what is open now are
    // read from it.
    const std::vector<TOutputSpec> previous = TAudioInit::Outputs();
    std::vector<TOutputSpec> specs;
    const bool byInterface = SystemIni().UseInterfaceName();
    for (const TOutputDevice& d : *SystemIni().OutputDevice) {
        TOutputSpec o = OutputSpecOf(d, byInterface);
        // What is open now stays known, so that it is closed before it is
        // opened again.
        if (specs.size() < previous.size()) {
            // The row is pushed last, so specs.size() is the index of the output being built and
            // outputs are matched by position, not by name. With two outputs known and three set,
            // the third has no previous entry and keeps what OutputSpecOf gave it.
            const TOutputSpec& p = previous[specs.size()];
            o.PrvMethod = p.PrvMethod;
            o.PrvDeviceIdx = p.PrvDeviceIdx;
            o.PrvChan1 = p.PrvChan1;
            o.PrvChan2 = p.PrvChan2;
        }
        specs.push_back(o);
    }
    TAudioInit::SetOutputs(specs);
}

// One error line per output that failed to open (index -1: every output).
void ReportDeviceInitErrors(int index) {
    for (int i = 0; i < int(TAudioInit::Outputs().size()); ++i) {
        // An index other than -1 singles out one output, as after the main output alone was opened
        // again; an index outside the list reports nothing.
        if (index != -1 && i != index) continue;
        const int code = TAudioInit::OutputError(i);
        if (code != 0)
            ReportError(QStringLiteral("'%1' Device init error: %2 (%3)")
                            .arg(GetOutputName(i), GetBassErrorText(code, false))
                            .arg(code));
    }
}

// The screen saver stays off while the program runs (org.freedesktop.ScreenSaver).
void InhibitScreenSaver(bool on);
// The main output's question when it could not be opened (language string 45).

} // namespace

// Hands over the specs of all outputs but asks for one of them to be opened again. Failures are
// not reported here; a caller that wants them in the log calls ReportAllDeviceInitErrors
// afterwards.
void ReinitOutputDevice(int index) {
    ApplyOutputSpecs();
    TAudioInit::InitAllOutputs(index);
}

void ReportAllDeviceInitErrors() {
    ReportDeviceInitErrors(-1);
}

// ---------------------------------------------------------------- unit globals

TPlmainGlobals& PlmainGlobals() {
    static TPlmainGlobals g; // the unit's globals: process-wide by design
    return g;
}

// Assigns fresh values to the one static object instead of making a new one, so references already
// taken from PlmainGlobals() stay valid and see the defaults.
void InitPlmainUnit() {
    PlmainGlobals() = TPlmainGlobals{};
}

// The same reset at the end. It matters when several programs run in one process: FormCreate fills
// CurrentStyleName just when it is empty, so a name left behind would carry over into the next
// one.
void FinalizePlmainUnit() {
    PlmainGlobals() = TPlmainGlobals{};
}

int32_t& TPlayerShell::HealthFlag() {
    static int32_t flag = 1; // process-wide: the guard asks for it
    return flag;
}

// ---------------------------------------------------------------- creation

TPlayerShell::TPlayerShell(const TShellServices& services, const TShellOptions& options)
    : FSvc(services), FOpt(options) {
    // Checked before any timer is made, since a constructor that throws never gets its destructor
    // run. Window, Broadcast and Audio are required; a missing Scheduler or Dialogs is replaced
    // below.
    if (!FSvc.Window) throw std::invalid_argument("TPlayerShell needs a window");
    if (!FSvc.Broadcast || !FSvc.Audio)
        throw std::invalid_argument("TPlayerShell needs its broadcasting and audio services");
    // Set by the close of a program before (tests make several in one process).
    AudioShuttingDown() = false;
    if (!FSvc.Scheduler) {
        // The interface class itself stands in, with its default behaviour. The shell owns it and
        // FSvc, its own copy of the services, points to it, so the other methods can call the
        // scheduler without a null test.
        FOwnScheduler = std::make_unique<IShellScheduler>();
        FSvc.Scheduler = FOwnScheduler.get();
    }
    if (!FSvc.Dialogs) {
        FOwnDialogs = std::make_unique<IShellDialogs>();
        FSvc.Dialogs = FOwnDialogs.get();
    }
    // The timers are made here, but FormShow starts the after-init, main and resume ones and
    // SlideMainVol the slider one, once there is a playlist and an engine for them to work on.
    // Their callbacks capture this, and the timers are members that go with the shell.
    FAfterInitTimer = std::make_unique<TTimer>(100, false);
    FAfterInitTimer->OnTimer = [this] { AfterInitTimerTimer(); };
    FProfileSaver = std::make_unique<TTimer>(2000, false);
    FProfileSaver->SetOneShot(true);
    FProfileSaver->OnTimer = [this] { tmrProfileSaverTimer(); };
    FWatchdogTimer = std::make_unique<TTimer>(600000, false);
    FWatchdogTimer->OnTimer = [this] { WatchdogTimerTimer(); };
    FMainTimer = std::make_unique<TTimer>(100, false);
    FMainTimer->OnTimer = [this] { maintimerTimer(); };
    FResumeSaver = std::make_unique<TTimer>(1000, false);
    FResumeSaver->OnTimer = [this] { ResumeSaverTimer(); };
    FSliders = std::make_unique<TTimer>(50, false);
    FSliders->OnTimer = [this] { tmrSlidersTimer(); };
}

TPlayerShell::~TPlayerShell() {
    // A shell that never got as far as FormShow has neither a playlist nor an engine, and then
    // there is nothing for FormDestroy to take down.
    if (FPL || FEngine) FormDestroy();
    // The alias is withdrawn under the endpoint's id, so this has to come before the endpoint is
    // reset.
    if (FEndpoint && !FAliasFolder.isEmpty()) ipc::WithdrawDataFolderAlias(FAliasFolder, FEndpoint->Id());
    FEndpoint.reset();
    // Queued drains and the OnPlay hook hold a weak pointer to this. Once it is reset their lock
    // fails and they return without touching the shell.
    FAlive.reset();
}

// Null until FormShow has made the engine; LV and LVM below are null in the same way until it has
// made the playlist. Callers that can run earlier have to test the result.
TStreamStack* TPlayerShell::MainStreamStack() const {
    return FEngine ? &FEngine->Stack() : nullptr;
}

TKxListModel* TPlayerShell::LV() const {
    return FPL ? FPL->LV() : nullptr;
}

TKxListModel* TPlayerShell::LVM() const {
    return FPL ? FPL->LVM() : nullptr;
}

// ---------------------------------------------------------------- start-up

void TPlayerShell::FormCreate() {
    StartupLog(QStringLiteral("Style"));
    const TSystemIni& sys = SystemIni();
    if (sys.CacheFileTags())
        SetDurationCacheCallbacks([](const QString& f, int32_t& ms) { return GetCachedLength(f, ms); },
                                  [](const QString& f, int32_t& ms) { StoreCachedLength(f, ms); });
    FFirstActivateSkipped = false;
    try {
        LoadLastProfile();
    } catch (const std::exception&) {
        // a last-profile record that cannot be restored: the default follows
    }
    // Reached after a failed restore as well as after a good one that names a file which is gone.
    // On a first run a missing profile is expected and not reported; FormShow clears FirstRun
    // later, after this test has used it.
    if (!QFileInfo::exists(CurrentProfilePath())) {
        if (!sys.FirstRun()) ReportError(QStringLiteral("Unable to open profile: ") + CurrentProfilePath());
        SetCurrentProfilePath(DataFolder() + QStringLiteral("Profile/Default.prf"));
    }
    SetTagEditorParams(TTagEditorParams::Create(DataFolder() + QStringLiteral("nocover.png"),
                                                sys.UseAPEv2TagForFlac(), sys.ReadCoverArtFromFolder()));
    if (sys.DisableScreensaver()) InhibitScreenSaver(true);
    // The visual style is the window's; without one the system look stays.
    if (PlmainGlobals().CurrentStyleName.isEmpty())
        PlmainGlobals().CurrentStyleName = QStringLiteral("System");
    // Comes after the fallback above, so the crash report gets "System" when no style was chosen,
    // not an empty name.
    sys::SetCrashStyleName(PlmainGlobals().CurrentStyleName);
    StartupLog(QStringLiteral("Init 1 start"));
    FInitialized = false;
    FMaximizedCPHeight = FNormalCPHeight = -1;
    // Floating-point errors give special values, never a trap.
    fedisableexcept(FE_ALL_EXCEPT);
    // The rounding mode belongs to the calling thread, and a std::thread takes over the mode of
    // the thread that makes it, so it is set before the audio and the reader start. Halves go to
    // the even neighbour: std::lrint(2.5) gives 2 and std::lrint(3.5) gives 4.
    std::fesetround(FE_TONEAREST);
    ApplyProcessPriority(sys.GetPriority()); // refused without the right: the priority stays
    StartupLog(QStringLiteral("Init 1 TI"));
    StartupLog(QStringLiteral("Init 1 UAC"));
    UAC().ReadUsers();
    StartupLog(QStringLiteral("Init 1 finish"));
}

void TPlayerShell::UpdateHostSettings() {
    // Works on a copy of the current snapshot, so fields not named below keep their values, and
    // publishes the whole at the end. The texts and flags are copied as they stand; a later change
    // in the settings or the profile reaches readers through another call.
    THostSettings h = *HostSettings();
    h.ProgramFolder = ProgramFolder();
    h.ReportFolder = ReportFolderPath();
    h.MakeReport = PlayerIni().MakeReport();
    h.StrTimeAnnouncement = PlayerIni().StrTimeAnnouncement();
    h.StrTeaser = PlayerIni().StrTeaser();
    h.ProfileLoaded = true;
    h.TitleFormat = Profile().TitleFormat();
    h.Clock24h = Profile().ForceClock24h();
    // The dialog font: its height is in pixels at 96 dpi, the size in points.
    h.AuxFontName = Profile().AuxFont->Name();
    // The sign of the height is dropped and the integer division cuts the fraction: a height of
    // -16 gives 16 * 72 / 96 = 12 points, and -13 gives 9.75, cut to 9.
    h.AuxFontSize = Profile().AuxFont->Height() ? std::abs(Profile().AuxFont->Height()) * 72 / 96 : 0;
    h.LangDir = SystemIni().LangDir();
    // Goes through PostMessage, so the refresh runs later from the event loop and not inside the
    // code that asks for it, whichever thread that is.
    h.PostRenumber = [this] { PostMessage(WM_PLAYLIST_REFRESH, 0, 0); };
    // Shared with the snapshot, so a reader after the shell is gone sees it set.
    h.Terminating = [flag = FTerminating] { return flag->load(); };
    SetHostSettings(std::move(h));
}

// Must run after FEngine is made, or the auto-intro rules are skipped, and before the profile is
// loaded and a track may resume, so that the first channels already go through the hooks. OnPlay
// is set apart, in FormShow, once the main timer runs.
void TPlayerShell::InstallHooks() {
    TAudioEngineHooks& hooks = AudioEngineHooks();
    hooks.OnStop = [this] { Scheduler().DeleteGetfileFilesAfterPlay(); };
    hooks.OnReinit = [this] { ReapplyMainVolume(); };
    if (FEngine) FEngine->AutoIntroRules = AutoIntroHook();
    hooks.OnCreateChannel = TeaserStreamCreator;
}

void TPlayerShell::StartAudio() {
    // The virtual cards the outputs may name are there before they open.
    if (const QStringList cards = VacNamesFromSetting(SystemIni().VirtualSoundCards()); !cards.isEmpty()) {
        for (const QString& name : RecreateVirtualSoundCards(cards))
            StartupLog(QStringLiteral("Virtual sound card ") + name);
    }
    TAudioInit::AudioInit(AudioConfig());
    TAudioInit::InitInputs();
    // BASS gives this default to channels when they are created, so it is set here, before
    // FormShow makes the mixer and before a track can be resumed.
    BASS_SetConfig(BASS_CONFIG_SRC, DWORD(PlayerIni().ResampleQuality()));
}

void TPlayerShell::FormShow() {
    if (FShowDone) return; // the handler runs once; showing the window again repeats nothing
    IShellWindow& w = Window();
    w.ShowLoadingCover(true);
    // The setting alone is not enough: without the delay argument on the command line the window
    // opens normally even when StartMinimized is on.
    if (PlayerIni().StartMinimized() && HasDelayArgument(FOpt.Arguments)) w.Minimize();
    // Made before the engine, which takes the playlist by reference, and before the profile, whose
    // lists go into it.
    FPL = std::make_unique<TPlaylist>(this);
    FPL->OnPlaylistChanged = [this] {
        FSavedPlaylistMark = false;
        Window().UpdateStatusDisplay();
    };
    Scheduler().SetScheduleListView(w.ScheduleList());
    StartupLog(QStringLiteral("Init 2 start"));
    // Set ahead of the long part of the start-up, so that a further show event arriving while it
    // runs is turned away by the test at the top.
    FShowDone = true;
    UpdateHostSettings();
    SetLogListView(w.LogList());
    LoadRecentReports();
    AddLogEntry(QStringLiteral("Started"), lkSystem);

    StartAudio();
    TPlayoutServices svc;
    // The shell plays all three parts for the engine. Its calls come back to the methods below,
    // which pass them on to the window's display or to the scheduler.
    svc.Host = this;
    svc.Commands = this;
    svc.Scheduler = this;
    FEngine = std::make_unique<TPlayoutEngine>(*FPL, svc);
    InstallHooks();
    Scheduler().PlayoutCreated(*FPL, *FEngine, *this);
    FPL->SetStreamVol(100);
    PlmainGlobals().BaseCaption =
        QStringLiteral("%1 (%2)").arg(PlmainGlobals().ProductNameText, QString::fromLatin1(kProductVersion));
    w.Set_Caption(PlmainGlobals().BaseCaption);
    // Device 0 is the "no sound" device of BASS. It takes the mixer's frequency and is made
    // current next, so that the mixer channel and the tracks are created on it and not on one of
    // the real outputs.
    BASS_Init(0, DWORD(SystemIni().MixerFreq()),
              FOpt.ManualNoSound ? DWORD(BASS_DEVICE_NOSOUND_MANUAL) : DWORD(0), nullptr, nullptr);
    BASS_SetDevice(0);
    TAudioInit::InitMixerChannel();
    // With silent main outputs no sound card draws data from the main mix, so something else has
    // to: the pump thread, or a split played by the caller's own clock.
    if (MainOutputsSilent()) {
        if (!FOpt.ManualNoSound) {
            StartNoSoundTimer();
        } else {
            // The caller's clock drives device 0: a split of the main mix
            // played there takes the pump thread's place.
            FManualOut = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
            // FALSE starts the split without a restart of its buffer.
            BASS_ChannelPlay(FManualOut, FALSE);
        }
    }
    // The plugin module and the microphone's processing are up before LoadProfile, because the
    // profile restores the DSP chain.
    Audio().InitPluginModule();
    Audio().StartMicDSP();

    FillProfileMenu();
    StartupLog(QStringLiteral("Loading profile"));
    LoadProfile(CurrentProfilePath());
    StartupLog(QStringLiteral("Done loading profile"));

    // A restart by the guard (the station is off air) goes on air as soon as
    // what the resumed track needs is there: the profile (the lists, the DSP
    // chain, the volume), the played-track history and the track lists'
    // state that the resume continues, the proxy of network items and the
    // station time. The run counters, the window's texts and the services
    // follow. The outputs are opened once the track has resumed: their first
    // buffer then holds the track instead of silence queued ahead of it.
    const bool resumeStart = GuardRestart();
    // Opens the outputs and then reports failures, in that order because the error codes come from
    // the opening. It runs once per start: after ResumePlayback on a restart by the guard,
    // otherwise after the run counters.
    auto initOutputs = [this] {
        ApplyOutputSpecs();
        TAudioInit::InitAllOutputs(-1);
        ReportDeviceInitErrors(-1);
        StartupLog(QStringLiteral("Audio Init done"));
    };
    // Runs once per start too: before ResumePlayback on a restart by the guard, which continues
    // from this state, otherwise close to the end of this method.
    auto loadPlayState = [] {
        LoadPlayedTracks();
        StartupLog(QStringLiteral("TrackList state"));
        TTrackListBase::LoadState();
    };
    // The proxy, the time zone and the volume are applied again further down on both paths, which
    // repeats the same settings; the two lambdas are the parts held back there by resumeStart.
    if (resumeStart) {
        Broadcast().ApplyProxySettings();
        ApplyTimeZone(PlayerIni().TimeZoneS());
        loadPlayState();
        ResumePlayback();
        initOutputs();
        // The volume is set output by output, so it has to follow the opening for the resumed
        // track to be heard at the right level.
        tbVolPosChange();
    }

    try {
        // The order protects the counters: a damaged file is restored before it is read, and the
        // backup is taken after UpdateFile has written the new values.
        RestoreFromBackup(RunCountersFile(), true);
        TKxIniFile ini(RunCountersFile());
        const int launches = ini.ReadInteger(QStringLiteral("Stats"), QStringLiteral("TotalLaunches"), 0) + 1;
        ini.WriteInteger(QStringLiteral("Stats"), QStringLiteral("TotalLaunches"), launches);
        // One second more than stored, as the counters always did.
        const int64_t base =
            (ini.ReadInt64(QStringLiteral("Stats"), QStringLiteral("RunningTime"), 0) + 1) * 1000;
        ini.UpdateFile();
        // An exception up to UpdateFile skips this line and the next, so the launch number and the
        // time base are not set from values that could not be stored.
        SetLaunchNumber(launches);
        // The base is in milliseconds: a stored RunningTime of 59 gives (59 + 1) * 1000 = 60000,
        // and a file without the entry gives 1000.
        SetRunningTimeBase(base);
        BackupFile(RunCountersFile());
    } catch (const std::exception&) {
        // the run counters never stop the start-up
    }

    if (!resumeStart) initOutputs();

    w.TranslateForm();
    tbVolPosChange();
    Broadcast().ApplyProxySettings();
    Broadcast().SetBroadcastSource();
    StartupLog(QStringLiteral("Loading plugins"));
    TAudioInit::EnumPlugins(ProgramFolder() + QStringLiteral("plugins"));
    StartupLog(QStringLiteral("Done loading plugins"));
    w.BuildLanguageMenu();
    w.UpdateStatusDisplay();
    FMainTimer->Start();
    // A waiting window's main timer runs slower; a start brings it back.
    AudioEngineHooks().OnPlay = [alive = std::weak_ptr(FAlive), this] {
        // The engine's hooks are process-wide and can fire when this shell is gone, so the weak
        // pointer is tested before the timer is touched. A stopped timer stays stopped.
        if (alive.lock() && FMainTimer->Enabled() && FMainTimer->Interval() != 100) FMainTimer->SetInterval(100);
    };
    FResumeSaver->Start();
    ApplyTimeZone(PlayerIni().TimeZoneS());
    SystemIni().FirstRun = false;
    // An archive set to microphone only counts as off here: with both settings on, the first
    // argument is false.
    Audio().SetStreamArchiveState(PlayerIni().StreamArchiveOn() && !PlayerIni().StreamArchiveMicOnly(), true);
    w.UpdateStreamArchiveButton();
    // value() gives an empty string for an argument that is not there, so a start without
    // arguments needs no test of the list's length.
    ProcessCommandLine(FOpt.Arguments.value(1), FOpt.Arguments.value(2));
    w.ShowContent();
    // Leaves the rest of the start-up to the event loop: about 100 ms after this method
    // AfterInitTimerTimer runs, with the window's content already shown, and may ask its question.
    FAfterInitTimer->Start();
    w.UpdateDeviceButtons();
    Broadcast().EnableRemoteControl(PlayerIni().RemoteEnable());
    if (FOpt.StartInfoReader) {
        TBackgroundReaderHost h;
        h.ShownList = [this] { return LV(); };
        h.PlayingList = [this] { return LVM(); };
        h.CurrentFileName = [this] {
            // Both can be missing: the engine before it is made, and the current stream when the
            // stack has none. The reader then gets an empty name.
            TAudioEngine* a = FEngine ? FEngine->Stack().A() : nullptr;
            return a ? a->FileName() : QString();
        };
        h.TitleFormat = [] { return Profile().TitleFormat(); };
        h.FillItem = [](TVirtualItem& item, const QString& fmt, bool current, const QString& fn) {
            return FillPlaylistItemInfo(&item, fmt, current, fn);
        };
        // A row the reader filled shows its new texts at once, and the
        // statistics line sums the durations again: a line completed before
        // the reader's first pick would otherwise keep the unread rows' zeros.
        h.RepaintRow = [this](TKxListModel* list, int) {
            RepaintList(list);
            if (FPL) FPL->FUpdateStats.Start = 0;
        };
        // BASS keeps the current device per thread, so the choice of device 0 made above does not
        // hold on another thread and has to be repeated for the reader's run.
        h.BeginRun = [] { BASS_SetDevice(0); };
        StartBackgroundInfoReader(std::move(h));
        // LoadProfile filled the lists before the reader was started, so it is woken by hand to
        // look at them.
        WakeBackgroundInfoReader();
    }
    if (!resumeStart) loadPlayState();
    Broadcast().InitBroadcasting();
    FInitialized = true;
    StartupLog(QStringLiteral("Init 2 finish"));
    // Posted and not called, so that the window is locked from the event loop, after this method
    // has finished setting it up.
    if (SystemIni().RequireLogin()) PostMessage(WM_LOCK_MAIN_WINDOW, 0, 0);
    w.FocusShownList();
}

void TPlayerShell::AfterInitTimerTimer() {
    // Stopped first, because the question below can keep the event loop running and the timer
    // would then fire again every 100 ms.
    FAfterInitTimer->Stop();
    IShellWindow& w = Window();
    w.ScrollLogToEnd();
    // Output 0 is the main one. A failure of the others is left at the error lines written by
    // ReportDeviceInitErrors.
    if (TAudioInit::OutputError(0) != 0) {
        const QString text = LangStr(45);
        const int answer = Dialogs().MessageDlg(text, QStringLiteral("Audio Device Error"), TDlgKind::Warning,
                                                dbYes | dbNo | dbCancel, dbCancel);
        // Yes chooses a default device and tries output 0 once more; a second failure is logged
        // but not asked about again. No opens the settings. Cancel, the default answer, changes
        // nothing and the start-up goes on.
        if (answer == dbYes) {
            AddLogEntry(QStringLiteral("Main sound card reset to default"), lkSystem);
            if (SystemIni().OutputDevice->Count() > 0)
                PickDefaultWasapiOutput((*SystemIni().OutputDevice)[0]);
            ApplyOutputSpecs();
            TAudioInit::InitAllOutputs(0);
            ReportDeviceInitErrors(0);
        } else if (answer == dbNo) {
            w.OpenSettingsWindow(2);
        }
    }
    if (Profile().FormFullScreen()) w.ToggleFullScreen();
    if (TKxListModel* lvm = LVM()) lvm->ScrollToItem(lvm->iMarked());
    StartupLog(QStringLiteral("Shell objects init"));
    w.AfterStartZones();
    StartupLog(QStringLiteral("Done shell objects init"));
    FAfterInitTag = 1;
    StartupLog(QStringLiteral("Watchdog"));
    StartWatchdogGuard();
    Broadcast().StartStatsReader();
    Broadcast().StartStatsCollection();
    StartupLog(QStringLiteral("Autorun"));
    RunAutoexec();
    StartupLog(QStringLiteral("Encoders"));
    if (PlayerIni().bEnableBroadcast()) {
        {
            // Held while the encoders are started one after another, and released by the end of
            // the block before the window's button is touched.
            TBroadcastLock lock;
            for (int i = 0; i < PlayerIni().BOutputs->Count(); ++i)
                Broadcast().StartEncoder(i);
        }
        w.SetBroadcastButton(true);
    }
    // The playlist needs no test here: the timer behind this method is started by FormShow, after
    // it has made the playlist.
    FPL->SetEncoderTitleUpdateTimer();
    StartupLog(QStringLiteral("All done"));
    CloseStartupLog();
    // Comes after the device question, the autorun and the encoders, the steps that can hold the
    // main thread for long.
    ResumeFreezeCheck();
    w.ShowLoadingCover(false);
    const TAddInfoStorageType storage = SystemIni().AdditionalInfoStorage();
    // The other storage types need no database, so a missing one is no error for them. For these
    // two the connection must exist and be usable.
    if ((storage == TAddInfoStorageType::aiSQLite || storage == TAddInfoStorageType::aiMySQL) &&
        (!TrackDatabase() || !TrackDatabase()->Usable()))
        AddLogEntry(QStringLiteral("Database error: ") + GetLastDatabaseError() +
                        QStringLiteral(". See log for details (double click to open log)."),
                    lkError, QStringLiteral("DB_LOG"));
}

// ---------------------------------------------------------------- posting

void TPlayerShell::PostMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    bool request = false;
    {
        // The message and the flag change under one lock, so a run of posts asks for a single
        // drain: of three posts made before it runs, the first sets request and the other two just
        // join the queue.
        std::lock_guard g(FPostLock);
        FPosted.push_back({intptr_t(msg), wParam, lParam});
        request = !FDrainRequested;
        FDrainRequested = true;
    }
    if (!request) return;
    std::weak_ptr<int> alive = FAlive;
    auto drain = [this, alive] {
        if (alive.lock()) ProcessPostedMessages();
    };
    // The drain runs from the event loop, never inside the caller. Another
    // thread first hands the posting over through the main thread's own
    // queue, which orders it after the post; a Qt queued call from there
    // would carry the closure across unordered.
    auto post = [drain] {
        // Without an application object there is no event loop to queue into; the messages then
        // wait until ProcessPostedMessages is called directly.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, drain, Qt::QueuedConnection);
    };
    if (IsMainThread())
        post();
    else
        QueueInMainThread(post);
}

// Takes messages one at a time, oldest first, until the queue is empty, and returns how many it
// handled. Messages posted by a handler are picked up by the same loop and counted too.
int TPlayerShell::ProcessPostedMessages() {
    int n = 0;
    for (;;) {
        std::array<intptr_t, 3> m;
        {
            std::lock_guard g(FPostLock);
            if (FPosted.empty()) {
                // Cleared under the same lock that found the queue empty, so a post arriving just
                // afterwards sees false and asks for a new drain. Clearing it outside the lock
                // could leave a message with nobody to fetch it.
                FDrainRequested = false;
                break;
            }
            m = FPosted.front();
            FPosted.pop_front();
        }
        // Called without the lock, since a handler may post again. The parameters are cut to 32
        // bits here, so posts can carry numbers and indexes but not pointers.
        WndProc(uint32_t(m[0]), int32_t(m[1]), int32_t(m[2]));
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------- hosts

IPlayoutStreams* TPlayerShell::Streams() {
    return FEngine ? &FEngine->Streams() : nullptr;
}

int TPlayerShell::PageCount() const {
    return Window().PageCount();
}

TKxListModel* TPlayerShell::PageList(int index) const {
    return Window().PageList(index);
}

void TPlayerShell::RepaintList(TKxListModel* lv) {
    Window().RepaintList(lv);
}

int TPlayerShell::GetMinOverlayVolume() {
    return Audio().GetMinOverlayVolume();
}

void TPlayerShell::WakeInfoReader() {
    WakeBackgroundInfoReader();
}

// Moves the list that plays (LVM); ActivePageChanged moves the list that is shown (LV), so one can
// be browsed while another is on air. The index must be that of a page with a list. Storing the
// index does not save the profile; SetActivePlaylistByName asks for that itself.
void TPlayerShell::SetActivePlaylistTab(int index) {
    if (!FPL) return;
    FPL->SetLVM(PageList(index));
    Window().MarkPlayingPage(index);
    Profile().LastPlaylistTabIndex = index;
    RepaintList(FPL->LVM());
}

// ---------------------------------------------------------------- the engine's display

void TPlayerShell::SetSilenceDetectorTimer(bool enabled) {
    // The engine's display calls from here on share one pattern: the window is asked for its
    // display each time, and without one the call is dropped, so the engine can run with no
    // display at all.
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetSilenceDetectorTimer(enabled);
}
void TPlayerShell::ResetSilenceStart() {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->ResetSilenceStart();
}
void TPlayerShell::PauseIntroCountdownBar(bool paused) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->PauseIntroCountdownBar(paused);
}
void TPlayerShell::SetNowPlayingMarks(const TNowPlayingMarks& marks) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetNowPlayingMarks(marks);
}
void TPlayerShell::SetNowPlayingMixMarker(int32_t ms) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetNowPlayingMixMarker(ms);
}
void TPlayerShell::ClearNowPlayingBar() {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->ClearNowPlayingBar();
}
void TPlayerShell::SetNowPlayingBarTitle(const QString& title, const QString& hint) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetNowPlayingBarTitle(title, hint);
}
QString TPlayerShell::NowPlayingBarTitle() const {
    IPlayoutHost* d = FSvc.Window->PlayoutDisplay();
    // Queries need an answer without a display too: an empty title here, false for the waveform
    // and the window's visibility, and plain "on" or "off" from OnOffText.
    return d ? d->NowPlayingBarTitle() : QString();
}
void TPlayerShell::SetLastPlayedBar(const QString& title, const QString& hint) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetLastPlayedBar(title, hint);
}
void TPlayerShell::SetNextTrackBar(const QString& title) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetNextTrackBar(title);
}
void TPlayerShell::ShowPlaylistTab(int index) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->ShowPlaylistTab(index);
}
void TPlayerShell::UpdateTrayHint() {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->UpdateTrayHint();
}
void TPlayerShell::ShowIntroCountdownBar(int ms) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->ShowIntroCountdownBar(ms);
}

void TPlayerShell::RemoveFinishedOverlays() {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->RemoveFinishedOverlays();
}
void TPlayerShell::SetIntroCountdownLabel(double seconds) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetIntroCountdownLabel(seconds);
}
bool TPlayerShell::WaveformShown() const {
    IPlayoutHost* d = FSvc.Window->PlayoutDisplay();
    return d && d->WaveformShown();
}
void TPlayerShell::StartWaveform(const QString& fileName) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->StartWaveform(fileName);
}
void TPlayerShell::StopWaveform() {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->StopWaveform();
}
void TPlayerShell::ShowTrackInfo(int row) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->ShowTrackInfo(row);
}
void TPlayerShell::UpdatePlaylistItemInfo(int row, TKxListModel* list) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->UpdatePlaylistItemInfo(row, list);
}
void TPlayerShell::SetNotesFile(const QString& rowText) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetNotesFile(rowText);
}
void TPlayerShell::SetCutLabel(const QString& text) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetCutLabel(text);
}
void TPlayerShell::SetSongTitle(const QString& title) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetSongTitle(title);
}
void TPlayerShell::SetRelayStatusHint(const QString& hint) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetRelayStatusHint(hint);
}
void TPlayerShell::SetRemainingTimeFlash(bool highlighted) {
    if (IPlayoutHost* d = Window().PlayoutDisplay()) d->SetRemainingTimeFlash(highlighted);
}
bool TPlayerShell::MainWindowVisible() const {
    IPlayoutHost* d = FSvc.Window->PlayoutDisplay();
    return d && d->MainWindowVisible();
}
QString TPlayerShell::OnOffText(bool on) const {
    if (IPlayoutHost* d = FSvc.Window->PlayoutDisplay()) return d->OnOffText(on);
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

void TPlayerShell::ActivePageChanged(int index) {
    // A page without a list (a web page, a cart wall) keeps LV on the last
    // playlist shown.
    if (FPL && PageList(index)) FPL->SetLV(PageList(index));
}

void TPlayerShell::SetCheckQueueEnabled(bool enabled) {
    Scheduler().SetCheckQueueEnabled(enabled);
}

void TPlayerShell::MarkGetfileForDeletion(const QString& fileName) {
    Scheduler().MarkGetfileForDeletion(fileName);
}

// ---------------------------------------------------------------- transport and volume

void TPlayerShell::aPlay() {
    if (FEngine) FEngine->ActionPlay();
}

void TPlayerShell::aPause() {
    // The engine is made after the playlist, so this test covers the uses of FPL below as well.
    if (!FEngine) return;
    TStreamStack& s = FEngine->Stack();
    const int fade = PlayerIni().PauseFadeOut();
    // The expected start times move with the pause.
    auto recalc = [this] {
        TKxListModel* lvm = LVM();
        // Starts at the row after the marked one: with row 4 marked, times are worked out from row
        // 5 on. Without a marked row there is nothing to move.
        if (lvm && lvm->iMarked() >= 0) FPL->CalculateOutTime(lvm, lvm->iMarked() + 1, -1, false, 0);
    };
    // One action for both directions: a paused stack goes on, a playing one pauses, and in other
    // states nothing happens.
    if (s.EngineState() == esPause) {
        // The fade is set up before Play, so that the track comes back from its faded level and
        // not at full volume.
        if (TAudioEngine* a = s.A()) a->FadeIn(fade, 100.0f);
        s.Play();
        recalc();
        AddLogEntry(QStringLiteral("Unpause"), lkPlayback);
        // Asked again after Play: the silence detector and the playing mark are turned on just
        // when the current stream really runs.
        if (s.A() && s.A()->EngineState() == esPlay) {
            SetSilenceDetectorTimer(true);
            FPL->SetPlaylistPlaying(true);
        }
    } else if (s.EngineState() == esPlay) {
        s.Pause(fade);
        recalc();
        AddLogEntry(QStringLiteral("Pause"), lkPlayback);
        // The detector is off during a pause, or the wanted silence would be taken for a fault on
        // air.
        SetSilenceDetectorTimer(false);
        FPL->SetPlaylistPlaying(false);
    }
}

void TPlayerShell::aStop() {
    if (FEngine) FEngine->ActionStop();
}

void TPlayerShell::aNextTrack() {
    if (FEngine) FEngine->ActionNext();
}

void TPlayerShell::aPrevTrack() {
    if (FEngine) FEngine->ActionPrev();
}

void TPlayerShell::StartPlaybackOnConnect() {
    if (!FEngine) return;
    // aPause toggles, so it is called in the paused state alone, where it resumes. A playing stack
    // is left as it is.
    if (FEngine->Stack().EngineState() == esPause) {
        aPause();
    } else if (FEngine->Stack().EngineState() != esPlay && LVM() && LVM()->Count() > 0) {
        // Leaves row 0 as the one selected row before the play action, whatever was selected
        // before.
        LVM()->ClearSelectionFast();
        LVM()->SetSelected(0, true);
        aPlay();
    }
}

void TPlayerShell::ClearPlaylist() {
    TKxListModel* lvm = LVM();
    if (!lvm) return;
    // Taken before the rows go, so that undo has the full list to bring back.
    lvm->AddUndo();
    FPL->ClearPlaylistWindow(lvm);
}

void TPlayerShell::SetActivePlaylistByName(const QString& caption) {
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    for (int i = 0; i < tabs.Count(); ++i) {
        // Upper and lower case count as equal, and a tab of another kind with the same caption is
        // passed over. The first match wins; without one the active playlist stays.
        if (tabs[i].Caption().compare(caption, Qt::CaseInsensitive) != 0 || !FPL->IsPlaylistTab(i)) continue;
        SetActivePlaylistTab(i);
        RequestProfileSave();
        return;
    }
}

void TPlayerShell::tbVolPosChange() {
    // A volume change from outside ends a running slide, so the slide does not pull the volume
    // back on its next step. tmrSlidersTimer lowers the guard around its own steps for this
    // reason.
    if (FSlideGuard) FVolSlide.IsSlide = false;
    const int position = std::clamp(Window().VolumePosition(), 0, 999);
    // A window that applies the volume itself returns true, and the outputs are then not touched
    // here.
    if (Window().ApplyMainVolume(position)) return;
    // Turns 0 to 999 into 0 to 100 with the fraction cut: 0 gives 0, 9 gives 1, 499 gives 50 and
    // 999 gives 100.
    const int v = (position + 1) / 10;
    const int outputs = int(TAudioInit::Outputs().size());
    for (int i = 0; i < outputs; ++i)
        TAudioInit::SetDeviceVolume(i, v);
}

void TPlayerShell::ReapplyMainVolume() {
    tbVolPosChange();
}

void TPlayerShell::SlideMainVol(int toValue, int timeMs) {
    // A slide of no length sets the volume at once.
    SliderStart(FVolSlide, Window().VolumePosition() + 1, toValue, timeMs);
    if (!FVolSlide.IsSlide) {
        Window().SetVolumePosition(toValue);
        tbVolPosChange();
        return;
    }
    // A slide begun during another one replaces its values and uses the ticks already running. The
    // timer comes every 50 ms, so a slide of one second takes about twenty steps.
    if (!FSliders->Enabled()) FSliders->Start();
}

void TPlayerShell::tmrSlidersTimer() {
    if (!FVolSlide.IsSlide) {
        FSliders->Stop(); // started again by the next slide
        return;
    }
    SliderStep(FVolSlide);
    // Lowered before the position is set, because the window may report that change through
    // tbVolPosChange as well, and either call would otherwise end the slide after one step.
    FSlideGuard = false;
    Window().SetVolumePosition(int(FVolSlide.Pos));
    tbVolPosChange();
    FSlideGuard = true;
}

void TPlayerShell::maintimerTimer() {
    // The number of 100 ms steps since the last call, at least one: an interval of 100 gives 1, an
    // interval of 500 gives 5.
    const int ticks = int(std::max<int64_t>(1, FMainTimer->Interval() / 100));
    // A result other than 0 is the interval the window wants while it waits. The return then skips
    // the counter below, so the periodic work rests too.
    if (const int next = Window().MainTimerTick(ticks)) {
        if (FMainTimer->Interval() != next) FMainTimer->SetInterval(next);
        return;
    }
    // The counter goes up before the test, so at 100 ms a tick the first save comes after ten
    // seconds and then every ten seconds, whether or not a track plays.
    if (++FMainTicks % 100 == 0) SaveResumeState(false);
    // Every ten minutes the memory freed on air goes back to the system.
    if (FMainTicks % 6000 == 0) sys::ReturnFreeMemory();
}

// Runs each second and saves while a track plays, so a restart by the guard can resume close to
// the point where the sound broke off; the main timer's save is ten times rarer.
void TPlayerShell::ResumeSaverTimer() {
    // Once closing, the close's own save is the last word.
    if (!FClosing && FEngine && FEngine->Stack().EngineState() == esPlay) SaveResumeState(false);
}

// The guard marks its restarts with the first argument. FormShow goes by this when it puts the
// resumed track ahead of the rest.
bool TPlayerShell::GuardRestart() const {
    return FOpt.Arguments.value(1) == QLatin1String(kWatchdogResumeMarker);
}

// ---------------------------------------------------------------- screen saver

namespace {

void InhibitScreenSaver(bool on) {
    // 0 means that no inhibition is held, so repeated calls with the same value do nothing.
    static uint32_t cookie = 0; // the inhibition of this process
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    // A session without a bus or without this service is left alone, and the screen saver then
    // keeps its normal behaviour.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service)) return;
    QDBusInterface saver(service, QStringLiteral("/org/freedesktop/ScreenSaver"), service, bus);
    if (!saver.isValid()) return;
    if (on && cookie == 0) {
        QDBusReply<uint32_t> r =
            saver.call(QStringLiteral("Inhibit"), QStringLiteral("Orvalis"), QStringLiteral("On air"));
        // A failed reply leaves the cookie at 0, so a later call can try again.
        if (r.isValid()) cookie = r.value();
    } else if (!on && cookie != 0) {
        saver.call(QStringLiteral("UnInhibit"), cookie);
        // Forgotten after the release, so a second release sends nothing and a new inhibition can
        // be asked for.
        cookie = 0;
    }
}

} // namespace

// Gives other units a way to the function above, which is local to this one. It may be called when
// nothing is inhibited; the cookie test then ends it.
void ReleaseScreenSaverInhibition() {
    InhibitScreenSaver(false);
}

} // namespace kx
