// The real player's window on an X server: the status bar's schedule panel
// switches the scheduler with a double click, and a scheduled notes command
// puts its text into the notes tab it names. Both are read back from the
// profile the player saves when it is stopped.
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// The player's saved profile, as text.
QString SavedProfile(const TStation& st) {
    return QString::fromUtf8(test::ReadAll(st.Data() + "Profile/Default.prf"));
}

} // namespace

TEST(WindowServicesX11, SchedulePanelDoubleClickAndScheduledNotes) {
    KX_NEED_TOOL("xdotool");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    // A sound card: on a display, a missing one is a question that waits.
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    // Events are times of day: not across midnight.
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 120; }, 125000);

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    QDir().mkpath(st.Data() + "Profile");
    QDir().mkpath(st.Data() + "Presets/Schedule");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    // A profile with the notes tab "News" in work zone 3.
    {
        TProfileStd p;
        p.WorkZones = 3;
        TPlaylistTab& t = p.Zone3Tabs->Add();
        t.TabType = 7; // notes
        t.Caption = "News";
        ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    }
    // The notes event, a little after the start.
    QDateTime at = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(20000));
    at = at.addMSecs(1000 - at.time().msec());
    const QString command = "load text Z3 News;Storm warning until six";
    ASSERT_TRUE(
        test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl",
                       QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=%2\r\nTaskName=notes\r\n")
                           .arg(at.toString("yyyy-MM-dd HH:mm:ss"), command)
                           .toUtf8()));

    auto player = st.Start({});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    QString window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window =
                Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "Orvalis"})
                    .split('\n')
                    .value(0);
            return !window.isEmpty();
        },
        test::RealTimeMs(20000)));

    // The notes event runs (the scheduler is on).
    ASSERT_TRUE(WaitFor([&] { return st.Report().join('\n').contains("Storm warning until six"); },
                        test::RealTimeMs(60000)))
        << st.Report().join('\n').toStdString();

    // The first panel springs, so the schedule panel stands at the right
    // end, left of the size grip: a double click on it switches the
    // scheduler off.
    const QStringList geometry = Xdo({"getwindowgeometry", "--shell", window}).split('\n');
    auto value = [&](const char* key) {
        for (const QString& l : geometry)
            if (l.startsWith(QLatin1String(key) + '=')) return l.section('=', 1).toInt();
        return -1;
    };
    const int x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
    ASSERT_GT(w, 200);
    Xdo({"mousemove", "--sync", QString::number(x + w - 40), QString::number(y + h - 9)});
    Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    // A round trip through the player's message loop: the clicks queued
    // before it are handled.
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));

    // The player is stopped and saves.
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();

    TProfileStd saved;
    ASSERT_TRUE(saved.Read(st.Data() + "Profile/Default.prf")) << SavedProfile(st).toStdString();
    EXPECT_FALSE(saved.ScheduleState()) << "the double click did not reach the schedule panel";
    ASSERT_GE(saved.Zone3Tabs->Count(), 1);
    EXPECT_TRUE((*saved.Zone3Tabs)[0].NotepadContents().contains("Storm warning until six"))
        << (*saved.Zone3Tabs)[0].NotepadContents().toStdString();
}
