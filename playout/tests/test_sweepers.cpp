// Fillers before an event: sox-made files of known lengths are prepared by
// the real preparation thread (durations, stored parameters, silence scan),
// then one is chosen for a gap and inserted after the playing row; the
// choice is read back from the filler log.
#include "playout/ov_sweepers.h"

#include "foundation/ov_eventlog.h"
#include "foundation/ov_schedule.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "platform/sound/kx_sound.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kx {
namespace {

// The tests write sox tones into a temporary folder, store track parameters for some of them, and
// let TSweepers prepare the folder for an event. The usable files and their lengths end up in the
// event's FillerData, from which FillWithSweeper picks one for a gap. Prepare must therefore come
// before FillWithSweeper. TSweepers finds events by id through a callback into the Events vector,
// so a test can delete an event simply by erasing it there. Settings, play history and the filler
// log are global, so they are set afresh for each test and again for each row of the choice table.
class SweepersTest : public test::PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        KX_NEED_TOOL("sox");
        InitTagLoader({});
        TDatabaseParams db;
        db.DBPath = Dir.filePath("tracks.db");
        db.UsrDir = DataFolder();
        // Store saves parameters here and the preparation reads them back, so the storage must be
        // open before either runs.
        InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, db);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        ClearPlayedTracks();
        SetLogListView(&Log);
        // The overrun in milliseconds up to which a filler counts as a candidate. A 25 s file for
        // a 20 s gap overruns by 5000, which fits here but not with a delta of 4000.
        PlayerIni().SweeperDelta = 30000;
        PlayerIni().SwDoNotRepeatTrack = true;
        // In minutes: a track played 10 minutes ago is skipped, one played 400 minutes ago may be
        // used again.
        PlayerIni().SwDoNotRepeatTrackTime = 360;
        PlayerIni().SwDoNotRepeatArtist = false;
        PlayerIni().SwDoNotRepeatArtistTime = 0;
        Profile().CutSilence = true;
        Profile().FileTypes->GetItem(1).IsMix = false;
        QFile::remove(SweeperLogFileName());
        Sweepers = std::make_unique<TSweepers>(
            [this](const QString& id) -> TSchedule* {
                // Gives null for an id whose event has been erased, which is the state the
                // deletion test creates.
                for (auto& e : Events)
                    if (e->Id == id) return e.get();
                return nullptr;
            },
            [this] { return Pl.get(); });
    }
    // A running preparation calls the hooks, so the wait for its end comes before they are cleared
    // and before the log view and BASS go away.
    void TearDown() override {
        Sweepers.reset();
        EXPECT_TRUE(MainThreadWaitFor([] { return RunningSweeperPreloads() == 0; }, test::RealTimeMs(20000)));
        SweeperHooks() = {};
        SetLogListView(nullptr);
        ClearPlayedTracks();
        BASS_Free();
        PlayoutTest::TearDown();
    }

    // A tone of seconds (mono, 8 kHz: quick to scan), after leadSec of silence.
    QString Tone(const QString& rel, double seconds, double leadSec = 0) {
        const QString path = Dir.filePath(rel);
        // The relative name may contain folders, such as fill/sub/deep.wav, and sox does not
        // create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QStringList args = {"-n",   "-r", "8000", "-c", "1", path, "synth", QString::number(seconds),
                            "sine", "440"};
        // The lead is added to the tone and not taken from it: 6 s with a lead of 2 s makes a file
        // of 8 s.
        if (leadSec > 0) args << "pad" << QString::number(leadSec) << "0";
        const auto r = test::RunTool("sox", args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return path;
    }
    // Returns nothing because ASSERT_TRUE works only in functions without a return value.
    static void Write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Each case of a table starts from an empty list, history and log.
    void SetUpCase() {
        // Without a marked row nothing counts as playing, and the case where nothing plays relies
        // on that.
        M()->SetiMarked(-1);
        M()->_ClearList();
        ClearPlayedTracks();
        // Undoes what the previous case changed through its Settings or its category mix time.
        PlayerIni().SweeperDelta = 30000;
        PlayerIni().SwDoNotRepeatTrack = true;
        Profile().FileTypes->GetItem(1).IsMix = false;
        // The choice test compares the complete log, so lines of an earlier case would make it
        // fail.
        QFile::remove(SweeperLogFileName());
    }
    // Saves an entry that is empty except for the fields that change fills in.
    static void Store(const QString& file, const std::function<void(TPlaylistEntry&)>& change) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        change(e);
        ASSERT_TRUE(SaveTrackInfo(file, e, 8));
    }
    TSchedule& NewEvent(const QString& folder, bool recurse = false) {
        Events.push_back(std::make_unique<TSchedule>());
        TSchedule& e = *Events.back();
        e.UseFillers = true;
        e.FillersSource = folder;
        e.FillersRecurse = recurse;
        return e;
    }
    // Prepares the event's fillers and waits for the hand-over.
    void Prepare(TSchedule& e) {
        Sweepers->StartSweeperPreload(e);
        ASSERT_TRUE(MainThreadWaitFor([] { return RunningSweeperPreloads() == 0; }, test::RealTimeMs(30000)));
        // Run once more after the count has dropped to zero, so a result still waiting in the
        // queue reaches the event before the test looks at it.
        ProcessMainThreadQueue();
    }
    // Keyed by the bare file name, so files of the same name in different subfolders would merge
    // into one entry.
    std::map<QString, int64_t> Prepared(const TSchedule& e) const {
        std::map<QString, int64_t> out;
        for (const TPlaylistEntry& f : e.FillerData.D)
            out[QFileInfo(f.filename).fileName()] = f.time;
        return out;
    }
    // The lines of the filler log without their date-and-time prefix.
    static QStringList LogLines() {
        QStringList out;
        const QString text = QString::fromUtf8(test::ReadAll(SweeperLogFileName()));
        static const QRegularExpression prefix(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");
        for (QString line : text.split('\n', Qt::SkipEmptyParts)) {
            line = line.trimmed();
            // A line without the prefix fails the test but is still returned, so the later
            // comparison shows it too.
            EXPECT_TRUE(prefix.match(line).hasMatch()) << line.toStdString();
            out << line.remove(prefix);
        }
        return out;
    }
    // The first column of a log row is its kind and the second its text.
    QStringList Errors() const {
        QStringList out;
        for (int i = 0; i < Log.Count(); ++i)
            if (Log._items[i]->SubItems[0] == "error") out << Log._items[i]->SubItems[1];
        return out;
    }

    QTemporaryDir Dir;
    TKxListModel Log;
    // Held by pointer so that the references NewEvent returns stay valid while the vector grows or
    // another event is erased.
    std::vector<std::unique_ptr<TSchedule>> Events;
    std::unique_ptr<TSweepers> Sweepers;
};

// What a preparation keeps of a folder and how long it finds each file.
TEST_F(SweepersTest, PreparationMeasuresUsableLengths) {
    const QString dir = Dir.filePath("fill");
    Tone("fill/plain.wav", 6);
    Tone("fill/lead.wav", 6, 2);  // 2 s of silence first: cut by the scan
    Tone("fill/cues.wav", 10);    // cue-in 1 s, cue-out 9 s: no scan
    Tone("fill/cuein.wav", 10);   // only a cue-in of 3 s: scanned, then cut at 3 s
    Tone("fill/disabled.wav", 5); // disabled
    Tone("fill/outside.wav", 5);  // outside its yearly window
    Tone("fill/inside.wav", 5);   // inside its window (over New Year)
    Tone("fill/sub/deep.wav", 4); // only with subfolders
    Tone("fill/cutaway.wav", 5);  // cue-in after cue-out: nothing left
    Write(dir + "/notes.txt", "not audio");
    // Neither this file nor the text file is in the expected lists, and the check at the end of
    // the test wants no error logged for them.
    Write(dir + "/broken.mp3", "not audio either");
    // Leaves 9000 - 1000 = 8000 ms.
    Store(dir + "/cues.wav", [](TPlaylistEntry& e) { e.CueIn = 1000, e.CueOut = 9000; });
    // With no cue-out the rest of the file counts: 10000 - 3000 = 7000 ms.
    Store(dir + "/cuein.wav", [](TPlaylistEntry& e) { e.CueIn = 3000; });
    Store(dir + "/disabled.wav", [](TPlaylistEntry& e) { e.DisableSong = true; });
    Store(dir + "/outside.wav",
          [](TPlaylistEntry& e) { e.StartDate = "2000-03-01", e.EndDate = "2000-03-31"; });
    // Only month and day matter, and the start lies later in the year than the end, so the window
    // runs across New Year. The expected result needs a current date inside it.
    Store(dir + "/inside.wav",
          [](TPlaylistEntry& e) { e.StartDate = "2000-12-20", e.EndDate = "2001-01-10"; });
    // The length would be 1000 - 4000, below zero; such a file is dropped and not kept with a
    // negative time.
    Store(dir + "/cutaway.wav", [](TPlaylistEntry& e) { e.CueIn = 4000, e.CueOut = 1000; });
    // The scan hook runs on the preparation thread. The list is read without the lock further
    // down, but only after Prepare has waited for that thread to finish.
    std::mutex lock;
    QStringList scanned;
    SweeperHooks().OnSilenceScan = [&](const QString& f) {
        std::lock_guard g(lock);
        scanned << QFileInfo(f).fileName();
    };

    struct TCase {
        bool Recurse;
        std::map<QString, int64_t> Expected; // file → usable ms (±60 where scanned)
    } cases[] = {
        {false,
         {{"plain.wav", 6000},
          {"lead.wav", 6000},
          {"cues.wav", 8000},
          {"cuein.wav", 7000},
          {"inside.wav", 5000}}},
        {true,
         {{"plain.wav", 6000},
          {"lead.wav", 6000},
          {"cues.wav", 8000},
          {"cuein.wav", 7000},
          {"inside.wav", 5000},
          {"deep.wav", 4000}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Recurse ? "with subfolders" : "folder only");
        TSchedule& e = NewEvent(dir, c.Recurse);
        Prepare(e);
        const auto got = Prepared(e);
        // Together with the lookup of each expected file, the equal size proves that nothing else
        // was kept.
        ASSERT_EQ(got.size(), c.Expected.size());
        for (const auto& [file, ms] : c.Expected) {
            ASSERT_TRUE(got.count(file)) << file.toStdString();
            EXPECT_NEAR(double(got.at(file)), double(ms), 60) << file.toStdString();
        }
        EXPECT_GT(e.FillerData.TS, 0);
        EXPECT_FALSE(scanned.contains("cues.wav")) << "both cue points stored: no silence scan";
        EXPECT_TRUE(scanned.contains("lead.wav") && scanned.contains("cuein.wav"));
    }
    // Without cutting silence the silent lead counts.
    Profile().CutSilence = false;
    // Lengths are measured during preparation, so the changed setting needs a new one to show.
    TSchedule& e = NewEvent(dir);
    Prepare(e);
    EXPECT_NEAR(double(Prepared(e).at("lead.wav")), 8000, 60);
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(SweepersTest, UnlistableFolderIsReportedAndGivesNoFillers) {
    TSchedule& e = NewEvent(Dir.filePath("missing"));
    e.FillerData.D.push_back(EmptyPlaylistEntry()); // an older list is replaced
    Prepare(e);
    EXPECT_TRUE(e.FillerData.D.empty());
    // One error for the whole folder. Only the start of its text is compared, as the reason after
    // the colon comes from elsewhere.
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_TRUE(Errors()[0].startsWith("Error loading sweepers (Path=" + Dir.filePath("missing") + "): "))
        << Errors()[0].toStdString();
}

// The choice and the insertion, one table: fillers of known lengths, the
// gap, the history, whether a row plays.
TEST_F(SweepersTest, ChoiceForTheGap) {
    struct TCase {
        const char* Name;
        std::vector<std::pair<const char*, double>> Fillers; // file, seconds
        int GapMs;
        // A null here does not imply that Inserted is false: when nothing plays, no row is added
        // but the event still counts as having its filler.
        const char* Expected; // file inserted, nullptr none
        bool Inserted;        // FillerInserted afterwards
        // Fillers whose overrun is within the delta. It can be 0 although one is chosen: 70 s and
        // 90 s for a 20 s gap both exceed 30000, so c70 wins as the smaller overrun.
        int Candidates;
        // Keeps its start value, the largest 32-bit integer, when no filler outlasts the gap.
        int64_t SmallestExcess;
        int RepeatSkips = 0;
        std::vector<std::pair<const char*, double>> Played = {}; // file, minutes ago
        bool NothingPlays = false;
        // Comes off the usable length: for a 20 s gap and a mix of 5 s, 26 s leaves an excess of
        // 1000 and 25 s leaves none.
        double CategoryMixSec = 0; // > 0: the general category mixes so early
        std::function<void()> Settings = {};
    } cases[] = {
        {"all shorter than the gap", {{"a10", 10}, {"a20", 20}}, 30000, nullptr, false, 0, 2147483647},
        {"only one within the delta", {{"b25", 25}, {"b60", 60}}, 20000, "b25", true, 1, 5000},
        {"none within the delta: the least overrun",
         {{"c70", 70}, {"c90", 90}, {"c5", 5}},
         20000,
         "c70",
         true,
         0,
         50000},
        {"played 10 minutes ago is skipped",
         {{"d25", 25}, {"d27", 27}},
         20000,
         "d27",
         true,
         1,
         7000,
         1,
         {{"d25", 10}}},
        {"played 400 minutes ago counts again",
         {{"e25", 25}},
         20000,
         "e25",
         true,
         1,
         5000,
         0,
         {{"e25", 400}}},
        {"track protection off",
         {{"f25", 25}},
         20000,
         "f25",
         true,
         1,
         5000,
         0,
         {{"f25", 10}},
         false,
         0,
         [] { PlayerIni().SwDoNotRepeatTrack = false; }},
        {"the category's mix time shortens a filler",
         {{"g25", 25}, {"g26", 26}},
         20000,
         "g26",
         true,
         1,
         1000,
         0,
         {},
         false,
         5.0},
        {"nothing plays: no row, but the event has its filler",
         {{"h25", 25}},
         20000,
         nullptr,
         true,
         1,
         5000,
         0,
         {},
         true},
        {"a smaller delta leaves only the fallback",
         {{"i25", 25}, {"i40", 40}},
         20000,
         "i25",
         true,
         0,
         5000,
         0,
         {},
         false,
         0,
         [] { PlayerIni().SweeperDelta = 4000; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUpCase();
        // Each case has a folder of its own, so its preparation cannot pick up the tones of
        // another.
        const QString dir = Dir.filePath(c.Name);
        for (const auto& [name, sec] : c.Fillers)
            Tone(QString("%1/%2.wav").arg(c.Name, name), sec);
        // Applied after SetUpCase, which would otherwise put the defaults back.
        if (c.Settings) c.Settings();
        if (c.CategoryMixSec > 0) {
            Profile().FileTypes->GetItem(1).IsMix = true;
            Profile().FileTypes->GetItem(1).Mix = float(c.CategoryMixSec);
        }
        for (const auto& [name, minutes] : c.Played) {
            TPlayedTrack p;
            p.T.filename = QString("%1/%2.wav").arg(dir, name);
            // Date-times count in days and a day has 1440 minutes, so 10 minutes is about 0.0069.
            p.TS = NowDateTime() - minutes / 1440.0;
            AddPlayedTrack(p);
        }
        NRows(M(), 3);
        // With row 1 of three playing, the filler has to land at index 2 and make four rows.
        if (!c.NothingPlays) M()->SetiMarked(1);
        TSchedule& e = NewEvent(dir);
        Prepare(e);
        // Recently played files are prepared as well; the history is applied only when a filler is
        // chosen.
        ASSERT_EQ(e.FillerData.D.size(), c.Fillers.size());
        // Taken before the insertion, which must raise it so that the playlist counts as changed.
        const int64_t changes = Pl->PlaylistLastChanged();

        Sweepers->FillWithSweeper(e, c.GapMs);

        EXPECT_EQ(e.FillerData.FillerInserted, c.Inserted);
        if (c.Expected) {
            ASSERT_EQ(M()->Count(), 4);
            const TVirtualItem& row = *M()->_items[2];
            EXPECT_EQ(row.SubItems[5], QString("%1/%2.wav").arg(dir, c.Expected));
            // The row shows the measured length, which may differ slightly from the one asked of
            // sox, so the prepared entry is looked up by its path.
            const auto filler =
                std::find_if(e.FillerData.D.begin(), e.FillerData.D.end(),
                             [&](const TPlaylistEntry& f) { return f.filename == row.SubItems[5]; });
            ASSERT_NE(filler, e.FillerData.D.end());
            EXPECT_EQ(row.SubItems[1], QString::asprintf("(sweeper %.1fs)", filler->time / 1000.0));
            EXPECT_EQ(row.ImageIndex, 24);
            EXPECT_EQ(row.Expires, 0);
            EXPECT_FALSE(row.PlayOnExpire);
            EXPECT_TRUE(row.BroadcastTitle.isEmpty());
            EXPECT_GT(Pl->PlaylistLastChanged(), changes);
        } else {
            EXPECT_EQ(M()->Count(), 3);
        }
        // The log: the gap, the best index with the candidates, the
        // smallest excess and the repeat skips.
        int best = -1;
        // The choice is worked out again from the prepared lengths, because the log prints exact
        // milliseconds while the table is only good to within 60.
        int64_t smallest = 2147483647;
        for (int i = 0; i < int(e.FillerData.D.size()); ++i) {
            const TPlaylistEntry& f = e.FillerData.D[size_t(i)];
            // Mirrors the repeat rule: played less than 360 minutes ago while track protection is
            // on. The slash keeps a name from matching the tail of a longer one.
            const bool skipped = std::any_of(c.Played.begin(), c.Played.end(), [&](const auto& p) {
                return f.filename.endsWith(QString("/%1.wav").arg(p.first)) && p.second < 360 &&
                       PlayerIni().SwDoNotRepeatTrack;
            });
            const int64_t excess = f.time - c.GapMs - std::llround(c.CategoryMixSec * 1000);
            // An excess of exactly zero does not qualify, and of two equal ones the first in the
            // list stays.
            if (!skipped && excess > 0 && excess < smallest) best = i, smallest = excess;
        }
        EXPECT_NEAR(double(smallest), double(c.SmallestExcess), 60);
        // The index refers to the prepared list, whose order the test does not assume, and is -1
        // when nothing fits. A gap of 20000 is logged as F = 20.00.
        EXPECT_EQ(LogLines(), (QStringList{"S----------------------------",
                                           QString::asprintf("F = %.2f", c.GapMs / 1000.0),
                                           QString("M = %1, MFc = %2, MT = %3, RptSkip = %4")
                                               .arg(best)
                                               .arg(c.Candidates)
                                               .arg(smallest)
                                               .arg(c.RepeatSkips),
                                           "E----------------------------"}));
    }
}

// An event deleted while its fillers are prepared keeps nothing, and no
// other event receives them; at the close the wait for a preparation that
// does not end is bounded.
TEST_F(SweepersTest, DeletedEventAndStopAtClose) {
    const QString dir = Dir.filePath("held");
    for (int i = 0; i < 3; ++i)
        Tone(QString("held/%1.wav").arg(i), 5);
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    // Atomic because the main thread polls it without taking the lock.
    std::atomic<int> holding{0};
    SweeperHooks().BeforeFile = [&](const QString&) {
        std::unique_lock g(lock);
        ++holding;
        // The flag stays set after a release, so the remaining files of the folder pass without
        // stopping.
        cv.wait(g, [&] { return release; });
    };
    auto releaseAll = [&] {
        std::lock_guard g(lock);
        release = true;
        cv.notify_all();
    };

    // Deleted meanwhile.
    TSchedule& gone = NewEvent(dir);
    // Its own preparation has not been started yet, so any filler found in it would have been
    // meant for the deleted event.
    TSchedule& other = NewEvent(dir);
    Sweepers->StartSweeperPreload(gone);
    // Makes sure that the deletion falls in the middle of a preparation, with its thread stopped
    // in the hook.
    ASSERT_TRUE(MainThreadWaitFor([&] { return holding > 0; }, test::RealTimeMs(10000)));
    // The reference gone dangles from here on and must not be used.
    Events.erase(Events.begin());
    releaseAll();
    ASSERT_TRUE(MainThreadWaitFor([] { return RunningSweeperPreloads() == 0; }, test::RealTimeMs(20000)));
    ProcessMainThreadQueue();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].get(), &other);
    EXPECT_TRUE(other.FillerData.D.empty());

    // A preparation held by the hook: the stop is back after its bound.
    release = false;
    // Reset while no preparation runs. The old count would let the next wait pass before the new
    // thread had reached the hook.
    holding = 0;
    Sweepers->StartSweeperPreload(other);
    ASSERT_TRUE(MainThreadWaitFor([&] { return holding > 0; }, test::RealTimeMs(10000)));
    QElapsedTimer t;
    t.start();
    // False means that a preparation was still running when the waiting time was up.
    EXPECT_FALSE(StopSweeperPreloads());
    const int64_t took = t.elapsed();
    std::printf("StopSweeperPreloads with a held preparation: %lld ms\n", static_cast<long long>(took));
    // The 50 ms allow for timer inaccuracy; a much earlier return would mean that it had not
    // waited.
    EXPECT_GE(took, kSweeperStopWaitMs - 50);
    EXPECT_LT(took, test::RealTimeMs(kSweeperStopWaitMs + 1000));
    // The stop gives up waiting but does not end the thread, which is still counted.
    EXPECT_EQ(RunningSweeperPreloads(), 1);
    // The hook refers to local variables of this test, so the held thread must be let go and
    // waited for before the test returns.
    releaseAll();
    // Asked to stop, it ends by itself and hands nothing over.
    ASSERT_TRUE(MainThreadWaitFor([] { return RunningSweeperPreloads() == 0; }, test::RealTimeMs(20000)));
    ProcessMainThreadQueue();
    // This time the event still exists, so it is the stop request and not a failed lookup that
    // keeps the list empty.
    EXPECT_TRUE(other.FillerData.D.empty());
    // With nothing running the stop returns at once.
    t.restart();
    EXPECT_TRUE(StopSweeperPreloads());
    EXPECT_LT(t.elapsed(), test::RealTimeMs(500));
}

} // namespace
} // namespace kx
