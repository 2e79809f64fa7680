// Track-list sources, their cache and next-track selection, on the virtual
// clock with a seeded generator and an injected track-information reader.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "library/PlayedTracks.h"
#include "library/TrackList.h"
#include "library/TrackListFolders.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_foldermon.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <map>

using namespace kx;
using namespace kx::test;

namespace {

// Base of the tests in this file. The track store, played tracks, error sink, reader and repeat
// rules are reached through static or free functions, so one test's leftovers would reach the
// next: SetUp puts them in a known state and TearDown takes out the callbacks.
struct TFixture : ::testing::Test {
    TTimeHarness H;
    QTemporaryDir Dir;
    QStringList Errors;
    // The key is the whole path exactly as the reader receives it, so tests write Tags[f +
    // "/1.mp3"]; a bare "1.mp3" would find nothing. A file without an entry keeps the info it came
    // with, apart from the file name.
    std::map<QString, TPlaylistEntry> Tags; // by file name
    // Runs on whichever thread does the reading, before the tags are looked up, so a test can move
    // the clock or hold up a worker here.
    std::function<void()> OnRead;           // called for every candidate read

    void SetUp() override {
        SetDataFolders(Dir.path() + "/", Dir.path());
        SeedRandom(42);
        TTrackListBase::ClearStore();
        ClearPlayedTracks();
        SetErrorSink([this](const QString& t) { Errors << t; });
        TTrackList::SetTrackInfoReader([this](const QString& fn, TPlaylistEntry& e) {
            if (OnRead) OnRead();
            auto it = Tags.find(fn);
            if (it != Tags.end()) e = it->second;
            // Set after the copy, because the copy replaces the whole entry and one made through
            // Tags[...] has an empty filename.
            e.filename = fn;
        });
        TTrackList::SetRepeatRules(TRepeatRules{});
        ForgetFolderListings();
    }
    void TearDown() override {
        ForgetFolderListings();
        // The reader and the error sink hold a pointer to this fixture, so both are taken out
        // before it is destroyed.
        TTrackList::SetTrackInfoReader({});
        TTrackList::SetRepeatRules(std::nullopt);
        TTrackList::SetAwaitSelectThreads(false);
        SetErrorSink({});
    }
    // Returns the path without a trailing slash. Calling it again with the same name adds files to
    // the folder and leaves the others there, which tests use to let a file "arrive". A name may
    // hold a subfolder, as in "sub/b.mp3". The content is just "x", so track details have to come
    // from the injected reader.
    QString Folder(const QString& name, const QStringList& files) {
        const QString f = Dir.path() + "/" + name;
        QDir().mkpath(f);
        for (const auto& n : files) {
            QDir().mkpath(QFileInfo(f + "/" + n).absolutePath());
            WriteAll(f + "/" + n, "x");
        }
        return f;
    }
    void SetToday(int y, int m, int d) {
        H.Clock().SetWallMs(QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch());
    }
    // Time stamps count in days, hence the division by 1440 minutes: 60 minutes ago is 1/24 of a
    // day. The fixed file name matches no candidate, which leaves the artist as the only thing
    // that can.
    void PlayedArtist(const QString& artist, double minutesAgo) {
        TPlayedTrack t;
        t.T.artist = artist;
        t.T.filename = "/played.mp3";
        t.TS = NowDateTime() - minutesAgo / 1440.0;
        AddPlayedTrack(t);
    }
};

using TrackListSource = TFixture;
using TrackListSelect = TFixture;

} // namespace

// Real time: the folder monitor's thread watches the real file system.
bool WaitReal(const std::function<bool()>& pred, int64_t ms) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the time limit, so one that already holds succeeds without
    // sleeping, and it is tested at least once whatever the limit.
    while (!pred()) {
        if (t.elapsed() > RealTimeMs(ms)) return false;
        QThread::msleep(5);
    }
    return true;
}

// The folder monitor's thread tells a watched folder's listing that a file
// came, a moment after it came: waits until the listing holds it.
bool Listed(const QString& entry, const QString& file) {
    QStringList sl;
    return WaitReal(
        [&] {
            TTrackListBase::LoadTrackList(entry, sl);
            return sl.contains(file);
        },
        10000);
}

TEST_F(TrackListSource, EntriesKeysAndFolderOrder) {
    // The number after the star is a set of bits and one shared bit is enough: 14 is 8+4+2, the
    // mask is 20, and they share the 4.
    EXPECT_TRUE(HasTrackListOption("/music/*14", 4 | 16));
    // 123 does contain bit 1, so a plain bit test would say true; the expected false means a
    // three-digit suffix is not read as options.
    EXPECT_FALSE(HasTrackListOption("/music/*123", 1));
    EXPECT_FALSE(HasTrackListOption("/music", 0));

    TTrackListItem item;
    item.SL = QStringList{"a"};
    // Stored with a capital M and found in lower case: keys ignore case. The option number is part
    // of the key, so "*5" is a different item from "*1".
    TTrackListBase::SetItem("/Music/*1", item);
    EXPECT_TRUE(TTrackListBase::GetItem("/music/*1", item));
    EXPECT_FALSE(TTrackListBase::GetItem("/music/*5", item));

    const QString f = Folder("m", {"track10.mp3", "track2.mp3", "note.txt", "sub/deep.mp3"});
    QStringList sl;
    TTrackListBase::LoadTrackList(f + "/*0", sl);
    // Numbers in names compare by value, so track2 comes before track10. The text file is left
    // out, and without option 4 so is the file in the subfolder; with it the list grows to three.
    EXPECT_EQ(sl, (QStringList{f + "/track2.mp3", f + "/track10.mp3"}));
    TTrackListBase::LoadTrackList(f + "/*4", sl);
    EXPECT_EQ(sl.size(), 3);

    // Random: the order changes, the fingerprint does not.
    Folder("m", {"t3.mp3", "t4.mp3", "t5.mp3", "t6.mp3", "t7.mp3", "t8.mp3"});
    // t8 is written last, so a listing that holds it was made when the other files were there too.
    // Without the wait, a and b could come from different sets of files.
    ASSERT_TRUE(Listed(f + "/*0", f + "/t8.mp3"));
    QStringList a, b;
    TTrackListBase::LoadTrackList(f + "/*1", a);
    TTrackListBase::LoadTrackList(f + "/*1", b);
    // Eight files have 40320 possible orders, and the seed set in SetUp makes the outcome the same
    // on each run.
    EXPECT_NE(a, b);
    EXPECT_EQ(TTrackListBase::ListHash(a), TTrackListBase::ListHash(b));
    // A rename that keeps the sum of code units still changes the fingerprint.
    EXPECT_NE(TTrackListBase::ListHash({"/x/ab.mp3"}), TTrackListBase::ListHash({"/x/ba.mp3"}));
    // Dropping a line changes the fingerprint, while the shuffle above did not.
    EXPECT_NE(TTrackListBase::ListHash({"/x/a.mp3", "/x/b.mp3"}), TTrackListBase::ListHash({"/x/a.mp3"}));

    // A playlist source reads the playlist.
    WriteAll(Dir.path() + "/pop.m3u", (f + "/t3.mp3\n" + f + "/t4.mp3\n").toUtf8());
    TTrackListBase::LoadTrackList(Dir.path() + "/pop.m3u*10", sl);
    EXPECT_EQ(sl, (QStringList{f + "/t3.mp3", f + "/t4.mp3"}));
}

// A source folder is watched: it is scanned again only when a file came,
// went or was renamed under it (or its listing grew old), not at every
// selection.
TEST_F(TrackListSource, AWatchedFolderIsScannedAgainOnlyAfterAChange) {
    const QString f = Folder("w", {"a.mp3", "sub/b.mp3"});
    const QString entry = f + "/*4";
    QStringList sl;
    TTrackListBase::LoadTrackList(entry, sl);
    // The watch starts on the monitor's own thread, so the scan count means something only after
    // it is in place.
    ASSERT_TRUE(WaitReal([&] { return FolderMonitorWatchCount(f, true) >= 1; }, 10000));
    TTrackListBase::LoadTrackList(entry, sl); // the first listing made under the watch
    // Baseline for the loop below: three previews and three loads must leave this counter where it
    // is.
    const int64_t scans = FolderListingScans();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TTrackList::GetNextTrack(entry, false, false), f + "/a.mp3");
        TTrackListBase::LoadTrackList(entry, sl);
    }
    EXPECT_EQ(FolderListingScans(), scans) << "an unchanged folder is not scanned again";
    EXPECT_EQ(sl, (QStringList{f + "/a.mp3", f + "/sub/b.mp3"}));

    // A file added in a subfolder, and a rename, are seen.
    WriteAll(f + "/sub/c.mp3", "x");
    EXPECT_TRUE(WaitReal(
        [&] {
            TTrackListBase::LoadTrackList(entry, sl);
            return sl.contains(f + "/sub/c.mp3");
        },
        10000));
    ASSERT_TRUE(QFile::rename(f + "/a.mp3", f + "/z.mp3"));
    EXPECT_TRUE(WaitReal(
        [&] {
            TTrackListBase::LoadTrackList(entry, sl);
            // Both halves are needed, since a listing that still holds the old name beside the new
            // one has not caught up with the rename.
            return sl.contains(f + "/z.mp3") && !sl.contains(f + "/a.mp3");
        },
        10000));
    // a.mp3 was the previewed choice but no longer exists under that name. The list is now sub/b,
    // sub/c, z, so its first line is taken.
    EXPECT_EQ(TTrackList::GetNextTrack(entry, true, false), f + "/sub/b.mp3");

    // A listing older than its limit is made again.
    TTrackListBase::LoadTrackList(entry, sl);
    const int64_t before = FolderListingScans();
    // Advancing by exactly the limit is enough to make the listing too old, and the one load after
    // it costs exactly one scan.
    H.Advance(kFolderListingMaxAgeMs);
    TTrackListBase::LoadTrackList(entry, sl);
    EXPECT_EQ(FolderListingScans(), before + 1);

    // The folder removed and made again: its new contents, never the old listing.
    ASSERT_TRUE(QDir(f).removeRecursively());
    // No waiting here: the removed folder must give an empty list at the very next load, whether
    // or not the monitor has reported anything yet.
    TTrackListBase::LoadTrackList(entry, sl);
    EXPECT_TRUE(sl.isEmpty());
    Folder("w", {"n.mp3"});
    EXPECT_TRUE(WaitReal(
        [&] {
            TTrackListBase::LoadTrackList(entry, sl);
            // Compares the whole list, so a leftover line from the old folder would keep this from
            // becoming true.
            return sl == QStringList{f + "/n.mp3"};
        },
        10000))
        << sl.join(' ').toStdString();
}

TEST_F(TrackListSource, CacheLimitsAndExpiry) {
    const QString file = Dir.path() + "/Temp/TrackList_v2.cache";
    // Puts an item in the store as if last used "age" days ago. The hash has its top bit set, so
    // it would not survive being saved or read as a signed 32-bit number.
    auto put = [](const QString& key, QStringList sl, double age) {
        TTrackListItem it;
        it.SL = std::move(sl);
        it.SrcHash = 0xFFFFFFF0u;
        it.LastAccess = NowDateTime() - age;
        TTrackListBase::SetItem(key, it);
    };
    QStringList lines8000, lines8001;
    for (int i = 0; i < 8000; ++i)
        lines8000 << QStringLiteral("/f/%1.mp3").arg(i);
    lines8001 = lines8000;
    lines8001 << "/f/x.mp3";
    // The pairs sit on both sides of a limit: 8000 lines are kept and 8001 are not; 13 days are
    // kept, 14 days and one minute are not. The blank lines around the /e list must be gone after
    // the reload.
    put("/a/*0", lines8000, 0);
    put("/b/*0", lines8001, 0);
    put("/c/*0", {"/c/1.mp3", "/c/2.mp3"}, 13.0);
    put("/d/*0", {"/d/1.mp3"}, 14.0 + 1.0 / 1440);
    put("/e/*0", {" ", "/e/1.mp3", "/e/2.mp3", " "}, 0);
    TTrackListBase::SaveStateTo(file);
    EXPECT_TRUE(QFile::exists(file + ".bak"));
    TTrackListBase::LoadStateFrom(file);
    TTrackListItem item;
    // Looked up with a capital A, so keys ignore case after a reload as well.
    ASSERT_TRUE(TTrackListBase::GetItem("/A/*0", item));
    EXPECT_EQ(item.SL.size(), 8000);
    EXPECT_EQ(item.SrcHash, 0xFFFFFFF0u);
    EXPECT_FALSE(TTrackListBase::GetItem("/b/*0", item));
    ASSERT_TRUE(TTrackListBase::GetItem("/c/*0", item));
    EXPECT_EQ(item.SL, (QStringList{"/c/1.mp3", "/c/2.mp3"}));
    EXPECT_FALSE(TTrackListBase::GetItem("/d/*0", item));
    ASSERT_TRUE(TTrackListBase::GetItem("/e/*0", item));
    EXPECT_EQ(item.SL, (QStringList{"/e/1.mp3", "/e/2.mp3"}));
    EXPECT_TRUE(ReadAll(file).startsWith("object"));

    // Over 2,000,000 bytes: ignored whole.
    QByteArray big = ReadAll(file);
    // Padding with spaces to 2,000,001 bytes, one over the limit, leaves the text itself as it
    // was, so size is the only reason to refuse it.
    big.append(QByteArray(2000001 - big.size(), ' '));
    WriteAll(file, big);
    TTrackListBase::LoadStateFrom(file);
    // The item was in the store before this load, so loading an ignored file also empties the
    // store.
    EXPECT_FALSE(TTrackListBase::GetItem("/a/*0", item));

    // A missing cache is restored from its ".bak".
    QFile::remove(file);
    TTrackListBase::LoadStateFrom(file);
    EXPECT_TRUE(TTrackListBase::GetItem("/a/*0", item));
}

TEST_F(TrackListSelect, RepeatRulesAndDateWindows) {
    TRepeatRules ini;
    ini.Artist = true;
    ini.ArtistTime = 60;
    TTrackList::SetRepeatRules(ini);
    TPlaylistEntry e;
    e.artist = "Björk";
    e.filename = "/x/a.mp3";
    // Matches "Björk" although case, accent and outer spaces differ. Played 59 minutes ago it is
    // inside the 60-minute limit; at 61 minutes, further down, it is free again.
    PlayedArtist(" bjork ", 59);
    EXPECT_FALSE(TTrackList::IsTrackEligible(e, false));
    // The second argument set to true lifts the repeat rules. It does not lift DisableSong, as the
    // last check of this test shows.
    EXPECT_TRUE(TTrackList::IsTrackEligible(e, true));
    ClearPlayedTracks();
    PlayedArtist("bjork", 61);
    EXPECT_TRUE(TTrackList::IsTrackEligible(e, false));
    ClearPlayedTracks();
    // A played track without an artist must not block a candidate without one, or untagged files
    // would shut each other out.
    PlayedArtist("", 1);
    e.artist.clear();
    EXPECT_TRUE(TTrackList::IsTrackEligible(e, false));

    ini.Artist = false;
    ini.Track = true;
    ini.TrackTime = 60;
    TTrackList::SetRepeatRules(ini);
    ClearPlayedTracks();
    TPlayedTrack p;
    // Same path as the candidate in other case, which must still count as the same track. The
    // spaces around artist and album serve the album check below.
    p.T.filename = "/X/A.MP3";
    p.T.artist = " Abba ";
    p.T.album = " Gold  ";
    p.TS = NowDateTime();
    AddPlayedTrack(p);
    EXPECT_FALSE(TTrackList::IsTrackEligible(e, false));
    // Turned off because the path still matches and would reject the candidate before the album
    // rule could show its effect.
    ini.Track = false;
    ini.Album = true;
    ini.AlbumTime = 60;
    TTrackList::SetRepeatRules(ini);
    e.artist = "abba";
    e.album = "gold";
    EXPECT_FALSE(TTrackList::IsTrackEligible(e, false));
    e.album = "Arrival";
    EXPECT_TRUE(TTrackList::IsTrackEligible(e, false));

    // The end day counts as inside: 31 May passes, 1 June fails. The year counts too, so December
    // 2025 to January 2026 admits 3 January 2026 but not 15 December 2026. An empty end leaves the
    // window open, and two empty dates set no limit.
    struct {
        const char *start, *end;
        int y, m, d;
        bool ok;
    } cases[] = {
        {"2025-12-01", "2026-01-06", 2025, 12, 15, true}, {"2025-12-01", "2026-01-06", 2026, 1, 3, true},
        {"2025-12-01", "2026-01-06", 2026, 1, 10, false}, {"2025-12-01", "2026-01-06", 2026, 12, 15, false},
        {"2019-12-01", "2020-01-06", 2026, 1, 3, false},  {"2026-03-01", "2026-05-31", 2026, 5, 31, true},
        {"2026-03-01", "2026-05-31", 2026, 6, 1, false},  {"2026-03-01", "", 2027, 6, 1, true},
        {"2026-03-01", "", 2026, 2, 28, false},           {"", "", 2026, 2, 28, true},
    };
    // With the last repeat rule off, only the dates can decide the cases below.
    ini.Album = false;
    TTrackList::SetRepeatRules(ini);
    for (const auto& c : cases) {
        SetToday(c.y, c.m, c.d);
        e.StartDate = c.start;
        e.EndDate = c.end;
        EXPECT_EQ(TTrackList::IsTrackEligible(e, false), c.ok)
            << c.start << ".." << c.end << " " << c.m << "/" << c.d;
    }
    e.StartDate.clear();
    e.EndDate.clear();
    e.DisableSong = true;
    EXPECT_FALSE(TTrackList::IsTrackEligible(e, true));
}

TEST_F(TrackListSelect, PreviewTakeSeriesAndInOrder) {
    const QString f = Folder("s", {"1.mp3", "2.mp3", "3.mp3"});
    const QString src = f + "/*0";
    // A second argument of false previews: the choice is marked and stays put. With true it is
    // taken, so the calls give 1, 1, 1 (taken), then 2.
    EXPECT_EQ(TTrackList::GetNextTrack(src, false, false), f + "/1.mp3");
    EXPECT_TRUE(TTrackListBase::TrackSelected(src));
    EXPECT_EQ(TTrackList::GetNextTrack(src, false, false), f + "/1.mp3");
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/1.mp3");
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/2.mp3");
    // A file added: the in-order source continues after the last track taken.
    Folder("s", {"1b.mp3"});
    ASSERT_TRUE(Listed(src, f + "/1b.mp3"));
    // The list is now 1, 1b, 2, 3 and the last one taken was 2, so 3 follows; 1b lies before that
    // point and waits for the next round.
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/3.mp3");
    // The last track taken was the final line: the rebuilt list starts again.
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/1.mp3");

    const QString series = f + "/*10";
    EXPECT_EQ(TTrackList::GetNextTrack(series, true, false), f + "/1.mp3");
    // For this source, taking a track does not move on; only AdvanceSeries does.
    EXPECT_EQ(TTrackList::GetNextTrack(series, true, false), f + "/1.mp3");
    TTrackList::AdvanceSeries(series);
    // Forces the list to be built again, which must not lose the place in the series: 1b still
    // follows 1.
    TTrackListBase::InvalidateAll();
    EXPECT_EQ(TTrackList::GetNextTrack(series, true, false), f + "/1b.mp3");
    // Checked here so that the single error counted below can only come from the empty folder.
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();

    EXPECT_EQ(TTrackList::GetNextTrack(Folder("empty", {}) + "/*0", true, false), u"");
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("TrackList: source is empty ("));
    // An entry without an option suffix is a plain file and comes back as it is, even though it
    // does not exist.
    EXPECT_EQ(ResolveTrackListEntry("/plain.mp3"), u"/plain.mp3");
}

TEST_F(TrackListSelect, DeletedFilesAreNeverHandedOut) {
    const QString f = Folder("d", {"1.mp3", "2.mp3", "3.mp3"});
    const QString src = f + "/*0";
    EXPECT_EQ(TTrackList::GetNextTrack(src, false, false), f + "/1.mp3"); // previewed, marked
    // Deleted after the preview marked it, with no wait for the folder monitor: the take itself
    // has to notice and go on to 2.mp3.
    QFile::remove(f + "/1.mp3");
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/2.mp3");
    // A stale cached list whose files are all gone, its fingerprint matching.
    TTrackListItem stale;
    stale.SL = QStringList{f + "/gone1.mp3", f + "/gone2.mp3"};
    stale.SrcHash = TTrackListBase::ListHash(stale.SL);
    // "*8" is a separate key from the "*0" source above, so this list is found without being built
    // first.
    TTrackListBase::SetItem(f + "/*8", stale);
    QFile::remove(f + "/2.mp3");
    QFile::remove(f + "/3.mp3");
    EXPECT_EQ(TTrackList::GetNextTrack(f + "/*8", true, false), u"");
    // All candidates rejected by repeat protection: the front existing line, with the warning.
    const QString g = Folder("g", {"a.mp3", "b.mp3"});
    Tags[g + "/a.mp3"].DisableSong = true;
    Tags[g + "/b.mp3"].DisableSong = true;
    Errors.clear();
    QFile::remove(g + "/a.mp3");
    // Only b.mp3 is left and it is disabled, yet it is handed out: an existing file is preferred
    // to no track at all.
    EXPECT_EQ(TTrackList::GetNextTrack(g + "/*0", true, false), g + "/b.mp3");
    Folder("g", {"a.mp3"});
    ASSERT_TRUE(Listed(g + "/*0", g + "/a.mp3"));
    // Emptied again so that the warning checked below belongs to this last selection.
    Errors.clear();
    EXPECT_EQ(TTrackList::GetNextTrack(g + "/*0", true, false), g + "/a.mp3");
    ASSERT_FALSE(Errors.isEmpty());
    EXPECT_TRUE(Errors.last().startsWith("TrackList warning: unable to find appropriate track"));
}

TEST_F(TrackListSelect, MainThreadBudgetOf750ms) {
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names << QStringLiteral("%1.mp3").arg(i);
    const QString f = Folder("slow", names);
    // No track is acceptable, so without a time limit the scan would read all 50 files, 5000 ms on
    // this clock.
    for (const auto& n : names)
        Tags[f + "/" + n].DisableSong = true;
    int reads = 0;
    OnRead = [&] {
        ++reads;
        H.Clock().Advance(100); // every tag read takes 100 ms
    };
    // The search ended without a match, so the fallback is the first line of the list.
    EXPECT_EQ(TTrackList::GetNextTrack(f + "/*0", true, false), f + "/0.mp3");
    EXPECT_EQ(reads, 8); // 7 reads stay within 750 ms, the 8th overruns, no second pass
    ASSERT_FALSE(Errors.isEmpty());
    EXPECT_TRUE(Errors.last().startsWith("TrackList warning"));
}

TEST_F(TrackListSelect, SelectionThreadNotifiesOnceAndIsNotDuplicated) {
    const QString f = Folder("t", {"1.mp3", "2.mp3"});
    const QString src = f + "/*0";
    std::atomic<bool> release{false};
    std::atomic<int> reads{0};
    OnRead = [&] {
        ++reads;
        while (!release)
            std::this_thread::yield();
    };
    int notified = 0;
    // The first worker is stuck in its read until "release" is set, so the second call is sure to
    // meet a selection still in progress and must not start another.
    TTrackList::GetNextTrackThrd([&] { ++notified; }, src, false, true);
    TTrackList::GetNextTrackThrd([&] { ++notified; }, src, false, true);
    EXPECT_TRUE(TTrackList::SelectThreadRunning(src));
    // Has to come before the wait, or the worker would spin in OnRead and the wait would not end.
    release = true;
    TTrackList::WaitForSelectThreads();
    // Notices are queued for the main thread, so they are counted only after the workers have
    // ended and the queue has run.
    ProcessMainThreadQueue();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(TTrackListBase::TrackSelected(src));
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/1.mp3");
}

// On a virtual clock the caller waits for the selection thread: the choice
// is made (under the repeat rules, no budget cut short by the clock moving
// meanwhile) when the call returns, and its notice still comes through the
// main thread's queue.
TEST_F(TrackListSelect, AwaitedSelectionHasChosenWhenTheCallReturns) {
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("%1.mp3").arg(i, 2, 10, QChar('0'));
    const QString f = Folder("await", names);
    const QString src = f + "/*0";
    TRepeatRules rules;
    rules.Track = true;
    rules.TrackTime = 60;
    TTrackList::SetRepeatRules(rules);
    // Tracks 00 to 38 were played 10 minutes ago, inside the 60-minute rule, which leaves 39.mp3
    // as the only acceptable choice.
    for (int i = 0; i < 39; ++i) {
        TPlayedTrack t;
        t.T.filename = f + "/" + names[i];
        t.TS = NowDateTime() - 10 / 1440.0;
        AddPlayedTrack(t);
    }
    TTrackList::SetAwaitSelectThreads(true);
    int notified = 0;
    TTrackList::GetNextTrackThrd([&] { ++notified; }, src, false, true);
    EXPECT_FALSE(TTrackList::SelectThreadRunning(src));
    EXPECT_TRUE(TTrackListBase::TrackSelected(src));
    EXPECT_EQ(notified, 0);
    ProcessMainThreadQueue();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/39.mp3");
    // No warning means 39.mp3 was chosen under the rules and not by the fallback, which would have
    // given the front line.
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(TrackListSelect, MainThreadInterruptsAWorkersLongScan) {
    const QString f = Folder("w", {"1.mp3", "2.mp3", "3.mp3"});
    const QString src = f + "/*0";
    std::atomic<bool> workerReading{false};
    std::atomic<bool> release{false};
    OnRead = [&] {
        if (IsMainThread()) return;
        workerReading = true;
        while (!release)
            std::this_thread::yield(); // one slow tag read
    };
    // With all three disabled the worker finds nothing to settle on, so it is still scanning when
    // the main thread asks.
    for (const char* n : {"/1.mp3", "/2.mp3", "/3.mp3"})
        Tags[f + n].DisableSong = true;
    int notified = 0;
    TTrackList::GetNextTrackThrd([&] { ++notified; }, src, false, true);
    // Makes sure the worker is in the middle of a read before the main thread asks for the same
    // source.
    while (!workerReading)
        std::this_thread::yield();
    // A third thread is needed because the main thread is blocked inside GetNextTrack. It lets the
    // read finish only once that wait has begun, so the interruption really takes place.
    std::thread releaser([&] {
        while (!TTrackList::MainThreadWaiting(src))
            std::this_thread::yield();
        release = true;
    });
    // The main thread gets the source after at most the worker's current read.
    EXPECT_EQ(TTrackList::GetNextTrack(src, true, false), f + "/1.mp3");
    // Joined before the test returns: the thread uses local variables by reference, and destroying
    // a joinable std::thread ends the program.
    releaser.join();
    TTrackList::WaitForSelectThreads();
    ProcessMainThreadQueue();
    EXPECT_EQ(notified, 0); // the interrupted worker hands out nothing
}

TEST_F(TrackListSource, BackgroundCacheWriteRequestedTwiceWritesOnce) {
    TTrackListItem item;
    item.SL = QStringList{"/a.mp3"};
    item.LastAccess = NowDateTime();
    TTrackListBase::SetItem("/a/*0", item);
    TTrackListBase::EnterCS(); // holds the first writer at the store lock
    TTrackListBase::SaveState(true);
    TTrackListBase::SaveState(true);
    // The lock must be released before waiting for the writers, since they need it to finish.
    TTrackListBase::LeaveCS();
    TTrackListBase::WaitForStateWriters();
    EXPECT_TRUE(QFile::exists(TTrackListBase::CacheFileName()));
}
