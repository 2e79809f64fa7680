// Whole-program figure: the time from starting the player until its
// start-up log says "All done", with a profile of 10 playlist tabs of 1,000
// rows each, on a machine with no sound card. The median of three starts,
// against the median of three starts of a bare Qt program (this one, run
// with --bare-start) that reads the same profile and playlists, shows them
// in ten list tabs and writes "All done" to the same log, measured the same
// way.
#include "bench/kx_bench.h"
#include "tests/support/kx_programenv.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

// The bare program: the profile and its ten playlists read and shown, then
// "All done" in the start-up log.
int BareStart(int argc, char** argv, const QString& data) {
    QApplication app(argc, argv);
    QFile prf(data + "Profile/Default.prf");
    if (!prf.open(QIODevice::ReadOnly)) return 1;
    const int tabs = int(prf.readAll().count("Caption ="));
    QTabWidget window;
    for (int t = 0; t < tabs; ++t) {
        QFile m3u(data + "Profile/Default_" + QString::number(t) + ".m3u");
        if (!m3u.open(QIODevice::ReadOnly)) return 1;
        auto* list = new QListWidget;
        for (const QByteArray& line : m3u.readAll().split('\n'))
            if (line.startsWith("#EXTINF:"))
                list->addItem(QString::fromUtf8(line.mid(line.indexOf(',') + 1).trimmed()));
        window.addTab(list, QStringLiteral("Tab %1").arg(t + 1));
    }
    window.resize(1100, 760);
    window.show();
    QCoreApplication::processEvents();
    QFile log(data + "startuplog.txt");
    if (!log.open(QIODevice::WriteOnly) || log.write("All done\n") < 0) return 1;
    log.close();
    return app.exec();
}

// Starts the program and returns the ms until the log says "All done", -1
// when it did not within 60 s.
double StartToAllDone(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                      const QString& data) {
    QFile::remove(data + "startuplog.txt");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    bool done = false;
    while (clock.elapsed() < 60000 && !done) {
        QFile log(data + "startuplog.txt");
        done = log.open(QIODevice::ReadOnly) && log.readAll().contains("All done");
        if (!done) QThread::msleep(5);
    }
    const double ms = double(clock.elapsed());
    ::kill(pid_t(p.processId()), SIGTERM);
    p.waitForFinished(30000);
    return done ? ms : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && QByteArray(argv[1]) == "--bare-start")
        return BareStart(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QString programs = QDir(QCoreApplication::applicationDirPath() + "/../programs").absolutePath();
    const QString player = programs + "/player";
    const QByteArray uid = kxbench::ReadUid(programs);
    if (!QFileInfo(player).isExecutable() || uid.isEmpty()) {
        std::fprintf(stderr, "bench_player_start: %s is not built\n", qPrintable(player));
        return 1;
    }
    QTemporaryDir root;
    const QString data = kx::test::ProgramDataFolder(root.path(), uid);
    QByteArray profile = "object TProfileStd\n  PlaylistTabs = <";
    for (int t = 0; t < 10; ++t) {
        profile += "\n    item\n      Caption = 'Tab " + QByteArray::number(t + 1) + "'\n    end";
        QByteArray list = "#EXTM3U\r\n";
        for (int r = 0; r < 1000; ++r)
            list += "#EXTINF:215,Artist " + QByteArray::number(r) + " - Title " + QByteArray::number(r) +
                    "\r\n/music/tab" + QByteArray::number(t) + "/track" + QByteArray::number(r) + ".mp3\r\n";
        kxbench::WriteFile(data + "Profile/Default_" + QByteArray::number(t) + ".m3u", list);
    }
    profile += ">\nend\n";
    kxbench::WriteFile(data + "Profile/Default.prf", profile);
    const QProcessEnvironment env = kx::test::ProgramEnvironment(root.path(), root.filePath("no-pulse"));

    std::vector<double> times, bare;
    for (int run = 0; run < 3; ++run) {
        times.push_back(StartToAllDone(player, {}, env, data));
        if (times.back() < 0) {
            std::fprintf(stderr, "bench_player_start: no \"All done\" within 60 s\n");
            return 1;
        }
        bare.push_back(
            StartToAllDone(QCoreApplication::applicationFilePath(), {"--bare-start", data}, env, data));
        if (bare.back() < 0) kxbench::Fail("the bare program wrote no \"All done\"");
    }
    kxbench::Print("player_start_all_done", kxbench::Median(times), kxbench::Median(bare), "ms",
                   "a bare Qt program reading the same profile and ten playlists into list tabs, shown, then "
                   "writing \"All done\" to the same log; median of 3");
    return 0;
}
