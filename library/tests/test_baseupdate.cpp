// Library building for "makelibrary": a generated 5,000-file tree read with
// real tags and durations, checked with xmllint and python3; parameters,
// confinement, settings and stopping midway.
#include "audio/funcs_bass.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseUpdate.h"
#include "library/TagEdit.h"
#include "library/tests/lib_media.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <map>

using namespace kx;
using namespace kx::test;

namespace {

// Folder numbers are padded to two digits, so text order equals number order up to 100 folders.
// The order check in the big test relies on this.
constexpr int kFolders = 50;
// The four kinds take turns, which gives 25 files of each kind in a folder.
constexpr int kPerFolder = 100; // 5,000 audio files

// What a template file holds and what the library must say of it.
struct TTemplate {
    const char* file;
    const char* title; // empty: no tags, artist and title come from the name
    const char* artist;
    // Measured from the encoded file, since an encoder may pad the 0.3 seconds asked for.
    int64_t durationMs = 0; // as ffprobe measures it
};

// The test tree and what a library built from it must contain. An early return leaves Ok false,
// and the tests ask for Ok before they use the tree.
struct TTree {
    QTemporaryDir Dir;
    QString Music, Templates;
    std::vector<TTemplate> Kinds = {
        {"t.mp3", "Mp3 Title", "Mp3 Artist"},
        {"t.ogg", "Ogg Title", "Ogg Artist"},
        {"t.flac", "Flac Title", "Flac Artist"},
        {"t.wav", "", ""},
    };
    // filename -> (title, artist, duration)
    std::map<QString, std::tuple<QString, QString, int64_t>> Expected;
    bool Ok = false;

    TTree() {
        if (!HaveFfmpeg()) return;
        Templates = Dir.filePath("templates");
        Music = Dir.filePath("music");
        QDir().mkpath(Templates);
        // Taken by reference, as the measured duration is stored back into Kinds.
        for (auto& k : Kinds) {
            const QString f = Templates + "/" + k.file;
            QStringList meta;
            if (*k.title)
                meta << "-metadata" << QStringLiteral("title=%1").arg(k.title) << "-metadata"
                     << QStringLiteral("artist=%1").arg(k.artist);
            if (!MakeAudio(f, meta, 0.3)) return;
            // These options make ffprobe print the bare number of seconds, so 0.313 becomes 313
            // ms.
            const auto r = RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                               "default=nw=1:nk=1", f});
            k.durationMs = std::llround(r.out.trimmed().toDouble() * 1000);
        }
        // Files are hard links of the templates: 5,000 files in a second.
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = QStringLiteral("%1/Folder %2/Sub").arg(Music).arg(d, 2, 10, QChar('0'));
            QDir().mkpath(folder);
            for (int i = 0; i < kPerFolder; ++i) {
                // With i = 5 the remainder is 1, which makes "Track 5 MiXeD.ogg". With i = 3 it is
                // the untagged wav, "Band 0 - Song 3.wav" in the first folder.
                const TTemplate& k = Kinds[size_t(i) % Kinds.size()];
                const QString ext = QString(k.file).mid(1);
                // Names keep their case; untagged files carry artist and title.
                const QString name = *k.title ? QStringLiteral("Track %1 MiXeD%2").arg(i).arg(ext)
                                              : QStringLiteral("Band %1 - Song %2%3").arg(d).arg(i).arg(ext);
                const QString path = folder + "/" + name;
                // Hard links need both paths on one file system, which the shared temporary folder
                // provides. Links of one kind share their data, so changing one in place would
                // change them all; tests that need a file of their own copy a template.
                if (link(QFile::encodeName(Templates + "/" + k.file).constData(),
                         QFile::encodeName(path).constData()) != 0)
                    return;
                // Keyed by the exact path, so a library that changes the case of a name fails the
                // lookup. For untagged files the two halves of the name are expected as artist and
                // title.
                Expected[path] = {*k.title ? QString(k.title) : QStringLiteral("Song %1").arg(i),
                                  *k.title ? QString(k.artist) : QStringLiteral("Band %1").arg(d),
                                  k.durationMs};
            }
            // This file and the next are bait: a build that picked them up would exceed the
            // expected number of tracks.
            WriteAll(folder + "/notes.txt", "not audio");
            WriteAll(folder + "/clip.mp4", "video, left out by default");
        }
        // A link back up the tree: the walk must not loop.
        if (symlink("..", QFile::encodeName(Music + "/Folder 00/Sub/loop").constData()) != 0) return;
        // Set last, once every link exists.
        Ok = true;
    }
};

// Built on first use and shared by the tests of this process, because encoding and linking are too
// slow to repeat for each one.
TTree& Tree() {
    static TTree tree;
    return tree;
}

// Gives each test its own settings, data folder, track database and log, and routes the duration
// and shutdown hooks through counters that a test can steer.
struct BaseUpdate : ::testing::Test {
    QTemporaryDir Dir;
    QString Data, LibFolder;
    TKxListModel Log;
    // Atomic, like the counter below, because a build calls the hooks while the main thread waits
    // for it.
    std::atomic<bool> ShuttingDown{false};
    std::atomic<int> Durations{0};
    // The count is raised before it is compared, so it starts at 1 and never meets -1: no stop is
    // triggered.
    int StopAfter = -1;

    void SetUp() override {
        QDir().mkpath(Dir.filePath("prog"));
        // Comes first, as the data folder and the music library folder are asked for right after
        // it.
        InitSettingsModule({Dir.filePath("prog"), "player", Dir.filePath("xdg"), Dir.filePath("all")});
        ASSERT_TRUE(SettingsModuleReady());
        Data = QDir::cleanPath(DataFolder());
        LibFolder = MusicLibraryFolderPath();
        QDir().mkpath(LibFolder);
        // Sources and library files in the tests lie under these two folders or the data folder;
        // the confinement test tries paths outside them.
        SetAllowedMediaFolders({Tree().Music, Dir.filePath("media")});
        SetLogListView(&Log);
        InitTagLoader({});
        TDatabaseParams p;
        p.DBPath = Dir.filePath("tracks.db");
        p.UsrDir = Data + "/";
        InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, p);
        // A device left over from an earlier test in the same process is as good as a new one.
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr) ||
                    BASS_ErrorGetCode() == BASS_ERROR_ALREADY);
        THostSettings host;
        host.FileDuration = [this](const QString& f) -> int64_t {
            // Raises the flag at exactly the chosen call and still returns that duration, so the
            // build has to notice the shutdown by asking Terminating.
            if (++Durations == StopAfter) ShuttingDown = true;
            return GetFileDuration(f);
        };
        host.Terminating = [this] { return ShuttingDown.load(); };
        SetHostSettings(host);
        SetBaseIni([](TBaseIni& b) { b.SetDateAdded = false; });
    }
    void TearDown() override {
        // The hooks and the log refer to this object, so no build may be running when they are
        // taken away. Queued closures run next, while the log list is still attached.
        ASSERT_TRUE(MainThreadWaitFor([] { return RunningLibraryUpdates() == 0; }, 60000));
        ProcessMainThreadQueue();
        SetHostSettings({});
        SetLogListView(nullptr);
        SetAllowedMediaFolders({});
        FinalizeSettingsModule();
    }
    // Starts from default settings on each call, so a change made by one call does not carry over
    // to the next.
    void SetBaseIni(const std::function<void(TBaseIni&)>& change) {
        TBaseIni b;
        change(b);
        ASSERT_TRUE(b.Save());
    }
    // Waits for the build's end and then runs what is still queued for the main thread, so that
    // callers see the complete log.
    void RunBuild(const QString& params) {
        ASSERT_TRUE(StartLibraryUpdate(params));
        ASSERT_TRUE(MainThreadWaitFor([] { return RunningLibraryUpdates() == 0; }, 600000));
        ProcessMainThreadQueue();
    }
    QStringList LogTexts(const QString& kind) const {
        QStringList out;
        for (int i = 0; i < Log.Count(); ++i)
            if (Log._items[i]->SubItems[0] == kind) out << Log._items[i]->SubItems[1];
        return out;
    }
    static TPlaylistEntryArr Load(const QString& fn) {
        TPlaylistEntryArr list;
        QString error;
        TTrackBase::LoadBase(fn, list, error, true);
        EXPECT_EQ(error, "");
        return list;
    }
    // Entries with nothing but a file name, enough to recognise an earlier library or to name a
    // missing track.
    static TPlaylistEntryArr Lib(std::initializer_list<const char*> files) {
        TPlaylistEntryArr list;
        for (const char* f : files) {
            TPlaylistEntry e;
            e.filename = f;
            list.push_back(e);
        }
        return list;
    }
};

// xmllint accepts the file; python3's XML reader reads every track back.
const char* kPyTracks = R"(
import sys, xml.etree.ElementTree as ET
for t in ET.parse(sys.argv[1]).getroot().iter('Track'):
    print('\t'.join([t.get('filename'), t.get('title'), t.get('artist'), t.get('duration'),
                     t.get('filesize'), t.get('DateAdded')]))
)";

} // namespace

TEST_F(BaseUpdate, FiveThousandFileTree) {
    KX_NEED(Tree().Ok, "ffmpeg (for the test tree)");
    // A bare library name lands in the music library folder; the quotes protect blanks in either
    // item.
    RunBuild(QStringLiteral("\"Big.xml\"|\"%1\"").arg(Tree().Music));
    const QString lib = LibFolder + "Big.xml";
    EXPECT_EQ(LogTexts("error"), QStringList());
    EXPECT_EQ(LogTexts("system"), QStringList{"makelibrary \"Big.xml\" complete."});

    const auto lint = RunTool("xmllint", {"--noout", lib});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    const auto py = RunTool("/usr/bin/python3", {"-c", kPyTracks, lib});
    // The script joins six attributes per track and fails on an absent one, so exit code 0 also
    // proves that each track has them all.
    ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
    const QList<QByteArray> lines = py.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), kFolders * kPerFolder); // no text, video or looped file

    std::map<QString, int64_t> sizes;
    QString previous;
    int checked = 0;
    for (const QByteArray& line : lines) {
        const QStringList f = QString::fromUtf8(line).split('\t');
        ASSERT_EQ(f.size(), 6);
        const auto it = Tree().Expected.find(f[0]);
        ASSERT_NE(it, Tree().Expected.end()) << f[0].toStdString();
        const auto& [title, artist, ms] = it->second;
        EXPECT_EQ(f[1], title) << f[0].toStdString();
        EXPECT_EQ(f[2], artist) << f[0].toStdString();
        // The library's duration and ffprobe's come from different decoders, hence the 60 ms of
        // leeway.
        EXPECT_NEAR(f[3].toLongLong(), ms, 60) << f[0].toStdString();
        EXPECT_EQ(f[4].toLongLong(), QFileInfo(f[0]).size());
        EXPECT_TRUE(QDateTime::fromString(f[5], "yyyy-MM-dd HH:mm:ss").isValid()) << f[5].toStdString();
        // Listing order inside a folder, folders in order.
        EXPECT_LT(previous.compare(f[0], Qt::CaseInsensitive), 0);
        previous = f[0];
        ++checked;
    }
    EXPECT_EQ(checked, kFolders * kPerFolder);
}

TEST_F(BaseUpdate, StoppingMidwayKeepsThePreviousLibrary) {
    KX_NEED(Tree().Ok, "ffmpeg (for the test tree)");
    const QString lib = LibFolder + "Keep.xml";
    // A small earlier library whose bytes must survive both interrupted builds.
    TTrackBase::SaveBase(lib, Lib({"/old/a.mp3", "/old/b.mp3"}));
    const QByteArray before = ReadAll(lib);

    StopAfter = 300; // shutdown begins while the tree is read
    RunBuild(QStringLiteral("\"Keep.xml\"|\"%1\"").arg(Tree().Music));
    EXPECT_EQ(ReadAll(lib), before);
    EXPECT_EQ(LogTexts("system"), QStringList());
    // Leaves room for some reads after the 300th, but far fewer than the 5,000 of a full run.
    EXPECT_LT(Durations.load(), 400);
    EXPECT_EQ(QDir(LibFolder).entryList(QDir::Files), QStringList{"Keep.xml"}); // no temporary left

    // StopLibraryUpdates stops a build the same way.
    StopAfter = -1;
    // The flag is still set from the first half and would end the new build by itself, hiding
    // whether StopLibraryUpdates works.
    ShuttingDown = false;
    Durations = 0;
    ASSERT_TRUE(StartLibraryUpdate(QStringLiteral("\"Keep.xml\"|\"%1\"").arg(Tree().Music)));
    // Called at once, so the build may be at any stage; the old file must be unchanged in each
    // case.
    StopLibraryUpdates();
    WaitForLibraryUpdates();
    ASSERT_TRUE(MainThreadWaitFor([] { return RunningLibraryUpdates() == 0; }, 60000));
    EXPECT_EQ(ReadAll(lib), before);
}

TEST_F(BaseUpdate, SourcesSettingsAndNames) {
    KX_NEED(Tree().Ok, "ffmpeg (for the test tree)");
    const QString media = Dir.filePath("media");
    const QString spaced = media + "/My Music";
    QDir().mkpath(spaced);
    const QString mp3 = Tree().Templates + "/t.mp3";
    const QString wav = Tree().Templates + "/t.wav";
    // The upper-case extension checks that files are recognised without regard to case.
    ASSERT_TRUE(QFile::copy(mp3, spaced + "/Tagged.MP3"));
    ASSERT_TRUE(QFile::copy(wav, spaced + "/Nina Simone - Feeling Good.wav"));
    WriteAll(spaced + "/Video.mp4", "x");
    // A playlist source: its items' tags come from the files themselves.
    WriteAll(media + "/list.m3u", QStringLiteral("#EXTM3U\n#EXTINF:1,Wrong - Name\n%1\n").arg(mp3).toUtf8());
    // A library source; its missing file is left out.
    TTrackBase::SaveBase(media + "/other.xml", Lib({"/gone/missing.mp3"}));

    // Every item quoted: the library file lies in the music library folder.
    RunBuild(QStringLiteral("\"Pop.xml\"|\"%1\"|\"%2\"|\"%3\"")
                 .arg(spaced, media + "/list.m3u", media + "/other.xml"));
    TPlaylistEntryArr got = Load(LibFolder + "Pop.xml");
    // Two files come from the folder, in name order, and one from the playlist. The missing track
    // and the video add nothing.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].filename, spaced + "/Nina Simone - Feeling Good.wav");
    EXPECT_EQ(got[0].artist, "Nina Simone");
    EXPECT_EQ(got[0].title, "Feeling Good");
    EXPECT_EQ(got[1].filename, spaced + "/Tagged.MP3"); // the case of the name is kept
    EXPECT_EQ(got[1].title, "Mp3 Title");
    // The playlist calls this track "Wrong - Name"; the artist below comes from the file's own
    // tag.
    EXPECT_EQ(got[2].filename, mp3);
    EXPECT_EQ(got[2].artist, "Mp3 Artist");

    // An unquoted folder with a blank is two sources, neither usable: the
    // library is not replaced by an empty one.
    TTrackBase::SaveBase(media + "/Abs.xml", Lib({"/old/a.mp3"}));
    RunBuild(QStringLiteral("%1/Abs.xml|%2").arg(media, spaced));
    EXPECT_EQ(Load(media + "/Abs.xml").size(), 1u);
    const QStringList errors = LogTexts("error");
    ASSERT_EQ(errors.size(), 2);
    // The path splits at the blank into "My", which lies in an allowed folder but does not exist,
    // and "Music", which lies in none.
    EXPECT_EQ(errors[0], "makelibrary: source not allowed: Music");
    EXPECT_TRUE(errors[1].startsWith("makelibrary: Directory inaccessible: " + media + "/My ("))
        << errors[1].toStdString();

    // An absolute library file is written exactly there.
    RunBuild(QStringLiteral("\"%1/Abs.xml\"|\"%2\"").arg(media, spaced));
    EXPECT_EQ(Load(media + "/Abs.xml").size(), 2u);

    // Video only.
    SetBaseIni([](TBaseIni& b) {
        b.IncludeAudio = false;
        b.IncludeVideo = true;
    });
    RunBuild(QStringLiteral("\"Video.xml\"|\"%1\"").arg(spaced));
    got = Load(LibFolder + "Video.xml");
    // The file holds just an "x", so it was chosen by its name and not by its content.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].filename, spaced + "/Video.mp4");

    // The date added is stored with the track, and kept by the next build.
    SetBaseIni([](TBaseIni&) {});
    // Default settings again: audio is back and the date added is stored, which SetUp had switched
    // off.
    RunBuild(QStringLiteral("\"Dated.xml\"|\"%1\"").arg(spaced));
    got = Load(LibFolder + "Dated.xml");
    ASSERT_EQ(got.size(), 2u);
    TPlaylistEntry stored;
    ReadTrackInfo(got[0].filename, stored, 2);
    EXPECT_EQ(stored.DateAdded, got[0].DateAdded);
    // Needed beside the comparison above, which two empty dates would also pass.
    EXPECT_FALSE(stored.DateAdded.isEmpty());
}

TEST_F(BaseUpdate, ParametersAndConfinement) {
    // Bars and unquoted blanks separate items, and a doubled quote inside quotes stands for one.
    // Blanks around a bar add no item, but two bars in a row or a bar at the end leave an empty
    // one: "a.xml||b|" gives four items.
    const struct {
        const char* params;
        QStringList items;
    } split[] = {
        {"\"a.xml\"|\"/m/My Music\"", {"a.xml", "/m/My Music"}},
        {"a.xml|/m/My Music", {"a.xml", "/m/My", "Music"}},
        {"  \"say \"\"hi\"\"\" | b ", {"say \"hi\"", "b"}},
        {"a.xml||b|", {"a.xml", "", "b", ""}},
        {"", {}},
    };
    for (const auto& c : split)
        EXPECT_EQ(SplitLibraryParams(c.params), c.items) << c.params;

    EXPECT_FALSE(StartLibraryUpdate(""));
    // The process id keeps test runs at the same time apart.
    const QString outside = QDir::tempPath() + "/kx-outside-" + QString::number(getpid());
    QDir().mkpath(outside);
    // A link inside the data folder that leads outside it.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(Data + "/out").constData()),
              0);
    // The last path lies inside the data folder as text; it is refused because the link in it
    // leads outside.
    for (const QString& p :
         {QStringLiteral("\"/etc/lib.xml\""), QStringLiteral("\"player.ini\""),
          QStringLiteral("\"%1/../../x.xml\"").arg(Data), QStringLiteral("\"%1/out/x.xml\"").arg(Data)})
        EXPECT_FALSE(StartLibraryUpdate(p)) << p.toStdString();
    // One error for each of the four paths, so the empty parameters above were refused without a
    // log entry.
    EXPECT_EQ(LogTexts("error").size(), 4);
    EXPECT_FALSE(QFileInfo::exists(outside + "/x.xml"));
    // This folder lies outside the fixture's temporary folder and is not deleted with it.
    QDir(outside).removeRecursively();
}
