#pragma once
// A test's own server written in Python: the script runs with its arguments
// until the object goes (it is killed), and Start waits until a probe
// address answers.
#include "platform/system/kx_process.h"
#include "tests/support/kx_testutil.h"

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kx::test {

class TPyServer {
public:
    // The script and its arguments; true once probeUrl answers (curl).
    bool Start(const QString& script, const QStringList& args, const QString& probeUrl) {
        FProc = kx::sys::StartProcess(QStringList{"python3", "-c", script} + args);
        if (!FProc) return false;
        for (int i = 0; i < 500; ++i) {
            if (RunTool("curl", {"-s", "-o", "/dev/null", probeUrl}).exitCode == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real time: python starts
        }
        return false;
    }
    ~TPyServer() {
        if (FProc) {
            ::kill(FProc->Pid(), SIGKILL);
            FProc->Wait(5000);
        }
    }

private:
    std::unique_ptr<kx::sys::TChildProcess> FProc;
};

} // namespace kx::test
