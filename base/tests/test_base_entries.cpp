// Adding and maintaining library entries on real files: add requests, the
// duplicate test, folder scans against ffprobe, durations, trash, moves,
// copies, missing files and duplicates.
#include "audio/funcs_bass.h"
#include "base/base_entries.h"
#include "base/base_library.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_hostsettings.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using namespace kx;

namespace {

// Real files, the SQLite store of stored parameters, the no-sound device.
struct EntriesEnv {
    // Members are destroyed in reverse order, so the folder, declared first, is deleted last,
    // after everything that may still use files in it. The entries object is built from the
    // library and the settings and so has to follow them.
    QTemporaryDir media;
    TBaseIni ini;
    TBaseLibrary lib;
    TBaseEntries entries{lib, ini};
    QString db;
    EntriesEnv() {
        basetest::SettingsOnce();
        sys::SetAnsiCodePage("windows-1252");
        db = media.filePath("tracks.db");
        basetest::OpenTrackStore(db);
        // The result is not checked: the tests share one process and none of them frees the
        // device, so a later call may find it already set up.
        BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
        // A fixed clock lets the tests compare the date added as an exact string, in the rows as
        // well as in the store.
        entries.Now = [] { return QStringLiteral("2026-03-04 05:06:07"); };
    }
    // The destructor's body runs before the members go, so the store is closed while its database
    // file and folder still exist.
    ~EntriesEnv() { CloseTrackInfoStorage(); }
    QString Path(const QString& name) const { return media.filePath(name); }
    // ffmpeg renders a tone; extra arguments go before the output.
    QString Make(const QString& name, double seconds, QStringList extra = {}) {
        // ffmpeg does not create folders, so a name such as "tree/sub/deep/tone.ogg" needs its
        // parents made first.
        QDir().mkpath(QFileInfo(Path(name)).absolutePath());
        QStringList args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
        args << extra << Path(name);
        // A failed run is only an EXPECT: the path is returned all the same, and the test goes on
        // to fail where it uses the file.
        const auto r = test::RunTool("ffmpeg", args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return Path(name);
    }
    // Lists the rows as shown, in order. While a filter is on, that is only the filtered part of
    // the library.
    QStringList Files() const {
        QStringList out;
        for (int r = 0; r < lib.RowCount(); ++r)
            out << lib.Row(r)->E.filename;
        return out;
    }
    // Asks a separate sqlite3 process, so it sees what has really reached the database file rather
    // than values held in memory. The query goes in as it is; paths placed in it must hold no
    // apostrophe.
    QString Sql(const QString& query) const {
        return QString::fromUtf8(test::RunTool("sqlite3", {db, query}).out).trimmed();
    }
};

// The length in seconds as an independent program sees it. Output that is no number becomes 0,
// which then fails the comparison with a real length.
double ProbeSeconds(const QString& file) {
    return QString::fromUtf8(test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                      "default=nw=1:nk=1", file})
                                 .out)
        .trimmed()
        .toDouble();
}
// The audio stream's bit rate (the container's counts the tags too).
int ProbeKbps(const QString& file) {
    const double bps =
        QString::fromUtf8(test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                    "stream=bit_rate", "-of", "default=nw=1:nk=1", file})
                              .out)
            .trimmed()
            .toDouble();
    // Rounded to the nearest whole kbit/s, so 191999 bit/s gives 192.
    return int(std::lround(bps / 1000));
}

} // namespace

// Compares the checksum with zlib's for the same name encoded as cp1252. The accented letters, the
// dash and the euro sign all exist in that code page, so other encodings such as UTF-8 would give
// different bytes and another sum. The empty name covers the case of no bytes at all.
TEST(BaseEntries, Crc32MatchesZlibOfTheAnsiBytes) {
    KX_NEED_TOOL("python3");
    sys::SetAnsiCodePage("windows-1252");
    for (const QString name : {QStringLiteral("/music/Café – Ünïcode €.mp3"), QStringLiteral(""),
                               QStringLiteral("/a/b c/D.flac")}) {
        const auto r = test::RunTool(
            "python3", {"-c", "import sys,zlib;print(zlib.crc32(sys.argv[1].encode('cp1252','replace')))", name});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(QString::number(FileNameCrc32(name)), QString::fromUtf8(r.out).trimmed()) << name.toStdString();
    }
    // Only the first star separates size and path; a later one belongs to the file name. Without a
    // star, or with a size that is no number, the size is 0.
    EXPECT_EQ(ParseAddRequest("1234*/x/y*z.mp3").Size, 1234);
    EXPECT_EQ(ParseAddRequest("1234*/x/y*z.mp3").Path, "/x/y*z.mp3");
    EXPECT_EQ(ParseAddRequest("/plain.mp3").Size, 0);
    EXPECT_EQ(ParseAddRequest("abc*/p.mp3").Size, 0);
}

// Runs a table of setting combinations on a cleared library, then follows one tagged and one
// untagged file through adding, adding again and measuring.
TEST(BaseEntries, AddFileRules) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("sqlite3");
    EntriesEnv env;
    // The blanks around the title are deliberate: the entry is expected to hold "Song" without
    // them.
    const QString tagged = env.Make("Tagged.mp3", 1, {"-metadata", "title= Song ", "-metadata", "artist=Band"});
    // A format without a tag reader: read without tags.
    const QString bare = env.Make("Some Artist - Some Title.aiff", 1, {"-map_metadata", "-1"});
    const QString video = env.Make("clip.mp4", 1, {"-c:a", "aac"});
    // These two names differ only in case, so the test needs a case-sensitive file system.
    // Elsewhere the second file would overwrite the first.
    const QString upper = env.Make("A.mp3", 1, {"-metadata", "title=Upper"});
    const QString lower = env.Make("a.mp3", 1, {"-metadata", "title=Lower"});

    // One row of the table: the three settings, the files requested and the files expected in the
    // library, both in order.
    struct Case {
        const char* what;
        bool audio, video, noEmptyTags;
        QStringList files;
        QStringList added;
    };
    // DoNotAddDupes is not set for these rows, so they run with its default value. The repeated
    // file is expected twice, since both requests come in the same batch and neither was in the
    // library before it.
    const std::vector<Case> cases = {
        {"both off adds nothing", false, false, false, {tagged, video}, {}},
        {"video only", false, true, false, {tagged, video}, {video}},
        {"audio only", true, false, false, {tagged, video}, {tagged}},
        {"untagged under NoEmptyTags", true, true, true, {bare, tagged}, {tagged}},
        {"same new file twice in one batch", true, true, false, {tagged, tagged}, {tagged, tagged}},
        {"names differing in case", true, true, false, {upper, lower}, {upper, lower}},
    };
    for (const Case& c : cases) {
        env.lib.Clear();
        env.lib.LibraryModified = false;
        env.ini.IncludeAudio = c.audio;
        env.ini.IncludeVideo = c.video;
        env.ini.NoEmptyTags = c.noEmptyTags;
        QStringList requests;
        for (const QString& f : c.files)
            requests << AddRequest(QFileInfo(f).size(), f);
        // The requests go in as a single call; split into two calls, the repeated file would test
        // a file already present instead.
        env.entries.AddRequests(requests);
        EXPECT_EQ(env.Files(), c.added) << c.what;
    }
    // A file already present: nothing added, yet the library is modified.
    env.ini.IncludeAudio = true;
    env.ini.IncludeVideo = false;
    env.ini.NoEmptyTags = false;
    env.ini.DoNotAddDupes = true;
    env.lib.Clear();
    // The sizes 7 and 0 are not the real ones. Finding 7 in the entry below shows that the size is
    // taken from the request and not read from the file.
    env.entries.AddRequests({AddRequest(7, tagged), AddRequest(0, bare)});
    ASSERT_EQ(env.lib.RowCount(), 2);
    // A reference into the library's own row, so it is read only before the next change to the
    // library.
    const TPlaylistEntry& t = env.lib.Row(0)->E;
    EXPECT_EQ(t.title, "Song");
    EXPECT_EQ(t.artist, "Band");
    EXPECT_EQ(t.size, 7);
    // Adding does not measure the length; it stays 0 until FillMissingDurations runs at the end.
    EXPECT_EQ(t.time, 0);
    EXPECT_EQ(t.DateAdded, "2026-03-04 05:06:07");
    // Without tags, the file name is split at " - ": the part before it becomes the artist, the
    // part after it, less the extension, the title.
    EXPECT_EQ(env.lib.Row(1)->E.artist, "Some Artist");
    EXPECT_EQ(env.lib.Row(1)->E.title, "Some Title");
    // Cleared so that only the second add can set it again.
    env.lib.LibraryModified = false;
    env.entries.AddRequests({AddRequest(7, tagged)});
    EXPECT_EQ(env.lib.RowCount(), 2);
    EXPECT_TRUE(env.lib.LibraryModified);
    // The date added was written back to the stored parameters.
    EXPECT_TRUE(env.Sql("select * from tracks").contains("2026-03-04 05:06:07")) << env.Sql("select * from tracks").toStdString();
    // Durations measured afterwards.
    env.entries.FillMissingDurations(0);
    // One second is 1000 ms. The tolerance leaves room for MP3 storing whole frames of 1152
    // samples, about 26 ms each at 44100 Hz.
    EXPECT_NEAR(double(env.lib.Row(0)->E.time), 1000, 50);
}

// With the stored parameters kept in the files themselves, the date added
// goes into whole audio files only: an empty, a cut and a misnamed file stay
// byte for byte as they were, and are still added.
TEST(BaseEntries, DateAddedIsWrittenIntoWholeAudioFilesOnly) {
    KX_NEED_TOOL("ffmpeg");
    EntriesEnv env;
    // The environment has already opened the SQLite store, so that one is closed before the
    // storage inside the files is set up. The destructor later closes whichever is open.
    CloseTrackInfoStorage();
    TDatabaseParams none;
    none.UsrDir = DataFolder();
    InitTrackInfoStorage(TAddInfoStorageType::aiAPE, none);
    const QString good = env.Make("good.mp3", 2);
    // Taken before the add, as the source of the cut file and as the reference for what the add
    // may append.
    const QByteArray whole = test::ReadAll(good);
    // Three kinds of damage under an .mp3 name: no bytes, the last 200 bytes missing, and WAV
    // data. The bytes are kept here to compare with the files afterwards.
    const struct {
        const char* name;
        QByteArray bytes;
    } damaged[] = {
        {"empty.mp3", {}},
        {"cut.mp3", whole.left(whole.size() - 200)},
        {"wave.mp3", test::ReadAll(env.Make("wave.wav", 1))},
    };
    QStringList requests{AddRequest(whole.size(), good)};
    for (const auto& d : damaged) {
        ASSERT_TRUE(test::WriteAll(env.Path(d.name), d.bytes));
        requests << AddRequest(d.bytes.size(), env.Path(d.name));
    }
    env.ini.SetDateAdded = true;
    env.entries.AddRequests(requests);
    // One good file and three damaged ones: a file that cannot take the date still gets its entry.
    EXPECT_EQ(env.lib.RowCount(), 4);
    for (const auto& d : damaged)
        EXPECT_EQ(test::ReadAll(env.Path(d.name)), d.bytes) << d.name;
    const QByteArray tagged = test::ReadAll(good);
    // The tag is appended, so the original bytes must remain as an unchanged beginning. APETAGEX
    // is the marker that identifies an APE tag.
    EXPECT_TRUE(tagged.startsWith(whole));
    EXPECT_TRUE(tagged.contains("APETAGEX"));
    EXPECT_TRUE(tagged.contains("2026-03-04 05:06:07"));
}

// Builds a tree with four real audio files and three traps, scans it, adds what was found and
// compares lengths, sizes and bit rates with ffprobe and the file system.
TEST(BaseEntries, ScanAddsExactlyTheAudioFilesWithProbedLengthsAndRates) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("lame");
    EntriesEnv env;
    const QString root = env.Path("tree");
    const QString cbr = env.Make("tree/cbr.mp3", 2.5, {"-b:a", "192k"});
    const QString ogg = env.Make("tree/sub/deep/tone.ogg", 1.5, {"-c:a", "libvorbis"});
    // A stereo WAV of 2.2 seconds. It must exist before lame runs, which encodes the variable bit
    // rate MP3 from it.
    ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "44100", "-c", "2", env.Path("tree/sub/sox.wav"), "synth", "2.2", "sine",
                                    "300"})
                  .exitCode,
              0);
    const QString wav = env.Path("tree/sub/sox.wav");
    const QString vbr = env.Path("tree/sub/vbr.mp3");
    ASSERT_EQ(test::RunTool("lame", {"--quiet", "-V", "2", wav, vbr}).exitCode, 0);
    test::WriteAll(env.Path("tree/notes.txt"), "not audio");
    // A link back to the root of the tree. A scan that followed it would find the same files again
    // under longer paths, or never end.
    ASSERT_TRUE(QFile::link(root, env.Path("tree/sub/loop")));
    // A named pipe with an audio extension. Opening it for reading would block for want of a
    // writer, so the name alone must not decide what is added.
    ASSERT_EQ(::mkfifo(QFile::encodeName(env.Path("tree/pipe.mp3")).constData(), 0600), 0);
    const QStringList found = ScanFolder(root);
    QStringList paths;
    for (const QString& r : found)
        paths << ParseAddRequest(r).Path;
    // Both lists are sorted because the order in which the scan finds files is not part of what is
    // tested.
    paths.sort();
    QStringList expected = {cbr, ogg, wav, vbr};
    expected.sort();
    EXPECT_EQ(paths, expected);
    env.entries.AddRequests(found);
    env.entries.FillMissingDurations(0);
    ASSERT_EQ(env.lib.RowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        const TPlaylistEntry& e = env.lib.Row(r)->E;
        // The entry counts milliseconds and ffprobe seconds, so the 1.5 second tone should give
        // about 1500.
        EXPECT_NEAR(double(e.time), ProbeSeconds(e.filename) * 1000, 50) << e.filename.toStdString();
        EXPECT_EQ(e.size, QFileInfo(e.filename).size());
        // The Ogg file is left out of the bit rate check; its length and size are still compared.
        if (e.filename.endsWith(".mp3") || e.filename.endsWith(".wav"))
            EXPECT_NEAR(e.bitrate, ProbeKbps(e.filename), 1) << e.filename.toStdString();
    }
    // A cancelled scan keeps what it found.
    int calls = 0;
    // The callback answers true twice and false on the third call, which stops the scan before all
    // four files are collected.
    const QStringList part = ScanFolder(root, [&](int) { return ++calls < 3; });
    EXPECT_LT(part.size(), 4);
}

// One long sequence in which each step works on the rows and files the one before it left, so the
// row numbers below depend on the order of the steps.
TEST(BaseEntries, DeleteUnderFilterTrashMoveAndCopy) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("sqlite3");
    EntriesEnv env;
    QStringList files;
    // Even songs belong to Artist0 and odd ones to Artist1. The files get no tags, so the artist
    // the filter needs comes from the name.
    for (int i = 0; i < 6; ++i)
        files << env.Make(QStringLiteral("lib/Artist%1 - Song%2.mp3").arg(i % 2).arg(i), 0.3);
    QStringList requests;
    for (const QString& f : files)
        requests << AddRequest(1, f);
    env.entries.AddRequests(requests);
    ASSERT_EQ(env.lib.RowCount(), 6);
    // Filter on Artist1 shows songs 1, 3, 5; delete the shown rows 0 and 2.
    TBaseSearchTexts texts;
    // Upper case on purpose: the filter must match "Artist1" regardless of case.
    texts[0] = "ARTIST1";
    env.lib.ApplyFilter(texts);
    ASSERT_EQ(env.lib.RowCount(), 3);
    // Row numbers count the shown rows: 0 and 2 are songs 1 and 5, not songs 0 and 2 of the whole
    // library.
    EXPECT_EQ(env.entries.DeleteRows({0, 2}, false), 2);
    env.lib.ResetFilter();
    EXPECT_EQ(env.Files(), (QStringList{files[0], files[2], files[3], files[4]}));

    // "+ file": a private trash; a file that cannot be trashed keeps its entry.
    const QString trash = env.Path("xdg");
    QDir().mkpath(trash);
    // The desktop's trash lies below this folder, so the test leaves the user's own trash alone.
    // It is unset at the end, since the folder disappears with the test.
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash));
    // With its file gone, row 1 cannot be trashed. The call therefore counts 1 instead of 2 and
    // the entry stays.
    QFile::remove(files[2]);
    EXPECT_EQ(env.entries.DeleteRows({0, 1}, true), 1);
    EXPECT_EQ(env.Files(), (QStringList{files[2], files[3], files[4]}));
    EXPECT_TRUE(QFile::exists(trash + "/Trash/files/" + QFileInfo(files[0]).fileName()));
    EXPECT_TRUE(QFile::exists(trash + "/Trash/info/" + QFileInfo(files[0]).fileName() + ".trashinfo"));

    // Move across file systems: the bytes and the stored parameters follow.
    TPlaylistEntry p = EmptyPlaylistEntry();
    // A rating to recognise the stored parameters by: it must turn up under the new path after the
    // move, and under both paths after the copy.
    p.Rating = 7;
    ASSERT_TRUE(SaveTrackInfo(files[3], p, 8));
    const QByteArray bytes = test::ReadAll(files[3]);
    // Shared memory is normally a file system of its own. A plain rename cannot cross that border,
    // so the bytes have to be copied and the source removed.
    QTemporaryDir other(QStringLiteral("/dev/shm/kxmove-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    // The rows are now songs 2, 3 and 4, so row 1 is files[3]. The answer is 0 on success and not
    // 0 when a file is refused, as below.
    EXPECT_EQ(env.entries.MoveFiles({1}, other.path()), 0);
    const QString moved = other.filePath(QFileInfo(files[3]).fileName());
    EXPECT_EQ(env.lib.Row(1)->E.filename, moved);
    EXPECT_EQ(test::ReadAll(moved), bytes);
    EXPECT_FALSE(QFile::exists(files[3]));
    EXPECT_EQ(env.Sql(QStringLiteral("select rating from tracks where fn='%1'").arg(moved)), "7");
    // An existing target is refused.
    QFile::copy(files[4], other.filePath(QFileInfo(files[4]).fileName()));
    EXPECT_EQ(env.entries.MoveFiles({2}, other.path()), 1);
    EXPECT_EQ(env.lib.Row(2)->E.filename, files[4]);

    // Copies: the copy gets the parameters, the source keeps its own; an
    // existing target is replaced only with OverwriteCopy.
    const QString target = env.Path("copies");
    QDir().mkpath(target);
    // Known contents that differ from the source show whether the existing target was replaced.
    test::WriteAll(target + "/" + QFileInfo(files[4]).fileName(), "old");
    QStringList failed;
    env.ini.OverwriteCopy = false;
    // The callback receives the files that were not copied. Here that is only files[4], whose
    // target exists; the other one is copied in the same call.
    env.entries.CopyFiles({moved, files[4]}, target, [&](const QString& f) { failed << f; });
    EXPECT_EQ(failed, QStringList{files[4]});
    EXPECT_EQ(test::ReadAll(target + "/" + QFileInfo(files[4]).fileName()), "old");
    const QString copy = target + "/" + QFileInfo(moved).fileName();
    EXPECT_EQ(test::ReadAll(copy), bytes);
    EXPECT_EQ(env.Sql(QStringLiteral("select rating from tracks where fn='%1'").arg(copy)), "7");
    EXPECT_EQ(env.Sql(QStringLiteral("select rating from tracks where fn='%1'").arg(moved)), "7");
    failed.clear();
    env.ini.OverwriteCopy = true;
    env.entries.CopyFiles({files[4]}, target, [&](const QString& f) { failed << f; });
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(test::ReadAll(target + "/" + QFileInfo(files[4]).fileName()), test::ReadAll(files[4]));
    qunsetenv("XDG_DATA_HOME");
}

TEST(BaseEntries, RemoveMissingUnderFilterAndCancel) {
    basetest::SettingsOnce();
    QTemporaryDir dir;
    TBaseIni ini;
    TBaseLibrary lib;
    TBaseEntries entries(lib, ini);
    TPlaylistEntryArr arr;
    for (int i = 0; i < 6; ++i) {
        // f0 and f3 are never created. f0 falls under "Keep" and f3 under "Other", so the filter
        // can separate the two missing files.
        const QString f = dir.filePath(QStringLiteral("f%1.mp3").arg(i));
        if (i % 3 != 0) test::WriteAll(f, "x");
        arr.push_back(basetest::Entry(i < 3 ? "Keep" : "Other", QString::number(i), 1000, f));
    }
    lib.Append(arr);
    // A cancel removes nothing.
    EXPECT_FALSE(entries.RemoveMissing([](int r, int) { return r < 2; }).has_value());
    EXPECT_EQ(lib.Count(), 6);
    // Under a filter only the shown rows are checked: f0 goes, f3 stays.
    TBaseSearchTexts texts;
    texts[0] = "KEEP";
    lib.ApplyFilter(texts);
    EXPECT_EQ(entries.RemoveMissing(), 1);
    EXPECT_EQ(lib.Count(), 5);
    lib.ResetFilter();
    // Without the filter f3 is checked too and goes, leaving the four entries whose files exist.
    EXPECT_EQ(entries.RemoveMissing(), 1);
    EXPECT_EQ(lib.Count(), 4);
}

// Comparing every pair of 100,001 names would take about five billion comparisons, so the size
// also shows whether the duplicate search scales.
TEST(BaseEntries, RemoveDuplicatesOnALargeLibrary) {
    basetest::SettingsOnce();
    TBaseIni ini;
    TBaseLibrary lib;
    TBaseEntries entries(lib, ini);
    TPlaylistEntryArr arr;
    arr.reserve(100000);
    for (int i = 0; i < 99000; ++i)
        arr.push_back(basetest::Entry("A", {}, 1000, QStringLiteral("/m/%1/song %2.mp3").arg(i % 97).arg(i)));
    // 1,000 repeats of earlier names, one of them in other letter case (kept).
    for (int i = 0; i < 1000; ++i)
        arr.push_back(basetest::Entry("A", {}, 1000, QStringLiteral("/m/%1/song %2.mp3").arg((i * 7) % 97).arg(i * 7)));
    arr.push_back(basetest::Entry("A", {}, 1000, "/m/0/SONG 0.mp3"));
    lib.Append(arr);
    // The callback agrees at row 0 and refuses after that. A cancelled run answers no value, and
    // the count below shows that nothing was removed.
    EXPECT_FALSE(entries.RemoveDuplicates([](int r, int) { return r == 0; }).has_value());
    EXPECT_EQ(lib.Count(), 100001);
    // The repeats use the numbers 0, 7 and so on up to 6993, with the folder computed as before,
    // so each equals one earlier path exactly.
    EXPECT_EQ(entries.RemoveDuplicates(), 1000);
    EXPECT_EQ(lib.Count(), 99001);
    // The name in other letter case was appended last and is still the last of 99,001 rows.
    EXPECT_EQ(lib.Row(99000)->E.filename, "/m/0/SONG 0.mp3");
}
