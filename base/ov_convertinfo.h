#pragma once
// Maintenance of the stored track parameters: copying those of the selected
// files from one store to another (APE tag, SQLite, MySQL) and removing the
// rows of files that no longer exist from the track database, each in a
// worker thread whose progress a dialog timer shows.
#include "library/TagEdit.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kx {

// The store kinds in the order of the dialog's lists (item 0, 1, 2).
TAddInfoStorageType ConvertStoreKind(int item);

class TConvertThread : public TThread {
public:
    // params: where the databases are (SQLite file, MySQL access).
    TConvertThread(const QStringList& files, TAddInfoStorageType source, TAddInfoStorageType target,
                   const TDatabaseParams& params, std::atomic<int32_t>& steps, std::atomic<int32_t>& failed);
    ~TConvertThread() override;

    const QStringList L;
    const TAddInfoStorageType Source, Target;
    std::vector<TPlaylistEntry> Buffer;

protected:
    void Execute() override;

private:
    // Its own connection to a database store (null for the APE tag or when
    // the database cannot be reached, which is logged).
    std::unique_ptr<TdmSQLite> OpenStore(TAddInfoStorageType kind);
    TDatabaseParams FParams;
    std::atomic<int32_t>& FSteps;
    std::atomic<int32_t>& FFailed;
};

// The conversion dialog's work: one thread at a time.
class TConvertJob {
public:
    explicit TConvertJob(TDatabaseParams params) : FParams(std::move(params)) {}
    ~TConvertJob() { Stop(); }
    void Start(const QStringList& files, int fromItem, int toItem);
    void Stop();
    // Timer step: the label while running; true when done, with the message.
    bool Tick(QString* label, QString* message);
    int32_t Steps() const { return FSteps.load(); }
    int32_t StepCount() const { return FStepCount; }
    int32_t Failed() const { return FFailed.load(); }
    TConvertThread* Thread() const { return FThread.get(); }

private:
    TDatabaseParams FParams;
    std::unique_ptr<TConvertThread> FThread;
    std::atomic<int32_t> FSteps{0};
    std::atomic<int32_t> FFailed{0};
    int32_t FStepCount = 0;
    int32_t FFiles = 0;
};

class TCleanupThread : public TThread {
public:
    explicit TCleanupThread(TdmSQLite* db) : TThread("Cleanup"), FDb(db) {}
    ~TCleanupThread() override;
    float Progress() const {
        std::lock_guard lock(CS);
        return FProgress;
    }

protected:
    void Execute() override;

private:
    TdmSQLite* FDb;
    mutable std::mutex CS;
    float FProgress = 0;
};

// The cleanup dialog's work on the process's track database.
class TCleanupJob {
public:
    ~TCleanupJob() { Stop(); }
    void Start(TdmSQLite* db);
    // Waits for the thread with the main thread serving events.
    void Stop();
    bool Running() const { return FThread != nullptr; }
    // The percentage (0 while none runs).
    float Progress() const { return FThread ? FThread->Progress() : 0.0f; }

private:
    std::unique_ptr<TCleanupThread> FThread;
    bool FStopping = false;
};

} // namespace kx
