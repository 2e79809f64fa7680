// Effect plug-ins on channels: the parameter model (normalised values,
// names, display text) and the LADSPA and LV2 hosts, checked against the
// LADSPA SDK's host (applyplugin) and lilv's (lv2apply) running the same
// plug-in on the same file.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundplugin.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace {

using kx::sound::TPluginParam;

// A plug-in is named by its library path, with an optional colon and label to pick one plug-in out
// of that library, as kAmpMono does with amp_mono.
const char* const kAmp = "/usr/lib/ladspa/amp.so";
const char* const kAmpMono = "/usr/lib/ladspa/amp.so:amp_mono";
const char* const kFilter = "/usr/lib/ladspa/filter.so";

TEST(Plugins, ParametersNormaliseBothWaysAndShowTheirValue) {
    // After the name come the minimum and the maximum; the three flags at the end select
    // logarithmic, on/off and whole-step behaviour.
    TPluginParam linear{"Mix", -10, 10, 0, false, false, false};
    TPluginParam log{"Cutoff", 20, 20000, 440, true, false, false};
    TPluginParam logFromZero{"Gain", 0, 10, 1, true, false, false};
    TPluginParam toggle{"Bypass", 0, 1, 0, false, true, false};
    TPluginParam steps{"Taps", 1, 9, 3, false, false, true};
    struct {
        // A reference, so the parameters above must outlive the table.
        const TPluginParam& p;
        float value, normal;
        const char* shown;
    } cases[] = {
        {linear, -10, 0, "-10"},
        {linear, 0, 0.5f, "0"},
        {linear, 10, 1, "10"},
        {log, 20, 0, "20"},
        {log, 632.4555f, 0.5f, "632.5"},
        {log, 20000, 1, "2e+04"},
        {logFromZero, 0, 0, "0"},
        {logFromZero, 1, 0.75f, "1"},
        {logFromZero, 10, 1, "10"},
        {toggle, 0, 0, "off"},
        {toggle, 1, 1, "on"},
        {steps, 5, 0.5f, "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p.name + " " + std::to_string(c.value));
        EXPECT_NEAR(kx::sound::ToNormal(c.p, c.value), c.normal, 1e-5);
        // The tolerance grows with the value, 0.2 at 20000 for instance; the added 1e-6 keeps a
        // usable margin where the value is 0.
        EXPECT_NEAR(kx::sound::FromNormal(c.p, c.normal), c.value, std::fabs(c.value) * 1e-5 + 1e-6);
        // Numbers show four significant digits, so 632.4555 becomes 632.5 and 20000 turns to
        // exponent form; a toggle shows a word instead.
        EXPECT_EQ(kx::sound::DisplayText(c.p, c.value), c.shown);
    }
    // Out of range and snapping.
    EXPECT_EQ(kx::sound::FromNormal(linear, 1.7f), 10);
    // Values beyond either end are held at that end, in both directions of the conversion.
    EXPECT_EQ(kx::sound::FromNormal(linear, -0.3f), -10);
    EXPECT_EQ(kx::sound::ToNormal(linear, 99), 1);
    // A toggle switches at exactly 0.5, and the half itself counts as on.
    EXPECT_EQ(kx::sound::FromNormal(toggle, 0.49f), 0);
    EXPECT_EQ(kx::sound::FromNormal(toggle, 0.5f), 1);
    EXPECT_EQ(kx::sound::FromNormal(steps, 0.56f), 5); // 5.48 → 5
}

// Gives each test a manual no-sound device and one owned channel, FChan. The channels are decoding
// streams that a test reads itself, so no pump call is needed: an effect runs when Read pulls
// samples through it.
class PluginChannel : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED(QFile::exists(kAmp) && QFile::exists(kFilter), "ladspa-sdk's plug-ins");
        BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    }
    // GoogleTest calls this even if SetUp stopped early, hence the check on FChan. The stream goes
    // before its device, and device 0 is selected first because BASS_Free works on the calling
    // thread's current device.
    void TearDown() override {
        if (FChan) BASS_StreamFree(FChan);
        BASS_SetDevice(0);
        BASS_Free();
    }
    // A decoding stereo stream of a constant (0.5, −0.25).
    HSTREAM Constant(int chans) {
        // The handle is kept in FChan for TearDown. A second call overwrites it, so a test that
        // wants another stream frees the first one itself.
        FChan =
            BASS_StreamCreate(48000, DWORD(chans), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, &Fill, nullptr);
        return FChan;
    }
    // Even samples are 0.5 and odd ones -0.25, which in stereo means left and right; with one
    // channel the two values alternate in time. It fills whatever length is asked and reports no
    // end, so the stream does not run out.
    static DWORD Fill(HSTREAM, void* buffer, DWORD length, void*) {
        float* f = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 4; ++i)
            f[i] = i % 2 ? -0.25f : 0.5f;
        return length;
    }
    // Counts samples over all channels, so 512 from a stereo stream is 256 frames. The result is
    // shorter at the end of the stream.
    std::vector<float> Read(DWORD chan, size_t samples) {
        std::vector<float> out(samples);
        const DWORD got = BASS_ChannelGetData(chan, out.data(), DWORD(samples * 4) | BASS_DATA_FLOAT);
        // BASS reports failure as -1, which as a DWORD would be a huge byte count; it becomes an
        // empty vector instead.
        out.resize(got == DWORD(-1) ? 0 : got / 4);
        return out;
    }
    // Our channel's next samples against the reference host's file: equal but
    // for the reference's 16-bit rounding, and not silent.
    void ExpectSameAsReference(DWORD chan, const std::string& refPath, size_t samples) {
        // Reading goes on from the channel's current position while the reference starts at its
        // beginning, so the caller must set the parameters and read nothing from the channel
        // before this call.
        const std::vector<float> ours = Read(chan, samples);
        const HSTREAM refChan =
            BASS_StreamCreateFile(FALSE, refPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(refChan, 0u);
        const std::vector<float> theirs = Read(refChan, samples);
        // Freed before the size checks, because a failing ASSERT returns from this helper at once.
        BASS_StreamFree(refChan);
        ASSERT_EQ(ours.size(), samples);
        ASSERT_EQ(theirs.size(), samples);
        double worst = 0, peak = 0;
        for (size_t i = 0; i < samples; ++i) {
            worst = std::max(worst, double(std::fabs(ours[i] - theirs[i])));
            peak = std::max(peak, double(std::fabs(ours[i])));
        }
        EXPECT_LT(worst, 2.0 / 32768) << "beyond the reference's 16-bit rounding";
        // Without a floor on the level, two silent outputs would agree and pass.
        EXPECT_GT(peak, 0.05);
    }
    HSTREAM FChan = 0;
};

TEST_F(PluginChannel, StereoAmplifierShowsItsGainAndAppliesTheNormalisedValue) {
    const HSTREAM chan = Constant(2);
    ASSERT_NE(chan, 0u);
    const std::string plugin = std::string(kAmp) + ":amp_stereo";
    const DWORD vst = BASS_VST_ChannelSetDSP(chan, plugin.c_str(), 0, 49);
    ASSERT_NE(vst, 0u) << BASS_ErrorGetCode();
    BASS_VST_INFO info;
    ASSERT_TRUE(BASS_VST_GetInfo(vst, &info));
    EXPECT_STREQ(info.effectName, "Stereo Amplifier");
    EXPECT_NE(std::string(info.vendorName).find("Richard Furse"), std::string::npos);
    EXPECT_EQ(info.chansIn, 2u);
    ASSERT_EQ(BASS_VST_GetParamCount(vst), 1);
    BASS_VST_PARAM_INFO p;
    ASSERT_TRUE(BASS_VST_GetParamInfo(vst, 0, &p));
    EXPECT_STREQ(p.name, "Gain");
    EXPECT_STREQ(p.display, "1");
    // The default gain of 1 on the scale from 0 to 10 lies at 0.75, since 0.001 * 10000^0.75 = 1.
    EXPECT_NEAR(p.defaultValue, 0.75f, 1e-5);
    EXPECT_NEAR(BASS_VST_GetParam(vst, 0), 0.75f, 1e-5);
    auto s = Read(chan, 512);
    ASSERT_EQ(s.size(), 512u);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[1], -0.25f);

    // Half the gain: 0.001·10000^v = 0.5 at v = log(500)/log(10000).
    const float half = float(std::log(500.0) / std::log(10000.0));
    ASSERT_TRUE(BASS_VST_SetParam(vst, 0, half));
    ASSERT_TRUE(BASS_VST_GetParamInfo(vst, 0, &p));
    EXPECT_STREQ(p.display, "0.5");
    s = Read(chan, 512);
    // The new gain holds from the first sample of the next read, with no ramp: 0.5 * 0.5 = 0.25.
    // Index 511 is odd, so it is the right channel: -0.25 * 0.5 = -0.125.
    EXPECT_NEAR(s[0], 0.25f, 1e-5);
    EXPECT_NEAR(s[511], -0.125f, 1e-5);

    // The plug-in has one parameter, so index 1 is the first one out of range. The error code is
    // read straight after each failing call, before another BASS call can replace it.
    EXPECT_FALSE(BASS_VST_SetParam(vst, 1, 0.5f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_FALSE(BASS_VST_EmbedEditor(vst, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    ASSERT_TRUE(BASS_VST_ChannelRemoveDSP(chan, vst));
    // Removing the effect also ends its handle; the samples read below are back at their
    // unamplified level.
    EXPECT_EQ(BASS_VST_GetParamCount(vst), -1);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    s = Read(chan, 2);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
}

TEST_F(PluginChannel, MonoPlugInRunsOncePerChannelAndMismatchedLayoutsAreRefused) {
    const HSTREAM chan = Constant(2);
    const std::string mono = kAmpMono;
    const DWORD vst = BASS_VST_ChannelSetDSP(chan, mono.c_str(), 0, 49);
    ASSERT_NE(vst, 0u);
    ASSERT_TRUE(BASS_VST_SetParam(vst, 0, 1.0f)); // gain 10
    const auto s = Read(chan, 4);
    // Both channels are scaled separately, 0.5 * 10 and -0.25 * 10, and float samples are not
    // clipped at 1.
    EXPECT_NEAR(s[0], 5.0f, 1e-4);
    EXPECT_NEAR(s[1], -2.5f, 1e-4);

    struct {
        std::string plugin;
        int error;
    } refused[] = {
        {std::string(kAmp) + ":no_such_label", BASS_ERROR_FILEOPEN},
        {"/nonexistent/plugin.so", BASS_ERROR_FILEOPEN},
        {"/etc/hostname", BASS_ERROR_FILEOPEN},
    };
    // A missing label, a missing file and a file that is no library all give the same error, and
    // none of them yields a handle.
    for (const auto& r : refused) {
        EXPECT_EQ(BASS_VST_ChannelSetDSP(chan, r.plugin.c_str(), 0, 49), 0u) << r.plugin;
        EXPECT_EQ(BASS_ErrorGetCode(), r.error) << r.plugin;
    }
    // A stereo plug-in on a mono channel does not fit.
    BASS_StreamFree(chan);
    // Replaces the stale handle in FChan, so TearDown frees this stream and not the one just
    // freed.
    const HSTREAM monoChan = Constant(1);
    const std::string stereo = std::string(kAmp) + ":amp_stereo";
    EXPECT_EQ(BASS_VST_ChannelSetDSP(monoChan, stereo.c_str(), 0, 49), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
}

TEST_F(PluginChannel, HighPassMatchesTheSdkHostOnTheSameFile) {
    KX_NEED_TOOL("applyplugin");
    KX_NEED_TOOL("sox");
    QTemporaryDir dir;
    const QString in = dir.filePath("noise.wav"), ref = dir.filePath("ref.wav");
    ASSERT_EQ(kx::test::RunTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", in, "synth", "1",
                                        "whitenoise", "sine", "200", "vol", "0.4"})
                  .exitCode,
              0);
    // The SDK's host takes the cutoff in Hz, while our side has to set the same 1000 Hz as a
    // normalised value further down.
    ASSERT_EQ(kx::test::RunTool("applyplugin", {in, ref, kFilter, "hpf", "1000"}).exitCode, 0);

    const std::string inPath = in.toStdString(), refPath = ref.toStdString();
    FChan = BASS_StreamCreateFile(FALSE, inPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(FChan, 0u);
    const std::string hpf = std::string(kFilter) + ":hpf";
    const DWORD vst = BASS_VST_ChannelSetDSP(FChan, hpf.c_str(), 0, 49);
    ASSERT_NE(vst, 0u);
    BASS_VST_PARAM_INFO p;
    ASSERT_TRUE(BASS_VST_GetParamInfo(vst, 0, &p));
    EXPECT_STREQ(p.name, "Cutoff Frequenc") << "names are cut to 15 characters";
    EXPECT_STREQ(p.display, "440");
    // 0…24000 Hz (half the rate), logarithmic from 2.4 Hz.
    ASSERT_TRUE(BASS_VST_SetParam(vst, 0, float(std::log(1000.0 / 2.4) / std::log(10000.0))));
    ASSERT_TRUE(BASS_VST_GetParamInfo(vst, 0, &p));
    EXPECT_STREQ(p.display, "1000");
    // One second of mono at 48 kHz.
    ExpectSameAsReference(FChan, refPath, 48000);
}

TEST_F(PluginChannel, Lv2OverdriveMatchesLilvsOwnHostOnTheSameFile) {
    const char* const uri = "http://drobilla.net/plugins/mda/Overdrive";
    KX_NEED_TOOL("lv2apply");
    KX_NEED(QFile::exists("/usr/lib/lv2/mda.lv2/Overdrive.ttl"), "the mda LV2 plug-ins (mda-lv2)");
    QTemporaryDir dir;
    const QString in = dir.filePath("tones.wav"), ref = dir.filePath("ref.wav");
    ASSERT_EQ(kx::test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", in, "synth", "1", "sine",
                                        "300", "sine", "450", "vol", "0.6"})
                  .exitCode,
              0);
    ASSERT_EQ(
        kx::test::RunTool("lv2apply", {"-i", in, "-o", ref, "-c", "drive", "0.7", "-c", "output", "0.4", uri})
            .exitCode,
        0);
    const std::string inPath = in.toStdString(), refPath = ref.toStdString();
    FChan = BASS_StreamCreateFile(FALSE, inPath.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(FChan, 0u);
    // An LV2 plug-in is named by its URI, not by a library path and label.
    const DWORD vst = BASS_VST_ChannelSetDSP(FChan, uri, 0, 49);
    ASSERT_NE(vst, 0u) << BASS_ErrorGetCode();
    BASS_VST_INFO info;
    ASSERT_TRUE(BASS_VST_GetInfo(vst, &info));
    EXPECT_STREQ(info.effectName, "MDA Overdrive");
    ASSERT_EQ(BASS_VST_GetParamCount(vst), 3);
    BASS_VST_PARAM_INFO p;
    ASSERT_TRUE(BASS_VST_GetParamInfo(vst, 2, &p));
    EXPECT_STREQ(p.name, "Output");
    EXPECT_STREQ(p.display, "0.5");
    EXPECT_FLOAT_EQ(p.defaultValue, 0.5f);
    ASSERT_TRUE(BASS_VST_SetParam(vst, 0, 0.7f)); // 0…1 ranges: the value itself
    // The reference host was given the controls by symbol, here they go by index: 0 is drive and 2
    // is output. Parameter 1 is left alone on both sides.
    ASSERT_TRUE(BASS_VST_SetParam(vst, 2, 0.4f));
    // One second of stereo: 48000 frames of two samples.
    ExpectSameAsReference(FChan, refPath, 96000);

    EXPECT_EQ(BASS_VST_ChannelSetDSP(FChan, "http://example.org/no-such-plugin", 0, 49), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

// Walks a WADSP handle through its required order: load, start, attach to a channel, stop, free.
// Attaching before the start is refused with BASS_ERROR_START, and a freed handle cannot be
// started again.
TEST(Plugins, WinampDspCallsLoadStartSetAndFree) {
    KX_NEED(QFile::exists(kAmp), "ladspa-sdk's plug-ins");
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    const std::string mono = kAmpMono;
    EXPECT_EQ(BASS_WADSP_Load("/nonexistent/dsp.so", 0, 0, 10, 10, nullptr), 0u);
    const DWORD h = BASS_WADSP_Load(mono.c_str(), 0, 0, 10, 10, nullptr);
    ASSERT_NE(h, 0u);
    const HSTREAM chan =
        BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_DUMMY, nullptr);
    EXPECT_EQ(BASS_WADSP_ChannelSetDSP(h, chan, 49), 0u) << "not started";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
    ASSERT_TRUE(BASS_WADSP_Start(h, 0, nullptr));
    ASSERT_NE(BASS_WADSP_ChannelSetDSP(h, chan, 49), 0u);
    EXPECT_TRUE(BASS_WADSP_SetSongTitle(h, "Artist - Title"));
    EXPECT_TRUE(BASS_WADSP_SetFileName(h, "Artist - Title"));
    EXPECT_FALSE(BASS_WADSP_Config(h));
    // The dummy stream runs its chain over the caller's buffer: gain 1 keeps it.
    float block[4] = {0.5f, -0.5f, 0.25f, 0};
    // The byte count must come back whole, as the dummy stream supplies no data of its own and
    // only has the caller's four floats processed in place.
    ASSERT_EQ(BASS_ChannelGetData(chan, block, sizeof block), DWORD(sizeof block));
    EXPECT_FLOAT_EQ(block[0], 0.5f);
    EXPECT_TRUE(BASS_WADSP_Stop(h));
    EXPECT_TRUE(BASS_WADSP_FreeDSP(h));
    EXPECT_FALSE(BASS_WADSP_Start(h, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // This test does not use the fixture, so it frees its stream and device itself.
    BASS_StreamFree(chan);
    BASS_Free();
}

} // namespace
