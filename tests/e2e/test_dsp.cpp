// The main DSP chain of the running player: its stored equaliser runs on
// the main mix from the start, and an equaliser preset loaded by a
// scheduled "eqpreset" command changes what is heard as the preset says.
// Heard on a private PulseAudio null sink.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"

#include <QtCore/QDateTime>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

using namespace kx;
using namespace kx::e2e;

namespace {

// An ".eqp" preset: 12 little-endian 32-bit gains as upper-case hex.
QByteArray PresetText(const std::vector<int32_t>& gains) {
    QByteArray bytes;
    for (int32_t g : gains)
        for (int k = 0; k < 4; ++k)
            bytes.append(char(uint32_t(g) >> (8 * k)));
    return "[Equalizer]\r\nSettings=" + bytes.toHex().toUpper() + "\r\n";
}

} // namespace

TEST(EqualizerPreset, ScheduledEqpresetRaisesTheTonesBandAsSet) {
    constexpr int kHz = 1000; // the fifth of the ten bands
    constexpr int kLeadMs = 20000, kEventS = 0;
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("sox");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    WaitFor([&] { return QTime::currentTime().secsTo(QTime(23, 59, 59)) > 120; }, 125000);

    TStation st;
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // The tone outlasts the lead before the event (stretched on a sanitizer
    // build) and what is heard after it.
    const QString tone = st.Media + "/tone.wav";
    test::RunTool("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth",
                          QString::number(test::RealTimeMs(kLeadMs) / 1000 + 70), "sine", QString::number(kHz),
                          "vol", "0.2"});
    QDir().mkpath(st.Data() + "Presets/Equalizer");
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Equalizer/Loud.eqp",
                               PresetText({0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0})));
    QDateTime base = QDateTime::currentDateTime().addMSecs(test::RealTimeMs(kLeadMs));
    base = base.addMSecs(1000 - base.time().msec());
    QDir().mkpath(st.Data() + "Presets/Schedule");
    ASSERT_TRUE(test::WriteAll(st.Data() + "Presets/Schedule/Default.sdl",
                               QString("\xEF\xBB\xBF[event0]\r\nDateTime=%1\r\nFileName=eqpreset Loud\r\n"
                                       "TaskName=eqpreset\r\n")
                                   .arg(base.addSecs(kEventS).toString("yyyy-MM-dd HH:mm:ss"))
                                   .toUtf8()));

    const QString recFile = st.Root.filePath("rec.wav");
    TSinkRecording rec(recFile);
    ASSERT_TRUE(rec.Start(st.Env));
    auto player = st.Start({"file", "tone.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, int(test::RealTimeMs(30000))))
        << st.Errors(0).constData();
    ASSERT_GT(QDateTime::currentDateTime().msecsTo(base), 2500)
        << "the player started too late for the event";

    // The command ran (the report logs it), and two more seconds are heard.
    QStringList report;
    ASSERT_TRUE(WaitFor(
        [&] {
            report = st.Report();
            return std::any_of(report.begin(), report.end(),
                               [](const QString& l) { return l.contains("Command \"eqpreset Loud\""); });
        },
        int(test::RealTimeMs(kLeadMs + 30000))))
        << report.join('\n').toStdString();
    const qint64 seen = QFileInfo(recFile).size();
    ASSERT_TRUE(
        WaitFor([&] { return QFileInfo(recFile).size() > seen + 2 * 192000; }, int(test::RealTimeMs(20000))));
    rec.Stop();
    ::kill(pid_t(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(int(test::RealTimeMs(30000))));
    EXPECT_EQ(player->exitCode(), 0) << st.Errors(0).constData();
    for (const QString& line : report)
        EXPECT_FALSE(line.contains("not found")) << line.toStdString();

    // Before: the tone as it is (the stored equaliser runs flat); after the
    // command: its band 6 dB up.
    const std::vector<float> left = LeftChannel(test::ReadAll(recFile));
    const test::TToneMeter meter(left, 1);
    const int64_t onset = meter.Onset(kHz, 0, meter.Frames(), 0.05f);
    ASSERT_GE(onset, 0) << "the tone is heard";
    // (past the play's fade-in)
    const float before = meter.Level(kHz, onset + 72000, onset + 120000);
    const float after = meter.Level(kHz, meter.Frames() - 72000, meter.Frames() - 4800);
    const double db = 20 * std::log10(after / before);
    RecordProperty("StepDb", QString::number(db, 'f', 2).toStdString());
    std::printf("tone before %.4f, after %.4f: %+.2f dB\n", before, after, db);
    EXPECT_NEAR(before, 0.2f, 0.01f) << "the stored flat equaliser leaves the tone as it is";
    EXPECT_NEAR(db, 6.0, 0.75);
}
