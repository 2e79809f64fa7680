// The watchdog end to end: the real player in watchdog mode beside its real
// guard, heard on a private PulseAudio null sink. A crash and a hang each
// bring the player back on air by itself, where it was; a session end
// leaves nothing running. A crash of "player list x.m3u8" brings back that
// list where it was, whatever starts it and whatever autoexec.ini says.
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_tones.h"

#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/kx_ini.h"

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

// The player that runs now, other than those given; 0 when none came.
pid_t NextPlayer(const QString& home, const QList<pid_t>& old, int ms) {
    pid_t found = 0;
    WaitFor(
        [&] {
            for (pid_t p : Running(PlayerProgram(), home))
                if (!old.contains(p)) found = p;
            return found != 0;
        },
        ms);
    return found;
}

// The position the player's resume state holds, in ms (-1: none yet).
int64_t SavedPosition(const QString& data) {
    const QString file = data + "Profile/resumeplayback.ini";
    return QFile::exists(file) ? TKxIniFile(file).ReadInt64("LastFile", "LastFilePos", -1) : -1;
}

int Ms(int64_t ms) {
    return int(test::RealTimeMs(ms));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where in the ramped tone a stretch of the recording begins, from its
// blocks 2 s on up to 0.1 s before its end: past the player's fade-in of a
// start, and independent of where the recording of the stretch began (a
// recorder misses the first part of a stream on an idle sink). -1 when the
// stretch is too short to tell.
double StartPosition(const TSounding& s, double rmsAtZero, double seconds) {
    std::vector<double> at;
    for (size_t k = 200; k + 10 < s.blockRms.size(); ++k)
        at.push_back(RampPosition(s.blockRms[k], rmsAtZero, seconds) - double(k) * 0.01);
    return at.size() < 50 ? -1 : Median(at);
}

// A track that tells by its pitch where in it playback is: steps of
// kStepSeconds from kFirstStepHz up by 100 Hz (the tone meter's grid), with a
// continuous phase. 48 kHz, 16-bit stereo WAV at half of full scale.
constexpr int kFirstStepHz = 300;
constexpr double kStepSeconds = 0.5;

QByteArray StepTone(double seconds) {
    const int rate = 48000;
    double phase = 0;
    return StereoWav(uint32_t(seconds * rate), [&](uint32_t i) {
        const int step = int(double(i) / rate / kStepSeconds);
        phase += 2 * M_PI * (kFirstStepHz + 100 * step) / rate;
        return int16_t(std::lround(0.5 * 32767 * std::sin(phase)));
    });
}

// Where in a StepTone of that many steps the sound of frames [from, to) is,
// in seconds: the start of the step whose pitch is loudest there; -1 when no
// step sounds.
double StepPosition(const test::TToneMeter& m, int64_t from, int64_t to, int steps) {
    int best = -1;
    float loudest = 0.003f;
    for (int k = 0; k < steps; ++k) {
        const float level = m.Level(kFirstStepHz + 100 * k, from, to);
        if (level > loudest) {
            loudest = level;
            best = k;
        }
    }
    return best < 0 ? -1 : best * kStepSeconds;
}

// The RMS the ramped tone has at position 0 as the player plays it, from
// how fast it rises while the first stretch plays on (the ramp's slope is
// 8/seconds of it per second). The stretch's own start is no measure: a
// recorder misses the first part of a stream on an idle sink, the more the
// deeper the server holds the stream, and the player fades the start in.
double RmsAtZero(const TSounding& s, double seconds) {
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    for (size_t k = 150; k + 10 < s.blockRms.size(); ++k) { // 1.5 s on, up to 0.1 s from the end
        const double t = double(k) * 0.01, r = s.blockRms[k];
        n += 1;
        st += t;
        sr += r;
        stt += t * t;
        str += t * r;
    }
    const double slope = n > 1 ? (n * str - st * sr) / (n * stt - st * st) : 0;
    return slope * seconds / 8;
}

float Peak(const test::TToneMeter& m, int hz, int64_t from, int64_t to) {
    const std::vector<float> env = m.Envelope(hz, from, to);
    return env.empty() ? 0 : *std::max_element(env.begin(), env.end());
}

} // namespace

TEST(Watchdog, ThePlayerComesBackOnAirAfterACrashAndAHang) {
    test::TPulseServer pulse;
    KX_NEED_TOOL("parecord");
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    ASSERT_TRUE(QFile::exists(GuardProgram()));
    TStation st;
    const QString home = st.Env.value("HOME");
    ASSERT_FALSE(home.isEmpty());
    st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    // The guard's times, shortened: asked every second, a hang after 6 s.
    st.Env.insert("ORVALIS_GUARD_PING_MS", "1000");
    st.Env.insert("ORVALIS_GUARD_ANSWER_MS", "1000");
    st.Env.insert("ORVALIS_GUARD_HANG_MS", "6000");
    constexpr double kSeconds = 30;
    test::WriteAll(st.Media + "/t30.wav", RampedTone(330, kSeconds));
    QDir().mkpath(st.Data());
    test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n  IsWatchdog = True\nend\n");

    TSinkRecording rec(st.Root.filePath("heard.wav"));
    ASSERT_TRUE(rec.Start(st.Env));

    auto run1 = st.Start({"file", "t30.wav"});
    const pid_t pid1 = pid_t(run1->processId());
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, Ms(30000))) << st.Errors(0).constData();
    // The guard is started before the start-up is done: one, and no more.
    ASSERT_TRUE(WaitFor([&] { return Running(GuardProgram(), home).size() == 1; }, Ms(5000)));
    EXPECT_EQ(Running(GuardProgram(), home).size(), 1) << "one guard";
    QFile::remove(st.Data() + "startuplog.txt");
    // On air for a while (the resume state follows the tone every second).
    ASSERT_TRUE(WaitFor([&] { return SavedPosition(st.Data()) >= 5000; }, Ms(30000)));
    const int64_t crashedNear = SavedPosition(st.Data());

    ::kill(pid1, SIGSEGV);
    ASSERT_TRUE(run1->waitForFinished(Ms(10000)));
    EXPECT_EQ(run1->exitStatus(), QProcess::CrashExit);
    const pid_t pid2 = NextPlayer(home, {pid1}, Ms(20000));
    ASSERT_NE(pid2, 0) << test::ReadAll(st.Data() + "Log/orvalis_guard.txt").constData();
    EXPECT_EQ(QDir(st.Data()).entryList({"bugreport_*.txt"}, QDir::Files).size(), 1);
    // The first player is not the guard's child: its signal is named when
    // the guard read its end before the test's QProcess collected it.
    EXPECT_TRUE(test::ReadAll(st.Data() + "Log/orvalis_guard.txt")
                    .contains(QStringLiteral("Process %1 ended").arg(pid1).toUtf8()));
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, Ms(30000)));
    QFile::remove(st.Data() + "startuplog.txt");
    ASSERT_TRUE(WaitFor([&] { return SavedPosition(st.Data()) >= crashedNear + 4000; }, Ms(30000)));
    const int64_t hungNear = SavedPosition(st.Data());

    ::kill(pid2, SIGSTOP);
    const pid_t pid3 = NextPlayer(home, {pid1, pid2}, Ms(30000));
    ASSERT_NE(pid3, 0) << test::ReadAll(st.Data() + "Log/orvalis_guard.txt").constData();
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, Ms(30000)));
    // The restarted player adopts the guard and starts none of its own.
    EXPECT_EQ(Running(GuardProgram(), home).size(), 1) << "still one guard";
    ASSERT_TRUE(WaitFor([&] { return SavedPosition(st.Data()) >= hungNear + 3000; }, Ms(30000))); // on air, past its fade-in

    // The session ends: the player closes in order and ends its guard.
    EXPECT_EQ(st.Peer({QString::number(pid3), "send", "0x0011"}).out.trimmed(), "1");
    EXPECT_TRUE(WaitFor(
        [&] { return Running(PlayerProgram(), home).isEmpty() && Running(GuardProgram(), home).isEmpty(); },
        Ms(30000)));
    // The guard has ended, so its log is complete: it was stopped, and it
    // restarted the player only after the crash and the hang.
    const QString guardLog = QString::fromUtf8(test::ReadAll(st.Data() + "Log/orvalis_guard.txt"));
    EXPECT_TRUE(guardLog.trimmed().endsWith("Stopped")) << "nothing restarts after a close\n"
                                                        << guardLog.toStdString();
    EXPECT_EQ(guardLog.count("Restarted as process"), 2) << guardLog.toStdString();
    EXPECT_TRUE(Running(PlayerProgram(), home).isEmpty());
    rec.Stop();

    // Heard: the tone from the start, then twice from where it was.
    const std::vector<TSounding> heard =
        SoundingStretches(test::ReadAll(st.Root.filePath("heard.wav")), 48000);
    std::string stretches;
    for (const TSounding& h : heard)
        stretches += " [" + std::to_string(h.start) + ", " + std::to_string(h.end) + "]";
    ASSERT_EQ(heard.size(), 3u) << "sounding stretches:" << stretches << "\n" << guardLog.toStdString();
    const double rms0 = RmsAtZero(heard[0], kSeconds);
    const double crash = StartPosition(heard[0], rms0, kSeconds) + heard[0].Length();
    const double back1 = StartPosition(heard[1], rms0, kSeconds);
    const double hang = back1 + heard[1].Length();
    const double back2 = StartPosition(heard[2], rms0, kSeconds);
    ASSERT_TRUE(back1 >= 0 && back2 >= 0) << "sounding stretches:" << stretches;
    RecordProperty("CrashAt", int(crash * 1000));
    RecordProperty("RmsAtZero", int(rms0));
    RecordProperty("BackAt", int(back1 * 1000));
    RecordProperty("HangAt", int(hang * 1000));
    RecordProperty("BackAgainAt", int(back2 * 1000));
    RecordProperty("RestartGapMs", int((heard[1].start - heard[0].end) * 1000));
    // From about where it stopped (the position saved is the one rendered,
    // ahead of what is heard by the output's buffer), at most 2 s before it
    // (the resume state follows the position every second), with room for
    // the measure. A crashed client's stream goes from the server at once; a
    // hung one's plays on what the server holds of it (at most 400 ms),
    // which is heard after the last position the player could save.
    constexpr double kServerHeld = 0.4;
    EXPECT_GT(rms0, 0);
    EXPECT_LE(back1, crash + 0.7);
    EXPECT_GE(back1, crash - 2.7);
    EXPECT_LE(back2, hang + 0.7);
    EXPECT_GE(back2, hang - 2.7 - kServerHeld);
}

// "player list show.m3u8" crashes in the middle of the list's second row;
// the guard's restart goes on with that row where it was (within 2 s, as
// the resume state follows the position every second): not with the list
// the profile held at the last orderly close, not from the list's first row
// although autoexec.ini says "startplaylist", not from the row's beginning.
// The list is started by autoexec.ini, or by the remote control with its
// "play 2" command.
TEST(Watchdog, ACrashResumesTheListOfTheCommandLineWhereItWas) {
    KX_NEED_TOOL("parecord");
    KX_NEED_TOOL("curl");
    constexpr int kIntroHz = 8000, kOldHz = 9000; // beside every step of the track
    constexpr double kSeconds = 30;
    const int steps = int(kSeconds / kStepSeconds);
    struct Row {
        const char* name;
        bool autoexec;
    } rows[] = {{"started by autoexec.ini", true}, {"started by the remote control", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::TPulseServer pulse;
        KX_NEED(pulse.Start(), "a private PulseAudio server");
        TStation st;
        const QString home = st.Env.value("HOME");
        st.Env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
        st.Env.insert("ORVALIS_GUARD_PING_MS", "1000");
        st.Env.insert("ORVALIS_GUARD_ANSWER_MS", "1000");
        st.Tone("intro.wav", kIntroHz, 3);
        st.Tone("old.wav", kOldHz, kSeconds);
        const QString track = st.Media + "/steps.wav";
        ASSERT_TRUE(test::WriteAll(track, StepTone(kSeconds)));
        ASSERT_TRUE(test::WriteAll(st.Media + "/show.m3u8", "intro.wav\nsteps.wav\n"));
        QDir().mkpath(st.Data() + "Profile");
        // The playing list as the last orderly close saved it.
        ASSERT_TRUE(test::WriteAll(st.Data() + "Profile/Default_0.m3u",
                                   "#EXTM3U\r\n" + QFile::encodeName(st.Media + "/old.wav") + "\r\n"));
        test::WriteAll(st.Data() + "system.ini", "object TSystemIni\n  IsWatchdog = True\nend\n");
        const int port = test::FreePort();
        test::WriteAll(st.Data() + "player.ini",
                       QStringLiteral("object TPlayerIni\n  RemoteEnable = True\n  RemotePort = %1\nend\n")
                           .arg(port)
                           .toUtf8());
        if (r.autoexec) test::WriteAll(st.Data() + "autoexec.ini", "startplaylist\r\n");
        TSinkRecording rec(st.Root.filePath("heard.wav"));
        ASSERT_TRUE(rec.Start(st.Env, 20));

        auto run1 = st.Start({"list", st.Media + "/show.m3u8"});
        const pid_t pid1 = pid_t(run1->processId());
        ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, Ms(30000))) << st.Errors(0).constData();
        if (!r.autoexec) {
            const auto played =
                test::RunTool("curl", {"-s", "--max-time", "10",
                                       QStringLiteral("http://127.0.0.1:%1/?cmd=play%202").arg(port)});
            ASSERT_EQ(played.out, "OK");
        }
        // Where the track is, as the resume state says (-1: another file).
        auto saved = [&] {
            const TKxIniFile ini(st.Data() + "Profile/resumeplayback.ini");
            return ini.ReadString("LastFile", "LastFileName") == track
                       ? ini.ReadInt64("LastFile", "LastFilePos")
                       : int64_t(-1);
        };
        // The crash comes at a moment of its own, not just after a save.
        ASSERT_TRUE(WaitFor([&] { return saved() >= 5000; }, Ms(40000)));
        const double onAir = rec.Seconds();
        ASSERT_TRUE(WaitFor([&] { return rec.Seconds() >= onAir + 4.5; }, Ms(30000)));
        QFile::remove(st.Data() + "startuplog.txt");
        const int64_t savedAtCrash = saved();
        const double killedAt = rec.Seconds();
        ::kill(pid1, SIGSEGV);
        ASSERT_TRUE(run1->waitForFinished(Ms(10000)));
        const pid_t pid2 = NextPlayer(home, {pid1}, Ms(20000));
        ASSERT_NE(pid2, 0) << test::ReadAll(st.Data() + "Log/orvalis_guard.txt").constData();
        ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, Ms(30000)));
        ASSERT_TRUE(WaitFor([&] { return saved() >= savedAtCrash + 3000; }, Ms(30000)))
            << "on air again with "
            << TKxIniFile(st.Data() + "Profile/resumeplayback.ini")
                   .ReadString("LastFile", "LastFileName")
                   .toStdString();
        EXPECT_EQ(st.Peer({QString::number(pid2), "send", "0x0011"}).out.trimmed(), "1");
        EXPECT_TRUE(WaitFor(
            [&] {
                return Running(PlayerProgram(), home).isEmpty() && Running(GuardProgram(), home).isEmpty();
            },
            Ms(30000)));
        rec.Stop();

        const QByteArray wav = test::ReadAll(rec.Wav);
        // The crash cuts the stretch that sounds when it comes; the next one
        // is the restart (a fast one is back within a fraction of a second).
        const std::vector<TSounding> heard = SoundingStretches(wav, 48000, 300, 0.05);
        std::string stretches;
        for (const TSounding& h : heard)
            stretches += " [" + std::to_string(h.start) + ", " + std::to_string(h.end) + "]";
        size_t next = 0;
        while (next < heard.size() && heard[next].start < killedAt)
            ++next;
        ASSERT_TRUE(next > 0 && next < heard.size()) << "killed at " << killedAt << " s; heard:" << stretches;
        const TSounding &cut = heard[next - 1], &back = heard[next];
        const std::vector<float> samples = WavSamples(wav);
        const test::TToneMeter m(samples, 2);
        auto frame = [](double s) { return int64_t(s * 48000); };
        const double cutAt = StepPosition(m, frame(cut.end - 0.25), frame(cut.end - 0.05), steps);
        // The very first sound after the restart.
        const double backAt = StepPosition(m, frame(back.start + 0.02), frame(back.start + 0.2), steps);
        RecordProperty("CutAtMs", int(cutAt * 1000));
        RecordProperty("BackAtMs", int(backAt * 1000));
        RecordProperty("OffAirMs", int((back.start - killedAt) * 1000));
        EXPECT_GE(cutAt, 8) << "the crash came in the second row";
        // Within 2 s: the state is saved every second; the position saved is
        // where decoding was, up to the outputs' buffer (0.5 s) ahead of what
        // was heard.
        EXPECT_GE(backAt, cutAt - 2) << "resumed at " << backAt << " s, cut at " << cutAt << " s";
        EXPECT_LE(backAt, cutAt + 1.5) << "resumed at " << backAt << " s, cut at " << cutAt << " s";
        // After the restart the track alone: no first row, no old list.
        for (const int hz : {kIntroHz, kOldHz})
            EXPECT_LT(Peak(m, hz, frame(back.start), frame(heard.back().end)), 0.05f)
                << hz << " Hz after the restart";
    }
}
