// Outputs by method and the re-initialisation of a lost device.
#include "audio/AudioEngine.h"
#include "foundation/ov_errorreport.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_peakmonitor.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <cmath>

using namespace kx;

namespace {

struct OutputFixture : ::testing::Test {
    QStringList reports;
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        SetErrorSink([this](const QString& t) { reports << t; });
    }
    void TearDown() override {
        SetErrorSink({});
        AudioEngineHooks().OnReinit = nullptr;
        TAudioInit::SetOutputs({});
        TAudioInit::FreeMixerChannel();
        BASS_Free();
    }
};

TEST_F(OutputFixture, OutputsByMethod) {
    std::vector<TOutputSpec> outs(7);
    outs[0].Method = 0; // the no-sound device: no output stream, no error
    outs[0].DeviceIdx = 0;
    outs[1].Method = 1; // an ALSA device that does not exist
    outs[1].DeviceIdx = 9999;
    outs[2].Method = -1;
    outs[3].Method = 0;
    outs[3].DeviceIdx = 0;
    outs[4].Method = 1;
    outs[4].DevType = 1; // not opened here
    outs[5].Method = 2;  // a JACK device that does not exist
    outs[5].DeviceIdx = 9999;
    outs[6].Method = 7; // no such method
    outs[6].DeviceIdx = 1;
    TAudioInit::SetOutputs(outs);
    TAudioInit::InitAllOutputs(-1);
    EXPECT_EQ(TAudioInit::OutputStream(0), 0u);
    EXPECT_EQ(TAudioInit::OutputError(0), 0);
    EXPECT_EQ(TAudioInit::OutputError(1), BASS_ERROR_DEVICE);
    EXPECT_EQ(TAudioInit::OutputError(4), 0);
    EXPECT_NE(TAudioInit::OutputError(5), 0);
    EXPECT_EQ(TAudioInit::OutputStream(5), 0u);
    EXPECT_EQ(TAudioInit::OutputError(6), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    // one output only; the failed one keeps its error
    TAudioInit::InitAllOutputs(3);
    EXPECT_EQ(TAudioInit::OutputError(1), BASS_ERROR_DEVICE);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    TAudioInit::SetDeviceVolume(1, 50); // nothing to change
    TAudioInit::SetDeviceVolume(9, 50);
}

// An input of the direct method is refused as an output with -2. ALSA's
// inputs here are those of PulseAudio's plug-in: the machine may have no
// sound card.
TEST_F(OutputFixture, DirectMethodRefusesAnInputDevice) {
    kx::test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    int input = -1;
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; input < 0 && BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (info.flags & BASS_DEVICE_INPUT) input = int(i);
    KX_NEED(input >= 0, "ALSA's PulseAudio plug-in (libasound2-plugins)");
    std::vector<TOutputSpec> outs(1);
    outs[0].Method = 1;
    outs[0].DeviceIdx = input;
    TAudioInit::SetOutputs(outs);
    TAudioInit::InitAllOutputs(-1);
    EXPECT_EQ(TAudioInit::OutputError(0), -2);
    EXPECT_EQ(TAudioInit::OutputStream(0), 0u);
}

TEST_F(OutputFixture, LostDeviceIsReinitialisedForMainAndMonitorOnly) {
    std::vector<TOutputSpec> outs(3);
    for (auto& o : outs)
        o.Method = 0;
    TAudioInit::SetOutputs(outs);
    int reinits = 0;
    AudioEngineHooks().OnReinit = [&] { ++reinits; };

    TAudioInit::DeviceLost(2, "Null sink", 10);
    ProcessMainThreadQueue();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], "Playback device disconnected (Prelisten). Sound processing stopped. ");

    TAudioInit::DeviceLost(0, "Null sink", 10);
    EXPECT_TRUE(MainThreadWaitFor([&] { return reinits == 1; }, 5000));
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports[1], "Playback device disconnected (Main). Sound processing stopped. Attempt to reinit "
                          "device (Null sink).");
    EXPECT_EQ(reinits, 1);
}

} // namespace

#include "audio/funcs_bass.h"
#include "audio/tests/engine_fixture.h"
#include "platform/sound/kx_soundrt.h"

namespace {

using namespace audiotest;
using kx::test::TPulseServer;

TEST(DeviceLists, RecordingDevicesByMethod) {
    TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    const auto all = GetRecordingDevices();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const TDeviceListItem& d) { return d.Driver == "pulse:kxnull.monitor"; }));
    // the direct method's inputs: enabled inputs by their own index, no monitors
    for (const auto& d : GetWasapiInputDevices()) {
        BASS_WASAPI_DEVICEINFO info{};
        ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(DWORD(d.Index), &info));
        EXPECT_EQ(d.Driver, QString::fromUtf8(info.id));
        EXPECT_TRUE(d.Driver.startsWith("alsa:"));
        EXPECT_NE(info.flags & BASS_DEVICE_INPUT, 0u);
        EXPECT_NE(info.flags & BASS_DEVICE_ENABLED, 0u);
        EXPECT_EQ(info.flags & BASS_DEVICE_LOOPBACK, 0u);
    }
}

// Without a JACK server the channel method has no devices and no channels.
TEST(DeviceLists, ChannelMethodWithoutAServer) {
    for (const auto& d : GetAsioDevices())
        EXPECT_TRUE(d.Driver.startsWith("jack:")); // only when the machine runs one of its own
    EXPECT_TRUE(GetAsioChannels(-1).isEmpty());
    EXPECT_TRUE(GetAsioChannels(9999).isEmpty());
}

// Waits in real time for a real device, while virtual time and the
// no-sound device (which delivers the sound layer's notices) go on.
bool WaitPumping(kx::test::TTimeHarness& h, const std::function<bool()>& pred, int maxMs) {
    for (int waited = 0; waited < maxMs; waited += 50) {
        if (MainThreadWaitFor(pred, 50)) return true;
        h.Advance(50);
    }
    return pred();
}

// The index of the PulseAudio device of a list; -1 when there is none.
int PulseDevice(const std::vector<TDeviceListItem>& list) {
    for (const TDeviceListItem& d : list)
        if (d.Driver.startsWith("pulse:")) return d.Index;
    return -1;
}

// The index of the direct method's output with this identifier; -1 when none.
int WasapiOutput(const char* id) {
    BASS_WASAPI_DEVICEINFO info{};
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (QByteArray(info.id) == id && !(info.flags & BASS_DEVICE_INPUT)) return int(i);
    return -1;
}

using kx::test::TPeakMonitor;

// Real time: the device plays in real time, nothing here is timed by the test.
bool HearsTone(TPeakMonitor& m, int maxMs) {
    m.Reset();
    return MainThreadWaitFor([&] { return m.Peak() > 0.3f; }, maxMs);
}

// A 30 s tone at -6 dB playing into the music mixer.
bool ToneIntoMusicMixer() {
    const QByteArray fn = audiotest::Sox("tone30.wav", {"synth", "30", "sine", "440", "gain", "-6"}).toUtf8();
    const HSTREAM tone =
        BASS_StreamCreateFile(FALSE, fn.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    return tone && BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), tone, 0);
}

// The module index of a null sink (pactl unloads by name every instance).
QString SinkModule(const char* sinkName) {
    const QByteArray list = kx::test::RunTool("pactl", {"list", "short", "modules"}, {}, 5000).out;
    for (const QByteArray& line : list.split('\n'))
        if (line.contains("module-null-sink") && line.contains(QByteArray("sink_name=") + sinkName))
            return QString::fromLatin1(line.left(line.indexOf('\t')));
    return {};
}

// The direct method on ALSA's "default" device (PulseAudio's plug-in, on the
// private server) plays the main mix into the null sink.
TEST_F(OutputFixture, DirectMethodOnAlsaDefaultPlays) {
    TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    const int dev = WasapiOutput("alsa:default");
    KX_NEED(dev >= 0, "ALSA's PulseAudio plug-in (libasound2-plugins)");
    TPeakMonitor monitor;
    ASSERT_TRUE(monitor.Start("pulse:kxnull.monitor"));
    ASSERT_TRUE(ToneIntoMusicMixer());
    EXPECT_FALSE(HearsTone(monitor, 300)) << "silent before the output opens";

    std::vector<TOutputSpec> outs(1);
    outs[0].Method = 1;
    outs[0].DeviceIdx = dev;
    outs[0].DeviceID = "alsa:default";
    outs[0].BufSize = 100;
    outs[0].EventDriven = true;
    TAudioInit::SetOutputs(outs);
    TAudioInit::InitAllOutputs(-1);
    ASSERT_EQ(TAudioInit::OutputError(0), 0);
    EXPECT_NE(TAudioInit::OutputStream(0), 0u);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    EXPECT_TRUE(HearsTone(monitor, 5000));
    // the output's volume is the split's: at 0 the sink goes quiet
    TAudioInit::SetDeviceVolume(0, 0);
    // Once what was queued at full volume has drained, a stretch of 300 ms is quiet.
    bool quiet = false;
    QElapsedTimer drain;
    drain.start();
    while (!quiet && drain.elapsed() < kx::test::RealTimeMs(10000)) {
        monitor.Reset();
        MainThreadWaitFor([] { return false; }, 300);
        quiet = monitor.Peak() < 0.01f;
    }
    EXPECT_TRUE(quiet) << monitor.Peak();
    TAudioInit::SetDeviceVolume(0, 100);

    BASS_WASAPI_SetNotify(nullptr, nullptr);
    TAudioInit::UnloadBass();
    monitor.Stop();
}

// With floating-point processing off the mix reaches a sound-layer device
// as 16-bit samples: rounded, clamped to full scale, and still heard.
TEST_F(OutputFixture, FloatingPointOffFeedsTheDevice16BitSamples) {
    const struct {
        float in;
        int16_t out;
    } conversions[] = {{0.5f, 16384},   {-1.0f, -32768},   {1.0f, 32767},     {2.0f, 32767},
                       {-3.0f, -32768}, {1.0f / 65536, 0}, {3.0f / 65536, 2}, {-0.25f, -8192}};
    for (const auto& c : conversions) {
        int16_t out = 1;
        FloatTo16(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }

    TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    int dev = -1;
    for (const TDeviceListItem& d : GetOutputDevices())
        if (d.Driver == "pulse:kxnull") dev = d.Index;
    ASSERT_GT(dev, 0);
    struct TCleanup {
        ~TCleanup() {
            BASS_SetDeviceNotify(nullptr, nullptr);
            TAudioInit::UnloadBass();
            TAudioInit::SetOutputs({});
            TAudioInit::AudioInit(TAudioInitConfig{});
        }
    } cleanup;
    TPeakMonitor monitor;
    ASSERT_TRUE(monitor.Start("pulse:kxnull.monitor"));
    ASSERT_TRUE(ToneIntoMusicMixer());
    for (const bool fpOff : {true, false}) {
        TAudioInitConfig config;
        config.DisableFP = fpOff;
        TAudioInit::AudioInit(config);
        std::vector<TOutputSpec> outs(1);
        outs[0].Method = 0;
        outs[0].DeviceIdx = dev;
        outs[0].BufSize = 100;
        TAudioInit::SetOutputs(outs);
        TAudioInit::InitAllOutputs(-1);
        ASSERT_EQ(TAudioInit::OutputError(0), 0) << fpOff;
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(TAudioInit::OutputStream(0), &info));
        EXPECT_EQ((info.flags & BASS_SAMPLE_FLOAT) == 0, fpOff);
        EXPECT_EQ(info.chans, 2u);
        EXPECT_TRUE(HearsTone(monitor, 5000)) << fpOff;
        TAudioInit::FreeOutput(0);
        EXPECT_EQ(TAudioInit::OutputStream(0), 0u);
    }
    monitor.Stop();
}

// How the Main output loses its device in the test below.
struct TLossCase {
    const char* name;
    int method;    // 0: the sink as a sound-layer device; 1: ALSA "default" through PulseAudio
    bool realLoss; // the sink is unloaded; else the loss is handed in through the notification path
};

// The Main output on the private PulseAudio server's null sink loses its
// device and is re-initialised (on the sink PulseAudio then falls back to),
// while the pre-listen role (on device 0 here) goes on playing.
struct LostOutput : EngineFixture, ::testing::WithParamInterface<TLossCase> {};

TEST_P(LostOutput, IsReinitialisedWhileTheOtherRolesPlayOn) {
    const TLossCase& c = GetParam();
    TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    // a second sink for PulseAudio to fall back to once the first is gone
    ASSERT_TRUE(pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxspare"}));
    ASSERT_TRUE(pulse.Pactl({"set-default-sink", "kxnull"}));
    int dev = -1;
    if (c.method == 0) {
        for (const TDeviceListItem& d : GetOutputDevices())
            if (d.Driver == "pulse:kxnull") dev = d.Index;
        ASSERT_GT(dev, 0);
    } else {
        dev = WasapiOutput("alsa:default");
        KX_NEED(dev >= 0, "ALSA's PulseAudio plug-in (libasound2-plugins)");
    }
    TPeakMonitor spare;
    if (c.realLoss) {
        ASSERT_TRUE(spare.Start("pulse:kxspare.monitor"));
    }
    QStringList reports;
    SetErrorSink([&](const QString& t) { reports << t; });
    int reinits = 0;
    AudioEngineHooks().OnReinit = [&] { ++reinits; };
    struct TCleanup { // hooks into this frame go, however the test ends
        ~TCleanup() {
            BASS_SetDeviceNotify(nullptr, nullptr);
            BASS_WASAPI_SetNotify(nullptr, nullptr);
            AudioEngineHooks().OnReinit = nullptr;
            SetErrorSink({});
            TAudioInit::UnloadBass();
            TAudioInit::SetOutputs({});
        }
    } cleanup;
    std::vector<TOutputSpec> outs(3);
    outs[0].Method = c.method;
    outs[0].DeviceIdx = dev;
    outs[0].DeviceID = c.method == 1 ? "alsa:default" : "";
    outs[0].BufSize = 100;
    outs[2].Method = 0; // Prelisten on the no-sound device
    TAudioInit::SetOutputs(outs);
    TAudioInit::InitAllOutputs(-1);
    ASSERT_EQ(TAudioInit::OutputError(0), 0);
    const HSTREAM first = TAudioInit::OutputStream(0);
    ASSERT_NE(first, 0u);

    // Main plays the stack's track on the PulseAudio device; the pre-listen
    // role plays its own engine and mixer on the no-sound device (the capture)
    TStreamStack stack(&owner);
    TNewStream ns;
    ns.Init();
    ns.FN = Sox("tone30.wav", {"synth", "30", "sine", "440", "gain", "-6"});
    stack.NewStream(ns)->Play();
    BASS_ChannelStop(out); // the capture hears the pre-listen role only
    BASS_SetDevice(0);     // engines select their own device when they go
    const HSTREAM pflMixer = BASS_Mixer_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
    ASSERT_TRUE(BASS_ChannelPlay(pflMixer, FALSE));
    TAudioEngine pfl("PFL", &owner);
    pfl.AddOptions(eoUseMixer);
    pfl.SethMixer(pflMixer);
    pfl.SetDeviceIDX(0);
    pfl.CreateChannel(ns.FN, nullptr);
    ASSERT_EQ(pfl.ErrCode(), 0);
    pfl.Play();
    harness->Advance(500);

    if (c.realLoss) { // Main is heard on the sink before it goes
        TPeakMonitor sink;
        ASSERT_TRUE(sink.Start("pulse:kxnull.monitor"));
        ASSERT_TRUE(HearsTone(sink, 5000));
    }
    const int64_t lossAt = Mark();
    if (c.realLoss)
        ASSERT_TRUE(pulse.Pactl({"unload-module", SinkModule("kxnull")}));
    else // the loss comes through the sound layer's notification path
        kx::sound::PostDeviceLoss(DWORD(dev), false);
    ASSERT_TRUE(WaitPumping(
        *harness, [&] { return !reports.isEmpty(); }, 10000));
    EXPECT_TRUE(reports.front().startsWith("Playback device disconnected (Main). Sound processing stopped. "
                                           "Attempt to reinit device ("))
        << reports.front().toStdString();
    ASSERT_TRUE(WaitPumping(
        *harness, [&] { return reinits >= 1; }, 10000))
        << reports.join('\n').toStdString();
    EXPECT_FALSE(reports.join('\n').contains("Unable to reinit"));
    EXPECT_EQ(TAudioInit::OutputError(0), 0);
    EXPECT_NE(TAudioInit::OutputStream(0), 0u);
    EXPECT_NE(TAudioInit::OutputStream(0), first);
    // the Main output plays again, now on the sink PulseAudio fell back to
    if (c.realLoss) {
        EXPECT_TRUE(HearsTone(spare, 5000));
    }

    // the pre-listen role went on all the while, without a gap
    harness->Advance(500);
    EXPECT_EQ(pfl.EngineState(), esPlay);
    const int64_t end = Mark();
    float quietest = 1;
    for (int64_t t = lossAt; t + 100 <= end; t += 100)
        quietest = std::min(quietest, PeakMs(t, t + 100));
    EXPECT_GT(quietest, 0.4f);
    pfl.Stop();
    BASS_StreamFree(pflMixer);
}

INSTANTIATE_TEST_SUITE_P(Losses, LostOutput,
                         ::testing::Values(TLossCase{"Injected", 0, false},
                                           TLossCase{"SinkUnloaded", 0, true}),
                         [](const ::testing::TestParamInfo<TLossCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

namespace {

// A live input on a real recording device (a private PulseAudio server):
// every captured block reaches the consumers, at most sixteen of them; a
// consumer that frees its channel itself is let go, and the last one closes
// the device.
TEST_F(EngineFixture, LiveInputRecordsARealDevice) {
    TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    const int in = PulseDevice(GetRecordingDevices());
    ASSERT_GE(in, 0);
    SetInputSlotProvider([in](int) {
        TInputSlot s;
        s.Method = 0;
        s.DeviceIdx = in;
        return s;
    });
    TAudioInit::InitInputs();
    TKxInput* line = TAudioInit::Input(1);
    ASSERT_FALSE(line->Input()->Silent());
    std::vector<HSTREAM> chans;
    for (int i = 0; i < 17; ++i)
        chans.push_back(line->CreateChan(BASS_STREAM_DECODE));
    ASSERT_NE(chans.back(), 0u);
    const DWORD second = 48000 * 8;
    ASSERT_TRUE(
        MainThreadWaitFor([&] { return BASS_StreamPutData(chans[15], nullptr, 0) > second / 2; }, 10000));
    EXPECT_EQ(BASS_StreamPutData(chans[16], nullptr, 0), 0u); // the seventeenth gets nothing

    // a consumer that frees its channel itself is let go; the last one closes the device
    BASS_StreamFree(chans[0]);
    ProcessMainThreadQueue();
    EXPECT_EQ(line->Input()->ChanCount(), 16);
    line->FreeAllChans();
    EXPECT_EQ(line->Input()->ChanCount(), 0);
    EXPECT_FALSE(line->Input()->DeviceInitialized());
    TAudioInit::FreeInputs();
    SetInputSlotProvider(nullptr);
}

} // namespace
