// The pre-listen window and the auxiliary player's own outputs, with a
// private PulseAudio server: the pre-listen output (role 2) and Aux1
// (role 5) on null sinks of their own, heard on their monitors and absent
// from the rendered main output. The window's timers run on the virtual
// clock; the sinks play in real time, so waits for them move both along.
#include "foundation/ov_playerini.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/frm_prelisten.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_peakmonitor.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_tonemeter.h"
#include "audio/KxInput.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// The main window as the pre-listen window sees it.
class TFakePrelistenHost : public IPrelistenHost {
public:
    TKxListModel List;
    bool Muted = false;
    int Toggles = 0, SettingsOpened = 0;
    QStringList Files;

    void SetFiles(const QStringList& files) {
        Files = files;
        List.ClearList();
        for (const QString& f : files) {
            TVirtualItemData r;
            r.SubItems[5] = f;
            List._insert(List.Count(), r);
        }
        List.UpdateCount();
    }
    TKxListModel* VisiblePlaylist() override { return &List; }
    QString PlaylistRowFile(int row) override { return Files.value(row); }
    bool PlaylistMuted() override { return Muted; }
    void ToggleMute() override {
        Muted = !Muted;
        ++Toggles;
    }
    void OpenDeviceSettings() override { ++SettingsOpened; }
    QWidget* MainWindow() override { return nullptr; }
};

class PrelistenTest : public PlayoutFixture {
protected:
    TFakePrelistenHost Host2;
    QStringList Warnings, Errors, StreamErrors;
    bool OpenSettings = false;
    std::unique_ptr<kx::test::TPulseServer> Pulse;
    std::vector<int> Devices;

    void SetUp() override {
        PlayoutFixture::SetUp();
        SetPrelistenHost(&Host2);
        auto& d = PrelistenDialogs();
        d.DeviceWarning = [this](const QString& t) { Warnings << t; };
        d.PlayError = [this](const QString& t) {
            Errors << t;
            return OpenSettings;
        };
        d.StreamError = [this](const QString& t) { StreamErrors << t; };
        H->AddPump([](int64_t) { kx::ProcessMainThreadQueue(); });
        Profile().RearVolume = 100;
        Profile().AllowPrelistenMutePlaylist = true;
        PlayerIni().MutePlaybackOnPrelisten = false;
    }
    void TearDown() override {
        ClosePrelisten();
        H->Advance(10); // closed windows are freed
        SetPrelistenHost(nullptr);
        for (int dev : Devices)
            if (BASS_SetDevice(DWORD(dev))) BASS_Free();
        BASS_SetDevice(0);
        SetAudioDeviceLister({});
        PlayoutFixture::TearDown();
        Pulse.reset(); // the devices went before their server
    }
    // Starts the private server once per test.
    bool StartPulse() {
        if (Pulse) return true;
        Pulse = std::make_unique<kx::test::TPulseServer>();
        if (!Pulse->Start()) return false;
        ListSoundLayerDevices();
        return true;
    }
    // A null sink as the device of an output role; its device index.
    int SinkForRole(int role, const QString& sink) {
        EXPECT_TRUE(Pulse->Pactl({"load-module", "module-null-sink", "sink_name=" + sink, "rate=48000"}));
        TOutputDevice& d = (*SystemIni().OutputDevice)[role];
        d.Method = 0;
        d.DevType = odRegular;
        d.DeviceID = "pulse:" + sink;
        const int dev = d.GetDeviceIdx();
        Devices.push_back(dev);
        return dev;
    }
    // Moves the virtual clock along with the real one until pred holds.
    bool RealWait(const std::function<bool()>& pred, int64_t ms) {
        QElapsedTimer real;
        real.start();
        while (!pred() && real.elapsed() < kx::test::RealTimeMs(ms)) {
            H->Advance(10);
            QThread::msleep(5);
        }
        return pred();
    }
    float MainLevel(int hz, int64_t fromMs, int64_t toMs) {
        const std::vector<float> samples = Cap->Samples();
        TToneMeter meter(samples, Cap->Chans());
        return meter.Level(hz, fromMs * 48, toMs * 48);
    }
    void UsePfl() {
        KX_NEED(StartPulse(), "a private PulseAudio server");
        ASSERT_GT(SinkForRole(2, "kxpfl"), 0);
    }
};

TEST_F(PrelistenTest, AnOutputThatCannotBeHeardShowsTheWarningAndNoWindowRemains) {
    TOutputDevice& role2 = (*SystemIni().OutputDevice)[2];
    for (const int method : {0, -1}) {
        SCOPED_TRACE(method);
        Warnings.clear();
        role2.Method = method;
        role2.DevType = odRegular;
        role2.DeviceID = ":nosound";
        EXPECT_FALSE(ShowPrelisten(Tone("A.wav", 1, 1000), false, psrcNone));
        EXPECT_EQ(PrelistenWindow(), nullptr);
        ASSERT_EQ(Warnings.size(), 1);
        EXPECT_TRUE(Warnings[0].startsWith(BuiltInLangStr(35).trimmed())) << Warnings[0].toStdString();
        EXPECT_TRUE(Warnings[0].contains(" Code: "));
    }
}

TEST_F(PrelistenTest, APrelistenedFileIsHeardOnlyOnItsOwnOutputAtItsVolume) {
    UsePfl();
    kx::test::TPeakMonitor monitor;
    ASSERT_TRUE(monitor.Start("pulse:kxpfl.monitor"));
    struct TCase {
        int volume;
        float lo, hi; // peak of a -6 dB tone
    };
    for (const TCase c : {TCase{100, 0.4f, 0.6f}, TCase{200, 0.85f, 1.05f}}) {
        SCOPED_TRACE(c.volume);
        Profile().RearVolume = c.volume;
        const int64_t t0 = RenderedMs();
        ASSERT_TRUE(ShowPrelisten(Tone("A.wav", 3, 1000), false, psrcNone));
        RealWait([] { return false; }, 300);
        monitor.Reset();
        EXPECT_TRUE(RealWait([&] { return monitor.Peak() > c.lo; }, 3000)) << monitor.Peak();
        RealWait([] { return false; }, 300);
        EXPECT_LT(monitor.Peak(), c.hi);
        EXPECT_LT(MainLevel(1000, t0, RenderedMs()), 0.005f) << "not in the main output";
        ClosePrelisten();
    }
    EXPECT_EQ(PrelistenWindow(), nullptr);
}

TEST_F(PrelistenTest, ReopeningReplacesTheFileInTheSameWindowAndCancelsItsClose) {
    UsePfl();
    ASSERT_TRUE(ShowPrelisten(Tone("A.wav", 5, 1000), false, psrcNone));
    QPointer<TRearPlay> w = PrelistenWindow();
    w->move(250, 180);
    const QPoint at = w->pos();
    w->CloseTimer.Start(300);
    ASSERT_TRUE(ShowPrelisten(Tone("B.wav", 5, 2000), false, psrcNone));
    EXPECT_EQ(PrelistenWindow(), w.data());
    EXPECT_EQ(w->FN, Dir.filePath("B.wav"));
    EXPECT_EQ(w->pos(), at);
    EXPECT_FALSE(w->CloseTimer.Enabled());
    H->Advance(1000);
    EXPECT_TRUE(w) << "the close was cancelled";
}

TEST_F(PrelistenTest, StepsWrapAndTheAutomaticAdvanceFollowsItsSeconds) {
    UsePfl();
    Host2.SetFiles({Tone("A.wav", 20, 1000), Tone("B.wav", 20, 2000), Tone("C.wav", 20, 3000)});
    Host2.List.SelectOnly(2);
    ASSERT_TRUE(ShowPrelisten(Host2.Files[2], true, psrcPlaylist));
    TRearPlay* w = PrelistenWindow();
    EXPECT_EQ(w->FIdx, 2);
    EXPECT_TRUE(w->NavigationShown());
    w->Step(1);
    ASSERT_EQ(PrelistenWindow(), w);
    EXPECT_EQ(w->FIdx, 0) << "next on the last row wraps to the first";
    EXPECT_EQ(w->FN, Host2.Files[0]);
    EXPECT_EQ(Host2.List.FirstSelected(), 0);
    w->Step(-1);
    EXPECT_EQ(w->FIdx, 2) << "previous on the first wraps to the last";

    // Ticked with 0 seconds: nothing advances.
    w->Edit1->setValue(0);
    w->CheckBox1->setChecked(true);
    H->Advance(5000);
    EXPECT_EQ(w->FIdx, 2);
    // 3 seconds: the next row after 3 s, not before.
    w->Edit1->setValue(3);
    EXPECT_EQ(Profile().RearNextSec(), 3);
    H->Advance(2900);
    EXPECT_EQ(w->FIdx, 2);
    H->Advance(200);
    EXPECT_EQ(w->FIdx, 0);
    EXPECT_TRUE(w->CheckBox1->isChecked()) << "the advance stays on";
    H->Advance(3100);
    EXPECT_EQ(w->FIdx, 1);
}

TEST_F(PrelistenTest, TheMuteMemoLeavesAnAlreadyMutedPlaylistMuted) {
    UsePfl();
    struct TCase {
        bool mutedBefore, ticked;
        bool mutedWhileOpen, mutedAfter;
    };
    const TCase cases[] = {
        {false, true, true, false},
        {true, true, true, true},
        {false, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.mutedBefore).arg(c.ticked).toStdString());
        Host2.Muted = c.mutedBefore;
        PlayerIni().MutePlaybackOnPrelisten = c.ticked;
        ASSERT_TRUE(ShowPrelisten(Tone("A.wav", 5, 1000), false, psrcNone));
        EXPECT_EQ(Host2.Muted, c.mutedWhileOpen);
        PrelistenWindow()->CloseWindow();
        EXPECT_EQ(PrelistenWindow(), nullptr);
        EXPECT_EQ(Host2.Muted, c.mutedAfter);
        kx::ProcessMainThreadQueue();
    }
}

TEST_F(PrelistenTest, TheWindowClosesAtTheEndAndAfterAStreamFailure) {
    UsePfl();
    ASSERT_TRUE(ShowPrelisten(Tone("Short.wav", 0.5, 1000), false, psrcNone));
    QPointer<TRearPlay> w = PrelistenWindow();
    EXPECT_TRUE(RealWait([&] { return PrelistenWindow() == nullptr; }, 4000)) << "closed at the end";
    RealWait([&] { return !w; }, 500);
    EXPECT_FALSE(w) << "and freed";

    ASSERT_TRUE(ShowPrelisten(Tone("A.wav", 5, 1000), false, psrcNone));
    TRearPlay* s = PrelistenWindow();
    s->NetStreamStatus(s->E->StreamID(), 4);
    EXPECT_EQ(PrelistenWindow(), nullptr);
    ASSERT_EQ(StreamErrors.size(), 1);
    EXPECT_TRUE(StreamErrors[0].startsWith("Unable to play! Error code "));
}

// The direct method (ALSA, through PulseAudio's plug-in) keeps the window
// open after the end while its buffer plays out: the buffer less 250 ms, at
// most 500 ms, 50 ms when that leaves nothing.
TEST_F(PrelistenTest, TheDirectMethodKeepsTheWindowOpenWhileItsBufferPlaysOut) {
    KX_NEED(StartPulse(), "a private PulseAudio server");
    int dev = -1;
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; dev < 0 && BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (QByteArray(info.id) == "alsa:default" && !(info.flags & BASS_DEVICE_INPUT)) dev = int(i);
    KX_NEED(dev >= 0, "ALSA's PulseAudio plug-in (libasound2-plugins)");
    // The direct method's devices as the settings name them.
    SetAudioDeviceLister([](int method, bool) {
        std::vector<TAudioDeviceInfo> out;
        BASS_WASAPI_DEVICEINFO i{};
        for (DWORD k = 0; method == 1 && BASS_WASAPI_GetDeviceInfo(k, &i); ++k)
            out.push_back({QString::fromUtf8(i.name), {}, {}, QString::fromUtf8(i.id),
                           (i.flags & BASS_DEVICE_ENABLED) != 0, (i.flags & BASS_DEVICE_INPUT) != 0, false});
        return out;
    });
    (*SystemIni().OutputDevice)[0].Method = -1; // the pre-listen output is the device's only user
    const std::vector<TOutputSpec> before = TAudioInit::Outputs();
    const struct {
        int buffer;
        int64_t open;
    } cases[] = {{1000, 500}, {600, 350}, {200, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        TOutputDevice& d = (*SystemIni().OutputDevice)[2];
        d.Method = 1;
        d.DevType = odRegular;
        d.DeviceID = "alsa:default";
        d.BufSize = c.buffer;
        std::vector<TOutputSpec> specs(3);
        specs[2].Method = 1;
        specs[2].DeviceIdx = dev;
        specs[2].DeviceID = "alsa:default";
        specs[2].BufSize = c.buffer;
        TAudioInit::SetOutputs(specs);
        ASSERT_TRUE(ShowPrelisten(Tone("Short.wav", 0.5, 1000), false, psrcNone)) << Warnings.join('\n').toStdString();
        QPointer<TRearPlay> w = PrelistenWindow();
        // The end is seen by the position timer, which arms the close.
        ASSERT_TRUE(RealWait([&] { return !w || w->CloseTimer.Enabled(); }, 6000));
        ASSERT_TRUE(w && PrelistenWindow() == w) << "still open after the end";
        H->Advance(c.open - 20);
        EXPECT_EQ(PrelistenWindow(), w.data()) << "open while the buffer plays out";
        H->Advance(40);
        EXPECT_EQ(PrelistenWindow(), nullptr);
        H->Advance(10); // freed, and its output with it
        EXPECT_FALSE(w);
    }
    TAudioInit::SetOutputs(before);
}

// A live input has no length: no progress, and the window stays open
// until it is stopped.
TEST_F(PrelistenTest, ALiveInputShowsNoProgressAndStaysOpenUntilStopped) {
    UsePfl();
    std::vector<TInputSlot> inputs(3);
    for (TInputSlot& s : inputs) {
        s.Method = 0;
        s.NoSound = true; // whatever recording devices this machine has
    }
    SetInputSlotProvider([&](int i) { return inputs[size_t(i)]; });
    TAudioInit::InitInputs();
    ASSERT_TRUE(ShowPrelisten(Dir.filePath("line.in"), false, psrcNone)) << Warnings.join('\n').toStdString();
    QPointer<TRearPlay> w = PrelistenWindow();
    ASSERT_TRUE(w->E && w->E->IsLineIn());
    H->Advance(20000);
    ASSERT_EQ(PrelistenWindow(), w.data());
    EXPECT_EQ(w->pb->value(), 0);
    EXPECT_TRUE(w->Label3->text().startsWith("00:2")) << w->Label3->text().toStdString(); // its time runs
    w->Button1->click(); // Stop
    EXPECT_EQ(PrelistenWindow(), nullptr);
    H->Advance(10);
    EXPECT_FALSE(w);
    TAudioInit::FreeInputs();
    SetInputSlotProvider(nullptr);
}

TEST_F(PrelistenTest, AFileThatCannotPlayAsksToOpenTheDeviceSettings) {
    UsePfl();
    OpenSettings = true;
    EXPECT_FALSE(ShowPrelisten(Dir.filePath("missing.wav"), false, psrcNone));
    EXPECT_EQ(PrelistenWindow(), nullptr);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Error playing file (code ")) << Errors[0].toStdString();
    EXPECT_EQ(Host2.SettingsOpened, 1);
}

// Aux1 on a sink of its own: the auxiliary track is heard there at the
// slider's volume and is absent from the main output.
TEST_F(PrelistenTest, AnAuxTrackIsHeardOnlyOnTheAux1Output) {
    KX_NEED(StartPulse(), "a private PulseAudio server");
    ASSERT_GT(SinkForRole(5, "kxaux1"), 0);
    kx::test::TPeakMonitor monitor;
    ASSERT_TRUE(monitor.Start("pulse:kxaux1.monitor"));
    TPlaylistTab& tab = Profile().PlaylistTabs->Add();
    tab.AuxOutput = 2;
    TAuxPlayerFr f;
    f.T = &tab;
    QStringList asked;
    f.Dialogs.Ask = [&](const QString& text, const QString&, int, int) {
        asked << text;
        return int(TAuxPlayerFr::anOK);
    };
    f.Init();
    f.DropPaths({Tone("Aux.wav", 4, 1000)}, -1);
    // full volume: heard at the tone's level
    f.tbVol->setValue(999);
    f.LV->SelectOnly(0);
    int64_t t0 = RenderedMs();
    f.PlayClick();
    ASSERT_TRUE(f.A);
    // Waits until the track has played to ms of its time: the peaks are
    // read over sound that surely went out.
    const auto playedTo = [&](int64_t ms) {
        return RealWait([&] { return f.A && f.A->GetSongPos() >= ms; }, 5000);
    };
    EXPECT_TRUE(RealWait([&] { return monitor.Peak() > 0.4f; }, 5000)) << monitor.Peak();
    EXPECT_TRUE(playedTo(f.A->GetSongPos() + 300));
    EXPECT_LT(monitor.Peak(), 0.6f);
    EXPECT_LT(MainLevel(1000, t0, RenderedMs()), 0.005f) << "not in the main output";
    f.StopClick();
    // slider 0..8: silent
    RealWait([] { return false; }, 1500);
    monitor.Reset();
    f.tbVol->setValue(8);
    t0 = RenderedMs();
    f.PlayClick();
    ASSERT_TRUE(f.A && f.A->EngineState() == esPlay);
    EXPECT_TRUE(playedTo(2000));
    EXPECT_LT(monitor.Peak(), 0.01f);
    EXPECT_LT(MainLevel(1000, t0, RenderedMs()), 0.005f);
    f.StopClick();
    EXPECT_TRUE(asked.isEmpty()) << asked.join('\n').toStdString();
}

TEST_F(PrelistenTest, Screenshot) {
    UsePfl();
    Host2.SetFiles({Tone("A.wav", 5, 1000)});
    Host2.List.SelectOnly(0);
    ASSERT_TRUE(ShowPrelisten(Host2.Files[0], true, psrcPlaylist));
    QPointer<TRearPlay> w = PrelistenWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "[1] A.wav");
    // Some of the file played, so that its progress shows (a fixed wait,
    // stretched on a slow machine, could outlast the file and its window).
    EXPECT_TRUE(RealWait([&] { return !w || w->E->GetSongPos() >= 700; }, 5000));
    ASSERT_TRUE(w) << "the window closed before the end of its file";
    kx::test::SaveScreenshot(w->grab().toImage(), "frm_prelisten");
}

} // namespace
} // namespace playouttest
