/*
 * Divides the selected files among worker threads; each reads a file's stored track data, clears
 * or measures one kind of value, and saves it. TScanJob lends its two atomic counters to the
 * threads, and Tick compares progress with the total to detect the end. BPM results and repaints
 * travel to the main thread as queued closures that hold a weak reference to the job, so they do
 * nothing once it is gone. Start and Stop wait for running threads, so the caller is held until
 * their current files are finished.
 */
#include "base/ov_scans.h"

#include "audio/audio_trackscan.h"
#include "foundation/BaseType.h"
#include "foundation/ov_errorreport.h"
#include "library/TagEdit.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QFileInfo>

#include <cmath>
#include <thread>

namespace kx {

namespace {

// Indexed by the numeric value of TScanKind, so the order must follow the enum.
const char* const kThreadNames[] = {"MixScan", "SilenceScan", "BPMScan"};

// Negative markers count as unset. For silence one cue point is enough to skip the file, even if
// the other is unset. A BPM of blanks counts as unset, which fits the single space that a removal
// stores.
bool AlreadyStored(TScanKind kind, const TPlaylistEntry& e) {
    switch (kind) {
    case TScanKind::Mix:
        return e.MixPoint >= 0;
    case TScanKind::Silence:
        return e.CueIn >= 0 || e.CueOut >= 0;
    case TScanKind::BPM:
        return !e.BPM.trimmed().isEmpty();
    }
    return false;
}

} // namespace

// For 103 files and 4 processors the shares are 25, 25, 25 and 28. No files still give one share
// of 0, so the list is not empty and back() is valid.
std::vector<int> ScanShares(int files, int processors) {
    const int threads = files < 50 ? 1 : std::max(1, processors);
    std::vector<int> shares(size_t(threads), files / threads);
    shares.back() = files - (files / threads) * (threads - 1);
    return shares;
}

// The %d in Done is replaced as plain text by TScanJob::Tick and is not a printf argument, so it
// has to stay in the wording.
TScanTexts ScanTexts(TScanKind kind) {
    switch (kind) {
    case TScanKind::Mix:
        return {QStringLiteral("This operation will delete Mix markers from all selected files. Continue?"),
                QStringLiteral("Delete"), QStringLiteral("Operation completed. %d file(s) processed.")};
    case TScanKind::Silence:
        return {QStringLiteral("This operation will delete Start and End markers from all selected files. Continue?"),
                QStringLiteral("Delete"), QStringLiteral("Operation completed. %d file(s) processed.")};
    case TScanKind::BPM:
        break;
    }
    return {QStringLiteral("This operation will delete BPM tag from all selected files. Continue?"),
            QStringLiteral("Delete BPM"), QStringLiteral("Operation completed. %d files processed.")};
}

QString DetectBpmText(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    // A decoding channel plays nothing; the detector pulls the samples from it itself.
    const HSTREAM chan = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!chan) return {};
    // The detector frees the stream with the detection.
    const float bpm = BASS_FX_BPM_DecodeGet(chan, 20, 80, (200u << 16) | 50u, BASS_FX_FREESOURCE, nullptr, nullptr);
    // Zero or less means no tempo was found. Otherwise the text is rounded to a whole number:
    // 127.6 becomes "128".
    if (bpm <= 0) return {};
    return QString::asprintf("%.0f", double(bpm));
}

// ------------------------------------------------------------ TScanThread

TScanThread::TScanThread(TScanKind kind, std::atomic<int32_t>& progress, std::atomic<int32_t>& failed)
    : TThread(kThreadNames[int(kind)]), FKind(kind), FProgress(progress), FFailed(failed) {}

// Waiting here, before the members go, keeps Execute from using a destroyed file list. A thread
// that was not started has nothing to wait for.
TScanThread::~TScanThread() {
    Terminate();
    if (Started()) WaitFor();
}

// Works in the order read, skip check, change, save. A skipped file returns true and so counts as
// handled, not failed; a failed detection returns before the save and leaves the stored value as
// it was.
bool TScanThread::HandleFile(const TScanFile& f) {
    TPlaylistEntry e = EmptyPlaylistEntry();
    ReadTrackInfo(f.FileName, e, 2);
    // Skipping applies to scanning: a removal that skipped every file holding
    // the value would remove nothing and still report the files processed.
    if (SkipAlready && !Remove && AlreadyStored(FKind, e)) return true;
    if (Remove) {
        switch (FKind) {
        case TScanKind::Mix:
            e.MixPoint = -1;
            break;
        case TScanKind::Silence:
            e.CueIn = -1;
            e.CueOut = -1;
            break;
        case TScanKind::BPM:
            // A single space instead of an empty text; AlreadyStored trims it, so a later scan
            // sees the file as having no tempo.
            e.BPM = QStringLiteral(" ");
            break;
        }
    } else if (FKind == TScanKind::BPM) {
        const QString bpm = DetectBpmText(f.FileName);
        if (bpm.isEmpty()) {
            ReportError(QStringLiteral("BPM scan: no tempo found in %1").arg(f.FileName));
            return false; // nothing is stored for a failed detection
        }
        e.BPM = bpm;
    } else {
        const bool mix = FKind == TScanKind::Mix;
        // The scanner gets only the thresholds of its own kind, the others being 0. The mix
        // threshold is converted from dB to amplitude: -20 dB gives 0.1, and the default -14 dB
        // about 0.2.
        TTrackScanner scanner(mix ? 0 : SilenceStart, mix ? 0 : SilenceEnd, 0,
                              mix ? std::pow(10.0, Threshold / 20.0) : 0, true);
        const TTrackScanData d = scanner.Scan(f.FileName, mix ? stMix : stSilence);
        if (d.length_bytes <= 0) {
            ReportError(QStringLiteral("Scan: cannot decode %1").arg(f.FileName));
            return false;
        }
        if (mix) {
            // A point in the first half of the track (one quieter than the
            // threshold everywhere, or after a short loud start) is no mix
            // point: none is stored, so the player keeps the category's mix.
            e.MixPoint = MixPointInEnding(double(d.DetectedMixPoint), d.length_sec * 1000.0)
                             ? int32_t(d.DetectedMixPoint)
                             : -1;
        } else {
            e.CueIn = int32_t(std::trunc(d.start_sec * 1000));
            // end_sec is measured back from the end of the track: a length of 200 s with end_sec
            // 1.5 stores 198500 ms.
            e.CueOut = int32_t(std::trunc((d.length_sec - d.end_sec) * 1000));
        }
    }
    if (!SaveTrackInfo(f.FileName, e, 8)) {
        ReportError(QStringLiteral("Scan: cannot store the result for %1").arg(f.FileName));
        return false;
    }
    // Reached after a removal too, so the row can drop its old tempo. The closure copies the
    // callback and values instead of capturing this, as it may run after the thread object is
    // gone.
    if (FKind == TScanKind::BPM && OnBpm) {
        const TBpmResult cb = OnBpm;
        const int64_t id = f.Id;
        const QString bpm = e.BPM;
        QueueInMainThread([cb, id, bpm] { cb(id, bpm); });
    }
    return true;
}

void TScanThread::Execute() {
    // The BASS device is a per-thread setting, so each worker chooses the no-sound device for its
    // own decoding.
    BASS_SetDevice(0);
    for (const TScanFile& f : L) {
        if (Terminated()) {
            FProgress.fetch_add(1);
            return;
        }
        bool ok = false;
        // Caught per file, so an exception costs one file and not the rest of this thread's share.
        try {
            ok = HandleFile(f);
        } catch (const std::exception& ex) {
            ReportError(QStringLiteral("Scan: %1: %2").arg(f.FileName, QString::fromUtf8(ex.what())));
        }
        // Failures are counted before progress, so when Tick sees the last file done the failure
        // count is already complete.
        if (!ok) FFailed.fetch_add(1);
        FProgress.fetch_add(1);
        NotifyMainThread();
    }
    // Each thread queues its own call, so the repaint runs once per thread that reaches its end.
    if (OnDone && !Terminated()) QueueInMainThread(OnDone);
}

// ------------------------------------------------------------ TScanJob

TScanJob::TScanJob(TScanKind kind, IBaseDialogs& dialogs)
    : FKind(kind), FDialogs(dialogs), FAlive(std::make_shared<TScanJob*>(this)) {
    // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
    ProcessorCount = [] { return int(std::max(1u, std::thread::hardware_concurrency())); };
}

TScanJob::~TScanJob() {
    // The counters are declared after FThreads and would be destroyed before it, while the threads
    // hold references to them; the threads therefore have to end here.
    FreeThreads();
}

void TScanJob::FreeThreads() {
    // All threads are told to stop before the first is awaited, so they finish their current files
    // side by side.
    for (auto& t : FThreads)
        t->Terminate();
    FThreads.clear(); // each destructor awaits its thread
}

bool TScanJob::Start(const std::vector<TScanFile>& selection, bool skipAlready, bool remove, double thresholdDb,
                     bool confirm) {
    // Asked before anything is stopped, so a refusal leaves a running scan untouched.
    if (remove && confirm) {
        const TScanTexts texts = ScanTexts(FKind);
        if (FDialogs.Message(texts.Confirm, texts.ConfirmCaption, TBaseAsk::YesNo) != TBaseAnswer::Yes) return false;
    }
    // The old threads must be gone before the counters are reset, or their last increments would
    // count towards the new scan.
    FreeThreads();
    FProgress = 0;
    FFailed = 0;
    FRunning = true;
    const std::vector<int> shares = ScanShares(int(selection.size()), ProcessorCount());
    // Without the injected function the amplitudes correspond to about -35 dB for the start and
    // -43 dB for the end.
    const std::pair<double, double> silence =
        SilenceThresholds ? SilenceThresholds() : std::pair<double, double>{0.0177827941, 0.0070794578438};
    std::weak_ptr<TScanJob*> alive = FAlive;
    size_t next = 0;
    // Each thread gets its own consecutive slice; the shares add up to the selection size, so
    // every file is handed out once.
    for (int n : shares) {
        auto t = std::make_unique<TScanThread>(FKind, FProgress, FFailed);
        t->L.assign(selection.begin() + ptrdiff_t(next), selection.begin() + ptrdiff_t(next + size_t(n)));
        next += size_t(n);
        t->SkipAlready = skipAlready;
        t->Remove = remove;
        t->Threshold = thresholdDb;
        t->SilenceStart = silence.first;
        t->SilenceEnd = silence.second;
        if (FKind == TScanKind::BPM) {
            t->OnBpm = [alive](int64_t id, const QString& bpm) {
                if (auto job = alive.lock())
                    if ((*job)->OnBpm) (*job)->OnBpm(id, bpm);
            };
            t->OnDone = [alive] {
                if (auto job = alive.lock())
                    if ((*job)->OnRepaint) (*job)->OnRepaint();
            };
        }
        FThreads.push_back(std::move(t));
    }
    // Set before any thread starts. An empty selection makes it 0, equal to the progress, so the
    // first Tick reports completion.
    FTotal = int32_t(selection.size());
    for (auto& t : FThreads)
        t->Start();
    return true;
}

void TScanJob::Stop() {
    FreeThreads();
    FRunning = false;
}

bool TScanJob::Tick(QString* label, QString* message) {
    const int32_t done = FProgress.load();
    // A total of 0 writes no label, which avoids the division. The percentage is rounded: 3 of 8
    // files show 38%.
    if (FTotal != 0 && label) {
        const int pct = int(std::lround(100.0 * done / FTotal));
        *label = QStringLiteral("Scanning file %1 of %2 (%3%)").arg(done).arg(FTotal).arg(pct);
    }
    if (done != FTotal) return false;
    FRunning = false;
    if (message) {
        *message = QString(ScanTexts(FKind).Done).replace(QLatin1String("%d"), QString::number(FTotal));
        if (FFailed.load() > 0)
            *message += QStringLiteral("\n%1 file(s) could not be handled; the log names them.").arg(FFailed.load());
    }
    return true;
}

} // namespace kx
