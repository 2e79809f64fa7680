// Video items: the stream table and its errors, the picture shown for the
// heard position on the virtual clock (compared with FFmpeg's own frame),
// letter-boxing, seeking, silent videos, and the video window's full-screen
// and cursor rules over lists of monitor rectangles.
#include "audio/bass_v2_main.h"
#include "audio/frm_videowindow.h"
#include "audio/tests/engine_fixture.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_playerini.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace kx;
using namespace audiotest;

namespace {

// The finished file is kept under its name in Dir(), so later calls with that name skip the
// encoder and ignore their arguments. Two fixtures with different arguments therefore need
// different names.
QString Ffmpeg(const QString& name, const QStringList& args) {
    const QString path = Dir().filePath(name);
    if (!QFile::exists(path)) {
        // The output path has to come last on the command line. A failed run is reported with
        // FFmpeg's own error text but does not stop the test, so the path is returned either way.
        const auto r =
            kx::test::RunTool("ffmpeg", QStringList{"-v", "error", "-y"} + args + QStringList{path});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    return path;
}

// 2 s, 320 x 180: red, blue from 1.0 s; the sound a 1 kHz tone with a quiet
// sweep under it (so every moment of it differs from every other).
QString RedBlue() {
    // The sweep's phase 2*PI*(100*t+300*t*t) gives a frequency of 100 + 600*t Hz, rising from 100
    // Hz to 1300 Hz over the 2 s. The 1 kHz tone alone repeats every 48 samples and would match at
    // many offsets when the seek test looks up where the captured sound comes from.
    return Ffmpeg("redblue.mp4", {"-filter_complex",
                                  "color=c=red:s=320x180:r=25:d=1[r];color=c=blue:s=320x180:r=25:d=1[b];"
                                  "[r][b]concat=n=2:v=1:a=0[v];"
                                  "aevalsrc=0.4*sin(2*PI*1000*t)+0.2*sin(2*PI*(100*t+300*t*t))|"
                                  "0.4*sin(2*PI*1000*t)+0.2*sin(2*PI*(100*t+300*t*t)):s=48000:d=2[a]",
                                  "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                  "-crf", "10", "-c:a", "aac", "-b:a", "256k"});
}

// 1.5 s of green without sound.
QString SilentGreen() {
    return Ffmpeg("silent.mp4", {"-f", "lavfi", "-i", "color=c=green:s=160x90:r=25:d=1.5", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", "-an"});
}

// 4:3 white.
QString White43() {
    return Ffmpeg("white43.mkv", {"-f", "lavfi", "-i", "color=c=white:s=320x240:r=25:d=1", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p", "-an"});
}

// A screenshot of the video window (frm_videowindow) in the build folder.
void SaveShot(const QImage& shot, const QString& name) {
    // Without KX_BUILD_DIR the pictures go below the current directory. mkpath also succeeds when
    // the folder already exists.
    const QDir dir(qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()));
    dir.mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(shot.save(dir.filePath(QStringLiteral("screenshots/%1.png").arg(name))));
}

// Mean of each channel over a rectangle of the image.
struct TMean {
    double r = 0, g = 0, b = 0;
};
// QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
// the loops. An empty area leaves n at 0 and gives a mean of 0 instead of dividing by zero.
TMean MeanOf(const QImage& img, const QRect& area) {
    TMean m;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = img.pixel(x, y);
            m.r += qRed(p);
            m.g += qGreen(p);
            m.b += qBlue(p);
            ++n;
        }
    if (n) m.r /= n, m.g /= n, m.b /= n;
    return m;
}

// The mask drops the alpha byte, so opaque black 0xFF000000 counts as black. The match is exact,
// and an empty area returns true.
bool IsBlack(const QImage& img, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0) return false;
    return true;
}

// Tests reach streams in two ways: Open goes through the engine's stack, while V2StreamCreate
// fills the stream table directly with the same window. TearDown has to clean up after both.
struct VideoFixture : EngineFixture {
    std::unique_ptr<TVideoWindowFrm> win;
    std::unique_ptr<TStreamStack> stack;
    void SetUp() override {
        KX_NEED_TOOL("ffmpeg");
        EngineFixture::SetUp();
        win = MakeVideoWindow({});
        stack = std::make_unique<TStreamStack>(&owner);
    }
    void TearDown() override {
        // Streams were given a raw pointer to the window, so they go first: the stack's engines,
        // then whatever tests created directly and left in the table, and only then the window.
        stack.reset();
        V2FreeAll();
        win.reset();
        EngineFixture::TearDown();
    }
    TAudioEngine* Open(const QString& item) { return stack->NewStream(RequestFor(item)); }
    // Waits (real time: the decoder is a thread) until the window shows the
    // frame of the stream's heard position.
    bool WaitShown(int32_t idx) {
        return MainThreadWaitFor(
            [idx] {
                // The stream is looked up by index on each try, so one that has been freed
                // meanwhile just counts as not shown.
                TV2Stream* s = V2Stream(idx);
                if (!s) return false;
                s->Present();
                const int64_t pos = s->Position();
                // A negative ShownMs means there is no picture yet. Otherwise the position must
                // fall inside the shown frame's own time: with 40 ms frames, position 500 accepts
                // the frame of 480 (480 to 519) but not the one of 440.
                return s->ShownMs() >= 0 && s->ShownMs() <= pos && pos < s->ShownMs() + s->VD.FrameMs();
            },
            kx::test::RealTimeMs(20000));
    }
    QImage Shot(const QString& name) {
        // The fixed 32-bit format gives the pixel helpers the same layout whatever format the grab
        // delivers.
        const QImage img = win->grab().toImage().convertToFormat(QImage::Format_RGB32);
        SaveShot(img, name);
        return img;
    }
};

TEST_F(VideoFixture, StreamTableIndicesAndErrors) {
    const QString text = Dir().filePath("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no video\n");
    }
    // each test runs in a process of its own: this is the first stream
    const int32_t first = V2StreamCreate(RedBlue(), BASS_STREAM_DECODE, win.get(), V2_NOFILE);
    // Indices start at 1 because 0 is what a failed V2StreamCreate returns.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(V2GetLastError(), 0);
    // set up without a file: a channel to play, no length, no position
    EXPECT_NE(V2GetChannel(first), 0u);
    EXPECT_EQ(V2GetDuration(first), -1);
    EXPECT_EQ(V2GetPosition(first), -1);

    struct TCase {
        QString file;
        bool window;
        int32_t error;
    };
    const TCase cases[] = {
        {text, true, V2_ERROR_FILE},
        {Dir().filePath("missing.mp4"), true, V2_ERROR_FILE},
        {RedBlue(), false, V2_ERROR_NOWINDOW},
    };
    // The last case uses a file that does open, so the missing window is the one thing that can
    // produce its error.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(V2StreamCreate(c.file, BASS_STREAM_DECODE, c.window ? win.get() : nullptr, 0), 0);
        EXPECT_EQ(V2GetLastError(), c.error);
    }
    // indices go on counting past the table's growth and are never reused
    V2StreamFree(first);
    int32_t last = first;
    for (int i = 0; i < 25; ++i) {
        // Only a rising order is required, not steps of one. These streams are left open on
        // purpose of the growth check and are freed by V2FreeAll in TearDown.
        const int32_t idx = V2StreamCreate(QString(), BASS_STREAM_DECODE, win.get(), V2_NOFILE);
        EXPECT_GT(idx, last);
        last = idx;
    }
    EXPECT_EQ(V2GetChannel(first), 0u);
    // an invalid index does nothing
    for (int32_t bad : {0, -1, first, 100000}) {
        // The value of first belongs here because its stream was freed above: a stale index must
        // act like one that never existed. V2SetPosition and V2StreamFree return nothing to check,
        // so for them the test is that the calls come back.
        EXPECT_FALSE(V2Play(bad));
        EXPECT_FALSE(V2Pause(bad));
        EXPECT_EQ(V2GetDuration(bad), -1);
        EXPECT_EQ(V2GetPosition(bad), -1);
        EXPECT_EQ(V2GetChannel(bad), 0u);
        V2SetPosition(bad, 100);
        V2StreamFree(bad);
    }
    // the engine reports a video that cannot be decoded with its code
    QFile::copy(text, Dir().filePath("notes.mp4"));
    // Open goes through the stream stack, so this checks that the table's error code travels up to
    // the engine's ErrCode.
    TAudioEngine* e = Open(Dir().filePath("notes.mp4"));
    EXPECT_EQ(e->ErrCode(), V2_ERROR_FILE);
    EXPECT_FALSE(e->IsVideo());
}

// Each look at the picture takes three steps in this order: Advance moves the virtual clock,
// WaitShown gives the decoder thread real time to catch up, and only then is the window grabbed. A
// grab without the wait could still hold an earlier frame.
TEST_F(VideoFixture, PictureFollowsTheHeardPositionAndSeeks) {
    TAudioEngine* e = Open(RedBlue());
    ASSERT_EQ(e->ErrCode(), 0);
    ASSERT_TRUE(e->IsVideo());
    EXPECT_TRUE(win->isVisible()); // shown by default
    EXPECT_NEAR(double(e->SongLen()), 2000, 60);
    // The index is kept because the check after Stop needs it to show that the stream has left the
    // table.
    const int32_t idx = e->VideoChan();
    e->Play();
    ASSERT_EQ(e->ErrCode(), 0);

    // 16:9 in 426 x 286: full width, bars above and below
    const QRect dest = win->PictureRect();
    // 426 * 9 / 16 = 239.6, rounded to 240, and (286 - 240) / 2 = 23 rows remain above and below.
    EXPECT_EQ(dest, QRect(0, 23, 426, 240));

    harness->Advance(500);
    ASSERT_TRUE(WaitShown(idx));
    EXPECT_NEAR(double(e->GetSongPos()), 500, 20);
    QImage img = Shot("video_red_0.5s");
    // Four pixels are left out on each side, so that blending at the picture's edge cannot shift
    // the mean.
    TMean m = MeanOf(img, dest.adjusted(4, 4, -4, -4));
    EXPECT_GT(m.r, 200);
    EXPECT_LT(m.b, 40);
    EXPECT_TRUE(IsBlack(img, QRect(0, 0, 426, dest.top())));
    // bottom() is 23 + 240 - 1 = 262, so the lower bar starts at row 263 and is 286 - 262 - 1 = 23
    // rows high.
    EXPECT_TRUE(IsBlack(img, QRect(0, dest.bottom() + 1, 426, 286 - dest.bottom() - 1)));

    harness->Advance(1000);
    ASSERT_TRUE(WaitShown(idx));
    img = Shot("video_blue_1.5s");
    m = MeanOf(img, dest.adjusted(4, 4, -4, -4));
    EXPECT_GT(m.b, 200);
    EXPECT_LT(m.r, 40);
    // FFmpeg's frame at 1.5 s, scaled to the same box
    const auto ref =
        kx::test::RunTool("ffmpeg", {"-v", "error", "-ss", "1.5", "-i", RedBlue(), "-frames:v", "1", "-vf",
                                     QStringLiteral("scale=%1:%2").arg(dest.width()).arg(dest.height()),
                                     "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
    // Raw rgb24 has no header and no row padding: 426 * 240 * 3 = 306720 bytes for one frame. The
    // check must be fatal, since the loops below index the buffer by these dimensions.
    ASSERT_EQ(ref.out.size(), qsizetype(dest.width()) * dest.height() * 3);
    double diff[3] = {0, 0, 0};
    for (int y = 0; y < dest.height(); ++y)
        for (int x = 0; x < dest.width(); ++x) {
            const QRgb p = img.pixel(dest.left() + x, dest.top() + y);
            const auto* q =
                reinterpret_cast<const uint8_t*>(ref.out.constData()) + (size_t(y) * dest.width() + x) * 3;
            diff[0] += std::abs(qRed(p) - q[0]);
            diff[1] += std::abs(qGreen(p) - q[1]);
            diff[2] += std::abs(qBlue(p) - q[2]);
        }
    // The sums become a mean difference per pixel, on the scale of 0 to 255. Each channel is held
    // to the limit by itself, so an error in one cannot be averaged away by the other two.
    for (double& d : diff) {
        d /= double(dest.width()) * dest.height();
        EXPECT_LT(d, 3.0);
    }

    // a seek to 0.2 s: red again, and the sound goes on from 0.2 s
    const int64_t t0 = Mark();
    e->SetSongPos(200, true);
    harness->Advance(300);
    ASSERT_TRUE(WaitShown(idx));
    EXPECT_NEAR(double(e->GetSongPos()), 500, 20);
    m = MeanOf(Shot("video_seek_0.2s"), dest.adjusted(4, 4, -4, -4));
    EXPECT_GT(m.r, 200);
    EXPECT_LT(m.b, 40);

    const auto pcm = kx::test::RunTool(
        "ffmpeg", {"-v", "error", "-i", RedBlue(), "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    // The output is interleaved stereo floats of 4 bytes each, so this counts samples of both
    // channels; the frame count used below is half of it.
    std::vector<float> refPcm(size_t(pcm.out.size()) / 4);
    std::memcpy(refPcm.data(), pcm.out.constData(), refPcm.size() * 4);
    const std::vector<float> got = cap->Samples();
    const int chans = cap->Chans();
    ASSERT_EQ(chans, 2);
    const int64_t from = FrameAt(t0 + 10), n = 2400; // 50 ms, 10 ms after the seek
    // The search reads got up to this index, so too short a capture has to end the test here.
    ASSERT_LE(size_t(from + n) * 2, got.size());
    int64_t best = -1;
    double bestErr = 1e9;
    // The captured piece is slid over the whole decoded file one frame at a time, comparing the
    // left channel only, and the offset with the smallest mean difference wins.
    for (int64_t k = 0; k + n <= int64_t(refPcm.size() / 2); ++k) {
        double err = 0;
        // Once the running sum reaches bestErr * n this offset can no longer win, so the rest is
        // skipped. Without that, each of the roughly 93,000 offsets would cost 2400 comparisons.
        for (int64_t i = 0; i < n && err < bestErr * n; ++i)
            err += std::abs(got[size_t(from + i) * 2] - refPcm[size_t(k + i) * 2]);
        err /= double(n);
        if (err < bestErr) {
            bestErr = err;
            best = k;
        }
    }
    EXPECT_LT(bestErr, 0.01);
    // The piece starts 10 ms after a seek to 200 ms, so it should lie at 210 ms, which is frame
    // 10080 at 48 frames per ms.
    EXPECT_NEAR(double(best) / 48.0, 210.0, 3.0); // ms into the file

    e->Stop();
    EXPECT_FALSE(e->IsVideo());
    EXPECT_EQ(V2Stream(idx), nullptr);
    EXPECT_TRUE(win->Picture().isNull()); // nothing draws into it: black
}

TEST_F(VideoFixture, SilentVideoRendersSilenceForItsDuration) {
    TAudioEngine* e = Open(SilentGreen());
    ASSERT_EQ(e->ErrCode(), 0);
    ASSERT_TRUE(e->IsVideo());
    TV2Stream* s = V2Stream(e->VideoChan());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->NoAudio);
    BASS_CHANNELINFO info{};
    // A video without sound still gets a channel with a regular format, so it can be played and
    // can end like any other item.
    ASSERT_TRUE(BASS_ChannelGetInfo(V2GetChannel(e->VideoChan()), &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(info.flags & BASS_STREAM_DECODE);
    EXPECT_NEAR(double(e->SongLen()), 1500, 60);

    const int64_t t0 = Mark();
    // Set right before Play, so that the end message's time can be compared with the video's own
    // length of 1500 ms.
    owner.start = harness->Now();
    e->Play();
    harness->Advance(700);
    ASSERT_TRUE(WaitShown(e->VideoChan()));
    const TMean m = MeanOf(Shot("video_silent_green"), win->PictureRect().adjusted(4, 4, -4, -4));
    // FFmpeg's colour "green" is 0x008000, a channel value of 128 and not 255, hence the lower
    // limit than for red and blue.
    EXPECT_GT(m.g, 100);
    EXPECT_LT(m.r + m.b, 60);
    // About 800 ms of the video are left at this point; the limit of 3000 ms only ends the wait if
    // no message comes.
    ASSERT_TRUE(harness->AdvanceUntil([&] { return !owner.log.empty(); }, 3000));
    EXPECT_EQ(owner.log.front().msg, WM_ENGINE_END);
    EXPECT_NEAR(double(owner.log.front().at), 1500, 80);
    EXPECT_EQ(PeakMs(t0, Mark()), 0.0f);
}

TEST_F(VideoFixture, LetterboxFollowsTheWindowSize) {
    // The window must be visible before the resizes below, because a hidden one does not pass its
    // size on.
    win->show();
    const int32_t idx = V2StreamCreate(White43(), BASS_STREAM_DECODE, win.get(), 0);
    ASSERT_GT(idx, 0);
    ASSERT_TRUE(V2Play(idx));
    struct TCase {
        QSize client;
        QRect dest;
    };
    // At 426 x 286 the height limits: 286 * 4 / 3 = 381 wide, with 22 columns left and 23 right of
    // it. At 300 x 600 the width limits: 300 * 3 / 4 = 225 high, starting at (600 - 225) / 2 =
    // 187.
    const TCase cases[] = {
        {{426, 286}, {22, 0, 381, 286}},
        {{600, 300}, {100, 0, 400, 300}},
        {{300, 600}, {0, 187, 300, 225}},
    };
    // One wait is enough, since the loop does not advance the clock and only changes the size at
    // which the same picture is drawn.
    ASSERT_TRUE(WaitShown(idx));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.client.width());
        win->resize(c.client);
        EXPECT_EQ(win->PictureRect(), c.dest);
        const QImage img =
            Shot(QStringLiteral("video_43_%1x%2").arg(c.client.width()).arg(c.client.height()));
        const QRect d = c.dest;
        const TMean m = MeanOf(img, d.adjusted(4, 4, -4, -4));
        EXPECT_GT(m.r + m.g + m.b, 3 * 230);
        // With a bar width of 0 there is nothing to check on that side, so each case tests either
        // the side bars or the ones above and below.
        if (d.left() > 0) {
            EXPECT_TRUE(IsBlack(img, QRect(0, 0, d.left(), c.client.height())));
            EXPECT_TRUE(
                IsBlack(img, QRect(d.right() + 1, 0, c.client.width() - d.right() - 1, c.client.height())));
        }
        if (d.top() > 0) {
            EXPECT_TRUE(IsBlack(img, QRect(0, 0, c.client.width(), d.top())));
            EXPECT_TRUE(
                IsBlack(img, QRect(0, d.bottom() + 1, c.client.width(), c.client.height() - d.bottom() - 1)));
        }
    }
    // a hidden window passes no size changes
    win->hide();
    win->resize(426, 286);
    // The stream is asked here, not the window: it still holds the rectangle for 300 x 600
    // although the window has already been resized.
    EXPECT_EQ(V2Stream(idx)->PictureRect(), cases[2].dest);
    win->show(); // they count once it is shown again
    EXPECT_EQ(V2Stream(idx)->PictureRect(), cases[0].dest);
    V2StreamFree(idx);
}

TEST_F(VideoFixture, PlayerSettingsPlaceTheWindow) {
    SettingsOnce();
    TPlayerIni& pi = PlayerIni();
    // The first four fields are the settings, the last four the expected window. In the third case
    // full screen makes the window visible and top-most although both of those settings are off.
    struct TCase {
        bool show, fullscreen, top, hideOnAudio;
        bool visible, isFullscreen, topMost, visibleAfterAudio;
    };
    const TCase cases[] = {
        {true, false, false, false, true, false, false, true},
        {false, false, false, false, false, false, false, false},
        {false, true, false, true, true, true, true, false}, // full screen shows it, an audio item hides it
        {true, false, true, true, true, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.show << c.fullscreen << c.top << c.hideOnAudio);
        // Every case starts from the same window: not full screen, hidden and not top-most.
        // Otherwise a state left by the previous case could pass for the effect of the settings.
        win->ExitFullscreen();
        win->hide();
        win->setWindowFlags(win->windowFlags() & ~Qt::WindowStaysOnTopHint);
        pi.bShowVideoWindow = c.show;
        pi.bVideoGoFullscreen = c.fullscreen;
        pi.iVideoMonitorNum = 3; // no such monitor: the window's own
        pi.bVideoWindowAlwaysTop = c.top;
        pi.HideVideoWindowOnAudioTrack = c.hideOnAudio;
        TAudioEngine* v = Open(SilentGreen());
        ASSERT_TRUE(v->IsVideo());
        // Nothing has been played yet: opening the item is what applies the settings to the
        // window.
        EXPECT_EQ(win->isVisible(), c.visible);
        EXPECT_EQ(win->IsFullscreen(), c.isFullscreen);
        EXPECT_EQ(bool(win->windowFlags() & Qt::WindowStaysOnTopHint), c.topMost);
        v->Stop();
        Open(Tone10());
        EXPECT_EQ(win->isVisible(), c.visibleAfterAudio);
    }
    // PlayerIni() is shared by the whole process, so the changed settings are put back for
    // whatever runs after this test.
    pi.bShowVideoWindow = true;
    pi.bVideoGoFullscreen = false;
    pi.bVideoWindowAlwaysTop = false;
    pi.HideVideoWindowOnAudioTrack = false;
}

TEST(VideoWindowLogic, MonitorForFullScreen) {
    const std::vector<QRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const std::vector<QRect> three = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-1024, 0, 1024, 768}};
    struct TCase {
        std::vector<QRect> monitors;
        int requested;
        QRect window;
        int expected;
    };
    // Numbers count from 0, so 2 is already out of range for two monitors. The window at x = 1800
    // has 120 of its 426 columns on the first monitor and 306 on the second, which therefore wins.
    const TCase cases[] = {
        {two, 0, {2000, 100, 426, 286}, 0}, // a valid number wins
        {two, 1, {10, 10, 426, 286}, 1},
        {two, 5, {2000, 100, 426, 286}, 1}, // out of range: the window's own
        {two, -1, {100, 100, 426, 286}, 0},
        {two, 2, {1800, 100, 426, 286}, 1}, // across two: the one with more of it
        {three, 7, {-900, 50, 426, 286}, 2},
        {three, -3, {5000, 5000, 426, 286}, 1}, // on none: the nearest
        {{}, 0, {0, 0, 426, 286}, -1},          // no monitor at all
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TVideoWindowLogic::ChooseMonitor(c.monitors, c.requested, c.window), c.expected)
            << c.requested << " at " << c.window.x() << "," << c.window.y();
}

TEST(VideoWindowLogic, CursorHidesAfterTwoSecondsAndNeedsElevenMoves) {
    TVideoWindowLogic l;
    EXPECT_FALSE(l.CursorShown()); // hidden at creation
    struct TStep {
        char what; // 'm' move, 'i' idle check
        int64_t at;
        bool shownAfter;
    };
    // The steps share one object, so their order matters. Idle time counts from the last move, at
    // 200, so 2200 is exactly the limit. Hiding also restarts the count, which is why the move at
    // 2300 does not show the cursor.
    const TStep steps[] = {
        {'m', 100, false},  {'m', 110, false},  {'m', 120, false}, {'m', 130, false},
        {'m', 140, false},  {'m', 150, false},  {'m', 160, false}, {'m', 170, false},
        {'m', 180, false},  {'m', 190, false},  {'m', 200, true}, // the eleventh move
        {'i', 2200, true},                                        // exactly 2000 ms: still shown
        {'i', 2201, false},                                       // more than 2000 ms
        {'m', 2300, false}, {'i', 5000, false},
    };
    for (const TStep& s : steps) {
        if (s.what == 'm')
            l.MouseMove(s.at);
        else
            l.Idle(s.at);
        EXPECT_EQ(l.CursorShown(), s.shownAfter) << s.what << s.at;
    }
    // The idle check at 5000 came 2700 ms after the last move but found the cursor already hidden,
    // so it did not clear the count of 1.
    for (int i = 0; i < 9; ++i)
        l.MouseMove(5100);
    EXPECT_TRUE(l.MouseMove(5200)); // 1 + 9 + 1: the count went on from before
}

TEST(VideoWindow, FullScreenTogglesAndPlaceIsKept) {
    QTemporaryDir dir;
    const QString ini = dir.filePath("windowpos.ini");
    {
        // The block ends the window's life before the ini file is read, so its place has been
        // written by then.
        TVideoWindowFrm w(ini);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Video"));
        EXPECT_EQ(w.size(), QSize(426, 286));
        EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
        w.show();
        w.move(40, 30);
        const QRect before = w.geometry();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        // Each event is sent twice, once to enter full screen and once to leave it, so all three
        // must toggle and bring back the exact geometry.
        for (QEvent* ev : std::initializer_list<QEvent*>{&enter, &f4, &dbl}) {
            QApplication::sendEvent(&w, ev);
            EXPECT_TRUE(w.IsFullscreen());
            EXPECT_EQ(w.geometry(), screen);
            EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
            QApplication::sendEvent(&w, ev);
            EXPECT_FALSE(w.IsFullscreen());
            EXPECT_EQ(w.geometry(), before);
            EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint); // no longer top-most
        }
        w.SetFullscreen(5); // no such monitor: the window's own
        EXPECT_EQ(w.geometry(), screen);
        // The size read below is the normal 426 x 286, not that of the screen the window has just
        // covered.
        w.ExitFullscreen();
    }
    TKxIniFile f(ini);
    EXPECT_EQ(f.ReadInteger("OV.VideoWindow", "W"), 426);
    EXPECT_EQ(f.ReadInteger("OV.VideoWindow", "H"), 286);
    // A second window on the same ini file shows that the stored place is also read back, not just
    // written.
    TVideoWindowFrm again(ini);
    again.show();
    EXPECT_EQ(again.pos(), QPoint(40, 30));
}

} // namespace
