// Adding a 5,000-file folder to the library (scan, tags, bit rates, date
// added stored, durations measured), against ffprobe reading each file
// (every 50th run, timed and scaled); removing the duplicates of a
// 100,000-entry library holding 1,000 of them, against sort | uniq -d on the
// same names.
#include "audio/funcs_bass.h"
#include "base/base_entries.h"
#include "bench/kx_bench.h"
#include "foundation/ov_baseini.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

constexpr int kFiles = 5000;
// ffprobe runs on 5000 / 50 = 100 files, and their summed time is multiplied by 50.
constexpr int kSample = 50;
constexpr int kEntries = 100000;
constexpr int kDupes = 1000;

// Copies one tagged tone 5,000 times, times our add over the copies, then runs ffprobe on a sample
// of the same files. Making the files and opening the storage stay outside the timing.
void AddFolder5k() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("music");
    QDir().mkpath(folder);
    const QString first = folder + "/0000.mp3";
    const kxbench::TToolRun made =
        kxbench::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                    "-metadata", "title=Tone", "-metadata", "artist=Bench", first});
    if (!made.Ok()) kxbench::Fail("ffmpeg could not make the sample file");
    // Starts at 1 because ffmpeg already wrote 0000.mp3. Four padded digits give 0000 to 4999.
    for (int i = 1; i < kFiles; ++i)
        if (!QFile::copy(first, folder + QStringLiteral("/%1.mp3").arg(i, 4, 10, QChar(u'0'))))
            kxbench::Fail("could not copy the sample file");

    kx::InitTagLoader({});
    kx::TDatabaseParams db;
    db.DBPath = dir.filePath("tracks.db");
    db.UsrDir = dir.path() + "/";
    // The database lies in the temporary folder, so the storage is opened before the first entry
    // is added and closed before dir goes out of scope.
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, db);
    BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    kx::TBaseIni ini;
    kx::TBaseLibrary lib;
    kx::TBaseEntries entries(lib, ini);

    const double t0 = kxbench::WallSeconds();
    const QStringList found = kx::ScanFolder(folder);
    entries.AddRequests(found);
    entries.FillMissingDurations(0);
    const double ours = kxbench::WallSeconds() - t0;
    // The tone lasts 2 seconds, so a time of at least 1900 on the last row shows that the
    // durations were filled in up to the end, with some room for encoding. The bit rate shows that
    // the first file was really read.
    if (lib.RowCount() != kFiles || lib.Row(kFiles - 1)->E.time < 1900 || lib.Row(0)->E.bitrate <= 0)
        kxbench::Fail("the folder was not added whole");

    double ref = 0;
    for (int i = 0; i < kFiles; i += kSample) {
        const kxbench::TToolRun r = kxbench::RunTool(
            "ffprobe", {"-v", "error", "-show_entries", "format=duration,bit_rate:format_tags=title,artist", "-of",
                        "default=nw=1", lib.Row(i)->E.filename});
        if (!r.Ok()) kxbench::Fail("ffprobe failed");
        ref += r.wall;
    }
    ref *= kSample;
    kx::CloseTrackInfoStorage();
    kxbench::Print("base_add_folder_5k", ours * 1000, ref * 1000, "ms",
                   "ffprobe reading duration, bit rate and tags of each of the same 5000 files (every 50th run, "
                   "timed and scaled)");
}

// Our time covers RemoveDuplicates alone, since the library is filled beforehand. The reference
// includes starting the shell and its tools.
void RemoveDuplicates100k() {
    QTemporaryDir dir;
    kx::TPlaylistEntryArr arr(kEntries);
    QByteArray names;
    for (int i = 0; i < kEntries; ++i) {
        // The last 1,000 entries repeat earlier names: i = 99000 gives n = 0, i = 99001 gives 37
        // and i = 99999 gives 999 * 37 = 36963. All of these are different and below 99000, so
        // each repeated name occurs exactly twice.
        const int n = i < kEntries - kDupes ? i : (i - (kEntries - kDupes)) * 37;
        // The whole path follows from n alone, so equal n means an equal name.
        arr[size_t(i)].filename = QStringLiteral("/music/%1/track %2.mp3").arg(n % 113).arg(n);
        names += arr[size_t(i)].filename.toUtf8() + '\n';
    }
    const QString list = dir.filePath("names.txt");
    kxbench::WriteFile(list, names);
    kx::TBaseIni ini;
    kx::TBaseLibrary lib;
    kx::TBaseEntries entries(lib, ini);
    lib.Append(arr);
    const double t0 = kxbench::WallSeconds();
    const std::optional<int> removed = entries.RemoveDuplicates();
    const double ours = kxbench::WallSeconds() - t0;
    // An empty result counts as a failure as well. 99,000 rows must remain.
    if (!removed || *removed != kDupes || lib.RowCount() != kEntries - kDupes) kxbench::Fail("wrong duplicates removed");
    // The second "sh" fills $0, so the list's path arrives as $1. uniq -d prints a repeated name
    // once, which equals the number of removals only because no name occurs three times.
    const kxbench::TToolRun r = kxbench::RunTool("sh", {"-c", "LC_ALL=C sort \"$1\" | uniq -d | wc -l", "sh", list});
    if (!r.Ok() || r.out.trimmed().toInt() != kDupes) kxbench::Fail("sort | uniq -d found another number");
    kxbench::Print("base_remove_duplicates_100k", ours * 1000, r.wall * 1000, "ms",
                   "LC_ALL=C sort | uniq -d over the same 100000 names (process start included)");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AddFolder5k();
    RemoveDuplicates100k();
    return 0;
}
