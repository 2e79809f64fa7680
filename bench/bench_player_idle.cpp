// Whole-program figure: how often the player's main thread wakes up while
// the station waits, with a playlist loaded and nothing playing, on a machine
// with no sound card. A wake-up is a voluntary context switch of the main
// thread (it slept in its event loop and something woke it), read from
// /proc/<pid>/task/<pid>/status at both ends of a 30 s window that begins a
// few seconds after start-up ended ("All done" in the start-up log).
//
// The reference is the least a station window with a clock costs: a bare Qt
// program (this one, run with --bare-clock) showing one label that a 1 s
// timer sets to the time of day, started in the same environment and
// measured the same way in the same run.
#include "bench/kx_bench.h"
#include "tests/support/kx_programenv.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTime>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kTracks = 8;
constexpr int kSettleMs = 5000;
constexpr int kWindowMs = 30000;
constexpr int kStartTimeoutMs = 60000;

// The reference program: one window, one label, a clock.
int BareClock(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel clock;
    clock.setMinimumWidth(200);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { clock.setText(QTime::currentTime().toString("HH:mm:ss")); });
    tick.start(1000);
    clock.setText(QTime::currentTime().toString("HH:mm:ss"));
    clock.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

// Voluntary context switches of a process's main thread; -1 when gone.
long long MainThreadWakeUps(qint64 pid) {
    QFile f(QString("/proc/%1/task/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLongLong();
    return -1;
}

struct TCannotMeasure {
    std::string why;
};
[[noreturn]] void CannotMeasure(const std::string& why) {
    throw TCannotMeasure{why};
}

// Wake-ups per second of the running process's main thread over the window,
// after the settling time; the process is ended afterwards.
double Measure(QProcess& p, const char* what) {
    const qint64 pid = p.processId();
    if (p.waitForFinished(kSettleMs)) CannotMeasure(std::string(what) + " ended before the window");
    const long long w0 = MainThreadWakeUps(pid);
    QElapsedTimer t;
    t.start();
    if (p.waitForFinished(kWindowMs)) CannotMeasure(std::string(what) + " ended during the window");
    const long long w1 = MainThreadWakeUps(pid);
    const double seconds = double(t.elapsed()) / 1000;
    ::kill(pid_t(pid), SIGTERM);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (w0 < 0 || w1 < w0) CannotMeasure(std::string("cannot read the wake-ups of ") + what);
    return double(w1 - w0) / seconds;
}

int Run(const QString& self) {
    const QString programs = QDir(QCoreApplication::applicationDirPath() + "/../programs").absolutePath();
    const QString player = programs + "/player";
    const QByteArray uid = kxbench::ReadUid(programs);
    if (!QFileInfo(player).isExecutable() || uid.isEmpty()) CannotMeasure(player.toStdString() + " is not built");
    if (QStandardPaths::findExecutable("sox").isEmpty()) CannotMeasure("sox is not installed");

    QTemporaryDir root;
    const QString media = root.filePath("media");
    QDir().mkpath(media);
    QByteArray list = "#EXTM3U\r\n";
    for (int i = 0; i < kTracks; ++i) {
        const QString f = media + QString("/m%1.mp3").arg(i + 1);
        const auto r = kxbench::RunTool("sox", QString("-n -r 44100 -c 2 %1 synth 20 sine %2 fade 0.5 20 2 vol 0.5")
                                                   .arg(f)
                                                   .arg(220 + 37 * i)
                                                   .split(' '));
        if (!r.Ok()) CannotMeasure("sox could not make " + f.toStdString() + ": " + r.err.toStdString());
        list += f.toUtf8() + "\r\n";
    }
    const QString data = kx::test::ProgramDataFolder(root.path(), uid);
    if (!kxbench::WriteFile(data + "player.ini", "object TPlayerIni\n  AskOnExit = False\nend\n") ||
        !kxbench::WriteFile(data + "Profile/Default.prf",
                            "object TProfileStd\n  PlaylistTabs = <\n    item\n      Caption = 'Main'\n"
                            "    end>\nend\n") ||
        !kxbench::WriteFile(data + "Profile/Default_0.m3u", list))
        CannotMeasure("cannot write the station's settings in " + data.toStdString());
    const QProcessEnvironment env = kx::test::ProgramEnvironment(root.path(), root.filePath("no-pulse"));

    // The player, waiting with its playlist.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(media);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(root.filePath("player-stderr.txt"));
    p.start(player, {});
    if (!p.waitForStarted(10000)) CannotMeasure("the player does not start");
    QElapsedTimer started;
    started.start();
    for (;;) {
        QFile log(data + "startuplog.txt");
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("All done")) break;
        if (p.waitForFinished(200)) CannotMeasure("the player ended during start-up");
        if (started.elapsed() > kStartTimeoutMs) {
            p.kill();
            p.waitForFinished(5000);
            CannotMeasure("no \"All done\" within the start-up time");
        }
    }
    const double ours = Measure(p, "the player");

    // The bare clock window.
    QProcess bare;
    bare.setProcessEnvironment(env);
    bare.start(self, {"--bare-clock"});
    if (!bare.waitForStarted(10000) || !bare.waitForReadyRead(kStartTimeoutMs) ||
        !bare.readAllStandardOutput().contains("ready"))
        CannotMeasure("the bare clock window does not start");
    const double ref = Measure(bare, "the bare clock window");
    if (ref <= 0) CannotMeasure("the bare clock window never woke up");

    kxbench::Print("player_idle_wakeups", ours, ref, "1/s",
                   "a bare Qt window with one label set by a 1 s timer to the time of day; both the main "
                   "thread's voluntary context switches per second over 30 s, offscreen, no sound card");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-clock") == 0) return BareClock(argc, argv);
    QCoreApplication app(argc, argv);
    try {
        return Run(QCoreApplication::applicationFilePath());
    } catch (const TCannotMeasure& e) {
        kxbench::Fail(e.why);
    }
}
