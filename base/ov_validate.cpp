/*
 * Tests music files for problems on background threads and applies an action to the library
 * entries of chosen files. TValidateRun::Start splits the paths into shares, and each
 * TValidateThread runs ValidateFile on its share in order, queuing a row for the main thread when
 * there is a reason. Run and threads share one TValidateShared, whose Current flag decides on the
 * main thread whether a queued row is still delivered. RunValidateAction uses none of the threads
 * and works on the library directly.
 */
#include "base/ov_validate.h"

#include "base/base_helpers.h"
#include "base/base_library.h"
#include "foundation/BaseType.h"
#include "foundation/ov_errorreport.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <exception>

namespace kx {

// Only a missing file returns at once; later reasons are appended, and the tags are read even when
// the stream did not open. Error code 2 with an empty title gives "Not playable (2) Incomplete or
// missing tag. ".
QString ValidateFile(const QString& path, const std::atomic<bool>* stop) {
    if (!QFileInfo(path).isFile()) return QString::fromLatin1(kValidateMissing);
    QString reason;
    const QByteArray name = path.toUtf8();
    const HSTREAM chan = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!chan) {
        reason = QString::fromLatin1(kValidateNotPlayable).arg(BASS_ErrorGetCode());
    } else {
        const QWORD stated = BASS_ChannelGetLength(chan, BASS_POS_BYTE);
        // Bytes of decoded float data, all channels together: at 44100 Hz stereo this is 44100 * 2
        // * 4 * 5 = 1764000, so the 441001st quiet value in a row sets the flag. The run carries
        // on from one block to the next.
        const QWORD fiveSec = BASS_ChannelSeconds2Bytes(chan, 5.0);
        std::vector<float> buf(kValidateBlockBytes / sizeof(float));
        uint64_t read = 0;
        uint64_t run = 0; // near-silent values in a row
        bool silence = false;
        for (;;) {
            if (stop && stop->load()) break;
            const DWORD got = BASS_ChannelGetData(chan, buf.data(), kValidateBlockBytes | BASS_DATA_FLOAT);
            if (got == 0 || got == DWORD(-1)) break;
            read += got;
            // Only the values this read delivered; a loud passage below zero
            // is loud, so the magnitude is what counts.
            const size_t n = got / sizeof(float);
            for (size_t i = 0; i < n; ++i) {
                if (std::fabs(buf[i]) < kValidateSilenceLevel) {
                    if (++run * sizeof(float) > fiveSec) silence = true;
                } else {
                    run = 0;
                }
            }
        }
        if (silence) reason += QString::fromLatin1(kValidateSilence);
        // With 1000000 bytes stated, 899999 read is flagged and 900000 is not. A stopped pass
        // reads short as well, which is why Execute drops the reason once the thread is
        // terminated.
        if (stated != QWORD(-1) && QWORD(double(stated) * 0.9) > read) reason += QString::fromLatin1(kValidateCorrupted);
        BASS_StreamFree(chan);
    }
    TPlaylistEntry e = EmptyPlaylistEntry();
    ReadTrackInfo(path, e, 0);
    if (e.artist.trimmed().isEmpty() || e.title.trimmed().isEmpty()) reason += QString::fromLatin1(kValidateNoTags);
    return reason;
}

int ValidateThreadCount(int rows) { return rows < 20 ? 1 : 4; }

// 23 paths for 4 threads give shares of 5, 5, 5 and 8; 3 paths give three empty shares and one of
// 3.
std::vector<QStringList> ValidateShares(const QStringList& paths, int threads) {
    std::vector<QStringList> out(size_t(std::max(threads, 1)));
    const int each = int(paths.size()) / int(out.size());
    int at = 0;
    for (size_t t = 0; t < out.size(); ++t) {
        const int take = t + 1 == out.size() ? int(paths.size()) - at : each;
        out[t] = paths.mid(at, take);
        at += take;
    }
    return out;
}

// ------------------------------------------------------------------ thread

TValidateThread::TValidateThread(QStringList l, std::shared_ptr<TValidateShared> shared)
    : TThread("Validate"), L(std::move(l)), FShared(std::move(shared)) {}

// Execute uses L, FShared and FStop, so the thread must have ended before they are destroyed.
TValidateThread::~TValidateThread() {
    Terminate();
    if (Started()) WaitFor();
}

void TValidateThread::Execute() {
    FTid = int(::gettid());
    // The checks yield to everything else on the machine; the program itself
    // keeps its priority.
    ::setpriority(PRIO_PROCESS, id_t(FTid.load()), 19);
    // BASS keeps the selected device per thread, so each worker has to choose device 0, the one
    // without sound, itself.
    BASS_SetDevice(0);
    for (const QString& path : L) {
        if (Terminated()) break;
        QString reason;
        try {
            reason = ValidateFile(path, &FStop);
        } catch (const std::exception& ex) {
            // One failing file never ends the run: it is logged and counted.
            ++FShared->Failed;
            ReportError(QStringLiteral("Check music tracks: %1: %2").arg(path, QString::fromUtf8(ex.what())));
        }
        if (!reason.isEmpty() && !Terminated()) {
            // The queued call holds the shared state and a copy of the row, not the thread object,
            // so it may run after the thread is gone.
            std::shared_ptr<TValidateShared> shared = FShared;
            QueueInMainThread([shared, row = TValidateRow{path, reason}] {
                if (shared->Current && shared->OnRow) shared->OnRow(row);
            });
        }
        // Raised after the row is queued, and for failed files too, so when Done turns true the
        // rows are queued but perhaps not yet delivered.
        ++FShared->Counter;
    }
}

// ------------------------------------------------------------------ run

TValidateRun::~TValidateRun() { Stop(); }

// Current is cleared before the wait, so rows queued while the threads wind down are dropped too.
// FShared is kept, which leaves the counters readable.
void TValidateRun::Stop() {
    if (FShared) FShared->Current = false;
    FThreads.clear(); // each asks its thread to stop and waits for it
}

void TValidateRun::Start(const QStringList& paths) {
    Stop();
    FShared = std::make_shared<TValidateShared>();
    FShared->OnRow = [this](const TValidateRow& row) {
        if (OnRow) OnRow(row);
    };
    FTotal = int(paths.size());
    for (QStringList& share : ValidateShares(paths, ValidateThreadCount(FTotal)))
        FThreads.push_back(std::make_unique<TValidateThread>(std::move(share), FShared));
    for (auto& t : FThreads) t->Start();
}

// ------------------------------------------------------------------ actions

QStringList RunValidateAction(TBaseLibrary& lib, TValidateAction action, const QStringList& paths,
                              const QString& folder) {
    lib.ResetFilter();
    const QSet<QString> wanted(paths.begin(), paths.end());
    QStringList handled;
    std::vector<int> rows;
    for (int i = lib.Count() - 1; i >= 0; --i) {
        TBaseEntry& e = *lib.List2()[size_t(i)];
        const QString source = e.E.filename;
        if (!wanted.contains(source)) continue;
        // A file that is already gone counts as handled, so a second entry for a file just trashed
        // is removed as well.
        if (action == TValidateAction::DeleteFromDisk && QFileInfo::exists(source) && RecycleFile(source) != 0) continue;
        if (action == TValidateAction::MoveTo) {
            const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
            if (!QFileInfo::exists(source) || QFileInfo::exists(target) || MoveFilesShell({source}, target) != 0) continue;
            if (TdmSQLite* db = TrackDatabase()) db->RenameTrack(source, target);
        }
        rows.push_back(i);
        if (!handled.contains(source)) handled << source;
    }
    if (!rows.empty()) {
        // The loop only collects indexes; removing the rows in one call afterwards keeps those
        // indexes valid.
        lib.RemoveRows(rows);
        lib.LibraryModified = true;
    }
    return handled;
}

} // namespace kx
