// The scheduler panel and the event editor in the real player on a desktop,
// driven as an operator drives them: "Add..." opens the editor, the action
// and its time are typed, "OK" adds the event, and it fires at its time;
// then the panel's switch turned off keeps the next event from firing, and
// turned on again the one after it fires.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QDateTime>
#include <QtCore/QDirIterator>
#include <QtCore/QThread>

#include <algorithm>

using namespace kx;
using namespace kx::e2e;

namespace {

QString TreeScript() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py";
}

// The states of the first object of that role and name, as a screen reader
// sees them ("checked", "indeterminate"...); empty when there is none.
QStringList States(const QString& bus, pid_t pid, const QString& role, const QString& name) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid)},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!walk.Started() || !walk.Finish(30000)) return {};
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4 && f[1] == role && f[2] == name) return f[3].split(',', Qt::SkipEmptyParts);
    }
    return {};
}

// A screen reader's "press" on the button or check box of that name.
bool Press(const QString& bus, pid_t pid, const QString& name) {
    test::TPipedChild act({kSystemPython, TreeScript(), QString::number(pid), "do", name},
                          {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    return act.Started() && act.Finish(30000) && act.ExitCode() == 0;
}

// The texts of the program's text fields, as a screen reader reads them.
QStringList Texts(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, TreeScript(), QString::number(pid), "texts"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!walk.Started() || !walk.Finish(30000)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts))
        out << line.section('\t', 1, 1);
    return out;
}

int LineOf(const QStringList& report, const QString& text) {
    for (int i = 0; i < report.size(); ++i)
        if (report[i].section('|', 2, 2).contains(text)) return i;
    return -1;
}

// Where in a recording of the null sink a tone sounds: the first moment
// (seconds from the recording's start) and for how long in all; -1 when it
// is never heard.
struct THeard {
    double From = -1, Seconds = 0;
};
THeard Heard(const QString& wav, int hz) {
    const std::vector<float> s = WavSamples(test::ReadAll(wav));
    const test::TToneMeter m(s, 2);
    const std::vector<float> env = m.Envelope(hz, 0, m.Frames());
    THeard h;
    int64_t above = 0;
    for (size_t i = 0; i < env.size(); ++i)
        if (env[i] > 0.05f) {
            if (h.From < 0) h.From = double(int64_t(i) + test::TToneMeter::W) / 48000;
            ++above;
        }
    h.Seconds = double(above) / 48000;
    return h;
}

QString EventSection(int n, const QDateTime& at, const QString& file) {
    return QStringLiteral("[event%1]\r\nDateTime=%2\r\nFileName=%3\r\n")
        .arg(n)
        .arg(at.toString("yyyy-MM-dd HH:mm:ss"), file);
}

// No question at exit, times in 24 hours, the scheduler page in front.
bool WriteSettings(TStation& st) {
    QDir().mkpath(st.Data() + "Profile");
    if (!test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"))
        return false;
    TProfileStd p;
    p.ForceClock24h = true;
    p.LeftTabIdx = 2;
    return p.Save(st.Data() + "Profile/Default.prf");
}

// "Add..." pressed; the editor's window, empty when it did not open.
QString AddEvent(const QString& bus, pid_t pid) {
    QString editor;
    if (!Press(bus, pid, "Add...")) return {};
    WaitFor([&] { return !(editor = FindWindow(pid, "^Event$")).isEmpty(); }, int(test::RealTimeMs(20000)));
    return editor;
}

} // namespace

TEST(SchedulerPanelX11, AnEventAddedInTheEditorFiresAndTheSwitchKeepsTheNextFromFiring) {
    KX_NEED_SCREEN_READER();
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    // The whole test within one day.
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 600; }, 605000);
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(st.Env));
    bus.Join(st.Env);

    // Tones 800 Hz apart, so that each is heard apart from the others.
    const QString added = st.Tone("added event.wav", 800, 3);
    const QString second = st.Tone("second event.wav", 1600, 3);
    const QString third = st.Tone("third event.wav", 2400, 3);
    ASSERT_TRUE(WriteSettings(st));
    QDir().mkpath(st.Data() + "Presets/Schedule");
    // The added event fires a little after the operator has typed it; the
    // stored ones later, far enough apart for the switch to be turned. On a
    // sanitizer build these times stretch, though less than the waits: the
    // whole schedule stays well within the test's time limit.
    QDateTime at = QDateTime::currentDateTime().addMSecs(std::min<int64_t>(test::RealTimeMs(60000), 180000));
    at = at.addMSecs(-at.time().msec());
    const int64_t apart = std::min<int64_t>(test::RealTimeMs(30000), 60000);
    const QDateTime atSecond = at.addMSecs(apart);
    const QDateTime atThird = atSecond.addMSecs(apart);
    ASSERT_TRUE(test::WriteAll(
        st.Data() + "Presets/Schedule/Default.sdl",
        ("\xEF\xBB\xBF" + EventSection(0, atSecond, second) + EventSection(1, atThird, third)).toUtf8()));

    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // "Add...", the action typed into the editor, Tab to the time, the time
    // typed, "OK".
    const QString editor = AddEvent(bus.Address, pid);
    ASSERT_FALSE(editor.isEmpty()) << "the event editor did not open";
    Xdo({"windowactivate", "--sync", editor});
    Xdo({"type", "--delay", "10", added});
    Type({"Tab"});
    // Two digits a field: each full field moves on to the next.
    Xdo({"type", "--delay", "30", at.toString("HHmmss")});
    Screenshot("EventFrm_in_player");
    // What the station sends out, from before "OK" to the end.
    TSinkRecording rec(st.Root.filePath("heard.wav"));
    ASSERT_TRUE(rec.Start(st.Env, 50));
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > 0.2; }, int(test::RealTimeMs(10000))));
    const QDateTime recStart = QDateTime::currentDateTime().addMSecs(-qint64(rec.Seconds() * 1000));
    ASSERT_TRUE(Press(bus.Address, pid, "OK"));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Event$").isEmpty(); }, int(test::RealTimeMs(20000))))
        << "the editor stayed open";
    Screenshot("SchedulePanel_in_player");

    // Nothing starts before its time; it fires at it.
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "added event.wav") >= 0;
        },
        int(test::RealTimeMs(120000))))
        << report.join('\n').toStdString() << st.Errors(0).constData();
    EXPECT_GE(QDateTime::currentDateTime().msecsTo(at), -int(test::RealTimeMs(20000)));
    EXPECT_LE(QDateTime::currentDateTime().msecsTo(at), 0) << "the event started before its time";

    // The switch off: the second event's time passes without it.
    ASSERT_TRUE(Press(bus.Address, pid, "On"));
    ASSERT_TRUE(
        WaitFor([&] { return States(bus.Address, pid, "check box", "On").contains("checked") == false; },
                int(test::RealTimeMs(10000))));
    WaitFor([&] { return QDateTime::currentDateTime() > atSecond.addSecs(8); }, int(test::RealTimeMs(60000)));
    // On again (a click passes through suspended): the third one fires, the
    // second never did.
    auto on = [&] {
        const QStringList s = States(bus.Address, pid, "check box", "On");
        return s.contains("checked") && !s.contains("indeterminate");
    };
    for (int i = 0; i < 3 && !on(); ++i)
        ASSERT_TRUE(Press(bus.Address, pid, "On"));
    ASSERT_TRUE(on());
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "third event.wav") >= 0;
        },
        int(test::RealTimeMs(90000))))
        << report.join('\n').toStdString();
    EXPECT_LT(LineOf(report, "second event.wav"), 0) << report.join('\n').toStdString();
    // Heard on the sink: the added event's tone from its time on, whole;
    // never the second one; the third.
    WaitFor([&] { return QDateTime::currentDateTime() > atThird.addSecs(5); }, int(test::RealTimeMs(30000)));
    rec.Stop();
    const THeard first = Heard(rec.Wav, 800);
    ASSERT_GE(first.From, 0) << "the added event was not heard";
    const double due = double(recStart.msecsTo(at)) / 1000;
    EXPECT_GE(first.From, due - 1.0) << "heard before its time";
    EXPECT_LE(first.From, due + double(test::RealTimeMs(5000)) / 1000) << "heard late";
    EXPECT_GT(first.Seconds, 2.5);
    EXPECT_LT(Heard(rec.Wav, 1600).From, 0) << "the event held by the switch was heard";
    EXPECT_GT(Heard(rec.Wav, 2400).Seconds, 2.5);
    Stop(player);
}

// The PDF files under a folder, newest first.
QStringList PdfFiles(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The schedule wizard opened from the editor composes the event's action:
// "Perform an action", "Stop playback" gives "stop", which the event runs at
// its time. Then the schedule prints from the list menu through the print
// window and the system's print dialog to a PDF file, read back.
TEST(SchedulerPanelX11, TheWizardComposesTheActionOfANewEvent) {
    KX_NEED_SCREEN_READER();
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("pdftotext");
    WaitFor([] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 200; }, 205000);
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(st.Env));
    bus.Join(st.Env);
    ASSERT_TRUE(WriteSettings(st));
    // A stored event whose name holds markup characters, printed as text.
    QDir().mkpath(st.Data() + "Presets/Schedule");
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl",
                               "\xEF\xBB\xBF[event0]\r\nDateTime=2030-05-04 23:30:00\r\nFileName=next\r\n"
                               "TaskName=Late <news> & weather\r\nUseDate=1\r\n"));
    QString window;
    auto player = d.Player(window);
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    const QString editor = AddEvent(bus.Address, pid);
    ASSERT_FALSE(editor.isEmpty()) << "the event editor did not open";
    ASSERT_TRUE(Press(bus.Address, pid, "Wizard"));
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^Scheduler Wizard$").isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << "the wizard did not open";
    ASSERT_TRUE(Press(bus.Address, pid, "Perform an action"));
    ASSERT_TRUE(Press(bus.Address, pid, "Next >"));
    Screenshot("ScheduleWizFrm_from_editor");
    ASSERT_TRUE(Press(bus.Address, pid, "Next >")); // "Stop playback" is the default
    ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "^Scheduler Wizard$").isEmpty(); },
                        int(test::RealTimeMs(20000))));
    QStringList texts;
    ASSERT_TRUE(WaitFor(
        [&] {
            texts = Texts(bus.Address, pid);
            return texts.contains("stop");
        },
        int(test::RealTimeMs(20000))))
        << texts.join(" | ").toStdString();

    // Its time, and "OK": the event runs the composed command.
    QDateTime at = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(30000));
    at = at.addMSecs(-at.time().msec());
    Xdo({"windowactivate", "--sync", editor});
    Type({"Tab"}); // from the action box to the time
    Xdo({"type", "--delay", "30", at.toString("HHmmss")});
    ASSERT_TRUE(Press(bus.Address, pid, "OK"));
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return LineOf(report, "Schedule: stop") >= 0;
        },
        int(test::RealTimeMs(90000))))
        << report.join('\n').toStdString();
    EXPECT_LE(QDateTime::currentDateTime().msecsTo(at), 0) << "the event ran before its time";
    EXPECT_GE(QDateTime::currentDateTime().msecsTo(at), -int(test::RealTimeMs(20000))) << "late";

    // "List", then "Print..." with the keys (the fifth item: "Load...",
    // "Save...", "Save selected...", "Import...", "Print..."): the print
    // window shows the schedule's page.
    ASSERT_TRUE(Press(bus.Address, pid, "List"));
    QThread::msleep(test::RealTimeMs(1000));
    Screenshot("SchedulerListMenu_in_player");
    Type({"Down", "Down", "Down", "Down", "Down", "Return"});
    QString print;
    ASSERT_TRUE(WaitFor([&] { return !(print = FindWindow(pid, "^(Export/Print|Error)$")).isEmpty(); },
                        int(test::RealTimeMs(30000))))
        << "no print window";
    ASSERT_TRUE(FindWindow(pid, "^Error$").isEmpty()) << "the print window could not start";
    const QString page = st.Data() + "Temp/Scheduler.htm";
    ASSERT_TRUE(QFileInfo::exists(page));
    // Its page loaded (the view reads the file), "Print", and in the
    // system's print dialog Return prints to its PDF file.
    QThread::msleep(test::RealTimeMs(3000));
    Screenshot("PrintFrm_schedule_in_player");
    const QStringList before = PdfFiles(st.Root.path());
    ASSERT_TRUE(Press(bus.Address, pid, "Print"));
    QString dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = FindWindow(pid, "^Print$")).isEmpty(); },
                        int(test::RealTimeMs(20000))))
        << "no print dialog";
    Screenshot("PrintDialog_schedule_in_player");
    Xdo({"windowactivate", "--sync", dialog});
    Type({"Return"});
    QString pdf;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const QString& f : PdfFiles(st.Root.path()))
                if (!before.contains(f) && QFileInfo(f).size() > 0) pdf = f;
            return !pdf.isEmpty();
        },
        int(test::RealTimeMs(30000))))
        << "no PDF written under " << st.Root.path().toStdString();
    QString text;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto r = test::RunTool("pdftotext", {"-layout", pdf, "-"}, {}, 20000);
            text = QString::fromUtf8(r.out);
            return r.exitCode == 0 && text.contains("weather");
        },
        int(test::RealTimeMs(20000))))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Late <news> & weather")) << text.toStdString();
    EXPECT_TRUE(text.contains("stop")) << text.toStdString();
    EXPECT_LT(text.indexOf("Late <news>"), text.indexOf("stop")) << "list order";
    Xdo({"windowactivate", "--sync", print});
    Type({"Escape"});
    Stop(player);
}
