// What the play-next engine reports, on the real player's window as a screen
// reader reads it: the label beside the Gap killer button tells how much
// silence the gap killer cut from the start and the end of the playing file
// (where it once read a bare "CUT").
#include "tests/e2e/e2e_desktop.h"

#include "tests/support/kx_need.h"

#include <QtCore/QRegularExpression>

using namespace kx;
using namespace kx::e2e;

namespace {

// The name of the first object of that role whose name matches pattern;
// empty when there is none.
QString Named(const QString& tree, const QString& role, const QRegularExpression& pattern) {
    for (const QString& line : tree.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.size() == 4 && f[1] == role && pattern.match(f[2]).hasMatch()) return f[2];
    }
    return {};
}

} // namespace

TEST(EngineDisplayX11, TheCutLabelShowsTheSilenceCutFromThePlayingFile) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    TDesktopStation d;
    KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
    TScreenReaderBus bus;
    ASSERT_TRUE(bus.Start(d.St.Env));
    bus.Join(d.St.Env);
    QDir().mkpath(d.St.Data());
    ASSERT_TRUE(test::WriteAll(d.St.Data() + "player.ini", "object TPlayerIni\n"
                                                           "  AskOnExit = False\n"
                                                           "end\n"));
    // 1.5 s of silence, an 8 s tone, 2 s of silence; the profile cuts
    // silence by default.
    const QString file = d.St.Media + "/padded.wav";
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", file, "synth", "8", "sine", "500", "vol", "0.5",
                          "pad", "1.5", "2"});
    ASSERT_TRUE(QFile::exists(file));
    QString window;
    auto player = d.Player(window, {"file", file});
    ASSERT_FALSE(window.isEmpty()) << d.St.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());

    static const QRegularExpression cut(QStringLiteral("^start: (\\d+\\.\\d)s end: (\\d+\\.\\d)s$"));
    QString tree, label;
    WaitFor(
        [&] {
            tree = AtspiTree(bus.Address, pid);
            label = Named(tree, "label", cut);
            return !label.isEmpty();
        },
        int(test::RealTimeMs(30000)));
    ASSERT_FALSE(label.isEmpty()) << tree.toStdString();
    const QRegularExpressionMatch m = cut.match(label);
    EXPECT_NEAR(m.captured(1).toDouble(), 1.5, 0.3) << label.toStdString();
    EXPECT_NEAR(m.captured(2).toDouble(), 2.0, 0.3) << label.toStdString();
    EXPECT_TRUE(Named(tree, "label", QRegularExpression("^CUT$")).isEmpty());
    Stop(player);
}
