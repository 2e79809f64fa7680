/*
 * Runs two long database jobs on worker threads: copying the stored parameters of tracks from one
 * kind of storage to another, and cleaning up the tracks of a database. Each job object owns its
 * thread, and starting it again first ends the previous one. The conversion reads all files into a
 * buffer, then writes them out, and reports through two atomic counters that Tick polls. The
 * cleanup reports a percentage under a lock.
 */
#include "base/ov_convertinfo.h"

#include "foundation/ov_errorreport.h"
#include "library/db_sqlite.h"

#include <QtCore/QCoreApplication>

#include <cmath>

namespace kx {

// Translates a position in the storage choice into a storage kind; any other number, such as -1
// for no selection, gives aiNotSet.
TAddInfoStorageType ConvertStoreKind(int item) {
    switch (item) {
    case 0:
        return TAddInfoStorageType::aiAPE;
    case 1:
        return TAddInfoStorageType::aiSQLite;
    case 2:
        return TAddInfoStorageType::aiMySQL;
    default:
        return TAddInfoStorageType::aiNotSet;
    }
}

// ------------------------------------------------------------ conversion

TConvertThread::TConvertThread(const QStringList& files, TAddInfoStorageType source, TAddInfoStorageType target,
                               const TDatabaseParams& params, std::atomic<int32_t>& steps,
                               std::atomic<int32_t>& failed)
    : TThread("Convert"), L(files), Source(source), Target(target), FParams(params), FSteps(steps),
      FFailed(failed) {}

// Waits for the thread to end, since it holds references to counters that belong to the job. A
// thread that was never started is not waited for.
TConvertThread::~TConvertThread() {
    Terminate();
    if (Started()) WaitFor();
}

// A null result means either that aiAPE needs no database or that the connection failed, so the
// caller has to look at the kind to tell them apart.
std::unique_ptr<TdmSQLite> TConvertThread::OpenStore(TAddInfoStorageType kind) {
    if (kind == TAddInfoStorageType::aiAPE) return nullptr;
    auto db = std::make_unique<TdmSQLite>();
    // Statement errors go to the log; the texts carry no password.
    db->FOnError = [](const QString& text) { ReportError(QStringLiteral("Convert: %1").arg(text)); };
    if (kind == TAddInfoStorageType::aiSQLite)
        db->Connect(FParams.DBPath);
    else
        db->Connect(FParams.Host, FParams.User, FParams.Pass, FParams.Database, FParams.Port);
    if (!db->Usable()) {
        ReportError(QStringLiteral("Convert: the database cannot be reached."));
        return nullptr;
    }
    return db;
}

void TConvertThread::Execute() {
    // One empty entry per file, so index i means the same file in L, Buffer and read.
    Buffer.assign(size_t(L.size()), EmptyPlaylistEntry());
    auto countFailure = [this](const QString& what, const QString& file) {
        ReportError(QStringLiteral("Convert: cannot %1 the stored parameters of %2").arg(what, file));
        FFailed.fetch_add(1);
    };
    std::vector<bool> read(size_t(L.size()), false);
    {
        // Lives only in this block, so the source connection is closed before the target is
        // opened.
        std::unique_ptr<TdmSQLite> db = OpenStore(Source);
        for (qsizetype i = 0; i < L.size() && !Terminated(); ++i) {
            TPlaylistEntry& e = Buffer[size_t(i)];
            if (Source != TAddInfoStorageType::aiAPE && !db) {
                countFailure(QStringLiteral("read"), L[i]);
            } else if (ReadStoredParams(Source, db.get(), L[i], e)) {
                read[size_t(i)] = true;
            } else if (Source == TAddInfoStorageType::aiAPE || !db->Usable()) {
                countFailure(QStringLiteral("read"), L[i]);
            }
            // A database without a row for the file has nothing to copy.
            FSteps.fetch_add(1);
        }
    }
    std::unique_ptr<TdmSQLite> db = OpenStore(Target);
    for (qsizetype i = 0; i < L.size() && !Terminated(); ++i) {
        // Files that were not read are skipped here, so a file adds at most one failure over both
        // passes.
        if (read[size_t(i)] && !SaveStoredParams(Target, db.get(), L[i], Buffer[size_t(i)]))
            countFailure(QStringLiteral("write"), L[i]);
        // Skipped and failed files count as steps too; without that the total would never be
        // reached and Tick would not finish.
        FSteps.fetch_add(1);
    }
    NotifyMainThread();
}

void TConvertJob::Start(const QStringList& files, int fromItem, int toItem) {
    // Must come before the counters are reset, because the old thread may still be adding to them.
    Stop();
    FSteps = 0;
    FFailed = 0;
    FFiles = int32_t(files.size());
    // Each file is one step for reading and one for writing: 10 files make 20 steps.
    FStepCount = 2 * FFiles;
    FThread = std::make_unique<TConvertThread>(files, ConvertStoreKind(fromItem), ConvertStoreKind(toItem), FParams,
                                               FSteps, FFailed);
    FThread->Start();
}

void TConvertJob::Stop() {
    FThread.reset(); // asks it to stop and awaits it
}

// Returns true once all steps are done; 15 of 20 steps shows 75%. With no files it completes on
// the first call and leaves the label alone. The counters are kept, so further calls would return
// true again.
bool TConvertJob::Tick(QString* label, QString* message) {
    const int32_t done = FSteps.load();
    if (FStepCount != 0 && label)
        *label = QStringLiteral("Working... (%1%)").arg(std::lround(100.0 * done / FStepCount));
    if (done < FStepCount) return false;
    if (message) {
        *message = QStringLiteral("Operation completed. %1 files processed.").arg(FFiles);
        if (FFailed.load() > 0)
            *message += QStringLiteral("\n%1 file(s) could not be converted; the log names them.").arg(FFailed.load());
    }
    Stop();
    return true;
}

// ------------------------------------------------------------ cleanup

TCleanupThread::~TCleanupThread() {
    Terminate();
    if (Started()) WaitFor();
}

void TCleanupThread::Execute() {
    // Without a database the thread simply ends.
    if (!FDb) return;
    FDb->TracksCleanup([this](float percent) {
        // The callback runs on the cleanup thread, so CS guards the value against readers on other
        // threads.
        std::lock_guard lock(CS);
        FProgress = percent;
    });
}

void TCleanupJob::Start(TdmSQLite* db) {
    Stop();
    // The database is passed as a plain pointer and stays the caller's; it must outlive the
    // thread.
    FThread = std::make_unique<TCleanupThread>(db);
    FThread->Start();
}

void TCleanupJob::Stop() {
    // Events handled in the loop below can call Stop again; FStopping makes that inner call return
    // at once.
    if (!FThread || FStopping) return;
    FStopping = true;
    FThread->Terminate();
    // The cleanup does not look at the request: wait for it while the
    // window goes on painting and answering.
    while (!FThread->Finished()) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        MainThreadWaitFor([this] { return FThread->Finished(); }, 20);
    }
    FThread.reset();
    FStopping = false;
}

} // namespace kx
