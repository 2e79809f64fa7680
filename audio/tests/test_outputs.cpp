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
