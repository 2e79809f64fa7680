// The library program's mix-point scan of 200 files (the worker threads,
// one per processor, storing each result in SQLite) against ffmpeg's
// silencedetect finding the same point on the reversed files, one ffmpeg per
// processor at a time.
#include "base/ov_scans.h"
#include "bench/kx_bench.h"
#include "library/TagEdit.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

constexpr int kFiles = 200;

// Answers Yes to every question, so the scan never waits for an operator.
struct TNoAsk : kx::IBaseDialogs {
    kx::TBaseAnswer Message(const QString&, const QString&, kx::TBaseAsk) override { return kx::TBaseAnswer::Yes; }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Both sides look for the same point in the same 200 copies: ours through the scan job, ffmpeg
// through a pool of threads that each run one process at a time.
void ScanMix200() {
    QTemporaryDir dir;
    const QString loud = dir.filePath("a.wav"), quiet = dir.filePath("b.wav"), first = dir.filePath("0.wav");
    // The sample is 0.5 s of silence, 25 s of loud tone, 4 s at -25 dB and 1 s of silence. Against
    // a -14 dB threshold the loud part (0.9, about -1 dB) is above and the quiet part below, so
    // the last loud moment lies 4 + 1 = 5 s before the end.
    if (!kxbench::RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", loud, "synth", "25", "sine", "440",
                                  "vol", "0.9"})
             .Ok() ||
        !kxbench::RunTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", quiet, "synth", "4", "sine", "440",
                                  "vol", "-25dB"})
             .Ok() ||
        !kxbench::RunTool("sox", {loud, quiet, first, "pad", "0.5", "1"}).Ok())
        kxbench::Fail("sox could not make the sample file");
    std::vector<kx::TScanFile> files;
    for (int i = 0; i < kFiles; ++i) {
        const QString f = dir.filePath(QStringLiteral("t%1.wav").arg(i));
        if (!QFile::copy(first, f)) kxbench::Fail("could not copy the sample file");
        files.push_back({f, i + 1});
    }
    kx::InitTagLoader({});
    kx::TDatabaseParams db;
    db.DBPath = dir.filePath("tracks.db");
    db.UsrDir = dir.path() + "/";
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, db);
    BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    // hardware_concurrency may return 0 when the number is unknown, and the pool needs at least
    // one thread.
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));

    TNoAsk ask;
    kx::TScanJob job(kx::TScanKind::Mix, ask);
    const double t0 = kxbench::WallSeconds();
    // The -14.0 must match the n=-14dB given to ffmpeg below, or the two would look for different
    // points.
    job.Start(files, false, false, -14.0);
    // The clock is read only after every worker has finished.
    for (const auto& t : job.Threads())
        t->WaitFor();
    const double ours = kxbench::WallSeconds() - t0;
    if (job.ScanProgressCount() != kFiles || job.Failed() != 0) kxbench::Fail("not every file was scanned");
    kx::TPlaylistEntry e = kx::EmptyPlaylistEntry();
    kx::ReadTrackInfo(files.back().FileName, e, 2);
    // Read back from the storage, not from the job: 5 s before the end is 5000 ms, with 100 ms
    // allowed either way.
    if (e.MixPoint < 4900 || e.MixPoint > 5100) kxbench::Fail("wrong mix point stored");

    std::atomic<int> next{0}, failed{0};
    const double r0 = kxbench::WallSeconds();
    std::vector<std::thread> pool;
    for (int p = 0; p < processors; ++p)
        pool.emplace_back([&] {
            // The atomic next++ hands each index to one thread only. A thread stops at its first
            // index of 200 or more.
            for (int i = next++; i < kFiles; i = next++) {
                // Reversed, the file begins with its 5 s of quiet, so the wanted point is where
                // that silence ends. silencedetect reports on the error output, so the log level
                // must not be lowered here.
                const kxbench::TToolRun r =
                    kxbench::RunTool("ffmpeg", {"-hide_banner", "-nostats", "-i", files[size_t(i)].FileName, "-af",
                                                "areverse,silencedetect=n=-14dB:d=0.05", "-f", "null", "-"});
                if (!r.Ok() || !r.err.contains("silence_end")) ++failed;
            }
        });
    for (auto& t : pool)
        t.join();
    const double ref = kxbench::WallSeconds() - r0;
    if (failed) kxbench::Fail("ffmpeg silencedetect failed");
    // Closed while the temporary folder holding the database still exists.
    kx::CloseTrackInfoStorage();
    kxbench::Print("base_scan_mix_200", ours * 1000, ref * 1000, "ms",
                   "ffmpeg areverse,silencedetect on the same 200 files, one ffmpeg per processor at a time");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ScanMix200();
    return 0;
}
