// Closing the program: the close request, the stops and saves in their
// order, and what the destruction frees.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
#include "audio/ov_relay.h"
#include "audio/thrd_VisUpdate.h"
#include "audio/thrd_nosndtimer.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/BackgroundTrackInfoReader.h"
#include "library/BaseUpdate.h"
#include "library/PlayedTracks.h"
#include "library/TrackList.h"
#include "library/TrackListFolders.h"
#include "platform/sound/kx_sound.h"
#include "playout/ov_playbackqueue.h"
#include "shell/ov_watchdog.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

namespace kx {

namespace {
// How long the close waits for threads that were handed over to end in the
// background (a stopped network stream's connection attempt, whose time-out
// is 5 s) before the sound layer goes.
constexpr int64_t kBackgroundThreadsMs = 6000;
} // namespace

bool TPlayerShell::FormCloseQuery() {
    // Log-off and system shutdown close in order whatever the user's
    // rights: refusing them would only get the program killed unsaved.
    if (FSessionEnding) return true;
    return UAC().HasPerm(ucClose, true);
}

void TPlayerShell::CloseRequest(int reason) {
    if (FClosing) return;
    FCloseReason = reason;
    if (!FormCloseQuery()) return;
    // Granted: the close itself runs on the main loop's level.
    if (FOpt.DeferUntilUnwound && FOpt.DeferUntilUnwound([this, reason] { CloseRequest(reason); })) return;
    if (!FormClose()) return;
    if (OnQuit) OnQuit();
}

void TPlayerShell::CloseProgram() {
    CloseRequest(crForced);
}

bool TPlayerShell::FormClose() {
    if (FClosing) return true;
    IShellWindow& w = Window();
    if (FShowDone) {
        if (Profile().CloseBtn() == 0 && FCloseReason == crPlain) {
            w.Minimize();
            return false;
        }
        if ((FCloseReason == crPlain || FCloseReason == crExit) && PlayerIni().AskOnExit()) {
            // On air, the question says what closing ends.
            const QString onAir =
                FPL && FPL->IsPlaylistPlaying()
                    ? QStringLiteral("A track is playing on air. Closing Orvalis stops playback.\n\n")
                    : QString();
            const int answer = Dialogs().MessageDlg(onAir + LangStr(31), QStringLiteral("Close Orvalis"),
                                                    TDlgKind::Question, dbYes | dbNo, dbYes);
            if (answer != dbYes) return false;
        }
        w.SetInputEnabled(false);
    }
    FClosing = true;
    // The playback queue is not part of what is saved: the log says so, so
    // that a restart without the queued rows comes as no surprise.
    if (const int queued = TPlaybackQueue::Count(); queued > 0)
        AddLogEntry(QStringLiteral("Playback queue not kept: %1 queued row(s) dropped at close").arg(queued),
                    lkSystem);
    if (FOpt.ForcedExit) FOpt.ForcedExit();
    IShellAudioExtras& audio = Audio();
    IShellBroadcast& bc = Broadcast();
    audio.StopMicrophone();
    audio.StopRelay(true);
    {
        TKxListModel* lvm = LVM();
        const bool marked = lvm && lvm->iMarked() >= 0 && lvm->iMarked() < lvm->Count();
        SaveResumeState(!marked);
        // The last state is on disk before anything else stops, and before
        // the profile below writes the playing list's files itself.
        FlushResumeState();
    }
    audio.StopOverlayPlayers();
    StopBackgroundInfoReader();
    audio.ClosePrelisten();
    bc.StopStatsReader();
    audio.StopSweeperPreloads();
    bc.EnableRemoteControl(false);
    {
        TBroadcastLock lock;
        for (int i = 0; i < PlayerIni().BOutputs->Count(); ++i)
            bc.StopEncoder(i);
        bc.StopReconnectTimer(-1);
    }
    StopWatchdogGuard();
    audio.SaveAllVSTParams();
    // The feed off the source, and the encoder programs awaited: none is
    // left behind, and the settings below are saved after the last stop.
    bc.FinalizeBroadcasting();
    if (!SystemIni().DisableVisThread()) StopVisThread();
    audio.StopWaveformThread();
    // The program is closing: the relay's and the DTMF checker's connection
    // attempts and the library updates end their loops.
    AudioShuttingDown() = true;
    StopLibraryUpdates();
    WaitForLibraryUpdates();
    StopNoSoundTimer();
    if (FManualOut) BASS_StreamFree(FManualOut);
    FManualOut = 0;
    FMainTimer->Stop();
    AudioEngineHooks().OnPlay = nullptr;
    FAfterInitTimer->Stop();
    FSliders->Stop();
    Scheduler().StopTimers();
    Dialogs().CloseDebugWindow();
    PlayerIni().Save();
    UAC().WriteUsers();
    SystemIni().Save();
    if (FPL && !PlayerIni().StoreScheduledTracks()) FPL->ClearScheduledItems(stAll);
    if (FShowDone && Profile().AutoSavePrf())
        SaveProfile(CurrentProfilePath(), false, TProfileSaveTrigger::Close);
    Window().CloseZoneWindow();
    Window().CloseNotesWindow();
    SaveRunningTime();
    bc.StopStatsCollection();
    // Every thread that reads the main mix or an input ends before they go,
    // and before the sources stop: the stream archive, whose last pass puts
    // all that was sent into the file, the silence detector with its DSP on
    // the main mix, the DTMF checker on an input channel.
    audio.SetStreamArchiveState(false, true);
    audio.StopSilenceDetector();
    audio.ShutdownDTMFChecker();
    if (FEngine) FEngine->Stack().Stop();
    if (FEngine) FEngine->AutoIntroRules = nullptr;
    // The stopped network streams' connection threads, and whatever else
    // ends in the background, are gone before the sound layer.
    MainThreadWaitFor([] { return TThreadTerminator::LiveCount() == 0; }, kBackgroundThreadsMs);
    AudioEngineHooks().OnCreateChannel = nullptr;
    TAudioInit::FreeMixerChannel();
    TAudioInit::FreeInputs();
    TAudioInit::UnloadBass();
    TTrackListBase::SaveState(false);
    // The source folders' monitors end with the rest of the background work.
    ForgetFolderListings();
    AddLogEntry(QStringLiteral("Exit"), lkSystem);
    return true;
}

void TPlayerShell::FormDestroy() {
    FTerminating->store(true);
    // Both have ended with the close already, before the sound layer went.
    Audio().SetStreamArchiveState(false, true);
    Audio().StopSilenceDetector();
    StopBackgroundInfoReader();
    if (FEngine) Scheduler().PlayoutDestroying();
    FEngine.reset();
    if (TKxListModel* sd = Window().ScheduleList()) sd->_ClearList();
    if (FPL) SavePlayedTracks();
    if (FPL) {
        FPL->SetLVM(nullptr);
        FPL->SetLV(nullptr);
    }
    FPL.reset();
    SetLogListView(nullptr);
    ReleaseScreenSaverInhibition();
    // A state handed over while the playout stopped.
    FlushResumeState();
}

} // namespace kx
