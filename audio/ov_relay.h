#pragma once
// The stream relay: an outside Internet stream goes on the air instead of the
// playlist for as long as it is alive. While relaying the playlist is faded
// down and held at silence by a volume object, and the stream plays in the
// music mixer; when the stream dies the playlist comes back and the relay
// reconnects every few seconds until it is switched off.
//
// One relay at a time: a worker thread (TRelayThrd, "RelayThrd") supervises
// the connection; a main-thread object (TRelayWnd) owns the relay's engine
// and its network stream. The thread reaches the main thread only through
// RunInMainThread. Everything else here is main thread only.

#include "audio/AudioEngine.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kx {

// Relay events: 0 switched on, 1 switched off, 2 connected (on the air),
// 3 disconnected (stream lost, playlist back).
enum : int { reOn = 0, reOff = 1, reConnected = 2, reDisconnected = 3 };

// What the relay needs of the playlist and its ducking (the playout's
// overlay players implement it). Main thread.
class IRelayHost {
public:
    virtual ~IRelayHost() = default;
    // Registers a ducking level; the playlist is held at the lowest level of
    // all registered objects while they exist. Returns the object's id.
    virtual int AddVolObj(int vol) = 0;
    virtual void RemoveVolObj(int id) = 0;
    // The lowest level of the registered objects, 100 when none.
    virtual int GetMinOverlayVolume() = 0;
    // Slides the playlist's playing volume (0…100) over timeMs.
    virtual void SlideStreamVol(int toValue, int timeMs) = 0;
    // Id of the main playlist's row marked as playing; -1 when none.
    virtual int64_t MarkedRow() = 0;
    virtual bool PlaylistPlaying() = 0;
    // The current engine of the stream stack (may be null).
    virtual TAudioEngine* CurrentEngine() = 0;
};
void SetRelayHost(IRelayHost* host);
// The host dropped the relay's volume object itself ("stopoverlays"): the
// relay forgets it.
void ForgetRelayVolObj();
// The id of the relay's volume object, -1 none.
int RelayVolObj();

// The process-wide shutting-down flag of the main window: the relay and DTMF
// threads stop their attempts when it is set. Any thread.
std::atomic<bool>& AudioShuttingDown();

// The pause between connection attempts (21 x 250 ms).
constexpr int64_t kRelayRetryMs = 5250;
// How long the stream on the air may have no audio to give (its buffers run
// dry: the relay is silent on the air) before the relay counts it as lost
// and brings the playlist back. Longer than a network's hiccup that the
// buffer did not cover; a live show's pauses are audio and never count.
constexpr int64_t kRelayNoAudioMs = 1000;
// How long a new connection to a source that was lost for want of audio
// has to bring data beyond what the server handed over at once (the burst
// of a stalled mount) before it goes on the air.
constexpr int64_t kRelayFreshMs = 2000;

// The relay's judgement of its stream, on the clock (GetTicks64). Main
// thread.
class TRelayWatch {
public:
    // On the air: one look at the stream (dry: it has no audio to give now;
    // download: its download position; connected: its connection is open).
    // False once it has stayed dry for kRelayNoAudioMs.
    bool HasAudio(int64_t now, bool dry, uint64_t download, bool connected);
    // On the air anew.
    void ResetAir() { *this = TRelayWatch{}; }
    // Whether the source stopped giving audio while on the air: the stream
    // ran dry, or its connection ended (the read time-out) after
    // kRelayNoAudioMs without data. A connection the server ended while data
    // came is not such a loss.
    bool SourceQuiet() const { return FDry || FEndedQuiet; }

    // A new connection (its download position when it became ready) that
    // has to prove its source is live again.
    void BeginProbe(int64_t now, uint64_t download);
    enum TProbe { prWaiting, prFresh, prStale };
    // Fresh once the download has grown, or the buffer is full (the source
    // is ahead of us); stale when kRelayFreshMs passed without either.
    TProbe Probe(int64_t now, uint64_t download, bool bufferFull) const;

private:
    int64_t FDrySince = -1, FLastData = -1;
    uint64_t FLastDownload = 0;
    bool FDry = false, FClosed = false, FEndedQuiet = false;
    int64_t FProbeStart = 0;
    uint64_t FProbeDownload = 0;
};

// An auto-reset event a thread waits on in slices. Any thread.
class TWaitEvent {
public:
    void Set();
    // True when it was set (and resets it); false after timeoutMs.
    bool Wait(int64_t timeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FCv;
    bool FSet = false;
};

// The main-thread side of a connection attempt: owns the engine (named as
// given, on device 0, decoding) that opens the source as a network stream and
// answers the attempt's four requests. Main thread.
class TRelayWnd : public IAudioEngineOwner {
public:
    explicit TRelayWnd(QString engineName);
    ~TRelayWnd() override;
    TRelayWnd(const TRelayWnd&) = delete;
    TRelayWnd& operator=(const TRelayWnd&) = delete;

    // $8320: a new engine opens the source; the event is signalled when the
    // stream reports connected or failed.
    void Connect(const QString& source, std::shared_ptr<TWaitEvent> event);
    // $8321: the stream's mixer once it is connected, else 0.
    virtual DWORD Channel() const;
    // $8322: the attempt is over.
    void DropEvent() { FEvent.reset(); }
    // The connection is given up: the engine goes, and with it the stream's
    // connection; with an error code, the caption tells it.
    void Disconnect(int errCode = 0);
    // The URL stream of the engine's network stream, 0 when none.
    DWORD StreamChannel() const;
    TAudioEngine* Engine() const { return FAE.get(); }
    const QString& Caption() const { return FCaption; }
    // Receives every new song title.
    std::function<void(const QString&)> OnTitle;

    // $8082 of the engine's network stream.
    void NetStreamStatus(int32_t streamID, int kind) override;
    int EngineEnded(TAudioEngine*) override { return 1; }
    int EnginePosition(TAudioEngine*, int) override { return 1; }

protected:
    // Captions of a title (kind 3) and of an error (kind 4).
    virtual QString TitleCaption(const TNetworkStream& ns) const;
    virtual QString ErrorCaption(int code) const;

private:
    QString FName;
    std::unique_ptr<TAudioEngine> FAE;
    std::shared_ptr<TWaitEvent> FEvent;
    QString FCaption;
};

// Registered by the main window at start.
void SetRelayTitleCallback(std::function<void(const QString& title)> callback);
void SetRelayEventCallback(std::function<void(int event)> callback);

// Stops a running relay without an event, starts one for the source and
// reports event 0.
void StartRelay(const QString& source);
// Stops the relay; with notify, a callback and a relay that ran: event 1.
void StopRelay(bool notify);
bool IsRelayConnected();
// "" without a relay; else "Relaying <source> - <caption>" (or "active" /
// "connecting..." for an empty caption).
QString GetRelayStatusText();

} // namespace kx
