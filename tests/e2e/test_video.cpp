// A video item of the real player on an X server: its picture in the "Video"
// window (that window's pixels) while its sound is heard on a private
// PulseAudio null sink.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"

#include <QtGui/QImage>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

TEST(VideoX11, AVideoItemShowsItsPictureWhileItsSoundIsHeard) {
    KX_NEED(!qEnvironmentVariableIsEmpty("DISPLAY"),
            "an X server (suites named *X11 run under xvfb-run through ctest or scripts/test)");
    KX_NEED_TOOL("ffmpeg");
    KX_NEED_TOOL("xdotool");
    KX_NEED_TOOL("parecord");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    st.UseTestDisplay();
    // 12 s of a red picture with a 1 kHz tone
    const QString clip = st.Media + "/clip.mp4";
    const auto made =
        test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x180:r=25:d=12",
                                 "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=12",
                                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();

    TSinkRecording rec(st.Root.filePath("heard.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", "clip.mp4"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(60000))));

    // the "Video" window of this player
    QString wid;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto r =
                test::RunTool("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                          QString::number(player->processId()), "--name", "^Video$"});
            wid = QString::fromUtf8(r.out).section('\n', 0, 0).trimmed();
            return !wid.isEmpty();
        },
        int(test::RealTimeMs(30000))))
        << "no video window";

    // its picture: red, where a window without a picture is black
    const QString shot = BuildDir() + "/screenshots/e2e_video_window.png";
    QDir().mkpath(BuildDir() + "/screenshots");
    double red = 0, other = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            QFile::remove(shot);
            test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "x11grab", "-window_id", wid, "-i",
                                     qEnvironmentVariable("DISPLAY"), "-frames:v", "1", shot});
            const QImage img = QImage(shot).convertToFormat(QImage::Format_RGB32);
            if (img.isNull()) return false;
            red = other = 0;
            int n = 0;
            for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 2)
                for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 2, ++n) {
                    red += qRed(img.pixel(x, y));
                    other += qGreen(img.pixel(x, y)) + qBlue(img.pixel(x, y));
                }
            if (n) red /= n, other /= 2 * n;
            return red > 150 && other < 60;
        },
        int(test::RealTimeMs(30000))))
        << "the window shows red " << red << ", green/blue " << other;

    // and the sound is heard meanwhile
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > 8; }, int(test::RealTimeMs(60000))));
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0);
    const auto heard = SoundingStretches(test::ReadAll(rec.Wav), 48000);
    ASSERT_FALSE(heard.empty()) << "nothing was heard";
    double longest = 0;
    for (const auto& s : heard)
        longest = std::max(longest, s.Length());
    EXPECT_GT(longest, 3.0);
}
