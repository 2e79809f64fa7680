// Keys in the real player on a desktop: the event editor's time box takes a
// typed time, with or without colons, and keeps it on Tab; Ctrl+B in a note
// makes bold there instead of opening the music library; the music library
// command brings the running library to the front instead of starting
// another one.
#include "tests/e2e/test_profile_desk.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

using namespace kx;
using namespace kx::e2e;

namespace {

QString TreeScript() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py";
}

// A screen reader's "press" on the button of that name.
bool Press(const QString& bus, pid_t pid, const QString& name) {
    test::TPipedChild act({kSystemPython, TreeScript(), QString::number(pid), "do", name},
                          {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    return act.Started() && act.Finish(30000) && act.ExitCode() == 0;
}

// A round trip through the player's message loop: the keys the X server
// delivered before it have been handled.
void RoundTrip(TStation& st, pid_t pid) {
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));
}

QString ActiveWindow() {
    return Xdo({"getactivewindow"});
}

// Whether the text run of a note (stored as RTF, one group per run) that
// holds the word is bold.
bool BoldRun(const QString& rtf, const QString& word) {
    const qsizetype at = rtf.indexOf(word);
    if (at < 0) return false;
    const qsizetype group = rtf.lastIndexOf(u'{', at);
    return rtf.mid(group, at - group).contains(QRegularExpression(R"(\\b(?![a-z]))"));
}

class EventEditorX11 : public TProfileDeskTest {};
class NoteAndLibraryKeysX11 : public TProfileDeskTest {};

} // namespace

// In a 12-hour locale whose time format names the zone, as many desktops
// have it: typed 24-hour times, with colons or without, are what the events
// get.
TEST_F(EventEditorX11, TypedTimesAreTakenAndKeptOnTab) {
    St.Env.insert("LC_ALL", "en_US.UTF-8");
    St.Env.insert("LANG", "en_US.UTF-8");
    {
        TProfileStd p;
        p.LeftTabIdx = 2; // the scheduler page in front
        ASSERT_TRUE(p.Save(St.Data() + "Profile/Default.prf"));
    }
    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    const QString sdl = St.Data() + "Presets/Schedule/Default.sdl";

    const struct {
        const char* Action;
        const char* Typed;
        const char* Stored; // the event's time as the schedule file keeps it
    } cases[] = {
        {"setvol 10", "095800", "09:58:00"},
        {"setvol 20", "21:30:15", "21:30:15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        ASSERT_TRUE(Press(Bus.Address, pid, "Add..."));
        QString editor;
        ASSERT_TRUE(WaitFor([&] { return !(editor = FindWindow(pid, "^Event$")).isEmpty(); },
                            int(test::RealTimeMs(20000))));
        Xdo({"windowactivate", "--sync", editor});
        Xdo({"type", "--delay", "10", c.Action});
        // Tab to the time box, the time typed, Tab on to the next field.
        Type({"Tab"});
        Xdo({"type", "--delay", "30", c.Typed});
        Type({"Tab"});
        Screenshot(QStringLiteral("event_time_typed_%1").arg(QString::fromLatin1(c.Typed).remove(':')));
        ASSERT_TRUE(Press(Bus.Address, pid, "OK"));
        ASSERT_TRUE(
            WaitFor([&] { return FindWindow(pid, "^Event$").isEmpty(); }, int(test::RealTimeMs(20000))));
        // The new profile had no schedule file yet: the added event is
        // written to the profile's own at once.
        EXPECT_TRUE(WaitFor([&] { return test::ReadAll(sdl).contains(QByteArray("FileName=") + c.Action); },
                            int(test::RealTimeMs(10000))));
    }
    // The close saves the schedule beside the profile.
    Stop(player);
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit) << St.Errors(0).constData();
    const QString schedule = QString::fromUtf8(test::ReadAll(sdl));
    for (const auto& c : cases) {
        const qsizetype at =
            schedule.indexOf(QStringLiteral("FileName=%1").arg(QString::fromLatin1(c.Action)));
        ASSERT_GE(at, 0) << c.Action << "\n" << schedule.toStdString();
        const QString section = schedule.mid(schedule.lastIndexOf("[event", at));
        const QString dateTime = section.section("DateTime=", 1, 1).section('\n', 0, 0).trimmed();
        EXPECT_TRUE(dateTime.endsWith(QString::fromLatin1(c.Stored))) << dateTime.toStdString();
    }
}

TEST_F(NoteAndLibraryKeysX11, CtrlBMakesBoldInANoteAndTheLibraryStartsOnce) {
    {
        TProfileStd p;
        p.WorkZones = 3;
        TPlaylistTab& notes = p.Zone3Tabs->Add();
        notes.TabType = 7;
        notes.Caption = "News";
        ASSERT_TRUE(p.Save(St.Data() + "Profile/Default.prf"));
    }
    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    const QString base = BuildDir() + "/programs/Base";
    const QString home = St.Env.value("HOME");

    // In the note: plain words, Ctrl+B, bold words.
    ASSERT_TRUE(ClickIntoNotes(pid, window));
    Xdo({"type", "--delay", "20", "Plain "});
    Type({"ctrl+b"});
    Xdo({"type", "--delay", "20", "Loud"});
    RoundTrip(St, pid);
    EXPECT_TRUE(Running(base, home).isEmpty()) << "Ctrl+B in the note opened the music library";

    // Ctrl+B with the playlist in front starts the library.
    Keys(window, {"F6", "ctrl+b"});
    QList<pid_t> libraries;
    ASSERT_TRUE(
        WaitFor([&] { return !(libraries = Running(base, home)).isEmpty(); }, int(test::RealTimeMs(20000))));
    ASSERT_EQ(libraries.size(), 1);
    const pid_t libraryPid = libraries[0];
    QString library;
    ASSERT_TRUE(WaitFor([&] { return !(library = FindWindow(libraryPid, "^Music Library")).isEmpty(); },
                        int(test::RealTimeMs(30000))));
    // The player in front again; Tools › Music Library brings the running
    // library to the front.
    Xdo({"windowactivate", "--sync", window});
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == window; }, int(test::RealTimeMs(10000))));
    Keys(window, {"F6", "ctrl+b"});
    EXPECT_TRUE(WaitFor([&] { return ActiveWindow() == library; }, int(test::RealTimeMs(20000))))
        << Xdo({"getactivewindow", "getwindowname"}).toStdString();
    EXPECT_EQ(Running(base, home), QList<pid_t>{libraryPid}) << "a second library was started";
    ::kill(libraryPid, SIGTERM);

    // The note keeps its bold words: the profile saved at close holds them bold.
    Stop(player);
    TProfileStd saved;
    ASSERT_TRUE(saved.Read(St.Data() + "Profile/Default.prf"));
    ASSERT_GE(saved.Zone3Tabs->Count(), 1);
    const QString rtf = (*saved.Zone3Tabs)[0].NotepadContents();
    EXPECT_TRUE(BoldRun(rtf, "Loud")) << rtf.toStdString();
    EXPECT_FALSE(BoldRun(rtf, "Plain")) << rtf.toStdString();
}
