// The player comes back where it was closed, heard on a PulseAudio sink.
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/kx_ini.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// Seconds that sound in a recording (16-bit stereo WAV), counted in 10 ms
// blocks: a gap where the machine fell behind is not counted.
double SoundingSeconds(const QByteArray& wav, int rate) {
    const int data = wav.indexOf("data");
    if (data < 0) return 0;
    const char* p = wav.constData() + data + 8;
    const qsizetype frames = (wav.size() - data - 8) / 4;
    const int block = rate / 100;
    int sounding = 0;
    for (qsizetype f = 0; f + block <= frames; f += block) {
        double sum = 0;
        for (int i = 0; i < block; ++i) {
            int16_t s;
            memcpy(&s, p + (f + i) * 4, 2);
            sum += double(s) * s;
        }
        sounding += std::sqrt(sum / block) > 1000;
    }
    return sounding / 100.0;
}

// The left channel of a 16-bit stereo WAV recording, as floats.
std::vector<float> LeftChannel(const QByteArray& wav) {
    std::vector<float> out;
    const int data = wav.indexOf("data");
    if (data < 0) return out;
    const char* p = wav.constData() + data + 8;
    for (qsizetype f = 0; f < (wav.size() - data - 8) / 4; ++f) {
        int16_t s;
        memcpy(&s, p + f * 4, 2);
        out.push_back(float(s) / 32768.0f);
    }
    return out;
}

} // namespace

TEST(Player, ResumesWhereItWasClosed) {
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // The track's first 2 s are 1100 Hz, the rest 300 Hz: the first sound
    // after the resume tells whether it came from the saved position or from
    // the track's beginning.
    st.Tone("head.wav", 1100, 2);
    st.Tone("body.wav", 300, 18);
    const QString tone = st.Media + "/t330.wav";
    test::RunTool("sox", {st.Media + "/head.wav", st.Media + "/body.wav", tone});
    QDir().mkpath(st.Data());
    test::WriteAll(st.Data() + "autoexec.ini", "resumeplaylist\r\n");

    // The file starts while the window is shown, just before "All done".
    auto run1 = st.Start({"file", "t330.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, 30000)) << st.Errors(0).constData();
    QThread::msleep(8000);
    ::kill(pid_t(run1->processId()), SIGTERM);
    ASSERT_TRUE(run1->waitForFinished(30000));
    EXPECT_EQ(run1->exitCode(), 0);
    const TKxIniFile resume(st.Data() + "Profile/resumeplayback.ini");
    EXPECT_EQ(resume.ReadString("LastFile", "LastFileName"), tone);
    const int64_t pos = resume.ReadInt64("LastFile", "LastFilePos");
    // Closed about 8 s in (on a busy machine playback may lag the wall clock).
    EXPECT_GT(pos, 5000);
    EXPECT_LT(pos, 10000);

    TSinkRecording rec(st.Root.filePath("run2.wav"));
    ASSERT_TRUE(rec.Start(st.Env));
    auto run2 = st.Start({});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, 30000));
    // The rest of the file plays, then silence (with room for a machine that
    // falls behind).
    QThread::msleep(quint64((20000 - pos) * 13 / 10) + 3000);
    rec.Stop();
    ::kill(pid_t(run2->processId()), SIGTERM);
    ASSERT_TRUE(run2->waitForFinished(30000));
    const QByteArray heard = test::ReadAll(st.Root.filePath("run2.wav"));
    const double played = SoundingSeconds(heard, 48000);
    RecordProperty("LastFilePos", int(pos));
    RecordProperty("PlayedMs", int(played * 1000));
    EXPECT_NEAR(played, (20000 - pos) / 1000.0, 0.5);

    // From its very first sound on, the resumed track is heard from the
    // saved position: never a moment of the track's beginning first.
    const std::vector<float> left = LeftChannel(heard);
    const test::TToneMeter meter(left, 1);
    size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < 0.003f)
        ++first;
    ASSERT_LT(first, left.size()) << "nothing was heard";
    const auto from = int64_t(first), to = from + 48000 / 2;
    const std::vector<float> head = meter.Envelope(1100, from, to), body = meter.Envelope(300, from, to);
    ASSERT_FALSE(head.empty());
    const float headPeak = *std::max_element(head.begin(), head.end());
    const float bodyPeak = *std::max_element(body.begin(), body.end());
    EXPECT_GT(bodyPeak, 0.01f) << "the saved position's tone is heard";
    EXPECT_LT(headPeak, bodyPeak / 20) << "the track's beginning was heard first";
}
