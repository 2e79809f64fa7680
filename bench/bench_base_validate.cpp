// Checking 200 tracks of the library (decoded whole, tags read) in the
// check's four workers, against ffmpeg decoding each of the same files to
// nothing, four at a time.
#include "base/ov_validate.h"
#include "bench/kx_bench.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

// Makes one tone MP3, copies it until the folder holds 200, then times two ways of decoding the
// set in alternating rounds and prints one figure. The same paths are kept twice, as a QStringList
// for TValidateRun and as a newline-separated file for xargs, so both sides get the same work. Tag
// loader, track storage and BASS are set up before the first round, which keeps their cost out of
// the times. Problem rows add up over the rounds and are judged at the end.
constexpr int kFiles = 200;

void Validate200() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("music");
    QDir().mkpath(folder);
    const QString first = folder + "/000.mp3";
    const kxbench::TToolRun made = kxbench::RunTool(
        "ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-metadata",
                   "title=Tone", "-metadata", "artist=Bench", first});
    if (!made.Ok()) kxbench::Fail("ffmpeg could not make the sample file");
    QStringList files{first};
    QByteArray list = first.toUtf8() + '\n';
    for (int i = 1; i < kFiles; ++i) {
        // The number is padded to three digits to match 000.mp3, so i = 7 gives 007.mp3.
        const QString f = folder + QStringLiteral("/%1.mp3").arg(i, 3, 10, QChar(u'0'));
        if (!QFile::copy(first, f)) kxbench::Fail("could not copy the sample file");
        files << f;
        list += f.toUtf8() + '\n';
    }
    const QString listFile = dir.filePath("files.txt");
    kxbench::WriteFile(listFile, list);

    kx::InitTagLoader({});
    kx::TDatabaseParams db;
    db.DBPath = dir.filePath("tracks.db");
    db.UsrDir = dir.path() + "/";
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, db);
    BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);

    int problems = 0;
    const kxbench::TPair times = kxbench::Alternate(
        3, false,
        [&] {
            kx::TValidateRun run;
            run.OnRow = [&](const kx::TValidateRow&) { ++problems; };
            run.Start(files);
            kx::MainThreadWaitFor([&] { return run.Done(); });
            kx::ProcessMainThreadQueue();
            // Four threads on this side match xargs -P 4 on the other; with another count the two
            // times would not compare.
            if (run.Counter() != kFiles || run.Threads().size() != 4) kxbench::Fail("not every file was checked");
        },
        [&] {
            // The second "sh" becomes $0 and listFile $1; -I{} starts one ffmpeg for each line of
            // the list.
            const kxbench::TToolRun r = kxbench::RunTool(
                "sh", {"-c", "xargs -a \"$1\" -d '\\n' -P 4 -I{} ffmpeg -nostdin -v error -i {} -f null -", "sh",
                       listFile});
            // With -v error ffmpeg prints errors only, so text on stderr fails the round even if
            // the exit code is zero.
            if (!r.Ok() || !r.err.isEmpty()) kxbench::Fail("ffmpeg did not decode every file cleanly");
        });
    if (problems != 0) kxbench::Fail("good files were reported as problems");
    kx::CloseTrackInfoStorage();
    kxbench::Print("base_validate_200", times.ours * 1000, times.ref * 1000, "ms",
                   "ffmpeg -v error -f null decoding the same 200 files (20 s MP3), four at a time (xargs -P 4)");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Validate200();
    return 0;
}
