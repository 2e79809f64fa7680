// The watchdog guard as the player sees it: starting it after start-up,
// adopting the one that restarted us, and the periodic save that limits
// what a crash can lose.
#include "shell/ov_playershell.h"

#include "foundation/ov_backup.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_crash.h"
#include "shell/ov_watchdog.h"

#include <QtCore/QCoreApplication>

#include <unistd.h>

namespace kx {

QString TPlayerShell::GuardProgram() const {
    return FOpt.GuardProgram.isEmpty() ? ProgramFolder() + QStringLiteral("orvalis_guard")
                                       : FOpt.GuardProgram;
}

void TPlayerShell::StartWatchdogGuard() {
    const bool watchdog = SystemIni().IsWatchdog();
    if (watchdog) FWatchdogTimer->Start();
    const bool marker = GuardRestart();
    if (marker) {
        bool ok = false;
        const int32_t id = FOpt.Arguments.value(2).toInt(&ok);
        AdoptWatchdogGuard(ok ? id : 0, GuardProgram());
        if (!ResumeOption) ResumePlayback();
    }
    // The guard's health query gets a slot held back for it, whatever
    // other peers hold.
    auto holdSlotForGuard = [this] {
        if (FEndpoint) FEndpoint->SetPriorityPeer(pid_t(WatchdogGuardId()));
    };
    // A program restarted by the guard starts no second guard.
    if (marker || !watchdog || WatchdogGuardId() != 0) {
        sys::SetCrashWatchdog(WatchdogGuardId() != 0);
        holdSlotForGuard();
        return;
    }
    const QString program =
        FOpt.RestartProgram.isEmpty() ? QCoreApplication::applicationFilePath() : FOpt.RestartProgram;
    QString error;
    if (!StartWatchdogProcess({GuardProgram(), QString::number(::getpid()), program}, ProgramFolder(),
                              &error))
        AddLogEntry(QStringLiteral("Watchdog error: ") + error, lkError);
    // Crash reports say that the program will be restarted only when a
    // guard is there to do it.
    sys::SetCrashWatchdog(WatchdogGuardId() != 0);
    holdSlotForGuard();
}

void TPlayerShell::WatchdogTimerTimer() {
    // A settings restore waiting for its restart must not be overwritten.
    if (SettingsSavesHeld()) return;
    SaveProfile(CurrentProfilePath(), false, TProfileSaveTrigger::Watchdog);
    SystemIni().Save();
    PlayerIni().Save();
}

} // namespace kx
