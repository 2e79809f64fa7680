// Drop-outs of the real player on a PulseAudio server, against paplay.
//
// A private PulseAudio server with two null sinks: the player plays a steady
// 1 kHz sine (one WAV file, one playlist row) on the default sink "kxnull";
// paplay plays the same file on "kxref" with the same buffer length
// (--latency-msec: what the player asks the server to hold, its target
// length). Both sinks' monitors are recorded by parecord into WAV files, and
// both play at the same time, so that both meet the same load. paplay starts
// when the player's tone is first heard.
//
// Drop-out time: the total length of the runs of silence (at least three
// samples in a row under -54 dBFS; a 1 kHz sine at 48 kHz has at most one
// such sample at each zero crossing) inside the signal, from 2 s after it
// is first heard (the player's fade-in) to 4 s before it is last heard (its
// fade-out and mix at the end of the track). Samples lost rather than
// silenced would shorten the signal: a signal shorter than the file fails
// the run, as does one that is not heard at all.
//
// Options: --seconds N (default 60) the length of the signal measured; the
// load beside it is whatever runs on the machine (start stress-ng yourself
// for figures under load).
#include "bench/kx_bench.h"
#include "platform/sound/kx_soundpulse.h"
#include "tests/support/kx_programenv.h"
#include "tests/support/kx_pulseserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriod = 256;             // frames the player's output asks per callback
constexpr unsigned kPlayerBufferMs = 75; // the main output's buffer setting (BufSize) by default
constexpr double kLeadS = 2;             // skipped after the signal is first heard
constexpr double kTailS = 4;             // skipped before it is last heard
constexpr double kExtraS = 8;            // the file is longer than the measured signal by this
constexpr float kHeard = 0.02f;          // a sample this loud is the signal
constexpr float kSilent = 0.002f;        // -54 dBFS: under it a sample is silence
constexpr int kMinSilentRun = 3;         // samples in a row that make a drop-out
constexpr int kStartTimeoutMs = 90000;

struct TCannotMeasure {
    std::string why;
};
[[noreturn]] void CannotMeasure(const std::string& why) {
    throw TCannotMeasure{why};
}

// What the sink plays, recorded by parecord (48 kHz 16-bit stereo WAV).
class TRecording {
public:
    TRecording(QString sink, QString file) : FSink(std::move(sink)), File(std::move(file)) {}
    ~TRecording() { Stop(); }
    bool Start() {
        FRec.start("parecord", {"--device=" + FSink + ".monitor", "--file-format=wav", "--format=s16le",
                                "--rate=48000", "--channels=2", "--latency-msec=100", File});
        return FRec.waitForStarted(10000);
    }
    void Stop() {
        if (FRec.state() == QProcess::NotRunning) return;
        ::kill(pid_t(FRec.processId()), SIGINT); // parecord finishes the file's header
        if (!FRec.waitForFinished(10000)) FRec.kill();
    }
    // The loudest left sample of the last 0.25 s written; -1 while none.
    float TailPeak() const {
        QFile f(File);
        if (!f.open(QIODevice::ReadOnly) || f.size() < 44 + kRate / 4 * 4) return -1;
        f.seek((f.size() - kRate / 4 * 4) / 4 * 4);
        const QByteArray tail = f.read(kRate / 4 * 4);
        float peak = 0;
        for (qsizetype i = 0; i + 4 <= tail.size(); i += 4) {
            int16_t s;
            std::memcpy(&s, tail.constData() + i, 2);
            peak = std::max(peak, std::fabs(float(s) / 32768.0f));
        }
        return peak;
    }
    bool Running() const { return FRec.state() != QProcess::NotRunning; }

private:
    QString FSink;
    QProcess FRec;

public:
    const QString File;
};

struct TDropouts {
    double signal = 0;  // seconds measured
    double silent = 0;  // seconds of drop-out in it
    int count = 0;      // drop-outs
    double longest = 0; // seconds
    std::string where;  // the first drop-outs: "at+length" in seconds from the start of the measure
};

// The drop-outs of a recording, or a reason it cannot be measured.
TDropouts Measure(const QString& file, double wantS, const char* who) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) CannotMeasure(std::string("no recording of ") + who);
    const QByteArray wav = f.readAll();
    const qsizetype data = wav.indexOf("data");
    if (data < 0) CannotMeasure(std::string("the recording of ") + who + " is no WAV file");
    const char* p = wav.constData() + data + 8;
    const qsizetype frames = (wav.size() - data - 8) / 4;
    auto left = [&](qsizetype i) {
        int16_t s;
        std::memcpy(&s, p + i * 4, 2);
        return std::fabs(float(s) / 32768.0f);
    };
    qsizetype first = 0, last = frames - 1;
    while (first < frames && left(first) < kHeard)
        ++first;
    while (last > first && left(last) < kHeard)
        --last;
    if (first >= frames) CannotMeasure(std::string("nothing of ") + who + " was heard");
    const qsizetype from = first + qsizetype(kLeadS * kRate), to = last - qsizetype(kTailS * kRate);
    TDropouts d;
    d.signal = double(to - from) / kRate;
    if (d.signal < wantS)
        CannotMeasure(std::string(who) + " was heard for " + std::to_string(d.signal) + " s measured, not " +
                      std::to_string(wantS) + " s");
    qsizetype run = 0;
    qsizetype i = from;
    auto close = [&] {
        if (run >= kMinSilentRun) {
            if (d.count < 20)
                d.where += " " + QString::number(double(i - run - from) / kRate, 'f', 3).toStdString() + "+" +
                           QString::number(double(run) / kRate, 'f', 3).toStdString();
            ++d.count;
            d.silent += double(run) / kRate;
            d.longest = std::max(d.longest, double(run) / kRate);
        }
        run = 0;
    };
    for (; i < to; ++i) {
        if (left(i) < kSilent)
            ++run;
        else
            close();
    }
    close();
    return d;
}

int Run(double seconds) {
    const QString programs = QDir(QCoreApplication::applicationDirPath() + "/../programs").absolutePath();
    const QString player = programs + "/player";
    const QByteArray uid = kxbench::ReadUid(programs);
    if (!QFileInfo(player).isExecutable() || uid.isEmpty())
        CannotMeasure(player.toStdString() + " is not built");
    for (const char* tool : {"sox", "pulseaudio", "pactl", "paplay", "parecord"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            CannotMeasure(std::string(tool) + " is not installed");

    QTemporaryDir root;
    const QString media = root.filePath("media");
    QDir().mkpath(media);
    const QString tone = media + "/tone.wav";
    const double fileS = seconds + kLeadS + kTailS + kExtraS;
    const auto made = kxbench::RunTool("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                                               QString::number(fileS), "sine", "1000", "vol", "0.5"});
    if (!made.Ok()) CannotMeasure("sox could not make the tone: " + made.err.toStdString());

    kx::test::TPulseServer pulse;
    if (!pulse.Start()) CannotMeasure("no private PulseAudio server");
    if (!pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxref", "rate=48000", "channels=2"}) ||
        !pulse.Pactl({"set-default-sink", "kxnull"}))
        CannotMeasure("cannot make the reference's null sink");

    // The station: one row, the tone, played at start.
    const QString data = kx::test::ProgramDataFolder(root.path(), uid);
    const QString list = media + "/show.m3u8";
    if (!kxbench::WriteFile(data + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n") ||
        !kxbench::WriteFile(list, "#EXTM3U\n" + tone.toUtf8() + "\n"))
        CannotMeasure("cannot write the station's settings in " + data.toStdString());

    TRecording ours("kxnull", root.filePath("player.wav")), ref("kxref", root.filePath("paplay.wav"));
    if (!ours.Start() || !ref.Start()) CannotMeasure("parecord does not start");

    QProcessEnvironment env = kx::test::ProgramEnvironment(root.path(), root.filePath("no-pulse"));
    env.insert("PULSE_SERVER", qEnvironmentVariable("PULSE_SERVER"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(media);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(root.filePath("player-stderr.txt"));
    p.start(player, {"file", list});
    if (!p.waitForStarted(10000)) CannotMeasure("the player does not start");
    const pid_t pid = pid_t(p.processId());
    QProcess paplay;
    auto end = [&] {
        if (paplay.state() != QProcess::NotRunning) {
            paplay.kill();
            paplay.waitForFinished(5000);
        }
        ::kill(pid, SIGTERM);
        if (!p.waitForFinished(30000)) ::kill(pid, SIGKILL);
        p.waitForFinished(5000);
    };
    auto fail = [&](const std::string& why) {
        end();
        QFile err(root.filePath("player-stderr.txt"));
        if (err.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "%s\n", err.readAll().right(2000).constData());
        CannotMeasure(why);
    };

    // The player's tone heard: paplay starts on the other sink.
    const auto startDeadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (ours.TailPeak() < kHeard) {
        if (p.waitForFinished(100)) fail("the player ended before its tone was heard");
        if (Clock::now() > startDeadline) fail("the player's tone is not heard after start-up");
    }
    // What the player's output asks the server to hold, from its buffer
    // setting (the main output's default).
    const unsigned bufferMs =
        kx::sound::PulsePlaybackFrames(kRate, kPeriod, kPlayerBufferMs * kRate / 1000) * 1000 / kRate;
    {
        // For the account: the player's stream as the server sees it.
        const auto streams = kxbench::RunTool("pactl", {"list", "sink-inputs"});
        for (const QByteArray& line : streams.out.split('\n'))
            if (line.contains("Latency:"))
                std::fprintf(stderr, "dropout_time: player's stream %s\n", line.trimmed().constData());
    }
    paplay.setStandardOutputFile(QProcess::nullDevice());
    paplay.start("paplay", {"--device=kxref", QStringLiteral("--latency-msec=%1").arg(bufferMs), tone});
    if (!paplay.waitForStarted(10000)) fail("paplay does not start");

    // Both to the end of the file: paplay ends by itself, the player's
    // recording falls silent. Drop-outs make both longer than the file.
    const auto playDeadline = Clock::now() + std::chrono::milliseconds(int64_t(fileS * 1500) + 60000);
    int quiet = 0; // checks in a row the player's tail was silent
    while (paplay.state() != QProcess::NotRunning || quiet < 4) {
        if (Clock::now() > playDeadline) fail("the tone does not end in time on both sinks");
        if (p.state() == QProcess::NotRunning) fail("the player ended while playing");
        if (!ours.Running() || !ref.Running()) fail("parecord ended while recording");
        paplay.waitForFinished(500);
        quiet = ours.TailPeak() < kHeard ? quiet + 1 : 0;
    }
    if (paplay.exitStatus() != QProcess::NormalExit || paplay.exitCode() != 0)
        fail("paplay failed: " + paplay.readAllStandardError().toStdString());
    ours.Stop();
    ref.Stop();
    end();

    const TDropouts o = Measure(ours.File, seconds, "the player"), r = Measure(ref.File, seconds, "paplay");
    std::fprintf(stderr,
                 "dropout_time: buffer %u ms; player: %.1f s measured, %d drop-outs, %.3f s, longest %.3f s; "
                 "paplay: %.1f s measured, %d drop-outs, %.3f s, longest %.3f s\n",
                 bufferMs, o.signal, o.count, o.silent, o.longest, r.signal, r.count, r.silent, r.longest);
    std::fprintf(stderr, "dropout_time: the player's first drop-outs (s+s):%s\npaplay's:%s\n",
                 o.where.c_str(), r.where.c_str());
    // The ratio compares with at least one period: no drop-out on either
    // side reads 0, a player with drop-outs beside a clean paplay reads its
    // drop-out time in periods.
    const double floor = double(kPeriod) / kRate;
    std::printf(
        "BENCH dropout_time ours=%.6g ref=%.6g ratio=%.4g unit=s ref_is=paplay of the same 1 kHz tone "
        "on a second null sink of the same private PulseAudio server at the same time, "
        "--latency-msec=%u (the player's target buffer), both recorded by parecord; drop-out = "
        "silent runs inside %.0f s of signal; ratio = ours / max(ref, one %d-frame period)\n",
        o.silent, r.silent, o.silent / std::max(r.silent, floor), bufferMs, seconds, kPeriod);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strncmp(argv[i], "--benchmark_", 12) != 0) // scripts/bench passes its own
            kxbench::Fail(std::string("unknown option ") + argv[i]);
    }
    if (seconds < 5) kxbench::Fail("--seconds: at least 5");
    try {
        return Run(seconds);
    } catch (const TCannotMeasure& e) {
        kxbench::Fail(e.why);
    }
}
