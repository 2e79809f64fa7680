#pragma once
// Listener statistics collection: one background thread asks the server of
// every enabled stream output for its listener count every 10 s, writes the
// count, the peak and the last error onto the output, keeps one sample per
// output and minute in the output's history, and maintains the process-wide
// total of listeners and its peak since start.
//
// The network reads run outside every lock; output fields are read and
// written under the broadcast lock, and a result is written only while the
// same output object still stands at its index. Requests have time-outs and
// stopping the thread cancels a request in flight, so the thread always
// ends within StopStatsReader's wait.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace kx {

class TPlayerIni;

// What one read of one output needs, copied under the broadcast lock.
struct TStatReader {
    int32_t InEncoder = -1; // the ID of the output object it was prepared for
    QString Source;         // TBroadcastOutput::ListenerSource: the total counts each once
    HENCODE hEncoder = 0;
    QString sServer, Password, RelayServer, RelayMount;
    int RelayType = -1; // -1 the output's own server, 0 SHOUTcast, 1 Icecast
    int L = 0;          // current count
    int PL = -1;        // peak reported by the server; -1 none
    bool IntSrv = false;
    QString FStatError;
};

// A failed statistics request; the text names no credential.
class EStatsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// GET of an http or https address into a text (TLS verified, redirects
// followed within http and https). user/password go to the HTTP client's
// credentials, never into the address. Connect time-out 5 s, whole request
// 15 s; cancelled() is polled while waiting and aborts the request. Throws
// EStatsError with the server's status line (or the transfer error) on
// failure. Any thread.
QString StatsHttpGet(const QString& url, const QString& user = {}, const QString& password = {},
                     const std::function<bool()>& cancelled = {});

// Time-outs of StatsHttpGet (tests shorten them).
struct TStatsTimeouts {
    int ConnectMs = 5000;
    int RequestMs = 15000;
};
TStatsTimeouts& StatsTimeouts();

// The content of the first element of each name (names without regard to
// case); an empty text for a name not found. DTDs are refused (all empty).
QStringList ReadXmlValues(const QString& xml, const QStringList& names);
// The number in the first "listeners" element after the first "source"
// start tag whose "mount" attribute equals mount exactly; 0 when none.
int ReadMountListeners(const QString& xml, const QString& mount);

// The read of one output by its RelayType and address kind (network; no
// lock held). Errors land in sr.FStatError.
void ReadStatReader(TStatReader& sr, const std::function<bool()>& cancelled = {});

// The statistics thread: a pass over the outputs, then a wait of 10000 ms
// on TerminateEvent, until terminated.
class TStatsReaderThrd final : public TThread {
public:
    explicit TStatsReaderThrd(TPlayerIni& settings);
    ~TStatsReaderThrd() override;
    // One pass over the outputs (also run directly by tests on their own
    // thread); returns the sum of the outputs' counts, each listener source
    // once.
    int Pass();
    // A pass, then the total and the peak total set from it unless the
    // thread was terminated meanwhile (false then).
    bool PassAndPublish();
    // Called between the read and the write-back of output index (tests).
    std::function<void(int index)> OnAfterRead;

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // TerminateEvent: an auto-reset event, created unsignalled.
    bool WaitTerminateEvent(int64_t ms);
    TPlayerIni& FSettings;
    std::mutex FEventLock;
    std::condition_variable FEvent;
    bool FSignalled = false;
    int Total = 0;
};

// Keeps the settings and starts the thread (main thread).
void StartStatsReader(TPlayerIni& settings);
// Terminates the thread, waits at most 250 ms and frees it when it has
// ended; a thread still running is freed in the background (main thread).
void StopStatsReader();
bool StatsReaderRunning();

// The total of listeners of all outputs and its peak since start; any thread.
int GetTotalListeners();
int GetPeakListeners();
void SetTotalListeners(int n);
void SetPeakListeners(int n);

} // namespace kx
