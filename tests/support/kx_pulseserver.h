#pragma once
// A PulseAudio server of one test alone: its own runtime folder and socket,
// one null sink "kxnull" (description "KxNull") and nothing else (no modules
// of the machine's configuration). This process talks to it through
// PULSE_SERVER while it runs; the old value comes back when it stops. The
// server runs in the foreground as a helper of the test (kx_helperprocess.h);
// what it prints goes to "pulse.log" in its folder.
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include "tests/support/kx_helperprocess.h"

#include <memory>
#include <string>

namespace kx::test {

class TPulseServer {
public:
    TPulseServer() = default;
    TPulseServer(const TPulseServer&) = delete;
    TPulseServer& operator=(const TPulseServer&) = delete;
    ~TPulseServer();
    // Starts the server and waits (real time: a real program starts) until it
    // answers. False when pulseaudio is missing or does not answer.
    bool Start();
    // pactl against this server; true when it succeeds.
    bool Pactl(const QStringList& args);
    // The server's sinks, sources and the streams on them as pactl lists
    // them, for a failure message.
    std::string Streams();
    // Whether some program records from the source of that name (a sink's
    // monitor is "<sink>.monitor").
    bool Recorded(const QString& source);

private:
    QTemporaryDir FDir;
    std::string FSocket, FOldServer;
    bool FHadServer = false;
    std::unique_ptr<THelperProgram> FProcess;
};

} // namespace kx::test
