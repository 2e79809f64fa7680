#include "tests/support/kx_pulseserver.h"

#include "tests/support/kx_testutil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kx::test {

namespace {
// Waits (in real time: the server runs in real time) until pred holds.
template <typename P> bool WaitReal(P pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}
} // namespace

bool TPulseServer::Start() {
    if (!FDir.isValid() || FPid > 0 || !HaveTool("pulseaudio")) return false;
    const std::string dir = FDir.path().toStdString();
    FSocket = dir + "/native";
    const std::string script = dir + "/kx.pa";
    if (!WriteAll(QString::fromStdString(script),
                  QByteArray("load-module module-null-sink sink_name=kxnull rate=48000 channels=2 "
                             "sink_properties=device.description=KxNull\n"
                             "load-module module-native-protocol-unix auth-anonymous=1 socket=") +
                      QByteArray::fromStdString(FSocket) + "\n"))
        return false;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const char* key : {"XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=", "PULSE_STATE_PATH=", "HOME="})
        env.push_back(key + dir);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string file = "-F" + script;
    // -n: none of the machine's default script; as root it still runs as a
    // per-user server (it warns, and works) since the socket is private.
    const char* argv[] = {"pulseaudio",     "-n",
                          "--daemonize=no", "--exit-idle-time=-1",
                          "--system=false", "--disallow-module-loading=no",
                          file.c_str(),     nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&FPid, "pulseaudio", &fa, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        FPid = -1;
        return false;
    }
    const char* old = std::getenv("PULSE_SERVER");
    FOldServer = old ? old : "";
    FHadServer = old != nullptr;
    setenv("PULSE_SERVER", ("unix:" + FSocket).c_str(), 1);
    return WaitReal([&] { return RunTool("pactl", {"info"}, {}, 2000).exitCode == 0; }, 10000);
}

bool TPulseServer::Pactl(const QStringList& args) {
    return RunTool("pactl", args, {}, 5000).exitCode == 0;
}

TPulseServer::~TPulseServer() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        if (!WaitReal([&] { return waitpid(FPid, nullptr, WNOHANG) == FPid; }, 5000)) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        if (FHadServer)
            setenv("PULSE_SERVER", FOldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
}

} // namespace kx::test
