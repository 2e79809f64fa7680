// The library window's conversion of stored track parameters between the
// file's APE tag, SQLite and MariaDB, and the cleanup of the track database,
// as the user runs them from the Tools menu.
#include "base/base_helpers.h"
#include "base/frm_basemain.h"
#include "base/frm_convertinfo.h"
#include "base_maintfixture.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_systemini.h"
#include "library/db_sqlite.h"
#include "tests/support/kx_mariadb.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDirIterator>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <deque>

using namespace kx;
using basetest::TAnswers;

namespace {

// Closes whatever store is open and opens the given kind in its place. The tests use it to read or
// write one store directly between conversions, then return to aiSQLite, whose file path is the
// same each time, so rows stored earlier are found again.
void SetStore(TAddInfoStorageType kind, int port) {
    CloseTrackInfoStorage();
    TDatabaseParams p;
    p.DBPath = TrackDatabasePath();
    p.Host = "127.0.0.1";
    p.User = "root";
    p.Database = "kxconvert";
    p.Port = port;
    p.UsrDir = DataFolder();
    InitTrackInfoStorage(kind, p);
}

// Each test gets the library window over an empty SQLite store, with questions answered Yes and a
// virtual clock that moves only when the test advances it. Dialogs are driven through
// Form->ExecDialog, which receives the dialog an action opens and plays the user's part.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        basetest::SettingsOnce();
        // The scratch data folder lasts for the whole test process, so rows of an earlier test
        // would still be there. The file has to go before SetStore opens it.
        QFile::remove(TrackDatabasePath());
        SetStore(TAddInfoStorageType::aiSQLite, 0);
        W.Open(TBaseAnswer::Yes);
        Dlg = W.Dlg;
    }
    // Destroys the window first and closes the store after it. Dlg points into the window and is
    // no longer valid from here on.
    void TearDown() override { W.Close(); }
    void AddRows(const QStringList& files) { W.AddRows(files); }
    // One conversion through the dialog; during the run `during` is called.
    void Convert(int from, int to, const std::function<void()>& during = {}) {
        // The lambda refers to the arguments of this call, so a test that opens another dialog
        // after Convert has to set ExecDialog anew first.
        Form->ExecDialog = [&](QDialog* d) {
            auto& f = *static_cast<TConvertAddInfoFrm*>(d);
            // The positions in both boxes are 0 for the APE tag, 1 for SQLite and 2 for MariaDB.
            f.cbFrom->setCurrentIndex(from);
            f.cbTo->setCurrentIndex(to);
            const int before = int(Dlg->Messages.size());
            f.btStart->click();
            if (during) during();
            // The worker runs in real time, not on the virtual clock, so it is waited for with a
            // real limit before the clock is advanced.
            if (TConvertThread* t = f.Job().Thread()) t->WaitFor(test::RealTimeMs(60000));
            // The finish is reported on a timer tick, which needs the virtual clock to move. The
            // loop ticks at most three times, and only while exactly one message has been added
            // since the start: with `before` 4 it goes on at 5 messages and ends at 6.
            for (int i = 0; i < 3 && Dlg->Messages.size() == before + 1; ++i)
                Clock.Advance(300);
            f.reject();
        };
        Form->Action("ConvertInfo1")->trigger();
    }
    TVirtualClock Clock;
    // Declared after Clock, which it refers to, and before W, so the window is destroyed while the
    // virtual clock is still in use.
    TScopedClock UseClock{Clock};
    QTemporaryDir Dir;
    basetest::TMaintWindow W;
    TAnswers* Dlg = nullptr;
    // A reference into W, so W has to be declared above it; it is empty until SetUp has opened the
    // window.
    std::unique_ptr<TMainFrm>& Form = W.Form;
    TBaseIni& Ini = W.Ini;
};

// The times and positions all differ from one another, so a conversion that swaps two of them or
// drops one shows up in ExpectSameParams.
TPlaylistEntry FullParams(const QString& file) {
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.filename = file;
    e.BPM = "128";
    e.Rating = 4;
    e.Gender = 2;
    e.Language = "de";
    e.DateLastPlayed = "2025-01-02 03:04:05";
    e.DateAdded = "2024-12-24";
    e.PlayCount = 17;
    e.Intro = 1200;
    e.Outro = 2300;
    e.CueIn = 150;
    e.CueOut = 9000;
    e.FadeIn = 300;
    e.FadeOut = 400;
    e.MixPoint = 2500;
    e.HookIn = 3000;
    e.HookOut = 4000;
    e.VoiceIns = 5000;
    e.VoiceInsParams = "a;b";
    e.TrackLen = 10000;
    e.Level = 0.5;
    e.Identifier = "ID-7";
    e.DisableSong = true;
    e.StartDate = "2025-01-01";
    e.EndDate = "2025-12-31";
    // Gives "field 0" to "field 4"; the database columns count from one, so field5 holds "field
    // 4".
    for (int i = 0; i < 5; ++i)
        e.OVField[size_t(i)] = QStringLiteral("field %1").arg(i);
    return e;
}

// Compares everything FullParams sets apart from the file name. A field added there needs a line
// here, or its loss in a conversion goes unnoticed.
void ExpectSameParams(const TPlaylistEntry& a, const TPlaylistEntry& b) {
    EXPECT_EQ(a.BPM, b.BPM);
    EXPECT_EQ(a.Rating, b.Rating);
    EXPECT_EQ(a.Gender, b.Gender);
    EXPECT_EQ(a.Language, b.Language);
    EXPECT_EQ(a.DateLastPlayed, b.DateLastPlayed);
    EXPECT_EQ(a.DateAdded, b.DateAdded);
    EXPECT_EQ(a.PlayCount, b.PlayCount);
    // A failure prints the two numbers but not the field; the distinct values of FullParams tell
    // which one it was, 2500 being MixPoint for example.
    for (auto [x, y] : {std::pair{a.Intro, b.Intro}, {a.Outro, b.Outro}, {a.CueIn, b.CueIn}, {a.CueOut, b.CueOut},
                        {a.FadeIn, b.FadeIn}, {a.FadeOut, b.FadeOut}, {a.MixPoint, b.MixPoint},
                        {a.HookIn, b.HookIn}, {a.HookOut, b.HookOut}, {a.VoiceIns, b.VoiceIns},
                        {a.TrackLen, b.TrackLen}})
        EXPECT_EQ(x, y);
    EXPECT_EQ(a.VoiceInsParams, b.VoiceInsParams);
    EXPECT_DOUBLE_EQ(a.Level, b.Level);
    EXPECT_EQ(a.Identifier, b.Identifier);
    EXPECT_EQ(a.DisableSong, b.DisableSong);
    EXPECT_EQ(a.StartDate, b.StartDate);
    EXPECT_EQ(a.EndDate, b.EndDate);
    EXPECT_EQ(a.OVField, b.OVField);
}

// APE → SQLite → MySQL → APE keeps every stored field; the program's own
// store stays SQLite throughout and answers reads during a run.
TEST_F(ConvertTest, RoundTripThroughEveryStoreKeepsEveryField) {
    KX_NEED_TOOL("sox");
    test::TMariaDbServer server;
    const QString why = server.Start();
    // Only a server that is not installed goes through KX_NEED; any other reason from Start fails
    // the test on the next line.
    KX_NEED(why != "mariadbd is not installed", "mariadbd (mariadb-server)");
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // The conversion takes its MariaDB account from these settings, with the port written after
    // the host, so they must be set before the dialog starts a run.
    SystemIni().MySqlHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    SystemIni().MySqlUser = "root";
    SystemIni().MySqlPass = "";
    SystemIni().MySqlDatabase = "kxconvert";
    const QString file = Dir.filePath("t.wav");
    // Half a second of mono silence. It has to be a real file, because the APE tag is stored in
    // the file itself.
    ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "44100", "-c", "1", file, "trim", "0", "0.5"}).exitCode, 0);
    const TPlaylistEntry want = FullParams(file);
    SetStore(TAddInfoStorageType::aiAPE, 0);
    ASSERT_TRUE(SaveTrackInfo(file, want, 8));
    SetStore(TAddInfoStorageType::aiSQLite, 0);
    TPlaylistEntry configured = EmptyPlaylistEntry();
    // Differs from the 150 in `want`, so a read shows which copy answered: 42 is the program's own
    // SQLite row, 150 a converted one.
    configured.CueIn = 42;
    AddRows({file});

    auto readConfigured = [&] {
        TPlaylistEntry e = EmptyPlaylistEntry();
        ReadTrackInfo(file, e, 2);
        EXPECT_EQ(e.CueIn, 42) << "the program's store was switched";
    };
    Convert(0, 1);
    EXPECT_EQ(Dlg->Messages.back(), "Finished|Operation completed. 1 files processed.");
    {
        // Reads the row with the sqlite3 tool rather than through the library, so an error made
        // alike in writing and reading cannot hide. The tool puts "|" between the columns.
        const auto r = test::RunTool("sqlite3", {TrackDatabasePath(), "SELECT bpm, cuein, field5 FROM tracks"});
        EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), "128|150|field 4");
    }
    // The APE copy goes, so the way back must come from MySQL.
    SetStore(TAddInfoStorageType::aiAPE, 0);
    ASSERT_TRUE(SaveTrackInfo(file, EmptyPlaylistEntry(), 4));
    SetStore(TAddInfoStorageType::aiSQLite, 0);
    // Has to run before the SQLite row is overwritten below; after that MariaDB holds the only
    // full copy.
    Convert(1, 2);
    // The SQLite row goes back to what the program stored there.
    ASSERT_TRUE(SaveTrackInfo(file, configured, 8));
    // Here source and program store disagree on CueIn, 150 against 42, so the read during the run
    // would notice if the conversion had switched the program's store.
    Convert(2, 0, readConfigured);
    EXPECT_EQ(Dlg->Messages.back(), "Finished|Operation completed. 1 files processed.");
    SetStore(TAddInfoStorageType::aiAPE, 0);
    TPlaylistEntry got = EmptyPlaylistEntry();
    // Reads the tag directly. With the old tag emptied and SQLite holding only CueIn 42, the full
    // set can only have come by way of MariaDB.
    ReadTrackInfo(file, got, 2);
    ExpectSameParams(got, want);
    // The same store on both sides reads and writes the same tags.
    SetStore(TAddInfoStorageType::aiSQLite, 0);
    Convert(0, 0);
    EXPECT_EQ(Dlg->Messages.back(), "Finished|Operation completed. 1 files processed.");
}

// Without a selection the first tick completes with 0; without a choice of
// stores nothing starts; an unreachable MariaDB counts every file as failed,
// logs no password, and the program's store goes on answering.
TEST_F(ConvertTest, NoSelectionNoChoiceAndUnreachableServer) {
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TConvertAddInfoFrm*>(d);
        // Nothing is chosen in either box yet, so this click must end in the error message and
        // leave the button usable for the second try.
        f.btStart->click();
        EXPECT_EQ(Dlg->Messages.back(), "Error|No source or destination selected.");
        EXPECT_TRUE(f.btStart->isEnabled());
        f.cbFrom->setCurrentIndex(0);
        f.cbTo->setCurrentIndex(1);
        test::SaveScreenshot(f.grab().toImage(), "base_frm_convertinfo");
        f.btStart->click();
        // A thread is started even when no row is selected; the message comes with the tick after
        // it has ended.
        f.Job().Thread()->WaitFor(test::RealTimeMs(10000));
        Clock.Advance(300);
        EXPECT_EQ(Dlg->Messages.back(), "Finished|Operation completed. 0 files processed.");
        EXPECT_TRUE(f.btStart->isEnabled());
        EXPECT_FALSE(f.lbProgress->isVisible());
        f.reject();
    };
    Form->Action("ConvertInfo1")->trigger();

    const QString file = Dir.filePath("x.wav");
    QFile(file).open(QIODevice::WriteOnly);
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.MixPoint = 777;
    ASSERT_TRUE(SaveTrackInfo(file, e, 8));
    // y.wav is never created and has no stored parameters, yet it counts among the files processed
    // and among the failures.
    AddRows({file, Dir.filePath("y.wav")});
    SystemIni().MySqlHost = "127.0.0.1:1"; // nothing listens there
    SystemIni().MySqlUser = "root";
    SystemIni().MySqlPass = "Pw-Never-Logged-9";
    Convert(1, 2);
    EXPECT_TRUE(Dlg->Messages.back().startsWith("Finished|Operation completed. 2 files processed."));
    EXPECT_TRUE(Dlg->Messages.back().contains("2 file(s) could not be converted")) << Dlg->Messages.back().toStdString();
    TPlaylistEntry back = EmptyPlaylistEntry();
    // The store that answers here is SQLite, the source of the failed run, so 777 shows that
    // neither the row nor the open store was changed.
    ReadTrackInfo(file, back, 2);
    EXPECT_EQ(back.MixPoint, 777);
    // Searches every file below the data folder, so a password would be found in whatever log or
    // settings file it was written to.
    QDirIterator it(DataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(test::ReadAll(f).contains("Pw-Never-Logged-9")) << f.toStdString();
    }
    // The settings outlive the test, so the password is taken back for the tests that follow.
    SystemIni().MySqlPass = "";
}

// The MariaDB server killed during the write pass: the files not written are
// counted as failed, the run completes, the program's own store still
// answers, and the password of the account reaches no log.
TEST_F(ConvertTest, ServerKilledMidRunCountsFailures) {
    test::TMariaDbServer server;
    const QString why = server.Start();
    KX_NEED(why != "mariadbd is not installed", "mariadbd (mariadb-server)");
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    KX_NEED_TOOL("mariadb");
    const QString password = "Pw-Killed-Server-5";
    // Root has no password here, so an account with one is created; otherwise the search for it in
    // the logs would prove nothing.
    const auto made = test::RunTool(
        "mariadb", {"-h", "127.0.0.1", "-P", QString::number(server.Port()), "-u", "root", "-e",
                    "CREATE USER 'kxconv'@'%' IDENTIFIED BY '" + password + "'; GRANT ALL ON *.* TO 'kxconv'@'%';"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    SystemIni().MySqlHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    SystemIni().MySqlUser = "kxconv";
    SystemIni().MySqlPass = password;
    SystemIni().MySqlDatabase = "kxconvert";

    // A run takes two steps for each file, a read pass and then a write pass, so 600 files make
    // 1200 steps. That leaves time to stop the server in the middle of the writing.
    constexpr int kFiles = 600;
    QStringList files;
    TPlaylistEntry e = EmptyPlaylistEntry();
    e.CueIn = 321;
    for (int i = 0; i < kFiles; ++i) {
        files << Dir.filePath(QStringLiteral("k%1.wav").arg(i));
        // An empty file is enough, since the parameters are stored in SQLite and not in the file.
        QFile(files.back()).open(QIODevice::WriteOnly);
        ASSERT_TRUE(SaveTrackInfo(files.back(), e, 8));
    }
    AddRows(files);

    QStringList reports;
    SetErrorSink([&](const QString& text) { reports << text; });
    // Clears the sink even when an ASSERT leaves the test early. It is declared after `reports`,
    // so it is destroyed first and the sink never refers to a list that is gone.
    struct TSinkReset {
        ~TSinkReset() { SetErrorSink({}); }
    } sinkReset;
    int32_t stepsAtKill = -1;
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TConvertAddInfoFrm*>(d);
        f.cbFrom->setCurrentIndex(1);
        f.cbTo->setCurrentIndex(2);
        f.btStart->click();
        // Some rows are written when the server goes.
        QDeadlineTimer deadline(test::RealTimeMs(60000));
        // Step 620 means all 600 reads and about 20 writes are done. The deadline keeps a stuck
        // run from holding the test for ever.
        while (f.Job().Steps() < kFiles + 20 && !deadline.hasExpired())
            QThread::usleep(200);
        // Taken before the kill, so more rows may be written in between; the count of failures is
        // therefore checked against an upper limit and not an exact number.
        stepsAtKill = f.Job().Steps();
        server.Kill();
        ASSERT_TRUE(f.Job().Thread()->WaitFor(test::RealTimeMs(60000)));
        Clock.Advance(300);
        f.reject();
    };
    Form->Action("ConvertInfo1")->trigger();
    // If all 1200 steps were done before the kill there would be no failures to count, and the
    // checks below would mean nothing.
    ASSERT_LT(stepsAtKill, 2 * kFiles) << "the run ended before the server was killed";
    const QString msg = Dlg->Messages.back();
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Finished|Operation completed. %1 files processed.").arg(kFiles)))
        << msg.toStdString();
    const QRegularExpressionMatch m = QRegularExpression("(\\d+) file\\(s\\) could not be converted").match(msg);
    ASSERT_TRUE(m.hasMatch()) << msg.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    // Killed at step 620, for example, at most 1200 - 620 = 580 files may have failed.
    EXPECT_LE(m.captured(1).toInt(), 2 * kFiles - stepsAtKill) << "rows written before the kill are not failures";
    // The program's own store is still the SQLite file.
    TPlaylistEntry back = EmptyPlaylistEntry();
    ReadTrackInfo(files.back(), back, 2);
    EXPECT_EQ(back.CueIn, 321);
    // The error reports (the event log's lines) name the files not written.
    ProcessMainThreadQueue();
    SetErrorSink({});
    // The last file is taken as the one still unwritten when the server went.
    EXPECT_TRUE(reports.contains("Convert: cannot write the stored parameters of " + files.back()))
        << reports.join('\n').toStdString();
    for (const QString& r : reports)
        EXPECT_FALSE(r.contains(password)) << r.toStdString();
    QDirIterator it(DataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(test::ReadAll(f).contains(password.toUtf8())) << f.toStdString();
    }
    SystemIni().MySqlUser = "root";
    SystemIni().MySqlPass = "";
}

// The cleanup removes the rows of deleted files; the final report above 100
// ends the run through Stop. Without a database it stays at 0 % until Stop.
TEST_F(ConvertTest, CleanupRemovesRowsOfMissingFiles) {
    const QString kept = Dir.filePath("kept.wav"), gone = Dir.filePath("gone.wav");
    for (const QString& f : {kept, gone}) {
        QFile(f).open(QIODevice::WriteOnly);
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.CueIn = 1;
        ASSERT_TRUE(SaveTrackInfo(f, e, 8));
    }
    // Deleted only after its parameters were saved, so the database starts with a row for each
    // file and one of them has lost its file.
    QFile::remove(gone);
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TCleanupFrm*>(d);
        f.btStart->click();
        for (int i = 0; i < 100 && f.Job().Running(); ++i) {
            // The condition is never true, so this just gives the main thread's queue a short
            // turn; the clock is then advanced for the dialog's timer. Both are needed for the run
            // to reach its end, and 100 rounds are the limit.
            MainThreadWaitFor([] { return false; }, 20);
            Clock.Advance(200);
        }
        EXPECT_FALSE(f.Job().Running());
        EXPECT_TRUE(f.btStart->isEnabled());
        EXPECT_EQ(f.ProgressBar1->value(), 100);
        test::SaveScreenshot(f.grab().toImage(), "base_frm_convertinfo_cleanup");
        f.reject();
    };
    Form->Action("CacheCleanup1")->trigger();
    const auto r = test::RunTool("sqlite3", {TrackDatabasePath(), "SELECT fn FROM tracks"});
    // A single line equal to `kept` shows both things at once: the row of the deleted file is gone
    // and the other one was left alone.
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), kept);

    // With the store closed the next dialog finds no database to clean.
    CloseTrackInfoStorage();
    Form->ExecDialog = [&](QDialog* d) {
        auto& f = *static_cast<TCleanupFrm*>(d);
        f.btStart->click();
        // A second of virtual time passes without progress, and the run still counts as running
        // until Stop is clicked.
        Clock.Advance(1000);
        EXPECT_TRUE(f.Job().Running());
        EXPECT_EQ(f.lbProgress->text(), "0.0%");
        f.btStop->click();
        EXPECT_FALSE(f.Job().Running());
        f.reject();
    };
    Form->Action("CacheCleanup1")->trigger();
}

} // namespace
