#include "playout/thrd_createplaylist.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "platform/system/kx_process.h"

#include <QtCore/QFile>

#include <algorithm>
#include <csignal>

namespace kx {

namespace {

// The wait for the generator is cut into slices so that the owner's end is
// noticed.
constexpr int64_t kWaitSliceMs = 100;

} // namespace

QString GeneratorExitCodeText(int code) {
    switch (code) {
    case kGeneratorTooFewTracks:
        return QStringLiteral("not enough tracks");
    case kGeneratorTimeout:
        return QStringLiteral("timeout");
    case kGeneratorPresetNotFound:
        return QStringLiteral("preset not found");
    default:
        return {};
    }
}

QString GeneratedPlaylistFileName() {
    return DataFolder() + QStringLiteral("Temp/Stack.m3u8");
}

TCreatePlaylistThrd::TCreatePlaylistThrd(QString preset, QStringList commandLine, QString eventId,
                                         int timeoutSec, std::weak_ptr<TGeneratedPlaylistHandOver> handOver)
    : TThread("CreatePlaylistThrd"), S(std::move(preset)), C(std::move(commandLine)),
      EventId(std::move(eventId)), TimeoutSec(timeoutSec), FHandOver(std::move(handOver)) {}

TCreatePlaylistThrd::~TCreatePlaylistThrd() {
    // The run reads this object's fields: it must have ended before they go
    // (the base class would wait only after they were destroyed).
    if (Started()) {
        Terminate();
        WaitFor();
    }
}

void TCreatePlaylistThrd::Execute() {
    Run();
}

void TCreatePlaylistThrd::Run() {
    const QString playlist = GeneratedPlaylistFileName();
    // An old list must never be loaded as this run's: when it cannot be
    // deleted, the run does not start.
    if (QFile::exists(playlist) && !QFile::remove(playlist)) {
        AddLogEntry(QStringLiteral("Listsmith Error: the old generated playlist \"%1\" cannot be deleted; "
                                   "preset: \"%2\"")
                        .arg(playlist, S),
                    lkError);
        return;
    }
    int error = 0;
    std::unique_ptr<sys::TChildProcess> child = C.isEmpty() ? nullptr : sys::StartProcess(C, &error);
    if (!child) {
        AddLogEntry(QStringLiteral("Listsmith Error/Timeout: %1 preset: \"%2\". Please try increasing the "
                                   "timeout in Settings->Scheduler.")
                        .arg(error)
                        .arg(S),
                    lkError);
        return;
    }
    // Waits in slices; the owner's end stops the wait and leaves the
    // program running.
    const int64_t limit = int64_t(std::max(TimeoutSec, 0)) * 1000;
    int64_t waited = 0;
    bool ended = false;
    while (!Terminated()) {
        const int64_t slice = std::min(kWaitSliceMs, limit - waited);
        if (slice <= 0) break;
        if (child->Wait(slice)) {
            ended = true;
            break;
        }
        waited += slice;
    }
    if (!ended && Terminated()) return;
    int code = 0;
    if (ended) {
        code = child->ExitCode(); // 128 + the signal when one ended it
    } else {
        // Over the time limit: asked to end, then killed; reported as the
        // generator's own timeout code.
        child->Signal(SIGTERM);
        if (!child->Wait(kGeneratorKillDelayMs)) {
            child->Signal(SIGKILL);
            child->Wait();
        }
        code = kGeneratorTimeout;
    }
    FExitCode = code;
    if (code != kGeneratorOk) {
        AddLogEntry(QStringLiteral("Listsmith Error: %1 (%2) preset: \"%3\"")
                        .arg(code)
                        .arg(GeneratorExitCodeText(code), S),
                    lkError);
        return;
    }
    if (Terminated()) return;
    RunInMainThread([this, &playlist] {
        if (const auto handOver = FHandOver.lock(); handOver && *handOver && !Terminated())
            (*handOver)(EventId, playlist);
    });
}

// ---------------------------------------------------------------- the runs

TPlaylistGenerators::TPlaylistGenerators(TGeneratedPlaylistHandOver handOver)
    : FHandOver(std::make_shared<TGeneratedPlaylistHandOver>(std::move(handOver))) {}

TPlaylistGenerators::~TPlaylistGenerators() {
    FHandOver.reset();
    for (auto& run : FRuns)
        run->Terminate();
    // Each run notices within one wait slice; the destructors join them.
    FRuns.clear();
}

void TPlaylistGenerators::Start(const QString& preset, const QStringList& commandLine, const QString& eventId,
                                int timeoutSec) {
    std::erase_if(FRuns, [](const auto& run) { return run->Finished(); });
    if (timeoutSec <= 0) timeoutSec = SettingsModuleReady() ? int(PlayerIni().GenerationTimeout) : 600;
    FRuns.push_back(
        std::make_unique<TCreatePlaylistThrd>(preset, commandLine, eventId, timeoutSec, FHandOver));
    FRuns.back()->Start();
}

int TPlaylistGenerators::Running() const {
    return int(std::count_if(FRuns.begin(), FRuns.end(), [](const auto& run) { return !run->Finished(); }));
}

bool TPlaylistGenerators::WaitIdle(int64_t timeoutMs) {
    return MainThreadWaitFor([this] { return Running() == 0; }, timeoutMs);
}

} // namespace kx
