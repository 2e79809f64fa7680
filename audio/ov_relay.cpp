/*
 * Runs a relay as a loop on a worker thread: look at the stream, close a lost one, reconnect, and
 * hand a working channel to the main thread, which ducks the playlist and plugs the channel into
 * the music mixer. The worker touches the window, the timers and the watch inside RunInMainThread
 * closures, so its steps do not overlap with timer ticks and host calls. A loss is noticed by the
 * 100 ms air timer, which wakes the worker, or by the worker's own look about once a second.
 * Whether the loss was silent decides if the next connection must prove itself first.
 */
#include "audio/ov_relay.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"

#include <chrono>

namespace kx {

// A function-local static is built on first use, so a thread may ask for the flag whatever the
// initialisation order of the program's files.
std::atomic<bool>& AudioShuttingDown() {
    static std::atomic<bool> flag{false};
    return flag;
}

void TWaitEvent::Set() {
    {
        // The flag changes under the lock: a waiter that has just found it false cannot fall
        // asleep between that check and the notification. Two calls before one Wait count as one.
        std::lock_guard lock(FLock);
        FSet = true;
    }
    FCv.notify_all();
}

bool TWaitEvent::Wait(int64_t timeoutMs) {
    std::unique_lock lock(FLock);
    // system-clock deadline: steady-clock waits are invisible to ThreadSanitizer here
    FCv.wait_until(lock, std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs),
                   [this] { return FSet; });
    // Reading and clearing happen under the same lock, so a Set that comes after a time-out is
    // kept for the next Wait, which then returns at once.
    const bool was = FSet;
    FSet = false;
    return was;
}

// ---- TRelayWatch -------------------------------------------------------------------------
bool TRelayWatch::HasAudio(int64_t now, bool dry, uint64_t download, bool connected) {
    // The first look after ResetAir starts the clock even when the download position is still 0.
    if (FLastData < 0 || download != FLastDownload) {
        FLastData = now;
        FLastDownload = download;
    }
    // Judged once, at the first look that finds the connection closed; later looks would count the
    // time since the end as silence. With the last data at 5000, a close seen at 5400 is an
    // ordinary end, one seen at 6200 a quiet one.
    if (!connected && !FClosed) {
        FClosed = true;
        FEndedQuiet = now - FLastData >= kRelayNoAudioMs;
    }
    if (!dry) {
        FDrySince = -1;
        return true;
    }
    // Dry since 3000 still passes at 3900 and fails at 4000; a single look with audio in between
    // starts the count again.
    if (FDrySince < 0) FDrySince = now;
    FDry = now - FDrySince >= kRelayNoAudioMs;
    return !FDry;
}

void TRelayWatch::BeginProbe(int64_t now, uint64_t download) {
    FProbeStart = now;
    FProbeDownload = download;
}

TRelayWatch::TProbe TRelayWatch::Probe(int64_t now, uint64_t download, bool bufferFull) const {
    // Tested before the clock, so data that shows up just at the deadline still counts as fresh.
    if (download > FProbeDownload || bufferFull) return prFresh;
    return now - FProbeStart >= kRelayFreshMs ? prStale : prWaiting;
}

// ---- TRelayWnd ---------------------------------------------------------------------------
TRelayWnd::TRelayWnd(QString engineName) : FName(std::move(engineName)) {}

TRelayWnd::~TRelayWnd() {
    // Members are destroyed in reverse order, the caption and event before FAE. Ending the engine
    // here keeps them alive for as long as it may report to this object.
    FAE.reset();
}

void TRelayWnd::Connect(const QString& source, std::shared_ptr<TWaitEvent> event) {
    // Dropped first, since make_unique would otherwise build the new engine while the old one
    // still holds its connection.
    FAE.reset();
    FAE = std::make_unique<TAudioEngine>(FName, this);
    FAE->SetDeviceIDX(0);
    // BASSmix accepts only decoding channels as sources, and StartRelaying plugs this one into the
    // music mixer.
    FAE->AddOptions(eoForceDecode);
    FEvent = std::move(event);
    FCaption = QStringLiteral("connecting");
    // only network addresses: a file, a device or anything else fails at once
    if (IsNetworkAddress(source)) FAE->CreateChannel(source, nullptr);
    // Without a network stream no status will ever arrive, so the waiting attempt is released
    // here; it then finds Channel() 0 and counts as failed.
    if (!FAE->NetStream() && FEvent) FEvent->Set();
}

DWORD TRelayWnd::Channel() const {
    if (!FAE || !FAE->NetStream() || !FAE->NetStream()->Channel()) return 0;
    // This is the engine's channel, the one that goes into the mixer; StreamChannel gives the URL
    // stream below it, which is asked about stalls, buffers and download.
    return FAE->GetChan();
}

void TRelayWnd::Disconnect(int errCode) {
    FAE.reset();
    // Without a code the last caption stays, so a plain loss does not wipe the status text.
    if (errCode) FCaption = ErrorCaption(errCode);
}

DWORD TRelayWnd::StreamChannel() const {
    return FAE && FAE->NetStream() ? FAE->NetStream()->Channel() : 0;
}

QString TRelayWnd::TitleCaption(const TNetworkStream& ns) const {
    return ns.SongTitle();
}

QString TRelayWnd::ErrorCaption(int code) const {
    return QStringLiteral("Error code = %1").arg(code);
}

void TRelayWnd::NetStreamStatus(int32_t, int kind) {
    // FAE.reset() clears the pointer before it deletes the engine, so reports from a dying engine
    // end here.
    const TNetworkStream* ns = FAE ? FAE->NetStream() : nullptr;
    if (!ns) return;
    switch (kind) {
    case nsStatus:
        FCaption = ns->Status().isEmpty() ? QStringLiteral("buffering") : "[" + ns->Status() + "]";
        break;
    case nsConnected:
        // Success and failure set the same event; the attempt tells them apart by asking
        // Channel(). After DropEvent the pointer is null and later reports only change the
        // caption.
        if (FEvent) FEvent->Set();
        break;
    case nsTitle:
        FCaption = TitleCaption(*ns);
        if (OnTitle) OnTitle(ns->SongTitle());
        break;
    case nsError:
        if (FEvent) FEvent->Set();
        FCaption = ErrorCaption(ns->ErrCode());
        break;
    default:
        break;
    }
}

// ---- the relay ---------------------------------------------------------------------------
namespace {

struct TRelayModule {
    IRelayHost* Host = nullptr;
    std::function<void(const QString&)> TitleCallback;
    std::function<void(int)> EventCallback;
};
TRelayModule& Relay() {
    static TRelayModule m;
    return m;
}

void FireEvent(int event) {
    if (Relay().EventCallback) Relay().EventCallback(event);
}

struct TRelaySettings {
    bool WaitSong = false;
    int MaxWaitSong = 180000, FadeOut = 1000, FadeIn = 1000;
};
TRelaySettings ReadRelaySettings() {
    // Read again at each use, so a changed setting applies to a running relay; the defaults serve
    // until the settings module is ready.
    TRelaySettings s;
    if (!SettingsModuleReady()) return s;
    const TPlayerIni& pi = PlayerIni();
    s.WaitSong = pi.RelayWaitSongToFinish;
    s.MaxWaitSong = pi.RelayMaxWaitSong;
    s.FadeOut = pi.RelayPlaylistFadeout;
    s.FadeIn = pi.RelayPlaylistFadeIn;
    return s;
}

class TRelayThrd final : public TThread {
public:
    explicit TRelayThrd(QString source) : TThread("RelayThrd"), FSrc(std::move(source)) {
        FRelayFrm.OnTitle = [](const QString& title) {
            // Looked up at each title, so a callback registered later also reaches a relay that
            // already runs.
            if (Relay().TitleCallback) Relay().TitleCallback(title);
        };
        FWaitTimer.OnTimer = [this] { WaitTimerTick(); };
        FAirTimer.OnTimer = [this] { AirTimerTick(); };
    }
    ~TRelayThrd() override {
        // The playlist gets its volume back first, before the wait for the worker, which may take
        // a moment.
        StopRelaying();
        FWaitTimer.OnTimer = nullptr;
        FAirTimer.OnTimer = nullptr;
        FEvent.Set();
        Terminate();
        // Execute uses members of this class, so the thread has to end before they are destroyed;
        // the base destructor would come too late.
        WaitFor();
    }

    const QString& Source() const { return FSrc; }
    TRelayWnd& Wnd() { return FRelayFrm; }
    int VolObj() const { return FVolObj; }
    // With -1 StopRelaying skips both the removal and the slide back, leaving the volume to the
    // host.
    void ForgetVolObj() { FVolObj = -1; }

    // Main thread.
    bool Connected() const {
        const TAudioEngine* e = FRelayFrm.Engine();
        return FRelayFrm.Channel() != 0 && e && e->NetStream() && e->NetStream()->CheckStream();
    }

protected:
    void Execute() override {
        // The first connection needs no special case: FChan is 0 at the start, so the first look
        // says lost, and with wasRelaying false no reDisconnected is sent.
        bool wasRelaying = false;
        while (!Terminated()) {
            TState state = stAlive;
            // The state has to be taken before StopRelaying and Disconnect, which clear FNoAudio,
            // the watch and the stream it is judged by.
            RunInMainThread([&] { state = State(); });
            if (state != stAlive && !Terminated()) {
                // One turn of the main thread: whoever hears of the loss finds
                // the playlist already coming back. The lost connection is
                // closed at once, not left open until the next attempt.
                RunInMainThread([this, wasRelaying] {
                    if (wasRelaying) FireEvent(reDisconnected);
                    StopRelaying();
                    FRelayFrm.Disconnect();
                });
                Connect(state == stSilent);
                wasRelaying = false;
                bool connected = false;
                // Asked once more because the stream may have gone since Connect took its channel;
                // then nothing goes on the air and the next pass treats it as lost.
                RunInMainThread([&] { connected = !Terminated() && Connected(); });
                if (connected) {
                    RunInMainThread([this] {
                        BeginRelaying();
                        FireEvent(reConnected);
                    });
                    wasRelaying = true;
                }
            }
            // The air timer's Set cuts this second short.
            if (!Terminated()) FEvent.Wait(1000);
        }
    }
    void TerminatedSet() override { FEvent.Set(); }

private:
    // alive; lost; lost for want of audio (the source sends nothing).
    enum TState { stAlive, stLost, stSilent };

    bool Stopping() const { return Terminated() || AudioShuttingDown().load(); }

    // Main thread.
    TState State() const {
        // BASS_ChannelGetDevice gives -1 for a handle that no longer exists, so the comparison
        // with device 0 also catches a freed channel.
        if (!FNoAudio && FChan && BASS_ChannelGetDevice(FChan.load()) == 0 && Connected()) return stAlive;
        // the health check may also give up on a stream that has nothing to give
        const DWORD url = FRelayFrm.StreamChannel();
        const bool stalled = url && BASS_ChannelIsActive(url) == BASS_ACTIVE_STALLED;
        return FWatch.SourceQuiet() || stalled ? stSilent : stLost;
    }

    // After a loss for want of audio the source is tried again only after
    // the pause, and a connection goes on the air only once its source
    // proves live: a stalled mount's server hands every new listener the
    // same old burst at once, which would otherwise go on the air again and
    // again.
    void Connect(bool silent) {
        FChan = 0; // the window's engine owns the channel of the previous attempt
        // Only a silent loss waits before the first attempt; a plain one is retried at once.
        // silent holds for the whole loop, so each later attempt has to prove itself too.
        if (silent) Pause();
        while (!Stopping()) {
            DWORD chan = Attempt();
            if (chan && silent && !Fresh()) {
                RunInMainThread([this] { FRelayFrm.Disconnect(BASS_ERROR_TIMEOUT); });
                chan = 0;
            }
            if (chan) {
                FChan = chan;
                return;
            }
            Pause();
        }
    }

    void Pause() {
        // A Set of FEvent ends just one slice. The shutting-down flag sets no event and is noticed
        // at the next slice, within 250 ms.
        for (int i = 0; i < kRelayRetryMs / 250 && !Stopping(); ++i)
            FEvent.Wait(250);
    }

    DWORD Attempt() {
        // Shared between this thread and the window, so neither depends on the other to keep it
        // alive.
        auto event = std::make_shared<TWaitEvent>();
        RunInMainThread([&] { FRelayFrm.Connect(FSrc, event); });
        // There is no time limit here: the wait ends when the stream connects or fails, or when
        // the relay is stopping.
        while (!Stopping() && !event->Wait(100)) {
        }
        RunInMainThread([this] { FRelayFrm.DropEvent(); });
        if (Stopping()) return 0;
        DWORD chan = 0;
        RunInMainThread([&] { chan = FRelayFrm.Channel(); });
        return chan;
    }

    // Waits until the new connection brings data it was not handed at once.
    bool Fresh() {
        auto probe = [this](bool begin) {
            const DWORD url = FRelayFrm.StreamChannel();
            const QWORD down = url ? BASS_StreamGetFilePosition(url, BASS_FILEPOS_DOWNLOAD) : QWORD(-1);
            if (down == QWORD(-1)) return TRelayWatch::prStale; // the connection went meanwhile
            if (begin) {
                FWatch.BeginProbe(GetTicks64(), down);
                return TRelayWatch::prWaiting;
            }
            // a block stream's end is the size of its buffer when the server gives no length
            const QWORD buffered = BASS_StreamGetFilePosition(url, BASS_FILEPOS_BUFFER),
                        end = BASS_StreamGetFilePosition(url, BASS_FILEPOS_END);
            // Nothing plays the channel during the probe, so a live source can fill the buffer and
            // the download then stops growing; a full buffer therefore counts as fresh.
            return FWatch.Probe(GetTicks64(), down, end != QWORD(-1) && buffered >= end);
        };
        TRelayWatch::TProbe begun = TRelayWatch::prWaiting;
        RunInMainThread([&] { begun = probe(true); });
        if (begun == TRelayWatch::prStale) return false;
        // Ends by itself, as Probe answers prStale once kRelayFreshMs has passed.
        for (;;) {
            TRelayWatch::TProbe result = TRelayWatch::prWaiting;
            RunInMainThread([&] { result = probe(false); });
            if (result != TRelayWatch::prWaiting) return result == TRelayWatch::prFresh;
            if (Stopping()) return false;
            FEvent.Wait(100);
        }
    }

    // ---- main thread
    void BeginRelaying() {
        IRelayHost* host = Relay().Host;
        // The row playing at the moment of connection; WaitTimerTick takes a different marked row
        // as the end of that song.
        FCurSong = host ? host->MarkedRow() : -1;
        if (!ReadRelaySettings().WaitSong) {
            StartRelaying();
            return;
        }
        FWaitStarted = GetTicks64();
        FWaitTimer.Start(100);
    }

    void WaitTimerTick() {
        IRelayHost* host = Relay().Host;
        bool now = !host;
        if (host) {
            const int64_t marked = host->MarkedRow();
            TAudioEngine* e = host->CurrentEngine();
            // Waiting makes sense only while the same song is still playing. With a length of
            // 200000 and a position of 199200 the rest is 800, below 1000, and the relay starts.
            now = marked < 0 || !host->PlaylistPlaying() || FCurSong < 0 || marked != FCurSong ||
                  (e && e->RealSongLen() - e->GetSongPos() < 1000);
        }
        if (now || GetTicks64() - FWaitStarted > ReadRelaySettings().MaxWaitSong) StartRelaying();
    }

    // On the air the stream is looked at every 100 ms: a stream whose
    // buffers have run dry leaves silence on the air, and the loop's own
    // second and the health check's 5 s stall rule would add to it.
    void AirTimerTick() {
        const DWORD url = FRelayFrm.StreamChannel();
        // Without a URL stream there is nothing to judge, and the loss is left to the worker's
        // State.
        if (!url || FWatch.HasAudio(GetTicks64(), BASS_ChannelIsActive(url) == BASS_ACTIVE_STALLED,
                                    BASS_StreamGetFilePosition(url, BASS_FILEPOS_DOWNLOAD),
                                    BASS_StreamGetFilePosition(url, BASS_FILEPOS_CONNECTED) == 1))
            return;
        // Stopped so that one loss is reported once; StopRelaying clears FNoAudio before the next
        // stream goes on the air.
        FAirTimer.Stop();
        FNoAudio = true;
        FEvent.Set();
    }

    void StartRelaying() {
        FWaitTimer.Stop();
        if (!FChan) return;
        IRelayHost* host = Relay().Host;
        if (host) {
            host->SlideStreamVol(0, ReadRelaySettings().FadeOut);
            // A second registration would overwrite the first id, and StopRelaying could no longer
            // remove that object.
            if (FVolObj < 0) FVolObj = host->AddVolObj(0);
        }
        BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), FChan,
                                    BASS_MIXER_CHAN_DOWNMIX | BASS_STREAM_AUTOFREE);
        // The time spent waiting for a song to finish must not count as time without data.
        FWatch.ResetAir();
        FAirTimer.Start(100);
    }

    void StopRelaying() {
        FWaitTimer.Stop();
        FAirTimer.Stop();
        FNoAudio = false;
        FWatch.ResetAir();
        IRelayHost* host = Relay().Host;
        if (FVolObj >= 0 && host) {
            // Removed before the minimum is asked for, or the relay's own 0 would be the answer.
            // With another object at 30 the playlist slides to 30, with none to 100.
            host->RemoveVolObj(FVolObj);
            host->SlideStreamVol(host->GetMinOverlayVolume(), ReadRelaySettings().FadeIn);
        }
        FVolObj = -1;
        // Before StartRelaying, as during the wait for a song, the channel sits in no mixer and
        // there is nothing to unplug.
        if (FChan && BASS_Mixer_ChannelGetMixer(FChan)) {
            BASS_Mixer_ChannelFlags(FChan, 0, BASS_STREAM_AUTOFREE); // the engine still owns it
            BASS_Mixer_ChannelRemove(FChan);
        }
        FChan = 0;
    }

    QString FSrc;
    std::atomic<DWORD> FChan{0}; // the thread sets it between attempts
    int FVolObj = -1;
    TRelayWnd FRelayFrm{QStringLiteral("Relay")};
    TWaitEvent FEvent;
    int64_t FCurSong = -1;
    TTimer FWaitTimer{100, false};
    int64_t FWaitStarted = 0;
    TTimer FAirTimer{100, false}; // looks at the stream on the air
    TRelayWatch FWatch;
    bool FNoAudio = false; // the stream on the air ran dry (main thread)
};

std::unique_ptr<TRelayThrd>& Running() {
    static std::unique_ptr<TRelayThrd> thread;
    return thread;
}

} // namespace

void SetRelayHost(IRelayHost* host) {
    Relay().Host = host;
}

void ForgetRelayVolObj() {
    if (Running()) Running()->ForgetVolObj();
}

int RelayVolObj() {
    return Running() ? Running()->VolObj() : -1;
}

void SetRelayTitleCallback(std::function<void(const QString&)> callback) {
    Relay().TitleCallback = std::move(callback);
}

void SetRelayEventCallback(std::function<void(int)> callback) {
    Relay().EventCallback = std::move(callback);
}

void StartRelay(const QString& source) {
    // The old relay is gone, its thread included, before the new one is built, so two never
    // compete for the mixer or the playlist's volume.
    StopRelay(false);
    Running() = std::make_unique<TRelayThrd>(source);
    Running()->Start();
    FireEvent(reOn);
}

void StopRelay(bool notify) {
    const bool was = Running() != nullptr;
    // reset() empties the holder before the destructor runs, so a host that asks RelayVolObj()
    // during the clean-up already gets -1.
    Running().reset();
    if (notify && was) FireEvent(reOff);
}

bool IsRelayConnected() {
    return Running() && Running()->Connected();
}

QString GetRelayStatusText() {
    if (!Running()) return {};
    QString caption = Running()->Wnd().Caption();
    if (caption.isEmpty())
        caption = IsRelayConnected() ? QStringLiteral("active") : QStringLiteral("connecting...");
    // The two-argument arg fills both places in one pass. In a chain, a "%1F" inside an escaped
    // address would be taken for a place marker and swallow the caption.
    return QStringLiteral("Relaying %1 - %2").arg(Running()->Source(), caption);
}

} // namespace kx
