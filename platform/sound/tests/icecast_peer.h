#pragma once
// A real icecast2 on a free loopback port, with a generated configuration in
// a temporary folder; it can be killed and started again on the same port.
#include "platform/system/kx_process.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace soundtest {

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

class TIcecast {
public:
    QString SourcePass = "src-Secret-7", AdminPass = "adm-Secret-9";
    int Port = 0;

    TIcecast() {
        Port = FreePort();
        QFile::setPermissions(FDir.path(), QFile::Permissions(0x7777)); // icecast drops to nobody
        const QString cfg = QString(R"(<icecast>
  <limits><clients>20</clients><sources>4</sources><queue-size>1048576</queue-size>
    <client-timeout>30</client-timeout><header-timeout>15</header-timeout><source-timeout>3</source-timeout>
    <burst-size>65535</burst-size></limits>
  <authentication><source-password>%1</source-password><admin-user>admin</admin-user>
    <admin-password>%2</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>%4</logdir><webroot>%4/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot><pidfile>%4/icecast.pid</pidfile></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>
</icecast>
)")
                                .arg(SourcePass, AdminPass)
                                .arg(Port)
                                .arg(FDir.path());
        FConfig = FDir.filePath("icecast.xml");
        // our own web folder: Icecast's pages plus the files a test serves
        QDir().mkpath(FDir.filePath("web"));
        for (const QString& f : QDir("/usr/share/icecast2/web").entryList(QDir::Files))
            QFile::copy("/usr/share/icecast2/web/" + f, FDir.filePath("web/" + f));
        kx::test::WriteAll(FConfig, cfg.toUtf8());
        if (::geteuid() != 0) { // changeowner is for root only
            QByteArray c = cfg.toUtf8();
            c.replace("<changeowner><user>nobody</user><group>nogroup</group></changeowner>", "");
            kx::test::WriteAll(FConfig, c);
        }
    }
    ~TIcecast() { Kill(); }

    // Starts the server and waits (real time: a real program starts) until it answers.
    bool Start() {
        FProc = kx::sys::StartProcess({"icecast2", "-c", FConfig});
        if (!FProc) return false;
        for (int i = 0; i < 500; ++i) {
            if (Get("/status-json.xsl").exitCode == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Kill() {
        if (!FProc) return;
        ::kill(FProc->Pid(), SIGKILL);
        FProc->Wait(5000);
        FProc.reset();
    }
    // Stops and continues the server: a stalled peer.
    void Pause(bool on) {
        if (FProc) ::kill(FProc->Pid(), on ? SIGSTOP : SIGCONT);
    }
    // Puts a file where the server serves it (at "/name").
    bool Serve(const QString& name, const QByteArray& bytes) {
        return kx::test::WriteAll(FDir.filePath("web/" + name), bytes);
    }
    QString Url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(Port).arg(path); }
    kx::test::TToolResult Get(const QString& path, const QStringList& extra = {}, int maxSecs = 5) const {
        QStringList args = {"-s", "-f", "--max-time", QString::number(maxSecs)};
        args << extra << Url(path);
        return kx::test::RunTool("curl", args);
    }
    // Saves a few seconds of a mount to a file.
    bool Receive(const QString& mount, const QString& file, int secs) const {
        const auto r =
            kx::test::RunTool("curl", {"-s", "--max-time", QString::number(secs), "-o", file, Url(mount)});
        return QFile(file).size() > 0;
    }

private:
    QTemporaryDir FDir;
    QString FConfig;
    std::unique_ptr<kx::sys::TChildProcess> FProc;
};

} // namespace soundtest
