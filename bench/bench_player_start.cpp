// Whole-program figure: the time from starting the player until its
// start-up log says "All done", with a profile of 10 playlist tabs of 1,000
// rows each, on a machine with no sound card. The median of three starts.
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

#include <algorithm>
#include <csignal>
#include <vector>

int main(int argc, char** argv) {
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

    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        QFile::remove(data + "startuplog.txt");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        p.start(player, {});
        bool done = false;
        while (clock.elapsed() < 60000 && !done) {
            QFile log(data + "startuplog.txt");
            done = log.open(QIODevice::ReadOnly) && log.readAll().contains("All done");
            if (!done) QThread::msleep(5);
        }
        const double ms = double(clock.elapsed());
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
        if (!done) {
            std::fprintf(stderr, "bench_player_start: no \"All done\" within 60 s\n");
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    kxbench::Print("player_start_all_done", times[1], -1, "ms", "");
    return 0;
}
