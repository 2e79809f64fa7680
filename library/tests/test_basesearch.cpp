// Library search over a generated 100,000-entry library file.
#include "foundation/ov_errorreport.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseSearch.h"
#include "library/TagEdit.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace kx;
using namespace kx::test;

namespace {

struct TLibrary {
    QTemporaryDir Dir;
    QString File;
    TLibrary() {
        File = Dir.path() + "/lib.xml";
        TPlaylistEntryArr list(100000);
        for (int i = 0; i < 100000; ++i) {
            auto& e = list[i];
            e.filename = QStringLiteral("/music/%1.mp3").arg(i);
            e.title = QStringLiteral("Song %1").arg(i);
            e.artist = i == 7 ? "The Beatles" : i == 8 ? "BEASTIE BOYS" : "Artist";
            e.album = i == 9 ? "Abbey Road" : "Album";
            e.year = i == 10 ? "1969" : "2000";
            e.genre = i == 11 ? "Jazz" : "Pop";
            e.comment = i == 12 ? "live take" : "";
            e.time = i == 13 ? 205000 : 60000;
        }
        TTrackBase::SaveBase(File, list);
    }
};

TLibrary& Library() {
    static TLibrary lib;
    return lib;
}

// Gives the file a change time 10 s ahead, so its change stamp differs.
bool TouchAhead(const QString& file) {
    struct timeval tv[2];
    gettimeofday(&tv[0], nullptr);
    tv[1] = tv[0];
    tv[1].tv_sec += 10;
    return utimes(QFile::encodeName(file).constData(), tv) == 0;
}

struct TRun {
    std::vector<TPlaylistEntry> Final;
    int Finished = 0, Ready = 0, Progress = 0;
};

} // namespace

TEST(BaseSearch, EveryFieldOverAHundredThousandEntries) {
    TRun run;
    TBaseSearch s(Library().File, [&](const std::vector<TPlaylistEntry>& r, int code) {
        if (code == -1) {
            run.Final = r;
            ++run.Finished;
        } else if (code == -2) {
            ++run.Ready;
        } else {
            ++run.Progress;
        }
    });
    struct {
        int field;
        const char* text;
        QStringList files;
    } cases[] = {
        {sfArtist, "bea", {"/music/7.mp3", "/music/8.mp3"}},
        {sfTitle, "song 99999", {"/music/99999.mp3"}},
        {sfAlbum, "ABBEY", {"/music/9.mp3"}},
        {sfYear, "1969", {"/music/10.mp3"}},
        {sfGenre, "jazz", {"/music/11.mp3"}},
        {sfComment, "LIVE", {"/music/12.mp3"}},
        {sfDuration, "3:2", {"/music/13.mp3"}},
        {sfFilename, "/99998.", {"/music/99998.mp3"}},
    };
    const int loadsBefore = TBaseSearch::LoadCount();
    for (const auto& c : cases) {
        run = {};
        s.Search(c.text, c.field);
        s.WaitFor();
        QStringList got;
        for (const auto& e : run.Final)
            got << e.filename;
        EXPECT_EQ(got, c.files) << c.text;
        EXPECT_EQ(run.Finished, 1);
        EXPECT_EQ(run.Ready, 1);
        EXPECT_EQ(run.Progress, 200);
    }
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 1); // loaded once
    run = {};
    s.Search("", sfTitle);
    s.WaitFor();
    EXPECT_EQ(run.Final.size(), 100000u);

    // Touching the library file forces a reload, even for a new search object.
    ASSERT_TRUE(TouchAhead(Library().File));
    TBaseSearch s2(Library().File, [&](const std::vector<TPlaylistEntry>& r, int code) {
        if (code == -1) run.Final = r;
    });
    s2.Search("bea", sfArtist);
    s2.WaitFor();
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 2);
    s2.Search("bea", sfArtist);
    s2.WaitFor();
    EXPECT_EQ(TBaseSearch::LoadCount() - loadsBefore, 2);
}

TEST(BaseSearch, StoppedSearchSendsNoFinalMessage) {
    int finals = 0, messages = 0;
    TBaseSearch s(Library().File, [&](const std::vector<TPlaylistEntry>&, int code) {
        ++messages;
        if (code == -1) ++finals;
    });
    s.Search("", sfTitle);
    s.Stop();
    const int after = messages;
    EXPECT_EQ(finals, 0);
    s.Search("bea", sfArtist); // a new text stops the old search first
    s.WaitFor();
    EXPECT_EQ(finals, 1);
    EXPECT_GE(messages, after);
}

TEST(BaseSearch, BatchesOfAStoppedSearchAreDropped) {
    int messages = 0;
    TBaseSearch s(Library().File, [&](const std::vector<TPlaylistEntry>&, int) { ++messages; });
    s.Search("bea", sfArtist); // loads the library
    s.WaitFor();
    ASSERT_EQ(s.Results().size(), 2u);

    // The search hands over batches without waiting for the main thread, up
    // to 16 that the main thread's event loop has not yet passed (none here:
    // no event loop runs); stopping now drops them all.
    messages = 0;
    const int before = PendingMainThreadClosures();
    s.Search("", sfTitle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RealTimeMs(60000));
    while (PendingMainThreadClosures() < before + 16 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(PendingMainThreadClosures(), before + 16); // -2 and 15 progress steps
    s.Stop();
    ProcessMainThreadQueue();
    EXPECT_EQ(messages, 0);
}

namespace {

struct BaseSearchInfo : ::testing::Test {
    // Made after the track database, whose timers must not outlive it.
    std::optional<TTimeHarness> H;
    QTemporaryDir Dir;
    QStringList Errors;
    void SetUp() override {
        SetErrorSink([this](const QString& t) { Errors << t; });
        InitTagLoader({});
        TDatabaseParams p;
        p.DBPath = Dir.filePath("tracks.db");
        p.UsrDir = Dir.path() + "/";
        InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, p);
        H.emplace();
    }
    void TearDown() override { SetErrorSink({}); }
    void Params(const QString& file, int playCount, int cueIn, int cueOut) {
        TPlaylistEntry e;
        e.PlayCount = playCount;
        e.CueIn = cueIn;
        e.CueOut = cueOut;
        e.DateLastPlayed = "2025-12-31 10:00:00";
        ASSERT_TRUE(SaveTrackInfo(file, e, 8));
    }
};

} // namespace

TEST_F(BaseSearchInfo, StoredParametersReadAtMostHourly) {
    const QString track = Dir.filePath("a.mp3");
    WriteAll(track, "x");
    TPlaylistEntryArr list(1);
    list[0].filename = track;
    list[0].title = "Song";
    list[0].time = 200000;
    const QString lib = Dir.filePath("info.xml");
    TTrackBase::SaveBase(lib, list);
    Params(track, 3, 1000, 61000);

    TBaseSearch s(lib, {}, true);
    auto search = [&] {
        s.Search("song", sfTitle);
        s.WaitFor();
        EXPECT_EQ(s.Results().size(), 1u);
        return s.Results().empty() ? TPlaylistEntry{} : s.Results()[0];
    };
    TPlaylistEntry r = search();
    EXPECT_EQ(r.PlayCount, 3);
    EXPECT_EQ(r.time, 60000); // between the cue points
    EXPECT_EQ(r.DateLastPlayed, "2025-12-31 10:00:00");

    Params(track, 4, 0, 0);
    H->Clock().Advance(59 * 60000);
    EXPECT_EQ(search().PlayCount, 3); // read less than an hour ago
    H->Clock().Advance(2 * 60000);
    r = search();
    EXPECT_EQ(r.PlayCount, 4);
    EXPECT_EQ(r.time, 200000);

    TBaseSearch plain(lib, {}, false);
    plain.Search("song", sfTitle);
    plain.WaitFor();
    ASSERT_EQ(plain.Results().size(), 1u);
    EXPECT_EQ(plain.Results()[0].PlayCount, 0);
    EXPECT_EQ(Errors, QStringList());
}

TEST_F(BaseSearchInfo, DamagedLibraryFilesAreReported) {
    const QString bad = Dir.filePath("Bad.xml");
    // Valid XML whose bytes are not UTF-8.
    WriteAll(bad, "<TracksList><Track title=\"Caf\xE9\" filename=\"/m/a.mp3\"/></TracksList>");
    const QString broken = Dir.filePath("Broken.xml");
    WriteAll(broken, "<TracksList><Track title=\"x\"</TracksList>");
    int finals = 0;
    for (const QString& f : {bad, broken}) {
        TBaseSearch s(f, [&](const std::vector<TPlaylistEntry>&, int code) { finals += code == -1; });
        s.Search("", sfTitle);
        s.WaitFor();
    }
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_EQ(Errors[0], "Music Library file is corrupted: " + bad); // the name keeps its case
    EXPECT_TRUE(Errors[1].startsWith("Error loading library file: ")) << Errors[1].toStdString();
    EXPECT_EQ(finals, 2); // the search still runs over what was loaded
}

namespace {

// Holds every library load back at its start until opened, and records the
// sources that were loaded. Waits happen on conditions, served by the main
// thread's queue where the search needs it.
struct BaseSearchLoad : ::testing::Test {
    QTemporaryDir Dir;
    std::mutex Lock; // guards Entered and Open
    std::condition_variable Cv;
    QStringList Entered;
    bool Open = false;
    QStringList Ready, Finals; // first file name of each message, per kind
    int Messages = 0;

    void SetUp() override {
        // Loads of earlier tests end first, so none of them meets the gate.
        ASSERT_TRUE(MainThreadWaitFor([] { return TBaseSearch::LiveLoaders() == 0; }, 60000));
        TBaseSearch::SetLoadHook([this](const QString& fn) {
            std::unique_lock l(Lock);
            Entered << QFileInfo(fn).fileName();
            NotifyMainThread();
            Cv.wait(l, [this] { return Open; });
        });
    }
    void TearDown() override {
        Release();
        EXPECT_TRUE(MainThreadWaitFor([] { return TBaseSearch::LiveLoaders() == 0; }, 60000));
        TBaseSearch::SetLoadHook({});
    }
    void Release() {
        std::lock_guard l(Lock);
        Open = true;
        Cv.notify_all();
    }
    void Hold() {
        std::lock_guard l(Lock);
        Open = false;
        Entered.clear();
    }
    // A list of its own: a shared copy would let the loader's next append
    // reallocate what the main thread still releases.
    QStringList EnteredNow() {
        std::lock_guard l(Lock);
        QStringList copy;
        for (const QString& e : Entered)
            copy << e;
        return copy;
    }
    bool WaitEntered(qsizetype n) {
        return MainThreadWaitFor([&] { return EnteredNow().size() >= n; }, 60000);
    }
    // A library file of its own (never cached yet) whose one track is by artist.
    QString MakeLibrary(const QString& name, const QString& artist) {
        TPlaylistEntryArr list(1);
        list[0].filename = "/music/" + name + ".mp3";
        list[0].artist = artist;
        const QString file = Dir.filePath(name + ".xml");
        TTrackBase::SaveBase(file, list);
        return file;
    }
    TSearchHandler Handler() {
        return [this](const std::vector<TPlaylistEntry>& r, int code) {
            ++Messages;
            if (code == -2) Ready << "";
            if (code == -1) Finals << (r.empty() ? QString() : r[0].filename);
        };
    }
};

} // namespace

TEST_F(BaseSearchLoad, SecondSearchTakesOverTheRunningLoad) {
    const QString lib = MakeLibrary("a", "ABBA");
    TBaseSearch s(lib, Handler());
    s.Search("x", sfArtist);
    ASSERT_TRUE(WaitEntered(1));
    const int loads = TBaseSearch::LoadCount();
    s.Search("abb", sfArtist); // stops the first search, not its load
    Release();
    s.WaitFor();
    EXPECT_EQ(EnteredNow(), QStringList{"a.xml"}); // no second load was started
    EXPECT_EQ(TBaseSearch::LoadCount() - loads, 1);
    EXPECT_EQ(Ready.size(), 1); // the stopped search said nothing
    EXPECT_EQ(Finals, QStringList{"/music/a.mp3"});

    s.Search("ab", sfArtist); // the loaded list is kept
    s.WaitFor();
    EXPECT_EQ(EnteredNow().size(), 1);
    EXPECT_EQ(Finals.size(), 2);
}

// A search of another source, or of the same library file changed since its
// load began, does not take the running load over but replaces it.
TEST_F(BaseSearchLoad, AnotherSourceReplacesTheLoad) {
    for (const bool sameFileChanged : {false, true}) {
        SCOPED_TRACE(sameFileChanged ? "changed file" : "another source");
        Hold();
        Finals.clear();
        const QString a = MakeLibrary(sameFileChanged ? "c" : "a", "ABBA"), b = MakeLibrary("b", "ABBA too");
        TBaseSearch s(a, Handler());
        s.Search("abb", sfArtist);
        ASSERT_TRUE(WaitEntered(1));
        const int loads = TBaseSearch::LoadCount();
        if (sameFileChanged) {
            ASSERT_TRUE(TouchAhead(a));
        } else {
            s.SetFN(b);
        }
        s.Search("abb", sfArtist);
        ASSERT_TRUE(WaitEntered(2)); // a new load, the first one told to end
        EXPECT_EQ(TBaseSearch::LiveLoaders(), 2);
        Release();
        s.WaitFor();
        const QString second = QFileInfo(s.FN()).completeBaseName();
        EXPECT_EQ(EnteredNow(), QStringList({QFileInfo(a).fileName(), second + ".xml"}));
        EXPECT_EQ(TBaseSearch::LoadCount() - loads, 1); // the stopped load read nothing
        EXPECT_EQ(Finals, QStringList{"/music/" + second + ".mp3"});
        EXPECT_TRUE(MainThreadWaitFor([] { return TBaseSearch::LiveLoaders() == 0; }, 60000));
    }
}

TEST_F(BaseSearchLoad, DestroyingTheSearchMidLoadLeavesTheLoadToEndAlone) {
    const QString lib = MakeLibrary("a", "ABBA");
    auto s = std::make_unique<TBaseSearch>(lib, Handler());
    s->Search("abb", sfArtist);
    ASSERT_TRUE(WaitEntered(1));
    s.reset(); // returns while the load is still held back
    EXPECT_EQ(TBaseSearch::LiveLoaders(), 1);
    Release();
    EXPECT_TRUE(MainThreadWaitFor([] { return TBaseSearch::LiveLoaders() == 0; }, 60000));
    ProcessMainThreadQueue();
    EXPECT_EQ(Messages, 0);

    // A stopped search's load is not taken over: the next search loads anew.
    Hold();
    TBaseSearch t(lib, Handler());
    t.Search("abb", sfArtist);
    ASSERT_TRUE(WaitEntered(1));
    t.Stop();
    t.Search("abb", sfArtist);
    ASSERT_TRUE(WaitEntered(2));
    Release();
    t.WaitFor();
    EXPECT_EQ(EnteredNow().size(), 2);
    EXPECT_EQ(Finals, QStringList{"/music/a.mp3"});
}
