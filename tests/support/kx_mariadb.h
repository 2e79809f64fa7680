#pragma once
// A private MariaDB server for the tests: a temporary data folder and a free
// loopback port; stopped (and restartable) by the test. Ready once it greets
// a client (user root, no password).

#include "tests/support/kx_helperprocess.h"

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace kx::test {

class TMariaDbServer {
public:
    // Empty when the server could start; else why not (missing mariadbd is a skip).
    QString Start();
    bool Stop();
    // Ends the server at once, as a crash or a power cut would: no shutdown.
    bool Kill();
    bool Restart();
    bool Available() const { return FRunning; }
    int Port() const { return FPort; }
    static bool Installed();
    ~TMariaDbServer() { Stop(); }

private:
    bool Launch(QString& error);
    QTemporaryDir FDir;
    std::unique_ptr<test::THelperProgram> FProc; // a helper of the test: ends with it
    int FPort = 0;
    bool FRunning = false;
};

} // namespace kx::test
