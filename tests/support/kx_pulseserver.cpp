#include "tests/support/kx_pulseserver.h"

#include "tests/support/kx_testutil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace kx::test {

namespace {
// Waits (in real time: the server runs in real time) until pred holds.
template <typename P> bool WaitReal(P pred, int64_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}
} // namespace

bool TPulseServer::Start() {
    if (!FDir.isValid() || FProcess || !HaveTool("pulseaudio")) return false;
    const std::string dir = FDir.path().toStdString();
    FSocket = dir + "/native";
    const std::string script = dir + "/kx.pa";
    if (!WriteAll(QString::fromStdString(script),
                  QByteArray("load-module module-null-sink sink_name=kxnull rate=48000 channels=2 "
                             "sink_properties=device.description=KxNull\n"
                             "load-module module-native-protocol-unix auth-anonymous=1 socket=") +
                      QByteArray::fromStdString(FSocket) + "\n"))
        return false;
    THelperOptions options;
    options.log = QString::fromStdString(dir + "/pulse.log");
    for (const char* key : {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME="})
        options.env.push_back(key + dir);
    // -n: none of the machine's default script; as root it still runs as a
    // per-user server (it warns, and works) since the socket is private.
    FProcess =
        THelperProgram::Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                               "--disallow-module-loading=no", QString::fromStdString("-F" + script)},
                              options);
    if (!FProcess) return false;
    const char* old = std::getenv("PULSE_SERVER");
    FOldServer = old ? old : "";
    FHadServer = old != nullptr;
    setenv("PULSE_SERVER", ("unix:" + FSocket).c_str(), 1);
    return WaitReal([&] { return RunTool("pactl", {"info"}, {}, 2000).exitCode == 0; }, RealTimeMs(10000));
}

bool TPulseServer::Pactl(const QStringList& args) {
    return RunTool("pactl", args, {}, 5000).exitCode == 0;
}

std::string TPulseServer::Streams() {
    std::string out;
    for (const char* what : {"sinks", "sources", "sink-inputs", "source-outputs"})
        out +=
            std::string(what) + ":\n" + RunTool("pactl", {"list", "short", what}, {}, 5000).out.toStdString();
    return out;
}

bool TPulseServer::Recorded(const QString& source) {
    // pactl's short lists: "index<TAB>name..." and "index<TAB>source index...".
    const auto column = [](const char* what, int col, const QString& value) {
        for (const QString& line :
             QString::fromUtf8(RunTool("pactl", {"list", "short", what}, {}, 5000).out).split(u'\n')) {
            const QStringList f = line.split(u'\t');
            if (f.size() > col && f[col] == value) return f[0];
        }
        return QString();
    };
    const QString index = column("sources", 1, source);
    return !index.isEmpty() && !column("source-outputs", 1, index).isEmpty();
}

TPulseServer::~TPulseServer() {
    if (FProcess) {
        FProcess->Stop(RealTimeMs(5000));
        if (FHadServer)
            setenv("PULSE_SERVER", FOldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
}

} // namespace kx::test
