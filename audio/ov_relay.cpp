#include "audio/ov_relay.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"

#include <chrono>

namespace kx {

std::atomic<bool>& AudioShuttingDown() {
    static std::atomic<bool> flag{false};
    return flag;
}

void TWaitEvent::Set() {
    {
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
    const bool was = FSet;
    FSet = false;
    return was;
}

// ---- TRelayWnd ---------------------------------------------------------------------------
TRelayWnd::TRelayWnd(QString engineName) : FName(std::move(engineName)) {}

TRelayWnd::~TRelayWnd() {
    FAE.reset();
}

void TRelayWnd::Connect(const QString& source, std::shared_ptr<TWaitEvent> event) {
    FAE.reset();
    FAE = std::make_unique<TAudioEngine>(FName, this);
    FAE->SetDeviceIDX(0);
    FAE->AddOptions(eoForceDecode);
    FEvent = std::move(event);
    FCaption = QStringLiteral("connecting");
    // only network addresses: a file, a device or anything else fails at once
    if (IsNetworkAddress(source)) FAE->CreateChannel(source, nullptr);
    if (!FAE->NetStream() && FEvent) FEvent->Set();
}

DWORD TRelayWnd::Channel() const {
    if (!FAE || !FAE->NetStream() || !FAE->NetStream()->Channel()) return 0;
    return FAE->GetChan();
}

QString TRelayWnd::TitleCaption(const TNetworkStream& ns) const {
    return ns.SongTitle();
}

QString TRelayWnd::ErrorCaption(int code) const {
    return QStringLiteral("Error code = %1").arg(code);
}

void TRelayWnd::NetStreamStatus(int32_t, int kind) {
    const TNetworkStream* ns = FAE ? FAE->NetStream() : nullptr;
    if (!ns) return;
    switch (kind) {
    case nsStatus:
        FCaption = ns->Status().isEmpty() ? QStringLiteral("buffering") : "[" + ns->Status() + "]";
        break;
    case nsConnected:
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
            if (Relay().TitleCallback) Relay().TitleCallback(title);
        };
        FWaitTimer.OnTimer = [this] { WaitTimerTick(); };
    }
    ~TRelayThrd() override {
        StopRelaying();
        FWaitTimer.OnTimer = nullptr;
        FEvent.Set();
        Terminate();
        WaitFor();
    }

    const QString& Source() const { return FSrc; }
    TRelayWnd& Wnd() { return FRelayFrm; }
    int VolObj() const { return FVolObj; }
    void ForgetVolObj() { FVolObj = -1; }

    // Main thread.
    bool Connected() const {
        const TAudioEngine* e = FRelayFrm.Engine();
        return FRelayFrm.Channel() != 0 && e && e->NetStream() && e->NetStream()->CheckStream();
    }

protected:
    void Execute() override {
        bool wasRelaying = false;
        while (!Terminated()) {
            bool alive = false;
            RunInMainThread([&] { alive = Alive(); });
            if (!alive && !Terminated()) {
                // One turn of the main thread: whoever hears of the loss finds
                // the playlist already coming back.
                RunInMainThread([this, wasRelaying] {
                    if (wasRelaying) FireEvent(reDisconnected);
                    StopRelaying();
                });
                Connect();
                wasRelaying = false;
                bool connected = false;
                RunInMainThread([&] { connected = !Terminated() && Connected(); });
                if (connected) {
                    RunInMainThread([this] {
                        BeginRelaying();
                        FireEvent(reConnected);
                    });
                    wasRelaying = true;
                }
            }
            if (!Terminated()) FEvent.Wait(1000);
        }
    }
    void TerminatedSet() override { FEvent.Set(); }

private:
    bool Stopping() const { return Terminated() || AudioShuttingDown().load(); }

    // Main thread.
    bool Alive() const { return FChan && BASS_ChannelGetDevice(FChan.load()) == 0 && Connected(); }

    void Connect() {
        FChan = 0; // the window's engine owns the channel of the previous attempt
        while (FChan == 0 && !Stopping()) {
            FChan = Attempt();
            if (FChan) break;
            for (int i = 0; i < 21 && !Stopping(); ++i)
                FEvent.Wait(250);
        }
    }

    DWORD Attempt() {
        auto event = std::make_shared<TWaitEvent>();
        RunInMainThread([&] { FRelayFrm.Connect(FSrc, event); });
        while (!Stopping() && !event->Wait(100)) {
        }
        RunInMainThread([this] { FRelayFrm.DropEvent(); });
        if (Stopping()) return 0;
        DWORD chan = 0;
        RunInMainThread([&] { chan = FRelayFrm.Channel(); });
        return chan;
    }

    // ---- main thread
    void BeginRelaying() {
        IRelayHost* host = Relay().Host;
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
            now = marked < 0 || !host->PlaylistPlaying() || FCurSong < 0 || marked != FCurSong ||
                  (e && e->RealSongLen() - e->GetSongPos() < 1000);
        }
        if (now || GetTicks64() - FWaitStarted > ReadRelaySettings().MaxWaitSong) StartRelaying();
    }

    void StartRelaying() {
        FWaitTimer.Stop();
        if (!FChan) return;
        IRelayHost* host = Relay().Host;
        if (host) {
            host->SlideStreamVol(0, ReadRelaySettings().FadeOut);
            if (FVolObj < 0) FVolObj = host->AddVolObj(0);
        }
        BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), FChan,
                                    BASS_MIXER_CHAN_DOWNMIX | BASS_STREAM_AUTOFREE);
    }

    void StopRelaying() {
        FWaitTimer.Stop();
        IRelayHost* host = Relay().Host;
        if (FVolObj >= 0 && host) {
            host->RemoveVolObj(FVolObj);
            host->SlideStreamVol(host->GetMinOverlayVolume(), ReadRelaySettings().FadeIn);
        }
        FVolObj = -1;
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
    StopRelay(false);
    Running() = std::make_unique<TRelayThrd>(source);
    Running()->Start();
    FireEvent(reOn);
}

void StopRelay(bool notify) {
    const bool was = Running() != nullptr;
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
    return QStringLiteral("Relaying %1 - %2").arg(Running()->Source(), caption);
}

} // namespace kx
