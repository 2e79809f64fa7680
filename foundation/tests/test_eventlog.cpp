// Event log: view rows and trimming, the daily report read back by Python's
// csv module, midnight rollover on the virtual clock, an unwritable report
// folder, notifications, loading reports back, the start-up log.

#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/tests/foundation_testutil.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace kx;

namespace {

class EventLog : public ::testing::Test {
protected:
    void SetUp() override {
        FScope.SetLocal(2019, 1, 5, 12, 0, 0);
        Host.ReportFolder = FDir.path() + "/reports";
        QDir().mkpath(Host.ReportFolder);
        Host.MakeReport = true;
        Services.ListenerCount = [] { return 42; };
        Services.StationOffsetSeconds = [this] { return Offset; };
        SetFoundationServices(Services);
        Host.Notify = [this](int type, const QString& text) {
            Notes << QStringLiteral("%1:%2").arg(type).arg(text);
        };
        Apply();
        SetLogListView(&View);
    }
    void TearDown() override {
        CloseEventLog();
        SetLogListView(nullptr);
        SetHostSettings({});
    }
    void Apply() { SetHostSettings(Host); }
    QString Report(const char* day) const { return Host.ReportFolder + "/" + day + ".csv"; }
    // The rows of a report file as Python's csv module reads them.
    QJsonArray PyRows(const QString& file) {
        const auto r =
            test::RunTool("python3", {"-c",
                                      "import csv,json,sys\n"
                                      "with open(sys.argv[1], encoding='utf-16', newline='') as h:\n"
                                      "    print(json.dumps(list(csv.reader(h, delimiter=';'))))\n",
                                      file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).array();
    }

    QTemporaryDir FDir;
    test::TFoundationScope FScope;
    THostSettings Host;
    TFoundationServices Services;
    int64_t Offset = 0;
    TKxListModel View;
    QStringList Notes;
};

QStringList Strings(const QJsonValue& v) {
    QStringList l;
    for (const QJsonValue& x : v.toArray())
        l << x.toString();
    return l;
}

} // namespace

TEST_F(EventLog, ReportLineReadBackByPythonCsv) {
    TPlaylistEntry e;
    e.artist = "A & B";
    e.title = "Song";
    e.Identifier = "ID<7>";
    AddLogEntry("Line1\r\nLine2 \"quoted\"", lkPlayback, "=HYPERLINK(\"x\")", &e);
    AddLogEntry("system", lkSystem, "");
    CloseEventLog();

    const QString f = Report("2019-01-05");
    const QByteArray bytes = test::ReadAll(f);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(
        lines[0],
        "12:00:00;playback;\"Line1 Line2 \"\"quoted\"\"\";\"'=HYPERLINK(\"\"x\"\")\";\"<TRACK "
        "LISTENERS=\"\"42\"\" IDENT=\"\"ID&lt;7&gt;\"\" ARTIST=\"\"A &amp; B\"\" TITLE=\"\"Song\"\" />\"");
    EXPECT_EQ(lines[1], "12:00:00;system;system;");

    KX_NEED_TOOL("python3");
    const QJsonArray rows = PyRows(f);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(Strings(rows[0]),
              (QStringList{"12:00:00", "playback", "Line1 Line2 \"quoted\"", "'=HYPERLINK(\"x\")",
                           "<TRACK LISTENERS=\"42\" IDENT=\"ID&lt;7&gt;\" ARTIST=\"A &amp; B\" "
                           "TITLE=\"Song\" />"}));
    EXPECT_EQ(Strings(rows[1]), (QStringList{"12:00:00", "system", "system", ""}));

    // The view shows the text on one line and the date.
    ASSERT_EQ(View.Count(), 2);
    const TVirtualItem& row = *View._items[0];
    EXPECT_EQ(row.Caption, " 12:00:00");
    EXPECT_EQ(row.SubItems[0], "playback");
    EXPECT_EQ(row.SubItems[1], "Line1 Line2 \"quoted\"");
    EXPECT_FALSE(row.SubItems[3].isEmpty());
}

TEST_F(EventLog, MidnightRolloverWritesTwoFiles) {
    FScope.SetLocal(2019, 1, 5, 23, 59, 59);
    AddLogEntry("before", lkSystem);
    FScope.Clock().Advance(2000);
    AddLogEntry("after", lkSystem);
    CloseEventLog();
    const QString a = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(test::ReadAll(Report("2019-01-05")).constData() + 2));
    const QString b = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(test::ReadAll(Report("2019-01-06")).constData() + 2));
    EXPECT_TRUE(a.startsWith("23:59:59;system;before;")) << a.toStdString();
    EXPECT_FALSE(a.contains("after"));
    EXPECT_TRUE(b.startsWith("00:00:01;system;after;")) << b.toStdString();

    // The station offset moves the day boundary.
    Offset = 3600;
    FScope.SetLocal(2019, 1, 6, 23, 30);
    EXPECT_EQ(GetReportFileName(), Report("2019-01-07"));
}

TEST_F(EventLog, UnwritableReportKeepsTheEntriesQueuedAndSaysSo) {
    // A report "folder" that is a plain file cannot be written, even by root.
    const QString blocked = FDir.path() + "/blocked";
    ASSERT_TRUE(test::WriteAll(blocked, "x"));
    Host.ReportFolder = blocked;
    Apply();
    AddLogEntry("first", lkSystem);
    ASSERT_TRUE(MainThreadWaitFor([] { return ReportWriteFailures() > 0; }, 20000));
    AddLogEntry("second", lkSystem);
    ASSERT_EQ(View.Count(), 3);
    EXPECT_EQ(View._items[2]->SubItems[0], "error");
    EXPECT_TRUE(
        View._items[2]->SubItems[1].startsWith("Error saving report to \"" + blocked + "/2019-01-05.csv\": "))
        << View._items[2]->SubItems[1].toStdString();

    // Once the folder can be written, nothing was lost.
    ASSERT_TRUE(QFile::remove(blocked));
    ASSERT_TRUE(QDir().mkpath(blocked));
    AddLogEntry("third", lkSystem);
    CloseEventLog();
    const QByteArray bytes = test::ReadAll(blocked + "/2019-01-05.csv");
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(";first;") && text.contains(";second;") && text.contains(";third;"))
        << text.toStdString();
}

TEST_F(EventLog, ViewTrimsReportsOffNotificationsAndOtherThreads) {
    Host.MakeReport = false;
    Apply();
    for (int i = 0; i < 500; ++i)
        AddLogEntry(QStringLiteral("e%1").arg(i), lkSystem);
    EXPECT_EQ(View.Count(), 500);
    AddLogEntry("e500", lkSystem);
    EXPECT_EQ(View.Count(), 490);
    EXPECT_EQ(View._items[0]->SubItems[1], "e11");
    EXPECT_EQ(View.ItemFocused(), 489);
    EXPECT_FALSE(QFile::exists(Report("2019-01-05")));

    Notes.clear();
    AddLogEntry("Disk failed", lkError);
    AddLogEntry("Connected (output 1)", lkSystem);
    AddLogEntry("Cannot start broadcasting (output 1)", lkError);
    SuppressNextLogNotification();
    AddLogEntry("Mail failed", lkError);
    AddLogEntry("Again failed", lkError);
    EXPECT_EQ(Notes, (QStringList{"2:Disk failed", "0:Connected (output 1)", "2:Again failed"}));

    std::thread worker([] { AddLogEntry("from a worker", lkScheduler); });
    worker.join();
    ProcessMainThreadQueue();
    EXPECT_EQ(View._items[View.Count() - 1]->SubItems[1], "from a worker");

    ReportError("reported");
    ProcessMainThreadQueue();
    EXPECT_EQ(View._items[View.Count() - 1]->SubItems[0], "error");
    EXPECT_EQ(View._items[View.Count() - 1]->SubItems[1], "reported");
}

TEST_F(EventLog, LoadRecentReports) {
    AddLogEntry("today one", lkSystem);
    AddLogEntry("-starts with a minus", lkSystem, "x y");
    FScope.SetLocal(2019, 1, 4, 8, 0, 0);
    for (int i = 0; i < 600; ++i)
        AddLogEntry(QStringLiteral("y%1").arg(i), lkPlayback);
    CloseEventLog();
    ASSERT_TRUE(test::WriteAll(Host.ReportFolder + "/damaged.csv",
                               QByteArray("\xFF\xFE", 2) + QByteArray("a\0b\0", 4)));

    FScope.SetLocal(2019, 1, 5, 13, 0, 0);
    View.ClearList();
    LoadRecentReports();
    ASSERT_EQ(View.Count(), 502);
    EXPECT_EQ(View._items[0]->SubItems[1], "y100");
    EXPECT_EQ(View._items[0]->Caption, " 08:00:00");
    EXPECT_EQ(View._items[0]->SubItems[3],
              QLocale::system().toString(QDate(2019, 1, 4), QLocale::ShortFormat));
    EXPECT_EQ(View._items[501]->SubItems[1], "-starts with a minus");
    EXPECT_EQ(View._items[501]->SubItems[2], "x y");

    LoadReportFile(Host.ReportFolder + "/damaged.csv", true);
    EXPECT_EQ(View.Count(), 0); // a line with too few fields is not shown
}

TEST(StartupLog, LinesWithElapsedSecondsUntilClosed) {
    QTemporaryDir dir;
    TFoundationServices services;
    services.DataFolder = [&] { return dir.path() + "/"; };
    test::TFoundationScope scope(services);
    ResetStartupLog();
    StartupLog("Starting up");
    scope.Clock().Advance(1500);
    StartupLog("Settings read");
    CloseStartupLog();
    StartupLog("late");
    EXPECT_EQ(test::ReadAll(dir.filePath("startuplog.txt")),
              "[ 0.00] Starting up\r\n[ 1.50] Settings read\r\n");
}
