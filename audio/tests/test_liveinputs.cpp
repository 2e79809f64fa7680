// The direct and channel recording methods of live inputs against real
// servers: method 1 records a private PulseAudio null sink's monitor through
// ALSA's "default" device; method 2 joins two channels of a private JACK
// server (dummy driver) into a stereo source.
#include "audio/KxInput.h"
#include "audio/audio_init.h"
#include "audio/tests/audio_media.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_systemini.h"
#include "platform/system/kx_process.h"
#include "tests/support/kx_jackserver.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

using namespace kx;
using namespace audiotest;

namespace {

using Clock = std::chrono::steady_clock;

// Reads a decoding input channel for ms of real time (the device records in
// real time); the interleaved float samples.
std::vector<float> Record(HSTREAM chan, int ms) {
    std::vector<float> all, block(4096);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const DWORD got = BASS_ChannelGetData(chan, block.data(), DWORD(block.size() * sizeof(float)));
        if (got != DWORD(-1) && got > 0)
            all.insert(all.end(), block.begin(), block.begin() + got / sizeof(float));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

std::vector<float> ChannelOf(const std::vector<float>& s, int chans, int c) {
    std::vector<float> out;
    for (size_t i = size_t(c); i < s.size(); i += size_t(chans))
        out.push_back(s[i]);
    return out;
}

// The level of a tone that sounds at meterHz on the meter's 48 kHz grid.
float LevelAt(const std::vector<float>& mono, int meterHz) {
    const kx::test::TToneMeter m(mono, 1);
    return m.Level(meterHz, m.Frames() / 4, m.Frames());
}

struct LiveInputs : ::testing::Test {
    QStringList reports;
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        SetErrorSink([this](const QString& t) { reports << t; });
    }
    void TearDown() override {
        SetInputSlotProvider(nullptr);
        SetErrorSink({});
        BASS_Free();
    }
};

int FindWasapi(bool input, const char* id) {
    BASS_WASAPI_DEVICEINFO info;
    for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
        if (std::string(info.id) == id && bool(info.flags & BASS_DEVICE_INPUT) == input) return int(i);
    return -1;
}

// Method 1: the device's own rate and channels, and what plays into the
// null sink is recorded from its monitor.
TEST_F(LiveInputs, DirectMethodRecordsTheNullSinkMonitor) {
    KX_NEED_TOOL("pulseaudio");
    KX_NEED_TOOL("paplay");
    kx::test::TPulseServer pulse;
    ASSERT_TRUE(pulse.Start()) << "the private PulseAudio server did not answer";
    const int in = FindWasapi(true, "alsa:default");
    KX_NEED(in >= 0, "ALSA's PulseAudio plug-in (libasound2-plugins)");
    SetInputSlotProvider([in](int) {
        TInputSlot slot;
        slot.Method = 1;
        slot.DeviceIdx = in;
        slot.EventDriven = true;
        return slot;
    });
    {
        TKxInput input;
        input.SetInputIdx(1);
        const HSTREAM chan = input.CreateChan(BASS_STREAM_DECODE);
        ASSERT_NE(chan, 0u) << reports.join('\n').toStdString();
        TInputSrc* src = input.Input();
        BASS_WASAPI_INFO info{};
        ASSERT_TRUE(BASS_WASAPI_SetDevice(DWORD(in)));
        ASSERT_TRUE(BASS_WASAPI_GetInfo(&info));
        EXPECT_EQ(src->SampleRate(), int(info.freq));
        EXPECT_EQ(src->Chans(), int(info.chans));
        EXPECT_TRUE(BASS_WASAPI_IsStarted());
        BASS_CHANNELINFO ci{};
        ASSERT_TRUE(BASS_ChannelGetInfo(chan, &ci));
        EXPECT_EQ(int(ci.freq), src->SampleRate());
        EXPECT_EQ(int(ci.chans), src->Chans());

        // a tone that the meter sees at 1000 Hz at the device's rate
        const double hz = 1000.0 * src->SampleRate() / 48000.0;
        const QString wav = Sox(QStringLiteral("monitor%1.wav").arg(src->SampleRate()),
                                {"synth", "3", "sine", QString::number(hz, 'f', 3), "gain", "-6"});
        Record(chan, 200); // what was queued before the tone
        kx::test::TPipedChild play({"paplay", "-d", "kxnull", wav});
        ASSERT_TRUE(play.Started());
        const std::vector<float> got = Record(chan, 2000);
        play.Wait(5000);
        ASSERT_GT(got.size(), size_t(src->SampleRate()));
        EXPECT_GT(LevelAt(ChannelOf(got, src->Chans(), 0), 1000), 0.1f);
        input.FreeChan(chan);
        EXPECT_FALSE(BASS_WASAPI_IsStarted()) << "the last channel closes the device";
    }
    EXPECT_EQ(InputSourceCount(), 0);
}

// Output group: 1000 Hz left, 3000 Hz right.
DWORD TwoTones(BOOL, DWORD, void* buffer, DWORD length, void* user) {
    auto& frame = *static_cast<int64_t*>(user);
    auto* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 8; ++i, ++frame) {
        f[2 * i] = 0.5f * float(std::sin(2 * M_PI * 1000 * double(frame) / 48000));
        f[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 3000 * double(frame) / 48000));
    }
    return length;
}

// Method 2: Chan1 and Chan2 joined give a stereo source at JACK's rate, each
// channel with its own signal; KeepAlive keeps the device open.
TEST_F(LiveInputs, ChannelMethodJoinsTwoJackChannelsIntoStereo) {
    kx::test::TJackServer jack;
    KX_NEED(jack.Start(), "a JACK server with the dummy driver");
    int dev = -1;
    BASS_ASIO_DEVICEINFO di;
    for (DWORD i = 0; BASS_ASIO_GetDeviceInfo(i, &di); ++i)
        if (std::string(di.driver) == "jack:system") dev = int(i);
    ASSERT_GE(dev, 0);
    // our own output group plays the two tones
    ASSERT_TRUE(BASS_ASIO_Init(dev, 0));
    int64_t frame = 0;
    ASSERT_TRUE(BASS_ASIO_ChannelEnable(FALSE, 0, TwoTones, &frame));
    ASSERT_TRUE(BASS_ASIO_ChannelJoin(FALSE, 1, 0));
    ASSERT_TRUE(BASS_ASIO_ChannelSetFormat(FALSE, 0, BASS_ASIO_FORMAT_FLOAT));
    ASSERT_TRUE(BASS_ASIO_ChannelSetRate(FALSE, 0, 48000));
    ASSERT_TRUE(BASS_ASIO_Start(0, 1));
    SetInputSlotProvider([dev](int) {
        TInputSlot slot;
        slot.Method = 2;
        slot.DeviceIdx = dev;
        slot.Chan1 = 0;
        slot.Chan2 = 1;
        slot.KeepAlive = true;
        return slot;
    });
    {
        TKxInput input;
        input.SetInputIdx(2);
        const HSTREAM chan = input.CreateChan(BASS_STREAM_DECODE);
        ASSERT_NE(chan, 0u) << reports.join('\n').toStdString();
        EXPECT_EQ(input.Input()->Chans(), 2);
        EXPECT_EQ(input.Input()->SampleRate(), 48000);
        EXPECT_TRUE(BASS_ASIO_IsStarted());
        for (int i = 0; i < 2; ++i) {
            const QString from = QStringLiteral("kx-asio:outport %1").arg(i);
            const QString to = QStringLiteral("kx-asio-in:inport %1").arg(i);
            kx::test::RunTool("jack_disconnect", {QStringLiteral("system:capture_%1").arg(i + 1), to});
            ASSERT_EQ(kx::test::RunTool("jack_connect", {from, to}).exitCode, 0) << to.toStdString();
        }
        Record(chan, 200);
        const std::vector<float> got = Record(chan, 1500);
        ASSERT_GT(got.size(), size_t(48000));
        const std::vector<float> left = ChannelOf(got, 2, 0), right = ChannelOf(got, 2, 1);
        EXPECT_GT(LevelAt(left, 1000), 0.3f);
        EXPECT_LT(LevelAt(left, 3000), 0.02f);
        EXPECT_GT(LevelAt(right, 3000), 0.3f);
        EXPECT_LT(LevelAt(right, 1000), 0.02f);
        input.FreeChan(chan);
        EXPECT_TRUE(BASS_ASIO_IsStarted()) << "KeepAlive keeps the device open";
        EXPECT_EQ(input.Input()->ChanCount(), 0);
    }
    BASS_ASIO_Stop();
    BASS_ASIO_Free();
}

} // namespace

// The microphone's amplifier is the stored one from the moment the inputs
// are made (at start and after the input settings change), not 0 dB until
// the settings dialog's OK.
TEST(MicrophoneAmplifier, TheStoredGainIsSetWhenTheInputsAreMade) {
    audiotest::SettingsOnce();
    for (int dB : {6, -12, 0}) {
        SystemIni().MicPreamp = dB;
        TAudioInit::InitInputs();
        ASSERT_NE(TAudioInit::Input(0), nullptr);
        ASSERT_NE(TAudioInit::Input(0)->Input(), nullptr);
        EXPECT_EQ(TAudioInit::Input(0)->Input()->FAmp.load(), dB);
    }
    TAudioInit::FreeInputs();
}
