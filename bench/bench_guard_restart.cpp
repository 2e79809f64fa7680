// Whole-program figure: how long the station is off air after the player
// crashes in watchdog mode, from "kill -SEGV" until the track is heard
// again on a private PulseAudio null sink (the guard restarts the player,
// which resumes from its resume state). Ours is the worst of ten crashes;
// their median is printed beside it.
//
// The reference is the same program's cold start: "player file t60.wav"
// started afresh (no profile, no resume state, no guard yet) until its
// first sound on the same sink. Each round is one cold start (reference),
// one crash of that player a few seconds later (ours) and an orderly close
// of the restarted player, so both sides meet the same machine load.
// Times are read off the recording: the moment of the spawn or the kill is
// the length recorded at that moment, and the sound is the first 5 ms block
// above the threshold after it (for a crash, after the crashed player's own
// sound has stopped), so the recorder's latency is the same on both sides.
#include "bench/kx_bench.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_process.h"
#include "tests/e2e/e2e_recording.h"
#include "tests/support/kx_programenv.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr int kRate = 48000;
constexpr int kFrameBytes = 4; // 16-bit stereo

QByteArray Read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (pred()) return true;
        QThread::msleep(5);
    }
    return pred();
}

// Live processes of this executable; a player the guard started in advance,
// still waiting to take over, does not count.
QList<pid_t> Running(const QString& program) {
    QList<pid_t> out;
    const QString want = QFileInfo(program).canonicalFilePath();
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(d.toInt(&ok));
        if (!ok || QFileInfo("/proc/" + d + "/exe").canonicalFilePath() != want) continue;
        if (Read("/proc/" + d + "/environ").split('\0').contains("ORVALIS_STANDBY=1")) continue;
        const QByteArray stat = Read("/proc/" + d + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && stat.mid(close + 2, 1) != "Z") out << pid;
    }
    return out;
}

// One 5 ms block of a 16-bit stereo recording sounds (left channel RMS
// above 300, as the tests' stretches count sound).
struct TBlocks {
    const char* data = nullptr;
    qsizetype frames = 0;
    static constexpr int kBlock = kRate / 200;
    bool Sounds(qsizetype block) const {
        double sum = 0;
        for (int i = 0; i < kBlock; ++i) {
            int16_t s;
            std::memcpy(&s, data + (block * kBlock + i) * kFrameBytes, 2);
            sum += double(s) * s;
        }
        return std::sqrt(sum / kBlock) > 300;
    }
    qsizetype Count() const { return frames / kBlock; }
};

// Seconds from `from` (seconds into the recording) until the first block
// that sounds after at least `quietFirst` s of silence that begins at or
// after `from`; -1 when none.
double FirstSoundAfter(const TBlocks& b, double from, double quietFirst) {
    qsizetype i = qsizetype(from * 200);
    const qsizetype quietBlocks = qsizetype(quietFirst * 200);
    qsizetype quiet = 0;
    for (; i < b.Count(); ++i) {
        if (!b.Sounds(i)) {
            ++quiet;
            continue;
        }
        if (quiet >= quietBlocks) return double(i) / 200 - from;
        quiet = 0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString programs = QDir(QCoreApplication::applicationDirPath() + "/../programs").absolutePath();
    const QString player = QFileInfo(programs + "/player").canonicalFilePath();
    const QString guard = QFileInfo(programs + "/orvalis_guard").canonicalFilePath();
    const QByteArray uid = kxbench::ReadUid(programs);
    if (player.isEmpty() || guard.isEmpty() || uid.isEmpty())
        kxbench::Fail("the player or its guard is not built");
    if (!Running(player).isEmpty()) kxbench::Fail("another player of this build runs");
    QTemporaryDir root;
    const QString data = kx::test::ProgramDataFolder(root.path(), uid);
    kxbench::WriteFile(data + "system.ini", "object TSystemIni\n  IsWatchdog = True\nend\n");
    kxbench::WriteFile(root.filePath("media/t60.wav"), kx::e2e::RampedTone(330, 60));

    // A PulseAudio server of our own with one null sink.
    const QString pulseDir = root.filePath("pulse");
    QDir().mkpath(pulseDir);
    const QString socket = pulseDir + "/native";
    kxbench::WriteFile(pulseDir + "/kx.pa",
                       "load-module module-null-sink sink_name=kxnull rate=48000 channels=2\n"
                       "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                           socket.toUtf8() + "\n");
    kx::sys::TSpawnOptions quiet;
    quiet.stdOut = quiet.stdErr = kx::sys::kStdNull;
    for (const char* key : {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME="})
        quiet.env.push_back(key + pulseDir.toStdString());
    auto pulse = kx::sys::StartProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--system=false", "-F" + pulseDir + "/kx.pa"},
                                       quiet);
    if (!pulse) kxbench::Fail("pulseaudio cannot be started");
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    auto answers = [] {
        QProcess pactl;
        pactl.setStandardOutputFile(QProcess::nullDevice());
        pactl.setStandardErrorFile(QProcess::nullDevice());
        pactl.start("pactl", {"info"});
        return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
               pactl.exitCode() == 0;
    };
    if (!WaitFor(answers, 10000)) kxbench::Fail("the PulseAudio server does not answer");

    const QProcessEnvironment env = kx::test::ProgramEnvironment(root.path(), socket);
    // The player's message endpoint lies in its runtime folder.
    qputenv("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());

    // Recorded at a low latency, as a sound card plays: with the recorder
    // asking the server's default (seconds), the null sink renders blocks
    // that long and a new stream is first heard late, which no sound card does.
    QProcess rec;
    rec.setProcessEnvironment(env);
    const QString wav = root.filePath("heard.wav");
    rec.start("parecord", {"--device=kxnull.monitor", "--latency-msec=20", "--file-format=wav",
                           "--format=s16le", "--rate=48000", "--channels=2", wav});
    if (!rec.waitForStarted(5000)) kxbench::Fail("parecord cannot be started");
    if (!WaitFor([&] { return QFileInfo(wav).size() > 48000; }, 10000))
        kxbench::Fail("parecord records nothing");
    auto recorded = [&] { return QFileInfo(wav).size(); }; // bytes, header included

    auto allDone = [&] { return Read(data + "startuplog.txt").contains("All done"); };
    std::vector<qint64> spawnedAt, killedAt;
    for (int round = 0; round < kRounds; ++round) {
        // Every cold start alike: no profile, no resume state of the last round.
        QDir(data + "Profile").removeRecursively();
        QFile::remove(data + "startuplog.txt");
        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(root.filePath("media"));
        first.setStandardOutputFile(QProcess::nullDevice());
        first.setStandardErrorFile(QProcess::nullDevice());
        spawnedAt.push_back(recorded());
        first.start(player, {"file", "t60.wav"});
        if (!first.waitForStarted(10000) || !WaitFor(allDone, 60000))
            kxbench::Fail("the player did not start");
        // On air for a while, its guard watching.
        if (!WaitFor([&] { return Running(guard).size() == 1; }, 10000))
            kxbench::Fail("no guard was started");
        QThread::msleep(4000);
        QFile::remove(data + "startuplog.txt");
        const pid_t crashed = pid_t(first.processId());
        killedAt.push_back(recorded());
        ::kill(crashed, SIGSEGV);
        first.waitForFinished(10000);
        pid_t next = 0;
        WaitFor(
            [&] {
                for (pid_t p : Running(player))
                    if (p != crashed) next = p;
                return next != 0;
            },
            30000);
        if (!next || !WaitFor(allDone, 60000)) kxbench::Fail("the guard did not bring the player back");
        QThread::msleep(3000);
        // The session ends (0x0011): the player closes and ends its guard.
        int32_t answer = 0;
        kx::ipc::SendDirect(int32_t(next), 0x0011, 0, 0, 10000, &answer);
        if (!WaitFor([&] { return Running(player).isEmpty() && Running(guard).isEmpty(); }, 30000))
            kxbench::Fail("the restarted player or its guard did not end");
        QThread::msleep(500); // the sink falls silent before the next start
    }
    ::kill(pid_t(rec.processId()), SIGINT);
    rec.waitForFinished(5000);
    pulse->Signal(SIGTERM);
    pulse->Wait(5000);

    const QByteArray heard = Read(wav);
    const qsizetype dataAt = heard.indexOf("data");
    if (dataAt < 0) kxbench::Fail("the recording is not a WAV file");
    const TBlocks blocks{heard.constData() + dataAt + 8, (heard.size() - dataAt - 8) / kFrameBytes};
    auto seconds = [&](qint64 bytes) {
        return std::max<double>(0, double(bytes - dataAt - 8) / (kRate * kFrameBytes));
    };
    std::vector<double> ours, ref;
    for (int round = 0; round < kRounds; ++round) {
        const double cold = FirstSoundAfter(blocks, seconds(spawnedAt[size_t(round)]), 0);
        // The crashed player's last sound ends first: at least 50 ms of silence.
        const double back = FirstSoundAfter(blocks, seconds(killedAt[size_t(round)]), 0.05);
        if (cold < 0 || back < 0)
            kxbench::Fail("round " + std::to_string(round + 1) + ": no sound after the " +
                          (cold < 0 ? "cold start" : "crash"));
        ref.push_back(cold);
        ours.push_back(back);
    }
    std::string each;
    for (size_t i = 0; i < ours.size(); ++i)
        each += (i ? " " : "") + QString::number(ours[i], 'f', 3).toStdString();
    const double worst = *std::max_element(ours.begin(), ours.end());
    const double median = kxbench::Median(ours);
    std::fprintf(
        stderr,
        "guard_crash_to_sound: crash to sound, s: %s (median %.3f, worst %.3f); cold start to sound, "
        "median %.3f\n",
        each.c_str(), median, worst, kxbench::Median(ref));
    kxbench::Print(
        "guard_crash_to_sound", worst, kxbench::Median(ref), "s",
        "median of 10 cold starts of the same player (\"file t60.wav\", fresh data, same sink) from "
        "spawn to first sound; ours is the worst of 10 crashes (median " +
            QString::number(median, 'f', 3).toStdString() + " s) from SIGSEGV to first sound");
    return 0;
}
