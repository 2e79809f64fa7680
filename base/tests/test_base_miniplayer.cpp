// Pre-listening library rows on the virtual clock, output 2 on the
// no-sound device: the labels and bar, the close after the end, pause and
// resume in place, seeking, stepping between rows, a second row in the same
// window, the window closed with the library, and a failing output 2.
#include "base/base_dialogs.h"
#include "audio/audio_init.h"
#include "base/base_library.h"
#include "base/frm_basemain.h"
#include "base/frm_miniplayer.h"
#include "base/ov_miniplayer.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_peakmonitor.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <functional>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

using namespace kx;
using kx::base::ClosePrelisten;
using kx::base::MiniPlayerWindow;
using kx::base::PrelistenFile;

namespace {

struct TAnswers : IBaseDialogs {
    TBaseAnswer Message(const QString&, const QString&, TBaseAsk) override { return TBaseAnswer::Ok; }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

class MiniPlayerTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TBaseIni Ini;
    std::unique_ptr<TMainFrm> Main;
    std::unique_ptr<test::TTimeHarness> H;
    QStringList Warnings, Errors;

    void SetUp() override {
        basetest::SettingsOnce();
        BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
        H = std::make_unique<test::TTimeHarness>(10);
        H->AddPump([](int64_t ms) {
            BASS_NoSoundPump(DWORD(ms));
            ProcessMainThreadQueue();
        });
        UseOutput2(":decode");
        Ini.OpenLastBase = false;
        Ini.LastVolume = 80;
        Main = std::make_unique<TMainFrm>(Ini, ParseBaseCommandLine({"Base"}), std::make_unique<TAnswers>());
    }
    void TearDown() override {
        ClosePrelisten();
        Flush();
        Main.reset();
        H.reset();
    }
    static void UseOutput2(const QString& id) {
        TOutputDevice& d = (*SystemIni().OutputDevice)[TMiniPlayer::kOutput];
        d.Method = 0;
        d.DevType = odRegular;
        d.DeviceID = id;
        d.SampleFreq = 48000;
        d.BufSize = 200;
    }
    // Windows closed are freed.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QString Tone(const QString& name, double seconds, int hz = 440) {
        const QString f = Dir.filePath(name);
        const auto r = test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=48000")
                                                    .arg(hz)
                                                    .arg(seconds),
                                                f});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return f;
    }
    void Rows(const QStringList& files) {
        TPlaylistEntryArr e;
        for (const QString& f : files)
            e.push_back(basetest::Entry("A", QFileInfo(f).baseName(), 2000, f));
        Main->Library().Append(e);
        Main->RefreshRows();
        Main->Library().LibraryModified = false;
    }
    TFrmMiniPlayer* W() { return MiniPlayerWindow(); }
    void Hook() {
        if (!W()) return;
        W()->Player().DeviceWarning = [this](const QString& t) {
            Warnings << t;
            return false;
        };
        W()->Player().PlayError = [this](const QString& t) { Errors << t; };
    }
};

} // namespace

TEST(BaseMiniPlayerSeek, Arithmetic) {
    struct Case {
        int64_t len;
        int x, width;
        int64_t drag, release;
    };
    const Case cases[] = {
        {200000, 0, 202, 0, 0},          {200000, 101, 202, 100000, 100000}, {200000, 202, 202, 200000, 202000},
        {61000, 33, 100, 20130, 20130}, {61000, 49, 100, 29890, 30500},  {1000, 5, 0, 0, 0},                 {1000, 1, 2, 500, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MiniSeekDragPos(c.len, c.x, c.width), c.drag) << c.len << " " << c.x << " " << c.width;
        EXPECT_EQ(MiniSeekReleasePos(c.len, c.x, c.width), c.release) << c.len << " " << c.x << " " << c.width;
    }
}

TEST_F(MiniPlayerTest, PlaysShowsAndClosesHalfASecondAfterTheEnd) {
    KX_NEED_TOOL("ffmpeg");
    const QString f = Tone("one.wav", 2.0);
    Rows({f});
    PrelistenFile(*Main, f);
    ASSERT_NE(W(), nullptr);
    EXPECT_EQ(W()->Label22->toolTip(), f);
    EXPECT_EQ(W()->tbVolume->value(), 80);
    H->Advance(1000);
    EXPECT_EQ(W()->Label19->text(), QStringLiteral("00:00/00:02"));
    EXPECT_GT(W()->ProgressBar1->value(), 300);
    EXPECT_LT(W()->ProgressBar1->value(), 600);
    W()->show();
    test::SaveScreenshot(W()->grab().toImage(), "base_frm_miniplayer");
    // The volume bar is remembered.
    W()->tbVolume->setValue(55);
    EXPECT_EQ(int(Ini.LastVolume()), 55);
    ASSERT_TRUE(H->AdvanceUntil([&] { return W()->Player().CloseTimer.Enabled(); }, 2000));
    EXPECT_EQ(W()->Label19->text(), QStringLiteral("00:00/00:00"));
    EXPECT_EQ(W()->ProgressBar1->value(), 0);
    EXPECT_TRUE(W()->Label22->text().isEmpty());
    H->Advance(480);
    ASSERT_NE(W(), nullptr);
    H->Advance(30);
    EXPECT_EQ(W(), nullptr);
    Flush();
}

TEST_F(MiniPlayerTest, APauseKeepsItOpenAndResumesInPlace) {
    KX_NEED_TOOL("ffmpeg");
    const QString f = Tone("long.wav", 6.0);
    Rows({f});
    PrelistenFile(*Main, f);
    ASSERT_NE(W(), nullptr);
    H->Advance(1500);
    W()->Button4->click();
    const int32_t at = W()->Player().Engine()->GetSongPos();
    H->Advance(2000);
    ASSERT_NE(W(), nullptr);
    EXPECT_EQ(W()->Player().Engine()->GetSongPos(), at);
    W()->Button4->click();
    H->Advance(600);
    EXPECT_NEAR(W()->Player().Engine()->GetSongPos(), at + 600, 150);
    // Seeking by the bar's arithmetic.
    W()->Player().SeekTo(MiniSeekDragPos(W()->Player().Engine()->SongLen(), 50, 100));
    H->Advance(300);
    EXPECT_NEAR(W()->Player().Engine()->GetSongPos(), 3300, 150);
}

TEST_F(MiniPlayerTest, NextPreviousSecondRowAndClosingTheLibrary) {
    KX_NEED_TOOL("ffmpeg");
    const QStringList files = {Tone("a.wav", 3.0), Tone("b.wav", 3.0), Tone("c.wav", 3.0)};
    Rows(files);
    // Without a selection the buttons do nothing.
    PrelistenFile(*Main, files[0]);
    ASSERT_NE(W(), nullptr);
    W()->Button2->click();
    EXPECT_EQ(W()->Player().FileName, files[0]);
    Main->ListView()->SelectOnly(2);
    Main->DoPrelistenTrack(); // a second row replaces the first in the same window
    TFrmMiniPlayer* w = W();
    EXPECT_EQ(w->Player().FileName, files[2]);
    // screenshot of the window as the list's pre-listen command (frm_basemain_check) leaves it
    w->show();
    test::SaveScreenshot(w->grab().toImage(), "base_frm_basemain_check_prelisten");
    w->Button2->click(); // next on the last row
    EXPECT_EQ(w->Player().FileName, files[2]);
    w->Button3->click();
    EXPECT_EQ(w->Player().FileName, files[1]);
    EXPECT_EQ(Main->ListView()->FirstSelected(), 1);
    w->Button3->click();
    w->Button3->click(); // previous on the first row
    EXPECT_EQ(w->Player().FileName, files[0]);
    EXPECT_EQ(W(), w);
    H->Advance(500);
    EXPECT_EQ(W()->Label19->text(), QStringLiteral("00:00/00:03"));
    Main->close();
    EXPECT_EQ(W(), nullptr);
    Flush();
}

TEST_F(MiniPlayerTest, AFailingOutputShowsTheWarningWithItsCode) {
    KX_NEED_TOOL("ffmpeg");
    const QString f = Tone("x.wav", 1.0);
    UseOutput2("pulse:no-such-sink");
    // The window is made on the first pre-listen; its boxes answer here.
    TFrmMiniPlayer* w = new TFrmMiniPlayer(*Main);
    w->Player().DeviceWarning = [this](const QString& t) {
        Warnings << t;
        return false;
    };
    EXPECT_FALSE(w->Player().Prepare(f));
    ASSERT_EQ(Warnings.size(), 1);
    const QString s35 = LangStr(35).isEmpty() ? BuiltInLangStr(35) : LangStr(35);
    EXPECT_TRUE(Warnings[0].startsWith(s35 + " Code: ")) << Warnings[0].toStdString();
    EXPECT_NE(Warnings[0], s35 + " Code: 0");
    EXPECT_FALSE(w->Player().ProgressTimer.Enabled());
    EXPECT_EQ(w->Player().Engine(), nullptr);
    delete w;
    // A file that does not play.
    UseOutput2(":decode");
    TFrmMiniPlayer* w2 = new TFrmMiniPlayer(*Main);
    w2->Player().PlayError = [this](const QString& t) { Errors << t; };
    EXPECT_FALSE(w2->Player().Prepare(Dir.filePath("missing.wav")));
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Unable to play. Error ")) << Errors[0].toStdString();
    delete w2;
}

// Output 2 on a private PulseAudio server's null sink: its monitor hears the
// pre-listened tone at the tone's frequency, and nothing once the volume bar
// is at 0.
TEST_F(MiniPlayerTest, OnAPulseAudioSinkTheToneIsHeardAndTheBarAtZeroIsSilent) {
    KX_NEED_TOOL("ffmpeg");
    test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    ASSERT_TRUE(pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxpre", "rate=48000"}));
    InstallSoundDeviceLister(); // the program's: output roles find the server's sinks
    UseOutput2("pulse:kxpre");
    // The sink plays in real time (a suspended null sink takes a moment to
    // start); the window's timers follow on the virtual clock.
    test::TSampleRecorder rec;
    ASSERT_TRUE(rec.Start("pulse:kxpre.monitor"));
    std::vector<float> heard;
    auto realWait = [&](const std::function<bool()>& pred, int64_t ms) {
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < test::RealTimeMs(ms)) {
            H->Advance(10);
            QThread::msleep(10);
            const std::vector<float> more = rec.Take();
            heard.insert(heard.end(), more.begin(), more.end());
            if (pred()) return true;
        }
        return false;
    };
    const int64_t window = 24000; // the last half second
    auto toneLevel = [&](int hz) {
        const test::TToneMeter meter(heard, 2);
        return meter.Frames() < window ? 0.0f : meter.Level(hz, meter.Frames() - window, meter.Frames());
    };
    const QString f = Tone("tone.wav", 10.0, 1000);
    Rows({f});
    PrelistenFile(*Main, f);
    ASSERT_NE(W(), nullptr);
    Hook();
    ASSERT_NE(W()->Player().Engine(), nullptr);
    // The tone (ffmpeg's sine is 1/8 of full scale, here at the bar's 80)
    // and no other frequency.
    ASSERT_TRUE(realWait([&] { return toneLevel(1000) > 0.03f; }, 8000)) << toneLevel(1000) << "\n" << pulse.Streams();
    EXPECT_LT(toneLevel(1800), toneLevel(1000) / 20);
    // The bar at 0: silence once what was queued has played.
    W()->tbVolume->setValue(0);
    heard.clear();
    auto tailPeak = [&] {
        if (heard.size() < size_t(2 * 12000)) return 1.0f;
        float peak = 0;
        for (size_t k = heard.size() - 2 * 12000; k < heard.size(); ++k)
            peak = std::max(peak, std::fabs(heard[k]));
        return peak;
    };
    EXPECT_TRUE(realWait([&] { return tailPeak() < 0.001f; }, 5000)) << tailPeak();
    EXPECT_TRUE(Warnings.isEmpty()) << Warnings.join('\n').toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    // The output goes before its server.
    ClosePrelisten();
    Flush();
    SetAudioDeviceLister({});
}
