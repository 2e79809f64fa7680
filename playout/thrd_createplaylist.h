#pragma once
// The playlist generator run unattended ("generate" command): a thread
// (TCreatePlaylistThrd, "CreatePlaylistThrd") deletes "Temp/Stack.m3u8",
// starts the generator from its argument list (no shell), waits at most
// GenerationTimeout seconds (then SIGTERM, and SIGKILL 2 s later; reported
// as exit code 2), logs a failed run with the code's text, and on exit code
// 0 hands the generated playlist over on the main thread.
//
// A run keeps the Id of the event that started it and hands over by that
// Id: when the event has gone meanwhile, the receiver refuses the list
// rather than starting another event. An empty Id is a run without an
// event.
//
// TPlaylistGenerators: main thread only. Its runs read only their own
// copies of the arguments and the time limit.

#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

// Exit codes of the generator.
constexpr int kGeneratorOk = 0;
constexpr int kGeneratorTooFewTracks = 1;
constexpr int kGeneratorTimeout = 2;
constexpr int kGeneratorPresetNotFound = 3;
// After SIGTERM at the time limit, the generator has this long to end.
constexpr int64_t kGeneratorKillDelayMs = 2000;

// "not enough tracks", "timeout", "preset not found"; empty for others.
QString GeneratorExitCodeText(int code);
// The generated playlist: "Temp/Stack.m3u8" of the data folder.
QString GeneratedPlaylistFileName();

// Called on the main thread with the run's event Id and the generated
// playlist's full path.
using TGeneratedPlaylistHandOver = std::function<void(const QString& eventId, const QString& playlist)>;

class TCreatePlaylistThrd final : public TThread {
public:
    // preset: for the messages; commandLine: the program and its
    // arguments; timeoutSec: GenerationTimeout. handOver is reached only
    // while the owner holds it.
    TCreatePlaylistThrd(QString preset, QStringList commandLine, QString eventId, int timeoutSec,
                        std::weak_ptr<TGeneratedPlaylistHandOver> handOver);
    ~TCreatePlaylistThrd() override;

    const QString S; // the preset name
    const QStringList C;
    const QString EventId;
    const int TimeoutSec;
    // The generator's exit code once it has ended (2 after the time limit),
    // -1 when it did not start or was not waited for. Any thread.
    int ExitCode() const { return FExitCode.load(); }

protected:
    void Execute() override;

private:
    void Run();
    const std::weak_ptr<TGeneratedPlaylistHandOver> FHandOver;
    std::atomic<int> FExitCode{-1};
};

// The runs of one program.
class TPlaylistGenerators {
public:
    explicit TPlaylistGenerators(TGeneratedPlaylistHandOver handOver);
    // Stops waiting for the runs (their programs are left running, as at
    // the program's end) and hands nothing over any more.
    ~TPlaylistGenerators();
    TPlaylistGenerators(const TPlaylistGenerators&) = delete;
    TPlaylistGenerators& operator=(const TPlaylistGenerators&) = delete;

    // Starts a run; the time limit is the settings' GenerationTimeout
    // unless timeoutSec is given (> 0).
    void Start(const QString& preset, const QStringList& commandLine, const QString& eventId,
               int timeoutSec = 0);
    // Runs still going.
    int Running() const;
    // Waits on the main thread (closures keep running) until no run is left
    // or timeoutMs passes; true when none is left. Tests.
    bool WaitIdle(int64_t timeoutMs);

private:
    std::shared_ptr<TGeneratedPlaylistHandOver> FHandOver;
    std::vector<std::unique_ptr<TCreatePlaylistThrd>> FRuns;
};

} // namespace kx
