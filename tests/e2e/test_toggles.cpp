// The transport toggles of the real player on a desktop, as an operator and
// a screen reader meet them: Repeat set by a remote command shows pressed; a
// click on Shuffle leaves Repeat as it was; Break releases Repeat; Break's
// option menu gives it "only one track"; and after a SIGTERM the next start
// shows the modes as they were left.
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtCore/QUrl>

#include <csignal>
#include <map>
#include <memory>

using namespace kx;
using namespace kx::e2e;

namespace {

// The checked state of the transport's toggles as the accessibility bus
// shows them ("RBSL", a pressed one by its letter, "-" for the others; "?"
// for one the bus does not show).
QString Toggles(const QString& bus, pid_t pid) {
    const QString tree = AtspiTree(bus, pid);
    if (tree.isEmpty()) return "????";
    std::map<QString, QString> states;
    for (const QString& line : tree.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4 && f[1].endsWith("button") && !states.count(f[2])) states[f[2]] = f[3];
    }
    QString out;
    for (const auto& [name, letter] : {std::pair{"Repeat", 'R'}, std::pair{"Break", 'B'},
                                       std::pair{"Shuffle", 'S'}, std::pair{"Repeat list", 'L'}}) {
        const auto it = states.find(QString::fromLatin1(name));
        out += it == states.end()                                          ? QChar('?')
               : it->second.split(',').contains(QStringLiteral("checked")) ? QChar(letter)
                                                                           : QChar('-');
    }
    return out;
}

class TogglesX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("sox");
        KX_NEED_TOOL("curl");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data());
        Port = test::FreePort();
        ASSERT_TRUE(test::WriteAll(St.Data() + "player.ini", QStringLiteral("object TPlayerIni\n"
                                                                            "  AskOnExit = False\n"
                                                                            "  RemoteEnable = True\n"
                                                                            "  RemotePort = %1\n"
                                                                            "  RemotePassword = 'pw'\n"
                                                                            "end\n")
                                                                 .arg(Port)
                                                                 .toUtf8()));
    }
    // A command as a station panel sends it; "OK" when it ran.
    QString Command(const QString& command) {
        return QString::fromUtf8(
            test::RunTool("curl", {"-s", "--max-time", "10",
                                   QStringLiteral("http://127.0.0.1:%1/?pass=pw&cmd=%2")
                                       .arg(Port)
                                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(command)))})
                .out);
    }
    // Waits until the toggles read `want`; the last reading.
    QString WaitToggles(pid_t pid, const QString& want) {
        QString seen;
        WaitFor(
            [&] {
                seen = Toggles(Bus.Address, pid);
                return seen == want;
            },
            int(test::RealTimeMs(20000)));
        return seen;
    }
    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    int Port = 0;
};

} // namespace

TEST_F(TogglesX11, ACommandsRepeatShowsPressedAndEachClickChangesOnlyItsOwnPair) {
    const QString list = St.Media + "/show.m3u8";
    ASSERT_TRUE(test::WriteAll(
        list,
        ("#EXTM3U\r\n" + St.Tone("a.wav", 500, 30) + "\r\n" + St.Tone("b.wav", 700, 30) + "\r\n").toUtf8()));
    QString window;
    auto player = D.Player(window, {"list", list});
    ASSERT_FALSE(window.isEmpty()) << St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_EQ(WaitToggles(pid, "----"), "----");

    // Repeat by a command: the button shows it at once.
    ASSERT_EQ(Command("set repeat_track"), "OK");
    EXPECT_EQ(WaitToggles(pid, "R---"), "R---");
    // Shuffle by the mouse: Repeat stays as the command left it.
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Shuffle"));
    EXPECT_EQ(WaitToggles(pid, "R-S-"), "R-S-");
    // Repeat list releases Shuffle, Break releases Repeat.
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Repeat list"));
    EXPECT_EQ(WaitToggles(pid, "R--L"), "R--L");
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Break"));
    EXPECT_EQ(WaitToggles(pid, "-B-L"), "-B-L");
    // A command that clears Break shows on the button too.
    ASSERT_EQ(Command("clr break"), "OK");
    EXPECT_EQ(WaitToggles(pid, "---L"), "---L");
    ASSERT_TRUE(ClickButton(Bus.Address, pid, "Break"));
    EXPECT_EQ(WaitToggles(pid, "-B-L"), "-B-L");

    // Break's own menu (a right click): "Only one track".
    const QPoint breakAt = ButtonCentre(Bus.Address, pid, "Break");
    ASSERT_FALSE(breakAt.isNull());
    Xdo({"mousemove", "--sync", QString::number(breakAt.x()), QString::number(breakAt.y())});
    // The menu is a window of its own on the screen (a screen reader does
    // not list a pop-up menu of a button).
    const auto windows = [&] {
        return Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", ""})
            .split('\n', Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype before = windows();
    Xdo({"click", "3"});
    ASSERT_TRUE(WaitFor([&] { return windows() > before; }, int(test::RealTimeMs(20000))));
    Screenshot("toggles_break_menu");
    Type({"Down", "Return"});
    EXPECT_EQ(WaitToggles(pid, "-B-L"), "-B-L");

    // SIGTERM, and the next start shows what was left.
    Stop(player);
    const QString profile = QString::fromUtf8(test::ReadAll(St.Data() + "Profile/Default.prf"));
    EXPECT_TRUE(profile.contains("Break1 = True")) << profile.toStdString();
    auto again = D.Player(window, {});
    ASSERT_FALSE(window.isEmpty()) << St.Errors(1).constData();
    const pid_t pid2 = pid_t(again->processId());
    EXPECT_EQ(WaitToggles(pid2, "-B-L"), "-B-L");
    // Repeat by a click after the restart releases Break and keeps Repeat list.
    ASSERT_TRUE(ClickButton(Bus.Address, pid2, "Repeat"));
    EXPECT_EQ(WaitToggles(pid2, "R--L"), "R--L");
    Stop(again);
}
