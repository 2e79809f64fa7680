// Closing the running player while it records the stream archive and its
// silence watch measures the air: the program ends in order (exit code 0,
// no crash report) and the archive file it was writing is whole: it decodes
// to its end and holds the tone that was on the air until the close.
// Closed by SIGTERM (log-off, a service stop) and by the window's close
// button under a window manager; on a sound card (a private PulseAudio null
// sink) and without one (the no-sound pump drives the mix); the archive of
// the main mix and of a line input.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"

#include "foundation/ov_profile.h"

#include <QtCore/QElapsedTimer>

#include <csignal>
#include <functional>

using namespace kx;
using namespace kx::e2e;

namespace {

// Recording from the start (MP3 of the given source, one file) and the
// silence watch on, with only its log line as the action; a plain close of
// the window closes the program without a question. Source 1 is line input
// 1, which records the private PulseAudio server's null sink, where the
// player plays.
void PrepareStation(TStation& st, int source = 0) {
    QDir().mkpath(st.Data() + "Profile");
    TProfileStd p;
    p.CloseBtn = 1;
    p.QOn = true;
    p.QInterval = 2;
    p.QAction = 0;
    p.QLoadAuxWhenEmpty = false;
    ASSERT_TRUE(p.Save(st.Data() + "Profile/Default.prf"));
    const QString folder = st.Root.filePath("archive");
    ASSERT_TRUE(test::WriteAll(st.Data() + "player.ini",
                               ("object TPlayerIni\n"
                                "  StreamArchiveOn = True\n"
                                "  SAEncoderCmdLine = 'lame -r -s %SR -b 64 -a -m m - ::s'\n"
                                "  SAPath = '" +
                                folder +
                                "/%y%m%d_%t'\n"
                                "  SASplitOn = False\n"
                                "  SASource = " +
                                QString::number(source) +
                                "\n"
                                "  AskOnExit = False\n"
                                "end\n")
                                   .toUtf8()));
    if (source == 1)
        ASSERT_TRUE(test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n"
                                                             "  Inputs = <\n"
                                                             "    item\n"
                                                             "      Method = -1\n"
                                                             "    end\n"
                                                             "    item\n"
                                                             "      Method = 0\n"
                                                             "      DeviceID = 'pulse:kxnull.monitor'\n"
                                                             "      Stereo = True\n"
                                                             "    end>\n"
                                                             "end\n"));
    st.Tone("long.wav", 400, 120);
}

enum class TClose { Sigterm, WindowButton };

// Starts the player, lets it record for a few seconds with both threads
// running, closes it the given way and checks the end and the archive.
// window: the player's window on the X server (WindowButton only).
void CloseWhileRecording(TStation& st, const std::function<std::unique_ptr<QProcess>(QString&)>& start,
                         TClose how) {
    const int run = st.FStarts;
    QString window;
    auto player = start(window);
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))))
        << st.Errors(run).constData();
    const pid_t pid = pid_t(player->processId());
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(pid).contains("lame"); }, int(test::RealTimeMs(20000))))
        << st.Errors(run).constData();
    // Both threads the close has to end are running.
    ASSERT_TRUE(WaitFor(
        [&] {
            const QStringList names = test::ThreadNames(pid);
            return names.contains("SilenceDetThrd") && names.contains("StreamArchive");
        },
        int(test::RealTimeMs(20000))))
        << test::ThreadNames(pid).join(' ').toStdString();
    // A few seconds on the air. At 64 kbit/s 8 kB in the file are about a
    // second that has been encoded, so sent (0.9 s: the file's first frame
    // is the encoder's header): the file is to hold that and all the time
    // from then to the close.
    const QString folder = st.Root.filePath("archive");
    const auto written = [&] {
        qint64 bytes = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList({"*.mp3"}, QDir::Files))
            bytes += f.size();
        return bytes;
    };
    ASSERT_TRUE(WaitFor([&] { return written() >= 8000; }, int(test::RealTimeMs(30000)))) << written();
    QElapsedTimer recording;
    recording.start();
    ASSERT_TRUE(WaitFor([&] { return written() >= 4 * 8000; }, int(test::RealTimeMs(30000)))) << written();
    const double onAirS = 0.9 + double(recording.elapsed()) / 1000;
    if (how == TClose::Sigterm) {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
    } else {
        ASSERT_FALSE(window.isEmpty());
        Keys(window, {"alt+F4"});
    }
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit) << st.Errors(run).constData();
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(run).constData();
    EXPECT_TRUE(QDir(st.Data()).entryList({"bugreport_*.txt"}, QDir::Files).isEmpty())
        << st.Errors(run).constData();

    const QStringList files = QDir(folder).entryList({"*.mp3"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString file = folder + "/" + files[0];
    const QString wav = st.Root.filePath(QStringLiteral("archive%1.wav").arg(run));
    // The encoder finished the file: it decodes to its end without an error.
    const auto decoded =
        test::RunTool("ffmpeg", {"-v", "error", "-i", file, "-ar", "48000", "-ac", "2", wav});
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_TRUE(decoded.err.isEmpty()) << decoded.err.constData();
    // It lasts at least from the encoder's start to the close and holds the
    // tone without a break to its end (the encoder's padding aside; the file
    // starts with the program, a moment before the track).
    const QByteArray pcm = test::ReadAll(wav);
    const std::vector<TSounding> sounding = SoundingStretches(pcm, 48000);
    ASSERT_EQ(sounding.size(), 1u) << file.toStdString();
    const double seconds = double(LeftChannel(pcm).size()) / 48000;
    testing::Test::RecordProperty("ArchiveMs", int(seconds * 1000));
    testing::Test::RecordProperty("OnAirMs", int(onAirS * 1000));
    EXPECT_GE(seconds, onAirS);
    EXPECT_GE(sounding[0].end, seconds - 0.2);
}

// The main mix without a sound card (the no-sound pump drives it), and line
// input 1 recording the null sink the player plays on.
TEST(CloseWhileRecording, SigtermEndsCleanly) {
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffmpeg");
    for (const int source : {0, 1}) {
        SCOPED_TRACE(source);
        test::TPulseServer pulse;
        TStation st;
        if (source == 1) {
            KX_NEED(pulse.Start(), "a private PulseAudio server");
            st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
        }
        PrepareStation(st, source);
        CloseWhileRecording(
            st,
            [&](QString&) {
                return st.Start({"file", "long.wav"});
            },
            TClose::Sigterm);
    }
}

TEST(CloseWhileRecordingX11, SigtermAndTheWindowsCloseEndCleanly) {
    KX_NEED_DESKTOP();
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffmpeg");
    for (const TClose how : {TClose::Sigterm, TClose::WindowButton}) {
        SCOPED_TRACE(how == TClose::Sigterm ? "SIGTERM" : "the window's close");
        TDesktopStation d;
        KX_NEED(d.Start(), "a private PulseAudio server and openbox on the X server");
        PrepareStation(d.St);
        CloseWhileRecording(
            d.St,
            [&](QString& window) {
                return d.Player(window, {"file", "long.wav"});
            },
            how);
    }
}

} // namespace
