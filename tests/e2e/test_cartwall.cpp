// The cart wall in the real player on an X server: a CART tab of the
// playlist strip whose hot-key modifier is Ctrl; Ctrl, then "1" plays its
// first cart over the programme while the programme ducks to 25 %, heard on
// the private PulseAudio null sink (also with another key between Ctrl and
// "1"); the wall comes back after a restart. With the Cart output on a sink
// of its own the cart is heard there and not on air. A
// CART tab made, loaded and given its modifier through the window's own
// menus also survives a restart.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_tones.h"

#include "foundation/ov_profile.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRect>

#include <cmath>
#include <csignal>
#include <utility>

using namespace kx;
using namespace kx::e2e;

namespace {

int64_t RecordedFrames(const QString& file) {
    return std::max<int64_t>(0, (QFileInfo(file).size() - 44) / 4);
}

// A profile with a playlist tab and a CART tab whose modifier is Ctrl and
// whose first cart is the file (5 s); the programme ducks to 25 %.
bool WriteWallProfile(const QString& profile, const QString& cart) {
    TProfileStd p;
    p.PlaylistTabs->Clear();
    p.CartPanelSet->Clear();
    TPlaylistTab& music = p.PlaylistTabs->Add();
    music.Caption = "Music";
    TPlaylistTab& wall = p.PlaylistTabs->Add();
    wall.Caption = "Carts";
    wall.TabType = 2;
    p.CartPanelSet->Add().PanelType = -1;
    TCartPanelSetItem& set = p.CartPanelSet->Add();
    set.Cols = 2;
    set.Rows = 1;
    set.HotKeyBase = 1; // Ctrl
    TCartItem& c = set.CartItems->Add();
    c.FN = cart;
    c.Title = "Station ID";
    c.Len = 5000;
    set.CartItems->Add();
    p.CPPlaylistVol = 25;
    return p.Save(profile);
}

// A cart's hot key to the window: the modifier alone, then the cart's key
// within 700 ms of it. Typed by one xdotool run, a few ms apart: separate
// runs may be further apart than that on a busy machine.
void CartKeys(const QString& window, const QStringList& keys) {
    Xdo({"windowactivate", "--sync", window});
    Xdo(QStringList{"key", "--clearmodifiers"} + keys);
}

} // namespace

TEST(CartWallX11, ACartsHotKeyPlaysItOverTheDuckedProgrammeAndTheWallSurvivesARestart) {
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("openbox");
    KX_NEED_TOOL("xprop");
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    const QString programme = st.Tone("programme.wav", 1000, 900);
    const QString cart = st.Tone("cart.wav", 3000, 5);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString profile = st.Data() + "Profile/Default.prf";
    ASSERT_TRUE(WriteWallProfile(profile, cart));

    const auto wm = StartWindowManager(st.Root.filePath("wmconfig"));
    ASSERT_TRUE(wm) << "openbox did not start";
    // Each run: the programme plays, Ctrl then "1" starts the cart, which
    // plays to its end; returns the recording.
    auto run = [&](int n) -> QString {
        const QString recording = st.Root.filePath(QString("out%1.wav").arg(n));
        TSinkRecording rec(recording);
        EXPECT_TRUE(rec.Start(st.Env, 50));
        auto player = st.Start({"file", programme});
        const pid_t pid = pid_t(player->processId());
        EXPECT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(n).constData();
        QString window;
        EXPECT_TRUE(WaitFor(
            [&] {
                window = FindWindow(pid, "Orvalis");
                return !window.isEmpty();
            },
            test::RealTimeMs(20000)));
        EXPECT_TRUE(WaitFor([&] { return TailLevel(recording, 1000) > 0.1f; }, test::RealTimeMs(30000)))
            << st.Errors(n).constData();
        const int64_t playing = RecordedFrames(recording);
        WaitFor([&] { return RecordedFrames(recording) > playing + 96000; }, test::RealTimeMs(10000));
        // the second time another key comes between: Ctrl's stamp outlives it
        CartKeys(window, n == 1 ? QStringList{"Control_L", "Right", "1"} : QStringList{"Control_L", "1"});
        EXPECT_TRUE(WaitFor([&] { return TailLevel(recording, 3000) > 0.05f; }, test::RealTimeMs(10000)))
            << "the cart is heard\n"
            << st.Report().join('\n').toStdString() << st.Errors(n).constData();
        EXPECT_TRUE(WaitFor(
            [&] {
                const float tone = TailLevel(recording, 3000);
                return tone >= 0 && tone < 0.005f;
            },
            test::RealTimeMs(20000)));
        const int64_t gone = RecordedFrames(recording);
        EXPECT_TRUE(WaitFor([&] { return RecordedFrames(recording) > gone + 144000; }, test::RealTimeMs(20000)));
        rec.Stop();
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
        EXPECT_EQ(player->exitCode(), 0) << st.Errors(n).constData();
        return recording;
    };
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const QString recording = run(n);
        if (HasFatalFailure()) return;
        // The cart's 3 kHz sounded about its 5 s; under it the programme is at a
        // quarter of its level, before and after at its whole level.
        const std::vector<float> s = WavSamples(test::ReadAll(recording));
        const test::TToneMeter m(s, 2);
        const std::vector<float> env = m.Envelope(3000, 0, m.Frames());
        int64_t first = -1, last = -1;
        for (size_t k = 0; k < env.size(); ++k)
            if (env[k] > 0.05f) {
                if (first < 0) first = int64_t(k) + test::TToneMeter::W;
                last = int64_t(k) + test::TToneMeter::W;
            }
        ASSERT_GE(first, 0);
        EXPECT_GT(last - first, 4 * 48000);
        EXPECT_LT(last - first, 6 * 48000);
        const float before = m.Level(1000, first - 96000, first - 9600);
        ASSERT_GT(before, 0.1f);
        const float under = m.Level(1000, first + 48000, last - 48000);
        const float after = m.Level(1000, last + 72000, last + 120000);
        EXPECT_NEAR(under / before, 0.25, 0.06) << "the programme ducked to 25 %";
        EXPECT_NEAR(after / before, 1.0, 0.1) << "and came back";
    }
    // The wall as the program saved it at its close.
    TProfileStd back;
    ASSERT_TRUE(back.Read(profile));
    ASSERT_GE(back.CartPanelSet->Count(), 2);
    const TCartPanelSetItem& saved = (*back.CartPanelSet)[1];
    EXPECT_EQ(saved.Cols(), 2);
    EXPECT_EQ(saved.HotKeyBase(), 1);
    ASSERT_GE(saved.CartItems->Count(), 1);
    EXPECT_EQ((*saved.CartItems)[0].FN(), cart);
}

// The operator makes a CART tab on the playlist strip ("+", "Cart machine",
// a name), loads a cart file into it from the tab's menu and gives it the
// Ctrl modifier; the player saves it at its close, and after a restart
// Ctrl then "1" plays the loaded cart.
TEST(CartWallX11, AStripCartTabMadeInTheWindowKeepsItsLoadedCartsThroughARestart) {
    KX_NEED_DESKTOP();
    KX_NEED_SCREEN_READER();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    TStation& st = ds.St;
    TScreenReaderBus reader;
    ASSERT_TRUE(reader.Start(st.Env));
    reader.Join(st.Env);

    const QString programme = st.Tone("programme.wav", 1000, 900);
    const QString cart = st.Tone("cart.wav", 3000, 4);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString profile = st.Data() + "Profile/Default.prf";
    {
        TProfileStd p;
        p.PlaylistTabs->Clear();
        p.CartPanelSet->Clear();
        p.PlaylistTabs->Add().Caption = "Music";
        p.CartPanelSet->Add().PanelType = -1;
        ASSERT_TRUE(p.Save(profile));
    }
    // A cart file as the cart wall saves one: a profile holding one cart set.
    const QString cartFile = st.Root.filePath("morning.cart");
    {
        TProfile f;
        f.CartPanelSet->Clear();
        f.FileTypes->Clear();
        f.PlaylistTabs->Clear();
        f.HotKeys->Clear();
        TCartPanelSetItem& set = f.CartPanelSet->Add();
        set.Cols = 3;
        set.Rows = 2;
        TCartItem& c = set.CartItems->Add();
        c.FN = cart;
        c.Title = "Morning ID";
        c.Len = 4000;
        for (int i = 1; i < 6; ++i) set.CartItems->Add();
        ASSERT_TRUE(f.Save(cartFile));
    }

    // A shown tab of the program's strips, as a screen reader finds it.
    auto Tab = [&](pid_t pid, const QString& name) {
        test::TPipedChild walk({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_buttons.py",
                                QString::number(pid), "tabs"},
                               {"DBUS_SESSION_BUS_ADDRESS=" + reader.Address});
        if (!walk.Started() || !walk.Finish(30000)) return QRect();
        for (const QString& line : QString::fromUtf8(walk.Output()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            if (f.size() == 6 && f[0] == "page tab" && f[1] == name && f[4].toInt() > 0)
                return QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
        }
        return QRect();
    };
    auto at = [](QPoint p) { Xdo({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())}); };
    {
        QString window;
        auto player = ds.Player(window, {"file", programme});
        ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
        const pid_t pid = pid_t(player->processId());
        QRect music;
        // Read until two reads agree: the window manager frames and places a
        // new window a moment after it shows (late on a busy machine), and a
        // place read before that is off by the frame's title bar.
        QRect read;
        ASSERT_TRUE(WaitFor(
            [&] {
                read = std::exchange(music, Tab(pid, "Music"));
                return !music.isNull() && music == read;
            },
            int(test::RealTimeMs(30000))));
        // the add button sits right after the last tab
        const QPoint add(music.right() + 3 + 11, music.center().y());
        Xdo({"windowactivate", "--sync", window});
        at(add);
        const int windows = ShownWindows(pid);
        Xdo({"click", "1"});
        const bool opened = Opens(pid, windows);
        if (!opened) Screenshot("cartwall_add_menu_missing");
        ASSERT_TRUE(opened) << "the add menu: clicked at " << add.x() << "," << add.y() << " after the tab at "
                            << music.x() << "," << music.y() << " " << music.width() << "x" << music.height()
                            << "; the tab now at " << [&] {
                                   const QRect r = Tab(pid, "Music");
                                   return QString("%1,%2").arg(r.x()).arg(r.y()).toStdString();
                               }() << "; window " << Xdo({"getwindowgeometry", window}).toStdString();
        Type({"Down", "Down", "Return"});
        ASSERT_TRUE(WaitFor([&] { return !FindWindow(pid, "^New tab$").isEmpty(); }, int(test::RealTimeMs(20000))));
        Type({"ctrl+a"});
        Xdo({"type", "--delay", "20", "Jingles"});
        Type({"Return"});
        QRect made;
        ASSERT_TRUE(WaitFor([&] { return !(made = Tab(pid, "Jingles")).isNull(); }, int(test::RealTimeMs(20000))));
        const QPoint newTab = made.center();
        // The tab's menu: Load... (after Rename... and Delete; a cart wall
        // hides the playlist items).
        ASSERT_TRUE(WaitFor([&] { return ShownWindows(pid) == windows; }, int(test::RealTimeMs(20000))));
        at(newTab);
        Xdo({"click", "3"});
        ASSERT_TRUE(Opens(pid, windows)) << "the tab's menu";
        Type({"Down", "Down", "Down", "Return"});
        ASSERT_TRUE(
            WaitFor([&] { return !FindWindow(pid, "^Load cart wall$").isEmpty(); }, int(test::RealTimeMs(20000))));
        Xdo({"type", "--delay", "20", cartFile});
        Type({"Return"});
        ASSERT_TRUE(
            WaitFor([&] { return FindWindow(pid, "^Load cart wall$").isEmpty(); }, int(test::RealTimeMs(20000))));
        // Hot key modifier › Ctrl (after Save... and Change grid size...).
        at(newTab);
        Xdo({"click", "3"});
        ASSERT_TRUE(Opens(pid, windows)) << "the tab's menu";
        Type({"Down", "Down", "Down", "Down", "Down", "Down", "Right"});
        ASSERT_TRUE(Opens(pid, windows + 1)) << "its hot-key submenu";
        Type({"Down", "Return"});
        EXPECT_TRUE(WaitFor([&] { return ShownWindows(pid) == windows; }, int(test::RealTimeMs(20000))));
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
        EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    }
    // The tab and its carts as the program saved them at its close.
    {
        TProfileStd back;
        ASSERT_TRUE(back.Read(profile));
        ASSERT_EQ(back.PlaylistTabs->Count(), 2);
        EXPECT_EQ((*back.PlaylistTabs)[1].Caption(), "Jingles");
        EXPECT_EQ((*back.PlaylistTabs)[1].TabType(), 2);
        ASSERT_EQ(back.CartPanelSet->Count(), 2);
        const TCartPanelSetItem& saved = (*back.CartPanelSet)[1];
        EXPECT_EQ(saved.PanelType(), 0);
        EXPECT_EQ(saved.Cols(), 3);
        EXPECT_EQ(saved.Rows(), 2);
        EXPECT_EQ(saved.HotKeyBase(), 1);
        ASSERT_GE(saved.CartItems->Count(), 1);
        EXPECT_EQ((*saved.CartItems)[0].FN(), cart);
        EXPECT_EQ((*saved.CartItems)[0].Title(), "Morning ID");
    }
    // After the restart the tab's hot key plays the loaded cart.
    const QString recording = st.Root.filePath("restart.wav");
    TSinkRecording rec(recording);
    ASSERT_TRUE(rec.Start(st.Env, 50));
    QString window;
    auto player = ds.Player(window, {"file", programme});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(1).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return TailLevel(recording, 1000) > 0.1f; }, test::RealTimeMs(30000)))
        << st.Errors(1).constData();
    EXPECT_LT(TailLevel(recording, 3000), 0.005f) << "no cart yet";
    CartKeys(window, {"Control_L", "1"});
    EXPECT_TRUE(WaitFor([&] { return TailLevel(recording, 3000) > 0.05f; }, test::RealTimeMs(10000)))
        << "the loaded cart is heard after the restart\n"
        << st.Report().join('\n').toStdString() << st.Errors(1).constData();
    rec.Stop();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(1).constData();
}

// The Cart output on a sink of its own: the cart is heard on that sink's
// monitor and not in the programme, which still ducks under it.
TEST(CartWallX11, WithTheCartOutputOnItsOwnSinkTheCartIsHeardThereOnly) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("parecord");
    TDesktopStation ds;
    KX_NEED(ds.Start(), "a private PulseAudio server and openbox");
    ASSERT_TRUE(ds.Pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxcart", "rate=48000"}));
    TStation& st = ds.St;
    const QString programme = st.Tone("programme.wav", 1000, 900);
    const QString cart = st.Tone("cart.wav", 3000, 5);
    QDir().mkpath(st.Data() + "Profile");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    ASSERT_TRUE(WriteWallProfile(st.Data() + "Profile/Default.prf", cart));
    // The main output on the server's default sink, the Cart output (role 4)
    // on its own sink, the other roles unused.
    ASSERT_TRUE(WriteOutputRoles(st, {{4, "pulse:kxcart"}}));

    TSinkRecording onAir(st.Root.filePath("main.wav"));
    TSinkRecording carts(st.Root.filePath("cart.wav"), "kxcart");
    ASSERT_TRUE(onAir.Start(st.Env, 50));
    ASSERT_TRUE(carts.Start(st.Env, 50));
    QString window;
    auto player = ds.Player(window, {"file", programme});
    ASSERT_FALSE(window.isEmpty()) << st.Errors(0).constData();
    const pid_t pid = pid_t(player->processId());
    // the programme at its whole level, past its start's fade: two readings
    // a quarter of a second apart agree
    float before = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const float last = before;
            WaitFor([] { return false; }, 250);
            before = TailLevel(onAir.Wav, 1000);
            return before > 0.1f && std::abs(before - last) < 0.01f * before;
        },
        test::RealTimeMs(30000)))
        << st.Errors(0).constData();
    CartKeys(window, {"Control_L", "1"});
    ASSERT_TRUE(WaitFor([&] { return TailLevel(carts.Wav, 3000) > 0.05f; }, test::RealTimeMs(10000)))
        << "the cart is heard on its own sink\n"
        << st.Report().join('\n').toStdString() << st.Errors(0).constData();
    // while it plays: the programme ducked on air, no cart there, no
    // programme on the cart sink
    EXPECT_TRUE(WaitFor([&] { return TailLevel(onAir.Wav, 1000) < before * 0.3f; }, test::RealTimeMs(3000)));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        WaitFor([] { return false; }, 400);
        EXPECT_GT(TailLevel(carts.Wav, 3000), 0.05f);
        EXPECT_LT(TailLevel(onAir.Wav, 3000), 0.005f) << "the cart is not on air";
        EXPECT_LT(TailLevel(carts.Wav, 1000), 0.005f) << "the programme is not on the cart sink";
        EXPECT_NEAR(TailLevel(onAir.Wav, 1000) / before, 0.25, 0.06) << "the programme ducked to 25 %";
    }
    // and comes back once the cart has ended
    EXPECT_TRUE(WaitFor([&] { return TailLevel(onAir.Wav, 1000) > before * 0.9f; }, test::RealTimeMs(20000)));
    EXPECT_LT(TailLevel(carts.Wav, 3000), 0.005f);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
}
