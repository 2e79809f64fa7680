// The operator's work across profile loads and restarts, in the real player
// on a desktop: with "Save profile automatically" ticked, loading another
// profile from File › Load profile first saves the notes typed into the
// current one, then shows the loaded profile's playlist, notes and name; a
// row queued for playback is not kept over a restart, and the log says so.
#include "tests/e2e/test_profile_desk.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// File (Alt+F) › (New, Open..., Save, Save As..., Print, Save profile…, Load profile).
const QStringList kToLoadProfile{"Down", "Down", "Down", "Down", "Down", "Down"};

// A profile of one playlist tab and a notes tab "News" in work zone 3.
bool WriteProfile(const QString& file, const QString& tab, const QString& note) {
    TProfileStd p;
    p.WorkZones = 3;
    TPlaylistTab& pl = p.PlaylistTabs->Add();
    pl.Caption = tab;
    TPlaylistTab& notes = p.Zone3Tabs->Add();
    notes.TabType = 7;
    notes.Caption = "News";
    notes.NotepadContents = note;
    return p.Save(file);
}

// The text of the notes editor as a screen reader reads it.
QString NotesText(const QString& bus, pid_t pid) {
    test::TPipedChild walk({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                            QString::number(pid), "texts"},
                           {"DBUS_SESSION_BUS_ADDRESS=" + bus});
    if (!walk.Started() || !walk.Finish(30000)) return {};
    for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts))
        if (line.section('\t', 0, 0) == "Notes") return line.section('\t', 1, 1);
    return {};
}

// Whether a screen reader finds a label with that text.
bool LabelShown(const QString& bus, pid_t pid, const QString& text) {
    for (const QString& line : AtspiTree(bus, pid).split('\n'))
        if (line.section('\t', 1, 1) == "label" && line.section('\t', 2, 2) == text) return true;
    return false;
}

class ProfileLoadX11 : public TProfileDeskTest {};
class PlaybackQueueX11 : public TProfileDeskTest {};

} // namespace

TEST_F(ProfileLoadX11, SavesTheCurrentProfileFirstThenShowsTheLoadedOne) {
    const QString profiles = St.Data() + "Profile/";
    const QString eve = St.Tone("eve.wav", 440, 5), morning = St.Tone("morning.wav", 660, 5);
    ASSERT_TRUE(WriteProfile(profiles + "Evening.prf", "EVENING", "Evening note"));
    ASSERT_TRUE(test::WriteAll(profiles + "Evening_0.m3u", "#EXTM3U\n" + eve.toUtf8() + "\n"));
    ASSERT_TRUE(WriteProfile(profiles + "Morning.prf", "MORNING", "Morning note"));
    ASSERT_TRUE(test::WriteAll(profiles + "Morning_0.m3u", "#EXTM3U\n" + morning.toUtf8() + "\n"));
    ASSERT_TRUE(
        test::WriteAll(profiles + "lastprofile.ini", "[LastProfile]\r\nLastProfileName=Evening.prf\r\n"));

    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return NotesText(Bus.Address, pid).contains("Evening note"); },
                        int(test::RealTimeMs(20000))));
    EXPECT_TRUE(LabelShown(Bus.Address, pid, "Evening"));

    // The operator adds a line to the evening's notes: no save has run since.
    ASSERT_TRUE(ClickIntoNotes(pid, window));
    Type({"ctrl+End", "Return"});
    Xdo({"type", "--delay", "20", "Call the mayor"});
    ASSERT_TRUE(WaitFor([&] { return NotesText(Bus.Address, pid).contains("Call the mayor"); },
                        int(test::RealTimeMs(10000))));

    // File › Load profile › Morning (the second, in name order).
    ASSERT_TRUE(InMenu(window, pid, "alt+f", kToLoadProfile, {"Down", "Return"})) << "File › Load profile";
    const auto lastProfile = [&] { return QString::fromUtf8(test::ReadAll(profiles + "lastprofile.ini")); };
    ASSERT_TRUE(WaitFor([&] { return lastProfile().contains("LastProfileName=Morning.prf"); },
                        int(test::RealTimeMs(10000))))
        << lastProfile().toStdString();

    // The evening's profile holds the typed line: it was saved before the load.
    TProfileStd evening;
    ASSERT_TRUE(evening.Read(profiles + "Evening.prf"));
    ASSERT_GE(evening.Zone3Tabs->Count(), 1);
    EXPECT_TRUE((*evening.Zone3Tabs)[0].NotepadContents().contains("Call the mayor"))
        << (*evening.Zone3Tabs)[0].NotepadContents().toStdString();
    // The morning's playlist, notes and name are shown.
    const QString list = PlayingList(St, pid);
    EXPECT_TRUE(list.contains("morning.wav")) << list.toStdString();
    EXPECT_FALSE(list.contains("eve.wav"));
    EXPECT_TRUE(WaitFor([&] { return NotesText(Bus.Address, pid).contains("Morning note"); },
                        int(test::RealTimeMs(10000))))
        << NotesText(Bus.Address, pid).toStdString();
    EXPECT_TRUE(LabelShown(Bus.Address, pid, "Morning")) << "the profile label kept the old name";
    Screenshot("profile_loaded_morning");

    // The close saves the morning as shown: its notes are still there.
    Stop(player);
    TProfileStd saved;
    ASSERT_TRUE(saved.Read(profiles + "Morning.prf"));
    ASSERT_GE(saved.Zone3Tabs->Count(), 1);
    EXPECT_TRUE((*saved.Zone3Tabs)[0].NotepadContents().contains("Morning note"))
        << (*saved.Zone3Tabs)[0].NotepadContents().toStdString();
    EXPECT_FALSE((*saved.Zone3Tabs)[0].NotepadContents().contains("Call the mayor"));
}

// The queue lives in memory only: a restart starts without it, and the
// closing player logs what it dropped.
TEST_F(PlaybackQueueX11, ClosingWithAQueuedRowSaysItIsNotKept) {
    const QString a = St.Tone("alpha.wav", 440, 5), b = St.Tone("bravo.wav", 550, 5);
    ASSERT_TRUE(WriteOneTabPlaylist(St, ("#EXTM3U\n" + a + "\n" + b + "\n").toUtf8()));
    QString window;
    auto player = D.Player(window);
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    // The playlist gets the keyboard (F6); the last row is queued (Q).
    Keys(window, {"F6", "End", "q"});
    // The queue's window says that the queue is not kept.
    test::TPipedChild open({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                            QString::number(pid), "menupath", "Control > Playback queue..."},
                           {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
    ASSERT_TRUE(open.Finish(30000));
    QString queueWindow;
    ASSERT_TRUE(WaitFor([&] { return !(queueWindow = FindWindow(pid, "^Playback queue$")).isEmpty(); },
                        int(test::RealTimeMs(20000))));
    EXPECT_TRUE(LabelShown(Bus.Address, pid, "The queue is not kept when the program closes."));
    Screenshot("playback_queue_not_kept");
    // A round trip through the player's message loop: the keys are handled.
    EXPECT_EQ(St.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));
    Stop(player);
    QStringList report;
    EXPECT_TRUE(St.WaitForReport("Playback queue not kept: 1 queued row(s) dropped at close",
                                 int(test::RealTimeMs(10000)), report))
        << report.join('\n').toStdString();
}
