// Closing the program: the close request, the stops and saves in their
// order, and what the destruction frees.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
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
#include "platform/sound/kx_sound.h"
#include "shell/ov_watchdog.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

namespace kx {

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
            const int answer = Dialogs().MessageDlg(LangStr(31), QStringLiteral("Close Orvalis"),
                                                    TDlgKind::Question, dbYes | dbNo, dbYes);
            if (answer != dbYes) return false;
        }
        w.SetInputEnabled(false);
    }
    FClosing = true;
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
    WaitForLibraryUpdates();
    StopNoSoundTimer();
    if (FManualOut) BASS_StreamFree(FManualOut);
    FManualOut = 0;
    FMainTimer->Stop();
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
    // The checker reads an input channel: it has ended before the inputs go.
    audio.ShutdownDTMFChecker();
    if (FEngine) FEngine->Stack().Stop();
    if (FEngine) FEngine->AutoIntroRules = nullptr;
    AudioEngineHooks().OnCreateChannel = nullptr;
    TAudioInit::FreeMixerChannel();
    TAudioInit::FreeInputs();
    TAudioInit::UnloadBass();
    TTrackListBase::SaveState(false);
    AddLogEntry(QStringLiteral("Exit"), lkSystem);
    return true;
}

void TPlayerShell::FormDestroy() {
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
