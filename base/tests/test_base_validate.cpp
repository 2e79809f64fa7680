// Checking music tracks on generated files: each verdict against what
// ffprobe and ffmpeg say of the same file, the shares of the worker threads
// and their nice value read from the kernel, the actions on checked rows,
// and the dialog (stop, rows, screenshot).
#include "base/base_dialogs.h"
#include "base/base_library.h"
#include "base/frm_basemain.h"
#include "base/frm_validate.h"
#include "base/ov_validate.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <sys/resource.h>

#include <deque>

using namespace kx;

namespace {

// Shared set-up for the checks on real files: a temporary folder, a track store inside it and the
// sound engine. The destructor body runs before the members are destroyed, so the store is closed
// while its folder still exists.
struct ValidateEnv {
    QTemporaryDir dir;
    ValidateEnv() {
        basetest::SettingsOnce();
        basetest::OpenTrackStore(dir.filePath("tracks.db"));
        // Uses a device constant without sound output, so the files can be decoded without playing
        // them aloud.
        BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    }
    ~ValidateEnv() { CloseTrackInfoStorage(); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    // ffmpeg renders a lavfi source; tagged files get an artist and a title.
    QString Make(const QString& name, const QString& source, bool tagged = true, QStringList extra = {}) {
        QStringList args = {"-y", "-loglevel", "error", "-f", "lavfi", "-i", source};
        if (tagged) args << "-metadata" << "artist=Band" << "-metadata" << "title=Song";
        // ffmpeg applies options to the next file named after them, so the extra ones must stand
        // before the output path.
        args << extra << Path(name);
        const auto r = test::RunTool("ffmpeg", args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return Path(name);
    }
};

// Sets ok to false when ffprobe fails, prints nothing or answers "N/A"; the returned number means
// something only when ok is true.
double ProbeDuration(const QString& file, bool* ok) {
    const auto r = test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                             "default=nw=1:nk=1", file});
    *ok = r.exitCode == 0 && !r.out.trimmed().isEmpty() && r.out.trimmed() != "N/A";
    return r.out.trimmed().toDouble();
}

// Seconds ffmpeg decodes of the file.
double DecodedSeconds(const QString& file) {
    // The null output decodes the whole file and writes nothing. The closing summary goes to the
    // error stream at info level, which is why the level is not lowered here.
    const auto r = test::RunTool("ffmpeg", {"-v", "info", "-nostats", "-i", file, "-f", "null", "-"});
    const QRegularExpression re(QStringLiteral("time=(\\d+):(\\d+):(\\d+\\.\\d+)"));
    double last = 0;
    // Keeps the last match, because the final time is the total. "time=00:01:10.50" gives 0 * 3600
    // + 1 * 60 + 10.50 = 70.5 seconds.
    for (auto it = re.globalMatch(QString::fromUtf8(r.err)); it.hasNext();) {
        const auto m = it.next();
        last = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    }
    return last;
}

// The longest silence silencedetect finds at -45 dB over 5 s (0: none).
bool SilenceDetected(const QString& file) {
    // Answers only whether such a passage exists. The filter reports silence_start once the sound
    // has stayed under the limit for the full five seconds, so shorter pauses leave no trace in
    // the log.
    const auto r = test::RunTool("ffmpeg", {"-v", "info", "-nostats", "-i", file, "-af",
                                            "silencedetect=n=-45dB:d=5", "-f", "null", "-"});
    return r.err.contains("silence_start");
}

const QString kNoTags = QString::fromLatin1(kValidateNoTags);

} // namespace

// Compares the verdict of ValidateFile with outside tools on the same file. An empty string means
// no problem; otherwise the texts of the problems found are joined, with the one about tags at the
// end.
TEST(BaseValidate, VerdictsAgreeWithFfmpeg) {
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("lame");
    ValidateEnv env;

    // Missing: only the one text, the tags are not read.
    EXPECT_EQ(ValidateFile(env.Path("gone.mp3")), QStringLiteral("File does not exist"));

    // A text file named .mp3: neither we nor ffprobe can open it.
    {
        const QString f = env.Path("text.mp3");
        ASSERT_TRUE(test::WriteAll(f, QByteArray("this is not audio\n").repeated(200)));
        // Starts as true, so the check below passes only if ProbeDuration really clears it.
        bool probed = true;
        ProbeDuration(f, &probed);
        EXPECT_FALSE(probed);
        const QString reason = ValidateFile(f);
        // The number in brackets may be negative, and some text has to follow it; the wording of
        // that text is left open.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Not playable \\(-?\\d+\\) ")).match(reason).hasMatch())
            << reason.toStdString();
        EXPECT_TRUE(reason.endsWith(kNoTags)) << reason.toStdString();
    }
    // A WAV renamed .mp3 plays (ffprobe reads it too).
    {
        const QString wav = env.Make("tone.wav", "sine=frequency=440:duration=3");
        const QString f = env.Path("wav-named.mp3");
        ASSERT_TRUE(QFile::rename(wav, f));
        bool probed = false;
        ProbeDuration(f, &probed);
        EXPECT_TRUE(probed);
        // Only the playing verdicts are checked here. What is said about the tags of a WAV under
        // an .mp3 name is left open.
        const QString reason = ValidateFile(f);
        EXPECT_FALSE(reason.contains("Not playable")) << reason.toStdString();
        EXPECT_FALSE(reason.contains("Corrupted")) << reason.toStdString();
        EXPECT_FALSE(reason.contains("silence")) << reason.toStdString();
    }
    // A lame MP3 cut to half: "Corrupted." exactly when ffmpeg decodes under
    // 90 % of the duration ffprobe states.
    {
        // The WAV is left untagged because lame writes the artist and title itself; missing tags
        // then cannot mix into this verdict.
        const QString wav = env.Make("long.wav", "sine=frequency=330:duration=20", false);
        const QString mp3 = env.Path("cut.mp3");
        ASSERT_EQ(test::RunTool("lame", {"--quiet", "-b", "128", "--ta", "Band", "--tt", "Song", wav, mp3}).exitCode, 0);
        QFile f(mp3);
        // Twenty seconds at 128 kbit/s are about 320 kB, so the cut leaves roughly ten seconds of
        // sound.
        ASSERT_TRUE(f.resize(f.size() / 2));
        bool probed = false;
        const double stated = ProbeDuration(mp3, &probed);
        ASSERT_TRUE(probed);
        // If the file still states 20 seconds, the limit is 18, and the ten or so that remain fall
        // below it. Both sides are worked out instead of expecting a fixed answer, since the
        // stated duration is up to ffprobe.
        const bool ffmpegShort = DecodedSeconds(mp3) < 0.9 * stated;
        EXPECT_EQ(ValidateFile(mp3).contains(QStringLiteral("Corrupted.")), ffmpegShort)
            << "stated " << stated << " decoded " << DecodedSeconds(mp3);
    }
    // Silence inside music: 6 s is a problem, 4 s is not; silencedetect agrees.
    for (int gap : {6, 4}) {
        const QString name = QStringLiteral("gap%1.wav").arg(gap);
        // The factor in brackets is 1 outside the gap and 0 inside it. With a gap of 6 the tone
        // stops at 3 s, returns at 9 s and the file ends at 12 s; with a gap of 4 the times are 3,
        // 7 and 10.
        const QString f = env.Make(name,
                                   QStringLiteral("aevalsrc='0.5*sin(2*PI*440*t)*(lt(t,3)+gt(t,%1))':d=%2")
                                       .arg(3 + gap)
                                       .arg(6 + gap));
        // The silence text may stand alone or together with other texts, and either counts as
        // found.
        const bool ours = ValidateFile(f) == QString::fromLatin1(kValidateSilence) + kNoTags ||
                          ValidateFile(f).contains(QString::fromLatin1(kValidateSilence));
        EXPECT_EQ(ours, gap == 6) << gap;
        EXPECT_EQ(SilenceDetected(f), gap == 6) << gap;
    }
    // A loud passage held below zero is loud (the magnitude counts).
    {
        // The samples run from -0.51 to -0.49, far louder than -45 dB, which is about 0.0056. A
        // check that looked only at positive peaks would call this passage silent.
        const QString f = env.Make("negative.wav", "aevalsrc='-0.5+0.01*sin(2*PI*440*t)':d=8");
        EXPECT_FALSE(ValidateFile(f).contains(QStringLiteral("silence")));
        EXPECT_FALSE(SilenceDetected(f));
    }
    // Tags: both present → no problem; no tags → the tag text alone.
    {
        const QString tagged = env.Make("tagged.mp3", "sine=frequency=440:duration=3");
        EXPECT_EQ(ValidateFile(tagged), QString());
        const QString bare = env.Make("bare.mp3", "sine=frequency=440:duration=3", false);
        EXPECT_EQ(ValidateFile(bare), kNoTags);
        // Tagging is switched off and only the artist is passed as an extra option. One of the two
        // tags is not enough, so the verdict is the same as with none.
        const QString noTitle =
            env.Make("notitle.mp3", "sine=frequency=440:duration=3", false, {"-metadata", "artist=Band"});
        EXPECT_EQ(ValidateFile(noTitle), kNoTags);
    }
    // A long silent file without tags: the silence text, then the tag text.
    {
        // Seven seconds of silence are over the five-second limit, so both problems apply and
        // their order can be checked.
        const QString f = env.Make("quiet.wav", "anullsrc=r=44100:cl=stereo:d=7", false);
        EXPECT_EQ(ValidateFile(f), QString::fromLatin1(kValidateSilence) + kNoTags);
    }
}

// Splits the rows among the worker threads. Up to 19 rows the table expects one thread, from 20 on
// four, and the shares must be whole runs of the original order.
TEST(BaseValidate, SharesOfTheThreads) {
    struct Case {
        int rows, threads;
        std::vector<int> sizes;
    };
    // The shares are equal by whole division and the last one takes the rest: 23 rows over 4
    // threads give 5, 5, 5 and 5 + 3 = 8. No rows still give one thread with an empty share.
    const Case cases[] = {{0, 1, {0}}, {19, 1, {19}}, {20, 4, {5, 5, 5, 5}}, {23, 4, {5, 5, 5, 8}}};
    for (const Case& c : cases) {
        QStringList paths;
        for (int i = 0; i < c.rows; ++i)
            paths << QStringLiteral("/m/%1.mp3").arg(i);
        EXPECT_EQ(ValidateThreadCount(c.rows), c.threads) << c.rows;
        const auto shares = ValidateShares(paths, ValidateThreadCount(c.rows));
        std::vector<int> sizes;
        QStringList joined;
        for (const QStringList& s : shares) {
            sizes.push_back(int(s.size()));
            joined << s;
        }
        EXPECT_EQ(sizes, c.sizes) << c.rows;
        // Joining the shares must give back the input, which shows that no path is lost, doubled
        // or moved.
        EXPECT_EQ(joined, paths) << c.rows;
    }
}

namespace {
// Reads the nice value of one thread from the kernel instead of trusting what the program believes
// it has set. -100 means it could not be read; real values lie between -20 and 19, so the two
// cannot be confused.
int KernelNice(int tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return -100;
    const QByteArray s = f.readAll();
    // Fields after the command name in parentheses; nice is field 19.
    const QList<QByteArray> rest = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // The split starts at field 3, the state letter, so field 19 has index 19 - 3 = 16. Cutting
    // after the last bracket matters because the command name may itself hold spaces or brackets.
    return rest.size() > 16 ? rest[16].toInt() : -100;
}
} // namespace

TEST(BaseValidate, WorkersRunAtNice19AndTheProcessKeepsItsPriority) {
    KX_NEED_TOOL("ffmpeg");
    ValidateEnv env;
    // Two minutes of sound keep the workers busy long enough for their nice values to be read
    // while they still run.
    const QString f = env.Make("long.wav", "sine=frequency=440:duration=120");
    QStringList paths;
    // The same file twenty times is enough to reach four threads, and only one file has to be
    // generated.
    for (int i = 0; i < 20; ++i)
        paths << f;
    // The value is taken before the run and not assumed to be 0, as the test itself may have been
    // started at another priority.
    const int before = KernelNice(int(::gettid()));
    TValidateRun run;
    run.Start(paths);
    ASSERT_EQ(run.Threads().size(), 4u);
    std::vector<int> nice;
    ASSERT_TRUE(MainThreadWaitFor(
        [&] {
            // The condition is tried repeatedly, so values from an unfinished attempt are dropped
            // first; otherwise a thread could be counted twice.
            nice.clear();
            for (const auto& t : run.Threads()) {
                // A thread number of 0 means that the worker has not reported its number yet, so
                // the wait goes on.
                if (t->Tid() == 0) return false;
                nice.push_back(KernelNice(t->Tid()));
            }
            return true;
        },
        test::RealTimeMs(20000)));
    for (int n : nice)
        EXPECT_EQ(n, 19);
    // Linux keeps the nice value per thread. Lowering the workers must leave the main thread,
    // which serves the windows, where it was.
    EXPECT_EQ(KernelNice(int(::gettid())), before);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before);
    // The workers are stopped before env goes out of scope and takes the file they read with it.
    run.Stop();
}

// Runs each action on a small library with real files and compares four things: the paths reported
// as handled, the entries left, the files left in the folder and the files in the target.
TEST(BaseValidate, ActionsOnCheckedRows) {
    ValidateEnv env;
    QDir().mkpath(env.Path("music"));
    QDir().mkpath(env.Path("target"));
    // Creates a one-byte file and returns its path. The actions only move or delete files, so the
    // content need not be sound.
    auto file = [&](const QString& name) {
        const QString p = env.Path("music/" + name);
        test::WriteAll(p, "x");
        return p;
    };
    struct Case {
        const char* name;
        TValidateAction action;
        QStringList checked;   // names in music/
        QStringList handled;   // names answered
        QStringList left;      // file names of the entries left, library order
        QStringList onDisk;    // names still in music/
        QStringList moved;     // names in target/
    };
    // A.mp3 and a.mp3 are different files, so matching paths without regard to case would remove
    // the wrong entry. A checked file that is already missing from the disk still counts as
    // handled, and its entry goes. A failed move is not handled, and its entry stays.
    const Case cases[] = {
        {"library, first entry", TValidateAction::DeleteFromLibrary, {"A.mp3"}, {"A.mp3"},
         {"a.mp3", "b.mp3", "c.mp3"}, {"A.mp3", "a.mp3", "b.mp3", "c.mp3"}, {}},
        {"library, none checked", TValidateAction::DeleteFromLibrary, {}, {},
         {"A.mp3", "a.mp3", "b.mp3", "c.mp3"}, {"A.mp3", "a.mp3", "b.mp3", "c.mp3"}, {}},
        {"disk, exact case", TValidateAction::DeleteFromDisk, {"a.mp3", "missing.mp3"}, {"a.mp3", "missing.mp3"},
         {"A.mp3", "b.mp3", "c.mp3"}, {"A.mp3", "b.mp3", "c.mp3"}, {}},
        {"move, one fails", TValidateAction::MoveTo, {"b.mp3", "c.mp3"}, {"c.mp3"},
         {"A.mp3", "a.mp3", "b.mp3", "missing.mp3"}, {"A.mp3", "a.mp3", "b.mp3"}, {"b.mp3", "c.mp3"}},
    };
    // A private trash.
    QDir().mkpath(env.Path("xdg"));
    // The home trash lies in the Trash folder under XDG_DATA_HOME. Pointing that into the
    // temporary folder keeps the user's own trash out of the test and lets the deleted files be
    // found again.
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.Path("xdg")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are built again for each case, since the one before may have moved or
        // deleted files.
        QDir(env.Path("music")).removeRecursively();
        QDir(env.Path("target")).removeRecursively();
        QDir().mkpath(env.Path("music"));
        QDir().mkpath(env.Path("target"));
        // b.mp3 already exists in the target folder: its move fails.
        test::WriteAll(env.Path("target/b.mp3"), "old");
        TBaseLibrary lib;
        TPlaylistEntryArr entries;
        for (const QString& n : {"A.mp3", "a.mp3", "b.mp3", "c.mp3"})
            entries.push_back(basetest::Entry("x", n, 1000, file(n)));
        // This entry has no file behind it. It stands for a track that was deleted outside the
        // program.
        entries.push_back(basetest::Entry("x", "missing", 1000, env.Path("music/missing.mp3")));
        lib.Append(entries);
        // A stored cue-in on c.mp3 follows its move.
        TPlaylistEntry withCue = EmptyPlaylistEntry();
        withCue.CueIn = 1234;
        // Stored under the old path. After the move it must be found under the new one.
        ASSERT_TRUE(SaveTrackInfo(env.Path("music/c.mp3"), withCue, 8));
        // A filter is active: the action shows every entry first.
        lib.ApplyFilter({QStringLiteral("nobody")});
        // Makes sure that a filter is really on, otherwise the row count check further down would
        // prove nothing.
        ASSERT_TRUE(lib.FilterActive());
        QStringList checked;
        for (const QString& n : c.checked)
            checked << env.Path("music/" + n);
        const QStringList handled =
            RunValidateAction(lib, c.action, checked, c.action == TValidateAction::MoveTo ? env.Path("target") : QString());
        QStringList names;
        for (const QString& h : handled)
            names << QFileInfo(h).fileName();
        // Both lists are sorted, so the test asks which files were handled and not in what order.
        names.sort();
        QStringList wantHandled = c.handled;
        wantHandled.sort();
        EXPECT_EQ(names, wantHandled);
        if (c.action == TValidateAction::DeleteFromDisk) {
            // missing.mp3 is left out because there was no file that could have reached the trash.
            for (const QString& n : c.handled)
                if (n != "missing.mp3") EXPECT_TRUE(QFile::exists(env.Path("xdg/Trash/files/" + n))) << n.toStdString();
        }
        QStringList left;
        for (const auto& e : lib.List2())
            left << QFileInfo(e->E.filename).fileName();
        QStringList expectLeft = c.left;
        // The library cases do not list missing.mp3 although its entry stays, so it is added here.
        // The disk case checks and removes it, and the move case already names it.
        if (c.action != TValidateAction::MoveTo && !c.checked.contains("missing.mp3")) expectLeft << "missing.mp3";
        EXPECT_EQ(left, expectLeft);
        // With the filter still on there would be fewer rows than entries; equal numbers show that
        // it was lifted.
        EXPECT_EQ(lib.RowCount(), lib.Count());
        // An action that handled nothing must not mark the library as changed.
        EXPECT_EQ(lib.LibraryModified, !c.handled.isEmpty());
        // Sorting by name is case sensitive here, so A.mp3 comes before a.mp3, as in the table.
        QStringList disk = QDir(env.Path("music")).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(disk, c.onDisk);
        if (c.action == TValidateAction::MoveTo) {
            EXPECT_EQ(QDir(env.Path("target")).entryList(QDir::Files, QDir::Name), c.moved);
            // The file that was already in the target keeps its content: a move must not overwrite
            // it.
            EXPECT_EQ(test::ReadAll(env.Path("target/b.mp3")), QByteArray("old"));
            TPlaylistEntry back = EmptyPlaylistEntry();
            ReadTrackInfo(env.Path("target/c.mp3"), back, 2);
            EXPECT_EQ(back.CueIn, 1234);
        }
    }
    // Put back so that tests running later in the same process do not look into a folder that has
    // been deleted.
    qunsetenv("XDG_DATA_HOME");
}

// ------------------------------------------------------------------ dialog

namespace {
// Stands in for the message and folder windows. Messages are recorded and answered with Ok. Folder
// questions take the next answer from the queue, and an empty queue gives an empty path, as if the
// user had cancelled.
struct TAnswers : IBaseDialogs {
    QStringList Messages;
    std::deque<QString> Folders;
    TBaseAnswer Message(const QString& text, const QString&, TBaseAsk) override {
        Messages << text;
        return TBaseAnswer::Ok;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
    QString ChooseFolder(const QString&) override {
        if (Folders.empty()) return {};
        QString f = Folders.front();
        Folders.pop_front();
        return f;
    }
};
} // namespace

// Drives the dialog through a full run, the actions on its rows and a stopped run, with the
// library window behind it.
TEST(BaseValidate, DialogListsProblemsAndStopsCleanly) {
    KX_NEED_TOOL("ffmpeg");
    ValidateEnv env;
    TBaseIni ini;
    // The counts below rely on a library that starts empty.
    ini.OpenLastBase = false;
    auto answers = std::make_unique<TAnswers>();
    // The window takes over ownership in the next step, so a plain pointer is kept to read the
    // messages later. It is valid only as long as the window holds the object.
    TAnswers* ans = answers.get();
    TMainFrm main(ini, ParseBaseCommandLine({"Base"}), std::move(answers));
    const QString good = env.Make("good.mp3", "sine=frequency=440:duration=2");
    const QString bare = env.Make("bare.mp3", "sine=frequency=440:duration=2", false);
    TPlaylistEntryArr entries;
    // One track without a problem, one without tags and one without a file: three entries that
    // should give two rows.
    entries.push_back(basetest::Entry("x", "good", 2000, good));
    entries.push_back(basetest::Entry("x", "bare", 2000, bare));
    entries.push_back(basetest::Entry("x", "gone", 2000, env.Path("gone.mp3")));
    main.Library().Append(entries);
    main.RefreshRows();

    TForm8 f(main);
    f.show();
    EXPECT_EQ(f.Label4->text(), QStringLiteral("n/a"));
    f.StartClick();
    EXPECT_FALSE(f.btStart->isEnabled());
    // Done only says that the work is over. The dialog learns of it in its timer step, which is
    // called by hand below so the test does not depend on when the timer fires.
    ASSERT_TRUE(MainThreadWaitFor([&] { return f.Run().Done(); }, test::RealTimeMs(30000)));
    f.TimerTick();
    EXPECT_TRUE(f.btStart->isEnabled());
    EXPECT_FALSE(f.Label2->isVisible());
    // good.mp3 has nothing to report and gets no row.
    ASSERT_EQ(f.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(f.Label4->text(), QStringLiteral("2"));
    QTreeWidgetItem* r0 = f.ListView1->topLevelItem(0);
    QTreeWidgetItem* r1 = f.ListView1->topLevelItem(1);
    EXPECT_EQ(r0->text(0), QStringLiteral("bare.mp3"));
    EXPECT_EQ(r0->text(1), env.dir.path() + "/");
    EXPECT_EQ(r0->text(2), kNoTags);
    EXPECT_EQ(r1->text(2), QStringLiteral("File does not exist"));
    test::SaveScreenshot(f.grab().toImage(), "base_frm_validate");

    // Space on the list inverts the first selected row's check onto all.
    r0->setSelected(true);
    r1->setSelected(true);
    QTest::keyClick(f.ListView1, Qt::Key_Space);
    EXPECT_EQ(r0->checkState(0), Qt::Checked);
    EXPECT_EQ(r1->checkState(0), Qt::Checked);
    // Leaves only the first row checked, so the action below must process exactly one item
    // although two rows are selected.
    r1->setCheckState(0, Qt::Unchecked);
    // Move to...: without a folder nothing happens.
    f.ActionClick(2);
    EXPECT_TRUE(ans->Messages.isEmpty());
    f.ActionClick(0);
    EXPECT_EQ(ans->Messages.value(0), QStringLiteral("Completed. 1 items processed."));
    // The handled row leaves the list and its entry leaves the library, which goes from three
    // entries to two. The unchecked row stays.
    EXPECT_EQ(f.ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(main.Library().Count(), 2);
    EXPECT_TRUE(main.Library().LibraryModified);

    // Stop: rows of the stopped run never arrive.
    TPlaylistEntryArr more;
    // None of these files exist, so a run left alone would add a row for each of them.
    for (int i = 0; i < 40; ++i)
        more.push_back(basetest::Entry("x", "gone", 2000, env.Path(QStringLiteral("gone%1.mp3").arg(i))));
    main.Library().Append(more);
    main.RefreshRows();
    f.StartClick();
    f.StopClick();
    // Counted after the stop but before the queue is emptied. Results that the workers had already
    // posted are delivered by the next call and must be ignored, so the number may not change.
    const int shown = f.ListView1->topLevelItemCount();
    ProcessMainThreadQueue();
    EXPECT_EQ(f.ListView1->topLevelItemCount(), shown);
    EXPECT_TRUE(f.btStart->isEnabled());
    EXPECT_FALSE(f.Label2->isVisible());
}

// Cue Bench in the check's row menu follows the library window: off, and
// saying so, while the track editor is not installed.
TEST(BaseValidate, CueBenchItemOnlyWithTheEditorInstalled) {
    TBaseIni ini;
    ini.OpenLastBase = false;
    TMainFrm main(ini, ParseBaseCommandLine({"Base"}), std::make_unique<TAnswers>());
    QTemporaryDir programs;
    // The window is pointed at an empty folder, so whether the editor is installed on the test
    // machine makes no difference. The path ends in a slash, as the folder above does.
    main.CuebenchFolder = programs.path() + '/';
    // Builds a new dialog on each call, so its menu is set up again from the current content of
    // the folder.
    const auto cueItem = [&] {
        auto f = std::make_unique<TForm8>(main);
        for (QAction* a : f->PopupMenu1->actions())
            if (a->objectName() == QLatin1String("CueBench1")) return std::make_pair(a->isEnabled(), a->text());
        // If the item is absent, this text fails the comparison below, so a missing item cannot
        // pass for a disabled one.
        return std::make_pair(false, QString("(no item)"));
    };
    const auto missing = cueItem();
    EXPECT_FALSE(missing.first);
    EXPECT_TRUE(missing.second.contains("not installed")) << missing.second.toStdString();
    ASSERT_TRUE(test::WriteAll(programs.filePath("Cuebench"), "#!/bin/sh\n"));
    // Writing the file alone does not make it a program; the owner's right to execute is added
    // before the menu is looked at again.
    QFile::setPermissions(programs.filePath("Cuebench"), QFile::ReadOwner | QFile::ExeOwner);
    const auto installed = cueItem();
    EXPECT_TRUE(installed.first);
    EXPECT_EQ(installed.second, QStringLiteral("Cue Bench..."));
}
