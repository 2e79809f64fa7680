// Fillers before a fixed-time event in the real player: the item playing
// ends before the event, and a filler from the event's folder closes the
// gap, so that the event follows it about on time.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

int LineOf(const QStringList& report, const QString& text, int from = 0) {
    for (int i = std::max(from, 0); i < report.size(); ++i)
        if (report[i].section('|', 2, 2).contains(text)) return i;
    return -1;
}

int SecondsOf(const QString& line) {
    const QTime t = QTime::fromString(line.left(8), "HH:mm:ss");
    return t.isValid() ? t.msecsSinceStartOfDay() / 1000 : -1;
}

} // namespace

TEST(Fillers, AFillerClosesTheGapBeforeAnEvent) {
    KX_NEED_TOOL("sox");
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 150; }, 155000);
    TStation st;
    st.Tone("opener.wav", 400, 30);
    const QString event = st.Tone("event item.wav", 1500, 10);
    // Fillers of 6 s to 40 s, one every 2 s. The player measures them all
    // (a silence scan) before the opener ends: 8 kHz mono keeps that short
    // on a slow machine or a sanitizer build.
    const QString folder = st.Root.filePath("fillers");
    QDir().mkpath(folder);
    for (int s = 6; s <= 40; s += 2)
        ASSERT_EQ(test::RunTool("sox", {"-n", "-r", "8000", "-c", "1",
                                        QString("%1/filler%2.wav").arg(folder).arg(s), "synth",
                                        QString::number(s), "sine", "800", "vol", "0.5"})
                      .exitCode,
                  0);
    // Only a filler that overruns the gap by less than 2 s is a candidate.
    ASSERT_TRUE(QDir().mkpath(st.Data()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini",
                               "object TPlayerIni\n  SweeperDelta = 2000\n  AskOnExit = False\nend\n"));
    // The event 50 s on: the opener (30 s) ends some 20 s before it. A slower
    // start (a sanitizer build) gets up to 8 s more, never so much that the
    // gap (with the hand-over and a filler's own mix) outgrows the longest
    // filler: at 15 s more a gap of 38 s found none.
    const QDateTime now = QDateTime::currentDateTime();
    const int64_t room = std::min<int64_t>(test::RealTimeMs(5000) - 5000, 8000);
    const QDateTime base = now.addMSecs(50000 + room + 1000 - now.time().msec());
    ASSERT_TRUE(QDir().mkpath(st.Data() + "Presets/Schedule"));
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl",
                       QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=%2\r\nTaskName=Event\r\n"
                               "UseFillers=1\r\nFillersSource=%3\r\nFillersRecurse=0\r\n"
                               "FillerMaxAmount=40\r\n")
                           .arg(base.toString("yyyy-MM-dd HH:mm:ss"), event, folder)
                           .toUtf8()));

    auto player = st.Start({"file", "opener.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "event item") >= 0;
        },
        int(QDateTime::currentDateTime().msecsTo(base) + test::RealTimeMs(60000))))
        << report.join('\n').toStdString();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    // The opener, a filler, the event, in that order; the filler started
    // where the opener ended and the event followed it near its time.
    const int opener = LineOf(report, "opener"), filler = LineOf(report, "filler", opener),
              item = LineOf(report, "event item", filler);
    const QString log = QString::fromUtf8(test::ReadAll(st.Data() + "Log/sweeperlog.txt"));
    ASSERT_GE(opener, 0) << report.join('\n').toStdString();
    ASSERT_GT(filler, opener) << report.join('\n').toStdString() << "\nFiller log:\n" << log.toStdString();
    ASSERT_GT(item, filler) << report.join('\n').toStdString();
    const int due = base.time().msecsSinceStartOfDay() / 1000;
    RecordProperty("EventLateS", SecondsOf(report[item]) - due);
    EXPECT_GE(SecondsOf(report[item]), due - 1) << report.join('\n').toStdString();
    EXPECT_LE(SecondsOf(report[item]), due + 5) << report.join('\n').toStdString();
    // The filler log tells the choice.
    EXPECT_TRUE(log.contains("S----------------------------") && log.contains("M = ") &&
                log.contains("E----------------------------"))
        << log.toStdString();
}
