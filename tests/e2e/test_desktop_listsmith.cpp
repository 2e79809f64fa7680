// The playlist generator started by hand (as the README shows) while the
// player runs on the same data folder: "Отправить в плеер" finds that
// player and its playlist takes the generated rows, which the player's
// saved playlist holds at close.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "toolkit/kx_text.h"

#include <QtCore/QRegularExpression>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

QStringList Files(const QString& playlist) {
    QStringList files;
    for (const QString& l : DecodeTextBytes(test::ReadAll(playlist)).split(QRegularExpression("\r?\n")))
        if (!l.isEmpty() && !l.startsWith('#')) files << l;
    return files;
}

} // namespace

TEST(DesktopListsmithX11, StartedByHandItSendsItsListToTheRunningPlayer) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TStation& st = d.St;
    const QStringList tones = WriteGeneratorSource(st);
    ASSERT_EQ(tones.size(), 3);
    QDir().mkpath(st.Data() + "Presets/Generator");
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Generator/Desk.prs",
                               QStringLiteral("[Step1]\r\nType=1\r\nCount=3\r\nTrackSrc=1\r\nBasePath=%1\r\n"
                                              "[Step2]\r\nRandomSelection=0\r\nDontRepeat=1\r\n")
                                   .arg(st.Media + "/source.m3u8")
                                   .toUtf8()));
    ASSERT_TRUE(test::WriteAll(st.Data() + "Listsmith.ini", "[Options]\r\nLastPreset=Desk\r\n"));
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    QString window;
    auto player = d.Player(window, {"file", "long.wav"});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();

    // Started from a terminal: no arguments, no player handle.
    auto listsmith = st.Start({}, BuildDir() + "/programs/Listsmith");
    QString generator;
    ASSERT_TRUE(WaitFor(
        [&] {
            generator = FindWindow(pid_t(listsmith->processId()), "^Playlist Generator$");
            return !generator.isEmpty();
        },
        int(test::RealTimeMs(30000))))
        << st.Errors(1).constData();
    // The bottom row's six buttons share the width: "Генерировать" is the
    // second, "Отправить в плеер" the fifth.
    const auto click = [&](double share) { ASSERT_TRUE(ClickBottomRow(generator, share)); };
    const QString stack = st.Data() + "Temp/Stack.m3u8";
    click(2.5 / 12);
    ASSERT_TRUE(WaitFor([&] { return Files(stack).size() == 3; }, int(test::RealTimeMs(20000))));
    click(8.9 / 12);
    EXPECT_TRUE(WaitFor([&] { return PlayingList(st, pid_t(player->processId())).contains(tones[2]); },
                        int(test::RealTimeMs(20000))))
        << "the hand-started generator's list did not reach the player";
    Screenshot("desktop_listsmith_sent");
    ::kill(pid_t(listsmith->processId()), SIGTERM);
    listsmith->waitForFinished(int(test::RealTimeMs(10000)));
    st.Peer({QString::number(player->processId()), "send", "0x8064"});
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(Files(st.Data() + "Profile/Default_0.m3u"), Files(stack));
}
