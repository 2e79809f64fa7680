#pragma once
// A real icecast2 on a free loopback port, with a generated configuration in
// a temporary folder; it can be killed and started again on the same port.
// Optionally it also takes SHOUTcast v1 sources (on port + 1, for one
// mount) and writes what a mount receives to a file. It runs in the
// foreground (no -b) as a helper of the test (kx_helperprocess.h); what it
// prints goes to "stdout.log" in its folder.
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kx::test {

inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A TCP connection to 127.0.0.1:port from a chosen local address (the whole
// of 127/8 is this computer's), so one test plays several clients; -1 when
// it cannot be made.
inline int ConnectFrom(const char* from, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port whose next port is free too (SHOUTcast sources use port + 1).
inline int FreePortPair() {
    for (;;) {
        const int p = FreePort();
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(p + 1));
        const bool free = p < 65535 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) return p;
    }
}

class TIcecast {
public:
    QString SourcePass = "src-Secret-7", AdminPass = "adm-Secret-9";
    int Port = 0;
    // Seconds a source may send nothing before the server drops it (short,
    // so that a stalled source is seen soon; an encoder that needs a while
    // for its first page on a busy machine wants more).
    int SourceTimeoutS = 3;

    TIcecast() {
        Port = FreePortPair();
        QFile::setPermissions(FDir.path(), QFile::Permissions(0x7777)); // icecast drops to nobody
        // our own web folder: Icecast's pages plus the files a test serves
        QDir().mkpath(FDir.filePath("web"));
        for (const QString& f : QDir("/usr/share/icecast2/web").entryList(QDir::Files))
            QFile::copy("/usr/share/icecast2/web/" + f, FDir.filePath("web/" + f));
        FConfig = FDir.filePath("icecast.xml");
    }
    ~TIcecast() { Kill(); }

    // SHOUTcast v1 sources on Port + 1 feed this mount (before Start).
    void SetShoutcastMount(const QString& mount) { FShoutcastMount = mount; }
    // What the mount receives is written to DumpFile(mount) (before Start).
    void DumpMount(const QString& mount) { FDumps << mount; }
    QString DumpFile(const QString& mount) const {
        return FDir.filePath("dump" + QString(mount).replace('/', '_'));
    }

    // Starts the server and waits (real time: a real program starts) until it answers.
    // The port was free when it was chosen, but another program of a
    // parallel run may take it before the server binds it: on the first
    // start a server that exits at once is tried again on a fresh port. A
    // restart keeps its port (the programs under test know it): when that is
    // held meanwhile (by a connection of another program that the system gave
    // it as its own end), it is tried again until it is let go.
    bool Start() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(RealTimeMs(20000));
        for (int attempt = 0;; ++attempt) {
            const int r = StartOnce();
            if (r > 0) {
                FEverStarted = true;
                return true;
            }
            if (r == 0) return false;
            if (FEverStarted) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            if (attempt == 4) return false;
            Port = FreePortPair();
        }
    }
    // Starts again on a fresh port, for callers that read Port afresh: the
    // old port may have been taken by a test beside this one meanwhile.
    bool StartOnNewPort() {
        Port = FreePortPair();
        FEverStarted = false;
        return Start();
    }
    void Kill() {
        if (!FProc) return;
        FProc->SignalGroup(SIGKILL);
        FProc.reset();
    }
    bool Running() const { return FProc != nullptr; }
    // Stops and continues the server: a stalled peer.
    void Pause(bool on) {
        if (FProc) FProc->SignalGroup(on ? SIGSTOP : SIGCONT);
    }
    // Puts a file where the server serves it (at "/name").
    bool Serve(const QString& name, const QByteArray& bytes) {
        return kx::test::WriteAll(FDir.filePath("web/" + name), bytes);
    }
    QString Url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(Port).arg(path); }
    // What ffprobe reads of a mount: its codec names, one a line.
    QString Codecs(const QString& mount) const {
        return QString::fromUtf8(kx::test::RunTool("ffprobe",
                                                   {"-v", "error", "-show_entries", "stream=codec_name", "-of",
                                                    "default=nw=1:nk=1", Url(mount)},
                                                   {}, 60000)
                                     .out)
            .trimmed();
    }
    kx::test::TToolResult Get(const QString& path, const QStringList& extra = {}, int maxSecs = 5) const {
        QStringList args = {"-s", "-f", "--max-time", QString::number(maxSecs)};
        args << extra << Url(path);
        return kx::test::RunTool("curl", args);
    }
    // A live MP3 mount fed in real time by ffmpeg with a tone, under a
    // station name; null when the server has no such mount soon.
    std::unique_ptr<kx::test::TPipedChild> Feed(const QString& mount, int hz,
                                                const QString& stationName) const {
        auto source = std::make_unique<kx::test::TPipedChild>(QStringList{
            "ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", QString("sine=frequency=%1").arg(hz), "-c:a",
            "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-ice_name", stationName, "-f",
            "mp3", QString("icecast://source:%1@127.0.0.1:%2%3").arg(SourcePass).arg(Port).arg(mount)});
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(20000));
        while (!Mounts().contains(mount)) {
            if (!source->Started() || std::chrono::steady_clock::now() > end) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return source;
    }
    // Sets the song title an MP3 mount sends its listeners (the server's
    // metadata update, as a source client makes it).
    bool SetTitle(const QString& mount, const QString& song) const {
        const QString query = "/admin/metadata?mode=updinfo&mount=" + QUrl::toPercentEncoding(mount) +
                              "&song=" + QUrl::toPercentEncoding(song);
        return Get(query, {"-u", "admin:" + AdminPass}).exitCode == 0;
    }
    // Saves a few seconds of a mount to a file.
    bool Receive(const QString& mount, const QString& file, int secs) const {
        const auto r =
            kx::test::RunTool("curl", {"-s", "--max-time", QString::number(secs), "-o", file, Url(mount)});
        return QFile(file).size() > 0;
    }
    // The mounts the server has now, with their titles (empty when none).
    QMap<QString, QString> MountTitles() const {
        QMap<QString, QString> out;
        const auto mounts = Mounts();
        for (auto it = mounts.begin(); it != mounts.end(); ++it)
            out[it.key()] = it.value().value("title").toString();
        return out;
    }
    // The mounts the server has now with their statistics ("title",
    // "subtype" once the server has read an Ogg stream's headers, …).
    QMap<QString, QJsonObject> Mounts() const {
        QMap<QString, QJsonObject> out;
        const QJsonObject stats =
            QJsonDocument::fromJson(Get("/status-json.xsl").out).object().value("icestats").toObject();
        QJsonArray sources;
        if (stats.value("source").isArray())
            sources = stats.value("source").toArray();
        else if (stats.value("source").isObject())
            sources.append(stats.value("source"));
        for (const auto& s : sources) {
            const QJsonObject o = s.toObject();
            const QString url = o.value("listenurl").toString();
            out[url.mid(url.indexOf('/', 8))] = o;
        }
        return out;
    }
    // The server's own error log (for failure messages).
    // 1: it answers; -1: it exited at once (the port was taken); 0: no answer.
    int StartOnce() {
        WriteConfig();
        kx::test::THelperOptions io;
        io.log = FDir.filePath("stdout.log");
        FProc = kx::test::THelperProgram::Start({"icecast2", "-c", FConfig}, io);
        if (!FProc) return 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (FProc->Wait(0)) { // it could not start (see ErrorLog())
                FProc.reset();
                return -1;
            }
            // Ours, not a server of a test beside this one that holds the
            // port (ours then fails to bind and ends): its location is our
            // folder's name.
            const auto status = Get("/status-json.xsl");
            if (status.exitCode == 0 && status.out.contains(("\"" + Token() + "\"").toUtf8())) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    QString ErrorLog() const { return QString::fromUtf8(kx::test::ReadAll(FDir.filePath("error.log"))); }
    // Lines of the access log (requests are logged when they end).
    QStringList AccessLog() const {
        return QString::fromUtf8(kx::test::ReadAll(FDir.filePath("access.log")))
            .split('\n', Qt::SkipEmptyParts);
    }

private:
    QString Token() const { return QFileInfo(FDir.path()).fileName(); }
    void WriteConfig() {
        QString mounts;
        for (const QString& m : FDumps)
            mounts += QString("<mount><mount-name>%1</mount-name><dump-file>%2</dump-file></mount>\n")
                          .arg(m, DumpFile(m));
        QString shoutcast;
        if (!FShoutcastMount.isEmpty())
            shoutcast = QString("<listen-socket><port>%1</port><bind-address>127.0.0.1</bind-address>"
                                "<shoutcast-compat>1</shoutcast-compat></listen-socket>\n"
                                "<shoutcast-mount>%2</shoutcast-mount>\n")
                            .arg(Port + 1)
                            .arg(FShoutcastMount);
        QString cfg = QString(R"(<icecast>
  <limits><clients>20</clients><sources>12</sources><queue-size>1048576</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>%7</source-timeout>
    <burst-size>65535</burst-size></limits>
  <authentication><source-password>%1</source-password><admin-user>admin</admin-user>
    <admin-password>%2</admin-password></authentication>
  <hostname>127.0.0.1</hostname><location>%8</location>
  <listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>
  %5
  %6
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>%4</logdir><webroot>%4/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot><pidfile>%4/icecast.pid</pidfile></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
)")
                          .arg(SourcePass, AdminPass)
                          .arg(Port)
                          .arg(FDir.path(), shoutcast, mounts)
                          .arg(SourceTimeoutS)
                          .arg(Token());
        if (::geteuid() != 0) // changeowner is for root only
            cfg.replace("<changeowner><user>nobody</user><group>nogroup</group></changeowner>", "");
        kx::test::WriteAll(FConfig, cfg.toUtf8());
    }

    QTemporaryDir FDir;
    QString FConfig;
    QString FShoutcastMount;
    QStringList FDumps;
    std::unique_ptr<kx::test::THelperProgram> FProc;
    bool FEverStarted = false;
};

} // namespace kx::test

// The name the sound layer's tests know it by.
namespace soundtest {
using kx::test::FreePort;
using kx::test::TIcecast;
} // namespace soundtest
