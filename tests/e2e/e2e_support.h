#pragma once
// Runs the real player program as scripts/run starts it: its own home, data,
// configuration and runtime folders in a temporary folder, Qt's offscreen
// platform, no sound card (no PulseAudio server, an empty ALSA
// configuration) unless a test gives it a private PulseAudio server. The
// program runs in real time: waits here are for the program, not sleeps of
// timed behaviour.

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_programenv.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>

namespace kx::e2e {

using Clock = std::chrono::steady_clock;

inline QString BuildDir() {
    return QStringLiteral(KX_BUILD_DIR);
}
inline QString PlayerProgram() {
    return BuildDir() + "/programs/player";
}

inline QString GuardProgram() {
    return BuildDir() + "/programs/orvalis_guard";
}

// Live (not zombie) processes running this executable; with a home folder,
// only those started with it (a station's own, while other tests run
// players of the same build). A player the guard started in advance, which
// waits to take over, does not count (ORVALIS_STANDBY=1 in its environment).
inline QList<pid_t> Running(const QString& program, const QString& home = {}) {
    QList<pid_t> out;
    const QString want = QFileInfo(program).canonicalFilePath();
    const QByteArray homeVar = "HOME=" + QFile::encodeName(home);
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(d.toInt(&ok));
        if (!ok || QFileInfo("/proc/" + d + "/exe").canonicalFilePath() != want) continue;
        const QList<QByteArray> environment = test::ReadAll("/proc/" + d + "/environ").split('\0');
        if (environment.contains("ORVALIS_STANDBY=1")) continue;
        if (!home.isEmpty() && !environment.contains(homeVar)) continue;
        const QByteArray stat = test::ReadAll("/proc/" + d + "/stat");
        const qsizetype close = stat.lastIndexOf(')');
        if (close > 0 && stat.mid(close + 2, 1) != "Z") out << pid;
    }
    return out;
}

// The command names of the living children of a process.
inline QStringList ChildrenOf(qint64 pid) {
    QStringList out;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = test::ReadAll("/proc/" + d + "/stat");
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0) continue;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() > 1 && f[0] != "Z" && f[1].toLongLong() == pid)
            out << QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    }
    return out;
}

inline QString PeerScript() {
    return QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/orvalis_peer.py";
}

// Waits in real time until pred() holds; false after ms.
inline bool WaitFor(const std::function<bool()>& pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        QThread::msleep(20);
    }
    return pred();
}

class TStation {
public:
    QTemporaryDir Root;
    QString Media;
    QProcessEnvironment Env;
    bool NoSoundCard = true;
    int FStarts = 0;

    TStation() {
        Media = Root.filePath("media");
        QDir().mkpath(Media);
        Env = test::ProgramEnvironment(Root.path(), Root.filePath("no-pulse"));
    }
    // The program shows its windows on the test's X server.
    void UseTestDisplay() {
        Env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        Env.insert("QT_QPA_PLATFORM", "xcb");
    }
    // The data folder the program's uid.ini names.
    QString Data() const { return test::ProgramDataFolder(Root.path(), "4718"); }
    // A sine tone; a long one is smaller at a low rate in one channel of 16
    // bits (bits 0: what sox writes by default).
    QString Tone(const QString& name, int hz, double seconds, int rate = 48000, int channels = 2,
                 int bits = 0) {
        const QString f = Media + "/" + name;
        QStringList args{"-n", "-r", QString::number(rate), "-c", QString::number(channels)};
        if (bits > 0) args << "-b" << QString::number(bits);
        test::RunTool("sox", args << f << "synth" << QString::number(seconds) << "sine" << QString::number(hz)
                                  << "vol"
                                  << "0.5");
        return f;
    }
    QStringList StartupLog() const {
        return QString::fromUtf8(test::ReadAll(Data() + "startuplog.txt")).split('\n');
    }
    bool AllDone() const { return test::ReadAll(Data() + "startuplog.txt").contains("All done"); }
    // The day's report as the Python peer reads it (csv module, UTF-16).
    QStringList Report() const {
        const QStringList files = QDir(Data() + "Report").entryList({"*.csv"}, QDir::Files, QDir::Name);
        if (files.isEmpty()) return {};
        const auto r =
            test::RunTool("python3", {PeerScript(), "-", "report", Data() + "Report/" + files.last()});
        return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    }
    // Waits until the day's report holds text (a row that has started);
    // `report` is the report as last read.
    bool WaitForReport(const QString& text, int ms, QStringList& report) const {
        return WaitFor(
            [&] {
                report = Report();
                return report.join('\n').contains(text);
            },
            ms);
    }
    // Starts the program; its standard error goes to ErrorFile(n), n
    // counting the starts from 0. It is a helper of the test
    // (kx_helperprocess.h): it and what it starts (encoders, the guard) end
    // with the returned object, or with the test process however that ends.
    std::unique_ptr<QProcess> Start(const QStringList& args, const QString& program = PlayerProgram()) {
        auto p = std::make_unique<test::TConfinedProcess>();
        p->setProcessEnvironment(Env);
        p->setWorkingDirectory(Media);
        p->setStandardErrorFile(ErrorFile(FStarts++));
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(program, args);
        p->waitForStarted(10000);
        return p;
    }
    QString ErrorFile(int n) const { return Root.filePath(QStringLiteral("stderr%1.txt").arg(n)); }
    QByteArray Errors(int n) const { return test::ReadAll(ErrorFile(n)); }
    test::TToolResult Peer(const QStringList& args, int timeoutMs = 30000) {
        test::TConfinedProcess p;
        p.setProcessEnvironment(Env);
        p.start("python3", QStringList{PeerScript()} + args);
        test::TToolResult r;
        if (!p.waitForFinished(timeoutMs)) return r;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return r;
    }
};

// What the private PulseAudio server's null sink plays, recorded (parecord
// of kxnull.monitor, 48 kHz 16-bit stereo) into `wav` from Start until the
// object goes or Stop. A latency in ms (0: parecord's own) makes the file
// follow what is heard more closely, for tests that watch it grow. Start
// returns once the sink's sound (silence while nothing plays) reaches the
// file: a recorder still connecting on a busy machine would miss the start
// of what plays next.
class TSinkRecording {
public:
    // sink: another null sink of the server to record instead.
    explicit TSinkRecording(QString wav, QString sink = QStringLiteral("kxnull"))
        : Wav(std::move(wav)), FSink(std::move(sink)) {}
    TSinkRecording(const TSinkRecording&) = delete;
    TSinkRecording& operator=(const TSinkRecording&) = delete;
    ~TSinkRecording() { Stop(); }
    bool Start(const QProcessEnvironment& env, int latencyMs = 0) {
        QStringList args{"--device=" + FSink + ".monitor", "--file-format=wav", "--format=s16le",
                         "--rate=48000", "--channels=2"};
        if (latencyMs > 0) args << QStringLiteral("--latency-msec=%1").arg(latencyMs);
        FRec.setProcessEnvironment(env);
        FRec.start("parecord", args << Wav);
        return FRec.waitForStarted(int(test::RealTimeMs(10000))) &&
               WaitFor([&] { return Seconds() >= 0.05; }, int(test::RealTimeMs(10000)));
    }
    // Seconds recorded so far.
    double Seconds() const { return double(QFileInfo(Wav).size()) / (48000 * 4); }
    void Stop() {
        if (FRec.state() == QProcess::NotRunning) return;
        ::kill(pid_t(FRec.processId()), SIGINT); // parecord finishes the file's header
        FRec.waitForFinished(int(test::RealTimeMs(10000)));
    }
    const QString Wav;

private:
    QString FSink;
    test::TConfinedProcess FRec;
};

// xdotool on the test's X server: its output, trimmed.
inline QString Xdo(const QStringList& args) {
    return QString::fromUtf8(test::RunTool("xdotool", args, {}, 20000).out).trimmed();
}

// The first shown window of the process whose title matches (xdotool's
// window id), or empty.
inline QString FindWindow(pid_t pid, const QString& titlePattern) {
    return Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", titlePattern})
        .split('\n')
        .value(0);
}

// 'Z' for an ended program not yet collected, 0 when it is gone, else its
// state letter.
inline char ProcessState(pid_t pid) {
    const QByteArray stat = test::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 ? stat[close + 2] : 0;
}

// The running web page programs started for this station (their
// environment names its folder).
inline QList<pid_t> WebPrograms(const TStation& st) {
    QList<pid_t> out;
    const QByteArray root = st.Root.path().toUtf8();
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = d.toInt(&ok);
        if (!ok) continue;
        if (!test::ReadAll(QStringLiteral("/proc/%1/stat").arg(pid)).contains("(orvalis_webbro")) continue;
        if (ProcessState(pid) == 'Z') continue; // ended
        if (test::ReadAll(QStringLiteral("/proc/%1/environ").arg(pid)).contains(root)) out << pid;
    }
    return out;
}

// The generator's source of the Listsmith tests: three 20 s tones listed in
// the media folder's "source.m3u8", beside a 60 s "long.wav"; the tones'
// paths (empty when the list could not be written).
inline QStringList WriteGeneratorSource(TStation& st) {
    st.Tone("long.wav", 400, 60);
    QString source = "#EXTM3U\r\n";
    QStringList tones;
    for (int i = 0; i < 3; ++i) {
        tones << st.Tone(QString("gen%1.wav").arg(i), 500 + 100 * i, 20);
        source += QString("#EXTINF:20,Generated %1\r\n%2\r\n").arg(i).arg(tones.last());
    }
    if (!test::WriteAll(st.Media + "/source.m3u8", source.toUtf8())) return {};
    return tones;
}

} // namespace kx::e2e
