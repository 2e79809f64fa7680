#include "audio/audio_netstream.h"

#include "audio/audio_synclink.h"

#include "toolkit/kx_timer.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QStringDecoder>

#include <algorithm>

#include <chrono>
#include <thread>

namespace kx {

class TNetworkStream::TConnectThrd : public TThread {
public:
    TConnectThrd(TNetworkStream* parent, DWORD flags, int attempts, int attemptTimeoutMs, HSTREAM mixer)
        : TThread("NSConnect"), FParent(parent), FAlive(parent->FAlive), FUrl(parent->FUrl),
          FAttempts(attempts), FAttemptTimeout(attemptTimeoutMs), FFlags(flags), FMixer(mixer),
          FMeta(parent->FMetaLink) {}

protected:
    void Execute() override {
        BASS_SetDevice(0);
        const QByteArray url = StripLastParam(FUrl).toUtf8();
        const DWORD flags =
            (FFlags & 0xF8FDFFFF) | BASS_STREAM_DECODE | BASS_STREAM_BLOCK | BASS_STREAM_STATUS;
        HSTREAM chan = 0;
        int err = 0;
        for (int i = 0; i < std::max(1, FAttempts) && !Terminated(); ++i) {
            chan = BASS_StreamCreateURL(url.constData(), 0, flags, nullptr, nullptr);
            if (chan) break;
            err = BASS_ErrorGetCode();
            if (i + 1 < FAttempts) Sleep(FAttemptTimeout);
        }
        if (Terminated()) return Drop(chan);
        if (!chan) return Fail(err);
        if (const char* http = BASS_ChannelGetTags(chan, BASS_TAG_HTTP))
            Send(0, 0, QString::fromLatin1(http)); // the status line
        if (!Buffer(chan)) return Terminated() ? Drop(chan) : Fail(BASS_ERROR_TIMEOUT, chan);
        if (Terminated()) return Drop(chan);
        if (!BASS_Mixer_StreamAddChannel(FMixer, chan, BASS_STREAM_AUTOFREE))
            return Fail(BASS_ErrorGetCode(), chan);
        const char* icy = BASS_ChannelGetTags(chan, BASS_TAG_ICY);
        if (!icy) icy = BASS_ChannelGetTags(chan, BASS_TAG_HTTP);
        if (icy) {
            const char* end = icy;
            while (*end || end[1]) // NUL-separated lines ending with an empty one
                ++end;
            Send(5, 0, NameFromHeaders(QByteArray(icy, end - icy)));
        }
        BASS_ChannelSetSync(chan, BASS_SYNC_META, 0, SyncLinkProc, FMeta);
        BASS_ChannelSetSync(chan, BASS_SYNC_OGG_CHANGE, 0, SyncLinkProc, FMeta);
        if (Terminated()) return Drop(chan);
        Send(4, chan, {});
    }

private:
    void Sleep(int ms) {
        for (int left = ms; left > 0 && !Terminated(); left -= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
    // Waits until 90 % of the buffer is filled; false on a time-out (twice
    // the read time-out) or termination.
    bool Buffer(HSTREAM chan) {
        const auto start = std::chrono::steady_clock::now();
        const auto limit =
            std::chrono::milliseconds(2 * int64_t(BASS_GetConfig(BASS_CONFIG_NET_READTIMEOUT)));
        const QWORD total = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_END);
        QWORD lastFill = 0;
        int still = 0;
        while (!Terminated()) {
            const QWORD cur = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_CURRENT);
            const QWORD down = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_DOWNLOAD);
            if (total == QWORD(-1) || cur == QWORD(-1) || down == QWORD(-1)) return true;
            const QWORD fill = down - cur;
            const int progress = total == 0 ? 1 : int(double(fill) / double(total) * 100);
            Send(2, 0, QStringLiteral("Buffering: %1%").arg(progress));
            if (progress > 90) return true;
            // a file longer than the download buffer: a buffer that stays full is ready
            still = fill > 0 && fill == lastFill ? still + 1 : 0;
            lastFill = fill;
            if (still >= 4) return true;
            if (std::chrono::steady_clock::now() - start > limit) return false;
            Sleep(50);
        }
        return false;
    }
    void Drop(HSTREAM chan) {
        if (chan) BASS_StreamFree(chan);
    }
    void Fail(int err, HSTREAM chan = 0) {
        Drop(chan);
        if (Terminated()) return;
        if (err == 0) err = BASS_ErrorGetCode();
        Send(1, err ? err : 3999, {});
    }
    void Send(int kind, int64_t value, const QString& text) {
        QueueInMainThread([alive = FAlive, parent = FParent, kind, value, text] {
            if (alive.lock())
                parent->Deliver(kind, value, text);
            else if (kind == 4)
                BASS_StreamFree(HSTREAM(value)); // nobody wants the stream any longer
        });
    }

    TNetworkStream* FParent;
    std::weak_ptr<int> FAlive;
    QString FUrl;
    int FAttempts, FAttemptTimeout;
    DWORD FFlags;
    HSTREAM FMixer;
    void* FMeta;
};

TNetworkStream::TNetworkStream(const QString& url, int32_t streamID, int bufferMs, int timeoutMs)
    : FUrl(url), FStreamID(streamID), FMetaLink(AddSyncLink([this] { Deliver(6, 0, {}); })) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    if (bufferMs != -1) BASS_SetConfig(BASS_CONFIG_NET_BUFFER, DWORD(bufferMs));
    if (timeoutMs != -1) BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, DWORD(timeoutMs));
}

TNetworkStream::~TNetworkStream() {
    FAlive.reset();
    if (FChan) BASS_StreamFree(FChan);
    if (FThrd) FreeThreadInBackground(std::move(FThrd));
    RemoveSyncLink(FMetaLink);
}

HSTREAM TNetworkStream::StreamCreate(DWORD flags, int attempts, int attemptTimeoutMs, HSTREAM mixer) {
    if (!mixer) mixer = BASS_Mixer_StreamCreate(96000, 2, flags);
    FMixer = mixer;
    if (!mixer) return 0;
    FThrd = std::make_unique<TConnectThrd>(this, flags, attempts, attemptTimeoutMs, mixer);
    FThrd->Start();
    return mixer;
}

void TNetworkStream::Notify(int kind) {
    if (OnNotify) OnNotify(kind, FStreamID);
}

void TNetworkStream::Deliver(int kind, int64_t value, const QString& text) {
    switch (kind) {
    case 0:
    case 2:
        FStatus = text;
        Notify(nsStatus);
        break;
    case 1:
        FErrCode = int(value);
        Notify(nsError);
        break;
    case 4:
        FStatus.clear();
        Notify(nsStatus);
        FChan = HSTREAM(value);
        Notify(nsConnected);
        UpdateTitle();
        break;
    case 5:
        FStreamName = text;
        break;
    case 6:
        UpdateTitle();
        break;
    default:
        break;
    }
}

void TNetworkStream::UpdateTitle() {
    const char* meta = FChan ? BASS_ChannelGetTags(FChan, BASS_TAG_META) : nullptr;
    if (!meta) return;
    const QString title = TitleFromMeta(QByteArray(meta));
    if (title.isEmpty()) return;
    const bool first = FSongTitle.isEmpty();
    FSongTitle = title;
    if (!OnNotify) return;
    // announced when its audio is heard: after what the buffer holds ahead
    const int delay = TitleDelayMs(BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_CURRENT),
                                   BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_DOWNLOAD),
                                   int(BASS_GetConfig(BASS_CONFIG_NET_BUFFER)));
    FTitleTimer.reset();
    if (first || DisableTitleSync) {
        Notify(nsTitle);
        return;
    }
    FTitleTimer = std::make_unique<TTimer>(delay, false);
    FTitleTimer->SetOneShot(true);
    FTitleTimer->OnTimer = [this] { Notify(nsTitle); };
    FTitleTimer->Start();
}

int TNetworkStream::TitleDelayMs(QWORD current, QWORD download, int bufferMs) {
    if (current == QWORD(-1) || download == QWORD(-1)) return 0;
    const double d = double(current) / double(download ? download : 1) * bufferMs;
    return std::clamp(int(d), 0, std::max(0, bufferMs));
}

QString TNetworkStream::TitleFromMeta(const QByteArray& meta) {
    const QByteArray key = "StreamTitle=";
    const qsizetype at = meta.indexOf(key);
    if (at < 0) return {};
    QByteArray v = meta.mid(at + key.size());
    const qsizetype semi = v.indexOf("';");
    v = semi >= 0 ? v.left(semi + 1) : v.left(v.indexOf(';') >= 0 ? v.indexOf(';') : v.size());
    if (v.startsWith('\'')) v.remove(0, 1);
    if (v.endsWith('\'')) v.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString s = utf8.decode(v);
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(v);
}

QString TNetworkStream::NameFromHeaders(const QByteArray& headers) {
    QString name, description;
    for (QByteArray line : headers.split('\0')) {
        for (QByteArray l : line.split('\n')) {
            l = l.trimmed();
            if (l.toLower().startsWith("icy-name:"))
                name = QString::fromUtf8(l.mid(9)).trimmed();
            else if (l.toLower().startsWith("icy-description:"))
                description = QString::fromUtf8(l.mid(16)).trimmed();
        }
    }
    return name.isEmpty() ? description : name;
}

bool TNetworkStream::CheckStream() {
    if (!FChan) return true; // still connecting
    const int64_t now = GetTicks64();
    const QWORD buffered = BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_BUFFER);
    const DWORD active = BASS_ChannelIsActive(FChan);
    if (buffered != 0) {
        if (active != BASS_ACTIVE_STOPPED && (FLastBufferUnderrun == 0 || now - FLastBufferUnderrun > 2000))
            FBufferUnderrunCnt = 0;
    } else {
        ++FBufferUnderrunCnt;
        FLastBufferUnderrun = now;
    }
    if (active == BASS_ACTIVE_STOPPED || FBufferUnderrunCnt > 40) return false;
    if (BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_CONNECTED) != 1 && buffered == 0) return false;
    if (active == BASS_ACTIVE_STALLED) {
        if (FStrmStallTime == 0) FStrmStallTime = now;
    } else {
        FStrmStallTime = 0;
    }
    return !(FStrmStallTime != 0 && now - FStrmStallTime > 5000);
}

} // namespace kx
