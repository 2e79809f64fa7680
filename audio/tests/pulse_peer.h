#pragma once
// A private PulseAudio server with one null sink, on a socket in a temporary
// folder; this process talks to it through PULSE_SERVER. Stopping it takes
// the device away from under an output; it can be started again.
#include "tests/support/kx_testutil.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace audiotest {

class TPulseServer {
public:
    ~TPulseServer() { Stop(); }
    // Starts the server and waits (real time: a real program starts) until it answers.
    bool Start() {
        if (!kx::test::HaveTool("pulseaudio") || !kx::test::HaveTool("pactl")) return false;
        const QString script = FDir.filePath("kx.pa");
        kx::test::WriteAll(script,
                           QString("load-module module-null-sink sink_name=kxnull\n"
                                   "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                               .arg(Socket())
                               .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", FDir.path());
        env.insert("XDG_RUNTIME_DIR", FDir.path());
        env.insert("PULSE_RUNTIME_PATH", FDir.path());
        FProc.setProcessEnvironment(env);
        FProc.setStandardOutputFile(QProcess::nullDevice());
        FProc.setStandardErrorFile(FDir.filePath("log"));
        FProc.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                   "--system=false", "-F", script});
        if (!FProc.waitForStarted(5000)) return false;
        qputenv("PULSE_SERVER", ("unix:" + Socket()).toUtf8());
        for (int i = 0; i < 100; ++i) {
            if (Pactl({"list", "short", "sinks"}).contains("kxnull")) return true;
            FProc.waitForFinished(50);
        }
        return false;
    }
    void Stop() {
        if (FProc.state() == QProcess::NotRunning) return;
        FProc.kill();
        FProc.waitForFinished(5000);
        qunsetenv("PULSE_SERVER");
    }

private:
    QString Socket() const { return FDir.filePath("native"); }
    QByteArray Pactl(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", "unix:" + Socket());
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        p.waitForFinished(5000);
        return p.readAllStandardOutput();
    }
    QTemporaryDir FDir;
    QProcess FProc;
};

} // namespace audiotest
