#include "tests/support/kx_jackserver.h"

#include "tests/support/kx_jackregistry.h"
#include "tests/support/kx_testutil.h"

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kx::test {

namespace {

constexpr int kNames = 4; // of the registry's eight places: the rest stay for the machine's own

using Clock = std::chrono::steady_clock;

template <typename P> bool WaitFor(P pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

bool ServerAnswers() {
    jack_status_t st;
    jack_client_t* c = jack_client_open("kxprobe", JackNoStartServer, &st);
    if (!c) return false;
    jack_client_close(c);
    return true;
}

} // namespace

bool TJackServer::Start() {
    Release();
    // A free name: its lock file locked by this process (the kernel lets go
    // of it when the process ends, however it ends).
    const std::string base = "kxtest" + std::to_string(getuid()) + "-";
    const bool gotName = WaitFor(
        [&] {
            for (int n = 0; n < kNames; ++n) {
                const std::string lockFile = "/tmp/" + base + std::to_string(n) + ".jack-lock";
                const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                if (fd < 0) continue;
                const std::string name = base + std::to_string(n);
                // A server of this name killed before (its zombie not yet
                // reaped) would keep the new one from registering the name.
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ClearDeadJackServer(name) != TJackName::InUse) {
                    FLock = fd;
                    FName = name;
                    return true;
                }
                ::close(fd);
            }
            return false;
        },
        60000);
    if (!gotName) return false;

    if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) {
        FHadServer = true;
        FOldServer = old;
    }
    setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // jackd's own words go to a log of this name, shown when it does not
    // come up.
    THelperOptions options;
    options.log = QString::fromStdString("/tmp/" + FName + ".jackd-log");
    ::unlink(options.log.toLocal8Bit().constData());
    FProc = THelperProgram::Start(
        {"jackd", "-n", QString::fromStdString(FName), "-d", "dummy", "-r", "48000", "-p", "256"}, options);
    if (!FProc) {
        Release();
        return false;
    }
    const bool up = WaitFor([&] { return !FProc->Wait(0) && ServerAnswers(); }, int(RealTimeMs(15000)));
    if (!up) {
        const bool ended = FProc->Wait(0);
        std::fprintf(stderr, "jackd -n %s did not come up (%s):\n%s\n", FName.c_str(),
                     ended ? ("ended with " + std::to_string(FProc->ExitCode())).c_str() : "still running",
                     ReadAll(options.log).constData());
        Release();
        return false;
    }
    FWatchDone = false;
    FWatchdog = std::thread([this, name = FName] {
        std::unique_lock lock(FWatchLock);
        const auto limit = std::chrono::milliseconds(RealTimeMs(kWatchdogMs));
        if (FWatchCv.wait_for(lock, limit, [this] { return FWatchDone; })) return;
        std::fprintf(stderr,
                     "JACK server %s: the test is still running after %lld s; a call into libjack "
                     "does not return. Aborting the test program.\n",
                     name.c_str(), static_cast<long long>(limit.count() / 1000));
        std::fflush(stderr);
        std::abort(); // the server goes with us (parent-death signal)
    });
    return true;
}

void TJackServer::StopWatchdog() {
    if (!FWatchdog.joinable()) return;
    {
        std::lock_guard lock(FWatchLock);
        FWatchDone = true;
    }
    FWatchCv.notify_all();
    FWatchdog.join();
}

void TJackServer::Kill() {
    if (!FProc) return;
    FProc->Stop(RealTimeMs(5000));
    FProc.reset();
}

void TJackServer::Release() {
    StopWatchdog();
    Kill();
    if (FLock < 0) return;
    ::close(FLock); // the name is free again
    FLock = -1;
    if (FHadServer)
        setenv("JACK_DEFAULT_SERVER", FOldServer.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
    FHadServer = false;
}

TJackServer::~TJackServer() {
    Release();
}

} // namespace kx::test
