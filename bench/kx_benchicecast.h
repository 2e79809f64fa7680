#pragma once
// An icecast2 of a benchmark's own on a free loopback port, for stream
// outputs to cast to. (The test peer of tests/support/kx_icecast.h reaches
// the server through the test library, which benchmarks do not link.)
#include "bench/kx_bench.h"
#include "platform/system/kx_process.h"
#include "tests/support/kx_icecast.h" // (its FreePort only)

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kxbench {

inline bool Answers(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

class TIcecastServer {
public:
    int Port = kx::test::FreePort();
    const QString Pass = "bench-Source-1";
    // Seconds a source may send nothing before the server drops it.
    int SourceTimeoutS = 30;

    // Starts the server with its configuration and logs in folder (a
    // folder the server may enter after it drops to nobody: not one inside
    // another temporary folder), and waits until it answers.
    bool Start(const QString& folder) {
        QFile::setPermissions(folder, QFile::Permissions(0x7777)); // it drops to nobody
        QString cfg =
            QString("<icecast><limits><clients>20</clients><sources>16</sources>"
                    "<queue-size>4194304</queue-size><source-timeout>%4</source-timeout></limits>"
                    "<authentication><source-password>%1</source-password>"
                    "<admin-password>bench-Admin-1</admin-password></authentication>"
                    "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                    "<paths><basedir>/usr/share/icecast2</basedir><logdir>%3</logdir>"
                    "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin"
                    "</adminroot></paths><logging><loglevel>1</loglevel></logging><security><chroot>0"
                    "</chroot><changeowner><user>nobody</user><group>nogroup</group></changeowner>"
                    "</security></icecast>")
                .arg(Pass)
                .arg(Port)
                .arg(folder)
                .arg(SourceTimeoutS);
        if (::geteuid() != 0) // changeowner is for root only
            cfg.replace("<changeowner><user>nobody</user><group>nogroup</group></changeowner>", "");
        QFile f(folder + "/icecast.xml");
        if (!f.open(QIODevice::WriteOnly) || f.write(cfg.toUtf8()) != cfg.toUtf8().size()) return false;
        f.close();
        FProc = kx::sys::StartProcess({"icecast2", "-c", f.fileName()});
        // (it takes its port before it opens its logs, and may end then)
        for (int i = 0; FProc && !FProc->Wait(0) && i < 500; ++i) {
            if (Answers(Port) && Status().contains("icestats")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The mounts that have a source now ("/a.mp3", …), from the server's
    // status page (read with curl).
    QStringList Mounts() const {
        const QJsonObject stats = QJsonDocument::fromJson(Status()).object().value("icestats").toObject();
        QJsonArray sources;
        if (stats.value("source").isArray())
            sources = stats.value("source").toArray();
        else if (stats.value("source").isObject())
            sources.append(stats.value("source"));
        QStringList mounts;
        for (const auto& s : sources) {
            const QString url = s.toObject().value("listenurl").toString();
            mounts << url.mid(url.indexOf('/', 8));
        }
        return mounts;
    }
    // The server's status page (JSON), empty when it does not answer.
    QByteArray Status() const {
        return RunTool("curl", {"-s", "-f", "--max-time", "5",
                                QString("http://127.0.0.1:%1/status-json.xsl").arg(Port)})
            .out;
    }
    ~TIcecastServer() {
        if (!FProc) return;
        ::kill(FProc->Pid(), SIGKILL);
        FProc->Wait(5000);
    }

private:
    std::unique_ptr<kx::sys::TChildProcess> FProc;
};

} // namespace kxbench
