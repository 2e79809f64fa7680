// Outputs by method and the re-initialisation of a lost device.
#include "audio/AudioEngine.h"
#include "foundation/ov_errorreport.h"

#include <gtest/gtest.h>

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
    std::vector<TOutputSpec> outs(5);
    outs[0].Method = 0; // the no-sound device: no output stream, no error
    outs[0].DeviceIdx = 0;
    outs[1].Method = 1; // ALSA: not offered by the sound layer yet
    outs[1].DeviceIdx = 3;
    outs[2].Method = -1;
    outs[3].Method = 0;
    outs[3].DeviceIdx = 0;
    outs[4].Method = 1;
    outs[4].DevType = 1; // not opened here
    TAudioInit::SetOutputs(outs);
    TAudioInit::InitAllOutputs(-1);
    EXPECT_EQ(TAudioInit::OutputStream(0), 0u);
    EXPECT_EQ(TAudioInit::OutputError(0), 0);
    EXPECT_NE(TAudioInit::OutputError(1), 0);
    EXPECT_EQ(TAudioInit::OutputError(4), 0);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    // one output only; the failed one keeps its error
    TAudioInit::InitAllOutputs(3);
    EXPECT_NE(TAudioInit::OutputError(1), 0);
    EXPECT_EQ(BASS_GetDevice(), 0u);
    TAudioInit::SetDeviceVolume(1, 50); // nothing to change
    TAudioInit::SetDeviceVolume(9, 50);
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
#include "audio/tests/pulse_peer.h"
#include "platform/sound/kx_soundrt.h"

namespace {

using namespace audiotest;

TEST(DeviceLists, RecordingDevicesByMethod) {
    TPulseServer pulse;
    if (!pulse.Start()) GTEST_SKIP() << "no private PulseAudio server here";
    const auto all = GetRecordingDevices();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const TDeviceListItem& d) { return d.Driver.startsWith("pulse:"); }));
    for (const auto& d : GetWasapiInputDevices())
        EXPECT_TRUE(d.Driver.startsWith("alsa:"));
    for (const auto& d : GetAsioDevices()) {
        EXPECT_TRUE(d.Driver.startsWith("jack:"));
        EXPECT_EQ(all[size_t(d.Index)].Driver, d.Driver); // indexes of the one recording list
    }
    // a device that is not a JACK input has no channels to list
    EXPECT_TRUE(GetAsioChannels(all.front().Index).isEmpty() || all.front().Driver.startsWith("jack:"));
    EXPECT_TRUE(GetAsioChannels(-1).isEmpty());
    EXPECT_TRUE(GetAsioChannels(int(all.size())).isEmpty());
}

// The Main output on a PulseAudio device (a private server); the sound layer
// reports it lost through its notification path, and it is re-initialised
// while the pre-listen role (on device 0 here) goes on playing.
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

TEST_F(EngineFixture, LostOutputDeviceIsReinitialised) {
    TPulseServer pulse;
    if (!pulse.Start()) GTEST_SKIP() << "no private PulseAudio server here";
    const int dev = PulseDevice(GetOutputDevices());
    ASSERT_GT(dev, 0);
    QStringList reports;
    SetErrorSink([&](const QString& t) { reports << t; });
    int reinits = 0;
    AudioEngineHooks().OnReinit = [&] { ++reinits; };
    std::vector<TOutputSpec> outs(3);
    outs[0].Method = 0;
    outs[0].DeviceIdx = dev;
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

    const int64_t lossAt = Mark();
    // the loss comes through the sound layer's notification path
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

    BASS_SetDeviceNotify(nullptr, nullptr);
    AudioEngineHooks().OnReinit = nullptr;
    SetErrorSink({});
    TAudioInit::UnloadBass();
    TAudioInit::SetOutputs({});
}

} // namespace

namespace {

// A live input on a real recording device (a private PulseAudio server):
// every captured block reaches the consumers, at most sixteen of them; a
// consumer that frees its channel itself is let go, and the last one closes
// the device.
TEST_F(EngineFixture, LiveInputRecordsARealDevice) {
    TPulseServer pulse;
    if (!pulse.Start()) GTEST_SKIP() << "no private PulseAudio server here";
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
