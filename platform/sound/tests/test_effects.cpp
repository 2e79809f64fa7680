// Effects and analysis against outside references: the equaliser and the
// high-pass against ffmpeg's own filters, levels against sox.
#include "platform/sound/tests/sound_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace soundtest;

namespace {

constexpr int kRate = 48000;

// ffmpeg's sine source at `freq`, one second, mono float.
std::vector<float> FfmpegSine(double freq) {
    const auto r = kx::test::RunTool(
        "ffmpeg",
        {"-v", "error", "-f", "lavfi", "-i",
         QString("sine=frequency=%1:sample_rate=%2:duration=1").arg(freq).arg(kRate), "-f", "f32le", "-"});
    std::vector<float> v(size_t(r.out.size()) / 4);
    std::memcpy(v.data(), r.out.constData(), v.size() * 4);
    return v;
}

// Runs mono float samples through an ffmpeg audio filter.
std::vector<float> FfmpegFilter(const std::vector<float>& in, const QString& filter) {
    const auto r =
        kx::test::RunTool("ffmpeg",
                          {"-v", "error", "-f", "f32le", "-ar", QString::number(kRate), "-ac", "1", "-i", "-",
                           "-af", filter, "-f", "f32le", "-"},
                          QByteArray(reinterpret_cast<const char*>(in.data()), qsizetype(in.size() * 4)));
    std::vector<float> v(size_t(r.out.size()) / 4);
    std::memcpy(v.data(), r.out.constData(), v.size() * 4);
    return v;
}

// RMS of samples [from, to), in dB.
double RmsDb(const std::vector<float>& v, size_t from, size_t to) {
    double acc = 0;
    for (size_t i = from; i < to; ++i)
        acc += double(v[i]) * v[i];
    return 10 * std::log10(acc / double(to - from) + 1e-30);
}
// RMS of the second half (the filters have settled), in dB.
double RmsDb(const std::vector<float>& v) {
    return RmsDb(v, v.size() / 2, v.size());
}

class Effects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, kRate, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }

    // A dummy stream running one effect over the caller's samples.
    HSTREAM Dummy(int chans = 1) {
        const HSTREAM h = BASS_StreamCreate(kRate, DWORD(chans), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
                                            STREAMPROC_DUMMY, nullptr);
        EXPECT_NE(h, 0u);
        return h;
    }
    static std::vector<float> Run(HSTREAM h, std::vector<float> v) {
        EXPECT_EQ(BASS_ChannelGetData(h, v.data(), DWORD(v.size() * 4)), DWORD(v.size() * 4));
        return v;
    }
};

// The equaliser band and the high-pass as the main bus sets them, measured
// tone by tone: our gain equals ffmpeg's within 0.5 dB at every frequency.
TEST_F(Effects, FrequencyResponsesMatchFfmpegFilters) {
    struct TCase {
        const char* name;
        QString ffmpegFilter;
        DWORD type;
        std::function<void(HFX)> set;
        double expectAt1k; // rough shape, so neither side can be a pass-through
    } cases[] = {
        {"peaking EQ +9 dB at 1 kHz, 2 octaves", "equalizer=f=1000:t=o:w=2:g=9", BASS_FX_BFX_PEAKEQ,
         [](HFX fx) {
             BASS_BFX_PEAKEQ p{0, 2.0f, 0.0f, 1000.0f, 9.0f, BASS_BFX_CHANALL};
             ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
         },
         9.0},
        {"peaking EQ −12 dB at 3 kHz, Q 1.4", "equalizer=f=3000:t=q:w=1.4:g=-12", BASS_FX_BFX_PEAKEQ,
         [](HFX fx) {
             BASS_BFX_PEAKEQ p{0, 0.0f, 1.4f, 3000.0f, -12.0f, BASS_BFX_CHANALL};
             ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
         },
         -1.5},
        {"biquad high-pass 200 Hz, 2 octaves", "highpass=f=200:t=o:w=2", BASS_FX_BFX_BQF,
         [](HFX fx) {
             BASS_BFX_BQF p{BASS_BFX_BQF_HIGHPASS, 200.0f, 0.0f, 2.0f, 0.0f, 0.0f, BASS_BFX_CHANALL};
             ASSERT_TRUE(BASS_FXSetParameters(fx, &p));
         },
         0.0},
    };
    // One signal of consecutive tones, half a second each; each is measured
    // over its last quarter, after both filters have settled.
    const double freqs[] = {30, 60, 120, 200, 400, 1000, 2000, 3000, 6000, 12000, 18000};
    constexpr size_t kSeg = kRate / 2;
    std::vector<float> dry;
    for (double f : freqs)
        for (size_t i = 0; i < kSeg; ++i)
            dry.push_back(0.5f * float(std::sin(2 * M_PI * f * double(i) / kRate)));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> ref = FfmpegFilter(dry, c.ffmpegFilter);
        ASSERT_EQ(ref.size(), dry.size());
        const HSTREAM h = Dummy();
        const HFX fx = BASS_ChannelSetFX(h, c.type, 0);
        ASSERT_NE(fx, 0u) << BASS_ErrorGetCode();
        c.set(fx);
        const std::vector<float> wet = Run(h, dry);
        for (size_t k = 0; k < std::size(freqs); ++k) {
            const size_t from = k * kSeg + kSeg * 3 / 4, to = (k + 1) * kSeg;
            const double ours = RmsDb(wet, from, to) - RmsDb(dry, from, to);
            const double theirs = RmsDb(ref, from, to) - RmsDb(dry, from, to);
            EXPECT_NEAR(ours, theirs, 0.5) << freqs[k] << " Hz";
            if (freqs[k] == 1000) {
                EXPECT_NEAR(ours, c.expectAt1k, 0.6);
            }
            if (freqs[k] == 30 && c.type == BASS_FX_BFX_BQF) {
                EXPECT_LT(ours, -20);
            }
        }
        BASS_StreamFree(h);
    }
}

// Peak and RMS levels of a file equal what sox reports for it.
TEST_F(Effects, LevelsMatchSoxStat) {
    const QString wav = MediaDir().filePath("levels.wav");
    ASSERT_TRUE(soundtest::Run("sox", {"-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "1", "sine",
                                       "440", "sine", "1234", "gain", "-9"}));
    const auto st = kx::test::RunTool("sox", {wav, "-n", "stat"});
    double soxPeak = -1, soxRms = -1;
    for (const QByteArray& line : st.err.split('\n')) {
        const QList<QByteArray> kv = line.split(':');
        if (kv.size() != 2) continue;
        if (kv[0].trimmed() == "Maximum amplitude") soxPeak = kv[1].trimmed().toDouble();
        if (kv[0].trimmed() == "RMS     amplitude") soxRms = kv[1].trimmed().toDouble();
    }
    ASSERT_GT(soxPeak, 0) << st.err.toStdString();
    ASSERT_GT(soxRms, 0);
    for (const DWORD mode : {DWORD(0), DWORD(BASS_LEVEL_RMS)}) {
        const std::string path = Utf8(wav);
        const HSTREAM h =
            BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u);
        float level = 0;
        ASSERT_TRUE(BASS_ChannelGetLevelEx(h, &level, 1.0f, BASS_LEVEL_MONO | mode));
        EXPECT_NEAR(level, mode ? soxRms : soxPeak, 1e-4) << (mode ? "RMS" : "peak");
        BASS_StreamFree(h);
    }
}

// Volume scales only the selected channels; the compressor brings a loud
// steady tone to threshold + (level − threshold)/ratio + make-up gain; the
// low-pass passes its pass-band and cuts above; bad parameters are refused.
TEST_F(Effects, VolumeCompressorLowPassAndBadParameters) {
    std::vector<float> st(size_t(kRate) * 2);
    for (int i = 0; i < kRate; ++i)
        st[size_t(i) * 2] = st[size_t(i) * 2 + 1] = 0.5f * float(std::sin(2 * M_PI * 1000 * i / kRate));

    HSTREAM h = Dummy(2);
    HFX fx = BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 1);
    BASS_BFX_VOLUME v{2, 0.25f}; // second channel only
    ASSERT_TRUE(BASS_FXSetParameters(fx, &v));
    std::vector<float> out = Run(h, st);
    EXPECT_FLOAT_EQ(out[2 * 100], st[2 * 100]);
    EXPECT_FLOAT_EQ(out[2 * 100 + 1], st[2 * 100 + 1] * 0.25f);
    v.fVolume = -1;
    EXPECT_FALSE(BASS_FXSetParameters(fx, &v));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(h);

    h = Dummy(2);
    fx = BASS_ChannelSetFX(h, BASS_FX_BFX_COMPRESSOR2, 49);
    BASS_BFX_COMPRESSOR2 c{2.0f, -20.0f, 4.0f, 1.0f, 100.0f, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(fx, &c));
    BASS_BFX_COMPRESSOR2 back{};
    ASSERT_TRUE(BASS_FXGetParameters(fx, &back));
    EXPECT_EQ(back.fRatio, 4.0f);
    out = Run(h, st);
    float peak = 0;
    for (size_t i = st.size() / 2; i < st.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    const double inDb = 20 * std::log10(0.5), want = -20 + (inDb + 20) / 4 + 2;
    EXPECT_NEAR(20 * std::log10(peak), want, 1.0);
    c.fRatio = 0.5f;
    EXPECT_FALSE(BASS_FXSetParameters(fx, &c));
    BASS_StreamFree(h);

    for (const double f : {200.0, 8000.0}) {
        std::vector<float> mono = FfmpegSine(f);
        h = Dummy();
        fx = BASS_ChannelSetFX(h, BASS_FX_BFX_LPF, 1000);
        BASS_BFX_LPF lp{1.0f, 1000.0f, BASS_BFX_CHANALL};
        ASSERT_TRUE(BASS_FXSetParameters(fx, &lp));
        const double gain = RmsDb(Run(h, mono)) - RmsDb(mono);
        if (f < 1000) {
            EXPECT_NEAR(gain, 0, 0.1);
        } else {
            EXPECT_LT(gain, -30); // 12 dB per octave, three octaves up
        }
        lp.fCutOffFreq = 30000; // above Nyquist
        EXPECT_FALSE(BASS_FXSetParameters(fx, &lp));
        BASS_StreamFree(h);
    }
    EXPECT_EQ(BASS_ChannelSetFX(Dummy(), 0x12345, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// The FFT scale written in kx_sound.h: a full-scale sine on a bin reads about
// 0.5 there, and the bins far from it are near zero.
TEST_F(Effects, FftScaleAndWindow) {
    for (const DWORD mode : {DWORD(BASS_DATA_FFT512), DWORD(BASS_DATA_FFT1024), DWORD(BASS_DATA_FFT2048)}) {
        const int n = 256 << (mode & 7);
        const int bin = n / 8;
        static double freq;
        freq = double(bin) * kRate / n;
        const HSTREAM h = BASS_StreamCreate(
            kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE,
            [](HSTREAM, void* buf, DWORD len, void*) -> DWORD {
                static int64_t pos = 0;
                float* p = static_cast<float*>(buf);
                for (DWORD i = 0; i < len / 4; ++i, ++pos)
                    p[i] = float(std::sin(2 * M_PI * freq * double(pos) / kRate));
                return len;
            },
            nullptr);
        std::vector<float> mag(size_t(n) / 2);
        ASSERT_NE(BASS_ChannelGetData(h, mag.data(), mode), DWORD(-1));
        EXPECT_NEAR(mag[size_t(bin)], 0.5, 0.01) << n;
        EXPECT_LT(mag[size_t(bin) + 10], 1e-3) << n;
        BASS_StreamFree(h);
    }
}

} // namespace
