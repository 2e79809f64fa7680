// Whole-program figure: the CPU time the real player spends per minute on
// air, playing a playlist of MP3 files (with the mixes between tracks its
// defaults make) on a machine with no sound card (the no-sound device, in
// real time) and casting to two outputs, MP3 128 kbit/s through lame and
// Ogg Vorbis 128 kbit/s through oggenc, to a private icecast2 on loopback.
// The reference is the work the player cannot avoid, done by ffmpeg in the
// same run: decoding the same files in order and encoding them to the same
// two formats at the same rates with the same encoder libraries (libmp3lame
// at lame's quality 2, the player's "-h"; libvorbis at a nominal 128 kbit/s
// without rate management, as oggenc's "-b 128"), resampled to the outputs'
// 44.1 kHz from the files' 48 kHz as the player does.
//
// How the player is measured: the CPU time (user + system) of its process
// and of every process under it is read from /proc/<pid>/stat at the start
// and at the end of a 60 s window of wall time that begins once start-up is
// over ("All done"), both mounts have their source on the server and the
// encoders run, plus a few seconds to settle. At each instant the tree's
// total is: the player's own utime + stime, its cutime + cstime (the
// children it has collected), and utime + stime + cutime + cstime of every
// live descendant. The difference of the two totals is the CPU time the
// tree spent in the window whoever ended in it: a child that ends and is
// collected moves its time from the live sum into the player's cutime. The
// encoders must be the same processes at both ends (an output that
// restarted is a failure), at least two new tracks must have started in the
// window, and the figure is scaled to exactly 60 s of wall time. The
// icecast2 server, this program and the tools it runs are outside the tree.
#include "bench/kx_bench.h"
#include "bench/kx_benchicecast.h"
#include "tests/support/kx_programenv.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTracks = 8;             // in the player's playlist: more than the run needs
constexpr int kTrackSeconds = 20;      // each: a mix every 15–20 s at the defaults
constexpr int kRefTracks = 3;          // the reference's minute of audio
constexpr double kWindowSeconds = 60;  // measured time on air
constexpr int kSettleMs = 3000;        // after start-up, before the window
constexpr int kStartTimeoutMs = 90000; // start-up and both outputs connected

struct TProcStat {
    pid_t ppid = 0;
    std::string comm;
    double own = 0;    // utime + stime, seconds
    double reaped = 0; // cutime + cstime: the children it collected
};

// Reads /proc/<pid>/stat, or the stat file of one thread.
bool ReadStat(const QString& file, TProcStat& s) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = f.readAll();
    // "pid (comm) state ppid …": the name may hold blanks and parentheses
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open) return false;
    s.comm = line.mid(open + 1, close - open - 1).toStdString();
    const QList<QByteArray> fields = line.mid(close + 2).split(' '); // [0] is field 3 (state)
    if (fields.size() < 15) return false;
    static const double tick = double(::sysconf(_SC_CLK_TCK));
    s.ppid = pid_t(fields[1].toInt());
    s.own = (fields[11].toDouble() + fields[12].toDouble()) / tick;    // fields 14, 15
    s.reaped = (fields[13].toDouble() + fields[14].toDouble()) / tick; // fields 16, 17
    return true;
}
bool ReadStat(pid_t pid, TProcStat& s) {
    return ReadStat(QString("/proc/%1/stat").arg(pid), s);
}

// The CPU time of a process and everything under it at one instant.
struct TTreeCpu {
    TProcStat root;
    std::map<pid_t, TProcStat> below; // live descendants (zombies included)
    double Total() const {
        double t = root.own + root.reaped;
        for (const auto& [pid, s] : below)
            t += s.own + s.reaped;
        return t;
    }
    pid_t Find(const std::string& comm) const {
        for (const auto& [pid, s] : below)
            if (s.comm == comm) return pid;
        return 0;
    }
};

bool ReadTree(pid_t root, TTreeCpu& tree) {
    tree.below.clear();
    // descendants first: a child collected between the two reads is then
    // counted twice, never missed (with the encoders checked to live
    // through the window, none is)
    std::map<pid_t, TProcStat> all;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        TProcStat s;
        if (number && pid != root && ReadStat(pid, s)) all[pid] = s;
    }
    if (!ReadStat(root, tree.root)) return false;
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& [pid, s] : all)
            if (!tree.below.count(pid) && (s.ppid == root || tree.below.count(s.ppid))) {
                tree.below[pid] = s;
                grew = true;
            }
    }
    return true;
}

// The times the media files of the playlist appear in the day's report:
// one line for every track that started.
int TracksStarted(const QString& data, const QString& media) {
    int n = 0;
    for (const QString& file : QDir(data + "Report").entryList({"*.csv"}, QDir::Files)) {
        QFile f(data + "Report/" + file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        QStringDecoder utf16(QStringDecoder::Utf16);
        const QString text = utf16.decode(f.readAll());
        n += int(text.count(media + "/m"));
    }
    return n;
}

// For the account on stderr: the CPU seconds of each thread of a process
// (by thread id, with its name) and the bytes a process has read.
std::map<pid_t, TProcStat> Threads(pid_t pid) {
    std::map<pid_t, TProcStat> threads;
    const QString tasks = QString("/proc/%1/task").arg(pid);
    for (const QString& name : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        TProcStat s;
        if (ReadStat(tasks + "/" + name + "/stat", s)) threads[pid_t(name.toInt())] = s;
    }
    return threads;
}
// Voluntary context switches of a thread: the times it slept and was woken.
double WakeUps(pid_t pid, pid_t tid) {
    QFile f(QString("/proc/%1/task/%2/status").arg(pid).arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toDouble();
    return -1;
}
double BytesRead(pid_t pid) {
    QFile f(QString("/proc/%1/io").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toDouble();
    return -1;
}

// A run that cannot measure what it names ends by this exception, so that
// the player, the server and the temporary folders are ended and removed on
// the way out.
struct TCannotMeasure {
    std::string why;
};
[[noreturn]] void CannotMeasure(const std::string& why) {
    throw TCannotMeasure{why};
}

QString Tail(const QByteArray& bytes, int lines) {
    QStringList l = QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    return l.mid(std::max<qsizetype>(0, l.size() - lines)).join('\n');
}

int Run() {
    const QString programs = QDir(QCoreApplication::applicationDirPath() + "/../programs").absolutePath();
    const QString player = programs + "/player";
    const QByteArray uid = kxbench::ReadUid(programs);
    if (!QFileInfo(player).isExecutable() || uid.isEmpty())
        CannotMeasure(player.toStdString() + " is not built");
    for (const char* tool : {"sox", "icecast2", "curl", "lame", "oggenc", "ffmpeg"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            CannotMeasure(std::string(tool) + " is not installed");

    QTemporaryDir root;
    const QString media = root.filePath("media");
    QDir().mkpath(media);

    // Music-like tracks: a sweep and pink noise, a tremolo, faded in and out
    // (the fade-out is what the mix-point detection finds).
    QStringList tracks;
    for (int i = 0; i < kTracks; ++i) {
        const QString f = media + QString("/m%1.mp3").arg(i + 1);
        const int hz = 220 + 37 * i;
        QStringList args = QString("-n -r 48000 -c 2 -C 192").split(' ');
        args << f
             << QString("synth %1 sine %2-%3 pinknoise tremolo 3 60 fade 0.5 %1 2 vol 0.5")
                    .arg(kTrackSeconds)
                    .arg(hz)
                    .arg(hz * 3)
                    .split(' ');
        const auto r = kxbench::RunTool("sox", args);
        if (!r.Ok()) CannotMeasure("sox could not make " + f.toStdString() + ": " + r.err.toStdString());
        tracks << f;
    }

    QTemporaryDir serverDir;
    kxbench::TIcecastServer server;
    server.SourceTimeoutS = 5; // a source that stops sending is dropped within the window
    if (!server.Start(serverDir.path())) CannotMeasure("icecast2 does not start");

    // The station: two outputs, one playlist tab with the tracks, played
    // from the first at start.
    const QString data = kx::test::ProgramDataFolder(root.path(), uid);
    QByteArray outputs;
    for (const auto& [mount, format] : {std::pair{"a.mp3", 0}, std::pair{"b.ogg", 1}})
        outputs += QString("\n    item\n      bEnabled = True\n      sServer = '127.0.0.1:%1/%2'\n"
                           "      sPassword = '%3'\n      iFormat = %4\n      iBitrate = 128\n    end")
                       .arg(server.Port)
                       .arg(mount, server.Pass)
                       .arg(format)
                       .toUtf8();
    QByteArray list = "#EXTM3U\r\n";
    for (const QString& t : tracks)
        list += t.toUtf8() + "\r\n";
    if (!kxbench::WriteFile(data + "player.ini",
                            "object TPlayerIni\n  bEnableBroadcast = True\n  BOutputs = <" + outputs +
                                ">\n  AskOnExit = False\nend\n") ||
        !kxbench::WriteFile(data + "Profile/Default.prf",
                            "object TProfileStd\n  PlaylistTabs = <\n    item\n      Caption = 'Main'\n"
                            "    end>\nend\n") ||
        !kxbench::WriteFile(data + "Profile/Default_0.m3u", list) ||
        !kxbench::WriteFile(data + "autoexec.ini", "startplaylist\r\n"))
        CannotMeasure("cannot write the station's settings in " + data.toStdString());

    QProcess p;
    p.setProcessEnvironment(kx::test::ProgramEnvironment(root.path(), root.filePath("no-pulse")));
    p.setWorkingDirectory(media);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(root.filePath("player-stderr.txt"));
    p.start(player, {});
    if (!p.waitForStarted(10000)) CannotMeasure("the player does not start");
    const pid_t pid = pid_t(p.processId());
    auto fail = [&](const std::string& why) {
        ::kill(pid, SIGTERM);
        if (!p.waitForFinished(30000)) ::kill(pid, SIGKILL);
        p.waitForFinished(5000);
        QFile err(root.filePath("player-stderr.txt"));
        err.open(QIODevice::ReadOnly);
        std::fprintf(stderr, "%s\n", qPrintable(Tail(err.readAll(), 20)));
        CannotMeasure(why);
    };

    // Start-up over, both outputs connected, their encoders running.
    auto connected = [&](TTreeCpu& tree) {
        if (!ReadTree(pid, tree) || !tree.Find("lame") || !tree.Find("oggenc")) return false;
        const QStringList mounts = server.Mounts();
        return mounts.contains("/a.mp3") && mounts.contains("/b.ogg");
    };
    TTreeCpu tree0, tree1;
    const auto startDeadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        QFile log(data + "startuplog.txt");
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("All done") && connected(tree0)) break;
        if (p.waitForFinished(200)) fail("the player ended during start-up");
        if (Clock::now() > startDeadline)
            fail("no \"All done\" with both outputs connected within " +
                 std::to_string(kStartTimeoutMs / 1000) +
                 " s (mounts: " + server.Mounts().join(' ').toStdString() + ")");
    }
    if (p.waitForFinished(kSettleMs)) fail("the player ended after start-up");

    // The window.
    if (!ReadTree(pid, tree0)) fail("cannot read the player's CPU time");
    const auto t0 = Clock::now();
    const pid_t lame = tree0.Find("lame"), oggenc = tree0.Find("oggenc");
    const auto threads0 = Threads(pid);
    const double wakeUps0 = WakeUps(pid, pid);
    const double lameRead0 = BytesRead(lame), oggRead0 = BytesRead(oggenc);
    const int started0 = TracksStarted(data, media);
    if (!lame || !oggenc) fail("an encoder is not running at the start of the window");
    for (;;) {
        const double left = kWindowSeconds - std::chrono::duration<double>(Clock::now() - t0).count();
        if (left <= 0) break;
        if (p.waitForFinished(int(std::min(left, 1.0) * 1000) + 1)) fail("the player ended on air");
    }
    if (!ReadTree(pid, tree1)) fail("cannot read the player's CPU time");
    const double window = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto threads1 = Threads(pid);
    const double wakeUps = (WakeUps(pid, pid) - wakeUps0) / window;
    const double lameRead = BytesRead(lame) - lameRead0, oggRead = BytesRead(oggenc) - oggRead0;
    const int started = TracksStarted(data, media) - started0;
    const QStringList mounts = server.Mounts();
    if (!tree1.below.count(lame) || !tree1.below.count(oggenc) || tree1.below.at(lame).comm != "lame" ||
        tree1.below.at(oggenc).comm != "oggenc")
        fail("an encoder was restarted during the window");
    if (!mounts.contains("/a.mp3") || !mounts.contains("/b.ogg"))
        fail("an output lost its server during the window (mounts: " + mounts.join(' ').toStdString() + ")");
    if (started < 2) fail("only " + std::to_string(started) + " tracks started during the window");

    const double scale = 60.0 / window;
    const double ours = (tree1.Total() - tree0.Total()) * scale;
    const double own = (tree1.root.own - tree0.root.own) * scale;
    const double lameCpu = (tree1.below.at(lame).own - tree0.below.at(lame).own) * scale;
    const double oggCpu = (tree1.below.at(oggenc).own - tree0.below.at(oggenc).own) * scale;

    // the player's busiest threads, and what each encoder was fed (44.1 kHz
    // 16-bit stereo is 10.584 MB a minute)
    std::vector<std::pair<double, std::string>> busiest;
    for (const auto& [tid, s] : threads1) {
        const auto before = threads0.find(tid);
        busiest.emplace_back((s.own - (before == threads0.end() ? 0 : before->second.own)) * scale,
                             s.comm + "/" + std::to_string(tid));
    }
    std::sort(busiest.rbegin(), busiest.rend());
    std::string account;
    for (size_t i = 0; i < busiest.size() && i < 8; ++i)
        account += " " + busiest[i].second + "=" + QString::number(busiest[i].first, 'f', 2).toStdString();

    ::kill(pid, SIGTERM);
    if (!p.waitForFinished(30000)) fail("the player does not end on SIGTERM");

    // The reference: the first minute of the playlist, decoded and encoded
    // to both formats by one ffmpeg; the median CPU time of three runs.
    QByteArray concat;
    for (int i = 0; i < kRefTracks; ++i)
        concat += "file '" + tracks[i].toUtf8() + "'\n";
    if (!kxbench::WriteFile(root.filePath("concat.txt"), concat))
        CannotMeasure("cannot write the concat list");
    QStringList ffArgs = QString("-hide_banner -nostdin -v error -f concat -safe 0 -i LIST "
                                 "-map 0:a -ar 44100 -c:a libmp3lame -b:a 128k -compression_level 2 -f mp3 "
                                 "-y /dev/null "
                                 "-map 0:a -ar 44100 -c:a libvorbis -b:a 128k -f ogg -y /dev/null")
                             .split(' ');
    ffArgs.replace(ffArgs.indexOf("LIST"), root.filePath("concat.txt"));
    std::vector<double> refs;
    for (int run = 0; run < 3; ++run) {
        const kxbench::TToolRun r = kxbench::RunTool("ffmpeg", ffArgs);
        if (!r.Ok()) CannotMeasure("ffmpeg failed: " + r.err.toStdString());
        refs.push_back(r.cpu * 60.0 / (kRefTracks * kTrackSeconds));
    }
    const double ref = kxbench::Median(refs);

    std::fprintf(
        stderr,
        "player_on_air_cpu: %.1f s window, %d tracks started; CPU s per minute: player %.2f, lame %.2f, "
        "oggenc %.2f, all %.2f; ffmpeg %.2f; the player's busiest threads:%s; main-thread wake-ups "
        "%.1f/s; fed per minute: lame %.3f MB, oggenc %.3f MB\n",
        window, started, own, lameCpu, oggCpu, ours, ref, account.c_str(), wakeUps, lameRead * scale / 1e6,
        oggRead * scale / 1e6);
    kxbench::Print(
        "player_on_air_cpu", ours, ref, "s",
        "ffmpeg decoding the same MP3s (48 kHz) and encoding MP3 128k (libmp3lame q2) and Vorbis 128k "
        "(libvorbis) at 44.1 kHz to /dev/null, CPU per minute of audio; ours casts both to icecast2 on "
        "loopback");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return Run();
    } catch (const TCannotMeasure& e) {
        kxbench::Fail(e.why);
    }
}
