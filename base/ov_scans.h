#pragma once
// The library program's track scans: the mix point, the start and end cue
// points found from silence, and the tempo (BPM) of the selected files, in
// worker threads that store one stored track parameter each. One TScanJob
// per kind owns its threads and counters; the dialogs show it.
#include "base/base_dialogs.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

enum class TScanKind { Mix, Silence, BPM };

// One selected row: its file and the id of its library entry.
struct TScanFile {
    QString FileName;
    int64_t Id = 0;
};

// What a worker hands to the main thread for a BPM it found or removed.
using TBpmResult = std::function<void(int64_t id, const QString& bpm)>;

class TScanThread : public TThread {
public:
    TScanThread(TScanKind kind, std::atomic<int32_t>& progress, std::atomic<int32_t>& failed);
    ~TScanThread() override;

    std::vector<TScanFile> L;
    bool SkipAlready = true;
    bool Remove = false;
    double Threshold = -14.0; // dB, mix-point scan only
    // Silence thresholds as amplitudes (the player's start and end values).
    double SilenceStart = 0, SilenceEnd = 0;
    // Queued to the main thread with each new BPM text (BPM scan only).
    TBpmResult OnBpm;
    // Queued to the main thread after the last file (not after a stop).
    std::function<void()> OnDone;

protected:
    void Execute() override;

private:
    // False when the file failed (the reason is logged).
    bool HandleFile(const TScanFile& f);
    TScanKind FKind;
    std::atomic<int32_t>& FProgress;
    std::atomic<int32_t>& FFailed;
};

// The BPM of one file as the scan stores it ("%.0f"), or empty when the
// detection failed (e.g. a silent file). Any thread; the calling thread's
// sound device is used.
QString DetectBpmText(const QString& fileName);

// Files per thread: one thread under 50 files, else one per processor; each
// but the last takes count / threads, the last the rest.
std::vector<int> ScanShares(int files, int processors);

struct TScanTexts {
    QString Confirm, ConfirmCaption, Done;
};
TScanTexts ScanTexts(TScanKind kind);

class TScanJob {
public:
    TScanJob(TScanKind kind, IBaseDialogs& dialogs);
    ~TScanJob(); // stops and awaits every thread
    TScanJob(const TScanJob&) = delete;
    TScanJob& operator=(const TScanJob&) = delete;

    TScanKind Kind() const { return FKind; }
    // Start (Button1): false when removing was not confirmed (asked only with
    // confirm set). Old threads are stopped and awaited first.
    bool Start(const std::vector<TScanFile>& selection, bool skipAlready, bool remove, double thresholdDb,
               bool confirm = true);
    // Stop (Button2): every thread finishes its file and is awaited.
    void Stop();
    bool Running() const { return FRunning; }

    // Timer step: the progress text while running; true (once) when every
    // file has been handled, with the completion message in *message.
    bool Tick(QString* label, QString* message);

    int32_t ScanProgressCount() const { return FProgress.load(); }
    int32_t ScanTotal() const { return FTotal; }
    int32_t Failed() const { return FFailed.load(); }
    const std::vector<std::unique_ptr<TScanThread>>& Threads() const { return FThreads; }

    // Injected: processors (default: the machine's), silence thresholds,
    // what a BPM result does on the main thread and the repaint at the end.
    std::function<int()> ProcessorCount;
    std::function<std::pair<double, double>()> SilenceThresholds;
    TBpmResult OnBpm;
    std::function<void()> OnRepaint;

private:
    void FreeThreads();
    TScanKind FKind;
    IBaseDialogs& FDialogs;
    std::vector<std::unique_ptr<TScanThread>> FThreads;
    std::atomic<int32_t> FProgress{0};
    std::atomic<int32_t> FFailed{0};
    int32_t FTotal = 0;
    bool FRunning = false;
    bool FTicking = false;
    // Closures queued by the threads check it: the job may be gone.
    std::shared_ptr<TScanJob*> FAlive;
};

} // namespace kx
