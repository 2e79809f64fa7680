#pragma once
// Checking the audio files of the library without a display: the test of
// one file (missing, not playable, a long near-silent run, decoded length
// short of the stated length, missing tags), the worker threads that test
// their share of the rows at nice 19, the run that owns them with its
// counter and total, and the actions on checked problem rows (delete from
// the library, move to the trash, move to a folder).
#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kx {

class TBaseLibrary;

// The problem texts; a file's reason is those that apply, in this order.
inline constexpr const char* kValidateMissing = "File does not exist";
inline constexpr const char* kValidateNotPlayable = "Not playable (%1) ";
inline constexpr const char* kValidateSilence = "More than 5 seconds of silence. ";
inline constexpr const char* kValidateCorrupted = "Corrupted.";
inline constexpr const char* kValidateNoTags = "Incomplete or missing tag. ";

// A sample of smaller magnitude (about -45 dB) is near-silent.
constexpr float kValidateSilenceLevel = 0.005623f;
// Bytes decoded per read.
constexpr int kValidateBlockBytes = 32768;

// The reason of one file (empty: no problem). Runs on any thread that has
// selected a decoding device. stop (may be null) ends the decoding early.
// Throws what reading the tags throws.
QString ValidateFile(const QString& path, const std::atomic<bool>* stop = nullptr);

// Four threads, or one for fewer than 20 rows; each but the last takes
// count / threads rows in order, the last the rest.
int ValidateThreadCount(int rows);
std::vector<QStringList> ValidateShares(const QStringList& paths, int threads);

struct TValidateRow {
    QString Path;
    QString Reason;
};

// What the threads of one run share with the run: the counters and the
// hand-over of rows to the main thread. A row reaches OnRow only while the
// run that made it is current (a Stop or a new Start retires it).
struct TValidateShared {
    std::atomic<int> Counter{0};
    std::atomic<int> Failed{0};
    std::atomic<bool> Current{true};
    std::function<void(const TValidateRow&)> OnRow; // main thread
};

class TValidateThread final : public TThread {
public:
    TValidateThread(QStringList l, std::shared_ptr<TValidateShared> shared);
    ~TValidateThread() override;
    QStringList L;
    // The kernel's id of the running thread (0 before it runs).
    int Tid() const { return FTid.load(); }

protected:
    void Execute() override;

private:
    std::shared_ptr<TValidateShared> FShared;
    std::atomic<int> FTid{0};
    std::atomic<bool> FStop{false};
    void TerminatedSet() override { FStop = true; }
};

// One check of the library's shown rows. Main thread.
class TValidateRun {
public:
    ~TValidateRun();
    // Rows with a problem, on the main thread, in the order found.
    std::function<void(const TValidateRow&)> OnRow;
    // Stops any earlier run, then tests the paths.
    void Start(const QStringList& paths);
    // Asks the threads to stop and waits for them (each ends after its
    // current file); no row of this run arrives afterwards.
    void Stop();
    int Counter() const { return FShared ? FShared->Counter.load() : 0; }
    int Failed() const { return FShared ? FShared->Failed.load() : 0; }
    int Total() const { return FTotal; }
    bool Done() const { return FShared && Counter() >= FTotal; }
    const std::vector<std::unique_ptr<TValidateThread>>& Threads() const { return FThreads; }

private:
    std::shared_ptr<TValidateShared> FShared;
    std::vector<std::unique_ptr<TValidateThread>> FThreads;
    int FTotal = 0;
};

// The actions on checked problem rows.
enum class TValidateAction { DeleteFromLibrary = 0, DeleteFromDisk = 1, MoveTo = 2 };

// Resets the library's filter and handles every entry whose file name is
// exactly one of the paths, last entry first: the file is trashed or moved
// into folder (its stored parameters follow it), and the entry is removed.
// An entry whose file could not be trashed or moved stays. Answers the
// paths handled; the library is marked modified when any was.
QStringList RunValidateAction(TBaseLibrary& lib, TValidateAction action, const QStringList& paths,
                              const QString& folder = {});

} // namespace kx
