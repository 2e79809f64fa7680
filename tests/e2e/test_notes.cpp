// The track notes window of the real player on an X server: the note of the
// track that starts is shown, what the operator types into it is saved when
// the player is stopped, as UTF-16 with a byte-order mark and CR LF.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QStringDecoder>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(NotesX11, NoteOfThePlayingTrackIsShownEditedAndSaved) {
    KX_NEED_TOOL("xdotool");
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    // A sound card: on a display, a missing one is a question that waits.
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    QDir().mkpath(st.Data() + "Txt");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n"));
    const QString track = st.Tone("Night \"Show\" $intro.wav", 440, 60);
    // The note as another machine wrote it: in the code page, LF only.
    const QString note = st.Data() + "Txt/" + QString(track).replace('/', '_') + ".txt";
    ASSERT_TRUE(test::WriteAll(note, "Say hello\n"));

    auto player = st.Start({"file", track});
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    QString window;
    ASSERT_TRUE(
        WaitFor([&] { return !(window = FindWindow(pid, "^Note$")).isEmpty(); }, test::RealTimeMs(30000)))
        << "the notes window did not show for the playing track";

    // The operator adds a line at the end of the note.
    Xdo({"windowfocus", "--sync", window});
    Xdo({"key", "--clearmodifiers", "ctrl+End", "Return"});
    Xdo({"type", "--delay", "20", "On air at nine"});
    // A round trip through the player's message loop: the keys queued before
    // it are handled.
    EXPECT_EQ(st.Peer({QString::number(pid), "send", "0x806A"}).out.trimmed(),
              QByteArray::number(0x4F52564C));

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(player->waitForFinished(test::RealTimeMs(60000)));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    const QByteArray saved = test::ReadAll(note);
    ASSERT_TRUE(saved.startsWith("\xFF\xFE")) << saved.toHex().constData();
    QStringDecoder utf16(QStringConverter::Utf16LE);
    EXPECT_EQ(QString(utf16(saved.mid(2))), "Say hello\r\nOn air at nine\r\n");
}
