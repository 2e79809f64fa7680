/*
 * Connects to an Internet radio or podcast address on a worker thread and turns what the station
 * sends into status, name, title and picture for the owner. StreamCreate starts the thread and
 * returns at once; each finding is queued to the main thread and ends in Deliver, which stores it
 * before telling the owner. Metadata changes enter Deliver through the sync link and lead to
 * UpdateTitle and Announce, which may hold a title back. Queued calls carry FAlive weakly and
 * leave the object alone once the destructor has reset it.
 */
#include "audio/audio_netstream.h"

#include "audio/audio_synclink.h"
#include "foundation/ov_errorreport.h"

#include "toolkit/kx_timer.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QStringDecoder>

#include <algorithm>

#include <chrono>
#include <thread>

namespace kx {

namespace {
// Windows Media metadata text and its sync (answered only by streams that
// have them).
constexpr DWORD kTagWmaMeta = 11, kSyncWmaMeta = 0x10002;

// A tag block of NUL-separated lines ending with an empty one.
QByteArray TagBlock(const char* tags) {
    // Stops at the first two NULs in a row, so the block must end with such a pair. "a", NUL, "b",
    // NUL, NUL gives three bytes, which split into "a" and "b" with no empty tail.
    const char* end = tags;
    while (*end || end[1])
        ++end;
    return QByteArray(tags, end - tags);
}

QString LastParam(const QString& entry) {
    const QString rest = entry.trimmed();
    const qsizetype blank = rest.lastIndexOf(' ');
    return blank < 0 ? QString() : rest.mid(blank + 1);
}
} // namespace

// Copies what it needs from the parent in the constructor, because the parent may be destroyed
// while a connection still blocks. FParent is followed in the queued call alone, after the life
// check.
class TNetworkStream::TConnectThrd : public TThread {
public:
    TConnectThrd(TNetworkStream* parent, DWORD flags, int attempts, int attemptTimeoutMs, HSTREAM mixer)
        : TThread("NSConnect"), FParent(parent), FAlive(parent->FAlive), FUrl(parent->FUrl),
          FAttempts(attempts), FAttemptTimeout(attemptTimeoutMs), FFlags(flags), FMixer(mixer),
          FMeta(parent->FMetaLink) {}

protected:
    void Execute() override {
        // BASS keeps the current device per thread, so this thread must choose the no-sound device
        // itself before it makes a decoding stream.
        BASS_SetDevice(0);
        QString address = StripLastParam(FUrl);
        const bool podcast = IsPodcastEntry(FUrl) || LastParam(FUrl).compare(u"podcast", Qt::CaseInsensitive) == 0 ||
                             address.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) ||
                             address.endsWith(QLatin1String(" podcast"), Qt::CaseInsensitive);
        if (podcast) {
            const TPodcastEpisode ep = ResolvePodcastUrl(address, &FStop);
            if (Terminated()) return;
            if (ep.Url.isEmpty()) {
                ReportError(QStringLiteral("Podcast %1: %2").arg(address, ep.Error));
                return Fail(BASS_ERROR_FILEOPEN);
            }
            address = ep.Url;
            Send(5, 1, ep.FeedTitle); // the feed's title: the name when the station gives none
            Send(7, 0, ep.Title);
        }
        const bool windowsMedia = address.startsWith(QLatin1String("mms:"), Qt::CaseInsensitive);
        const QByteArray url = address.toUtf8();
        // The mask clears bits 17, 24, 25 and 26 of the caller's flags. The decode flag is needed
        // because a mixer takes decoding channels as sources.
        const DWORD flags =
            (FFlags & 0xF8FDFFFF) | BASS_STREAM_DECODE | BASS_STREAM_BLOCK | BASS_STREAM_STATUS;
        HSTREAM chan = 0;
        int err = 0;
        // At least one try is made, even with 0 attempts. The pause falls between tries: 3
        // attempts make at most 2 pauses, and the error of the last try is the one reported.
        for (int i = 0; i < std::max(1, FAttempts) && !Terminated(); ++i) {
            chan = IsNetworkAddress(address) ? BASS_StreamCreateURL(url.constData(), 0, flags, nullptr, nullptr)
                                             : 0;
            if (chan) break;
            err = IsNetworkAddress(address) ? BASS_ErrorGetCode() : BASS_ERROR_ILLPARAM;
            if (i + 1 < FAttempts) Sleep(FAttemptTimeout);
        }
        if (Terminated()) return Drop(chan);
        if (!chan) return Fail(err);
        if (const char* http = BASS_ChannelGetTags(chan, BASS_TAG_HTTP))
            Send(0, 0, QString::fromLatin1(http)); // the status line
        BASS_CHANNELINFO info{};
        const bool wm = windowsMedia || (BASS_ChannelGetInfo(chan, &info) && info.ctype == BASS_CTYPE_STREAM_WMA);
        if (!Buffer(chan, wm)) return Terminated() ? Drop(chan) : Fail(BASS_ERROR_TIMEOUT, chan);
        if (Terminated()) return Drop(chan);
        // From here the mixer can pull audio, before the owner hears of the connection. The flag
        // has the mixer free the source when it ends; CheckStream then finds the handle stopped.
        if (!BASS_Mixer_StreamAddChannel(FMixer, chan, BASS_STREAM_AUTOFREE))
            return Fail(BASS_ErrorGetCode(), chan);
        if (wm) {
            if (const char* tags = BASS_ChannelGetTags(chan, BASS_TAG_WMA))
                Send(5, 0, WmaStationName(TagBlock(tags)));
            BASS_ChannelSetSync(chan, kSyncWmaMeta, 0, SyncLinkProc, FMeta);
        } else {
            const char* icy = BASS_ChannelGetTags(chan, BASS_TAG_ICY);
            if (!icy) icy = BASS_ChannelGetTags(chan, BASS_TAG_HTTP);
            if (icy) Send(5, 0, NameFromHeaders(TagBlock(icy)));
            BASS_ChannelSetSync(chan, BASS_SYNC_META, 0, SyncLinkProc, FMeta);
            BASS_ChannelSetSync(chan, BASS_SYNC_OGG_CHANGE, 0, SyncLinkProc, FMeta);
        }
        if (Terminated()) return Drop(chan);
        Send(4, chan, {});
    }
    void TerminatedSet() override { FStop = true; }

private:
    void Sleep(int ms) {
        // Slices of at most 10 ms let a termination end the pause early: 25 ms is slept as 10, 10
        // and 5.
        for (int left = ms; left > 0 && !Terminated(); left -= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
    }
    // Waits until 90 % of the buffer is filled; false on a time-out (twice
    // the read time-out) or termination.
    bool Buffer(HSTREAM chan, bool wm) {
        const auto start = std::chrono::steady_clock::now();
        const auto limit =
            std::chrono::milliseconds(2 * int64_t(BASS_GetConfig(BASS_CONFIG_NET_READTIMEOUT)));
        const QWORD total = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_END);
        QWORD lastFill = 0;
        int still = 0;
        while (!Terminated()) {
            const QWORD cur = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_CURRENT);
            const QWORD down = BASS_StreamGetFilePosition(chan, BASS_FILEPOS_DOWNLOAD);
            const QWORD wmBuffer = wm ? BASS_StreamGetFilePosition(chan, BASS_FILEPOS_WMA_BUFFER) : QWORD(-1);
            int progress = 0;
            QWORD fill = 0;
            if (wm && wmBuffer != QWORD(-1)) {
                progress = int(wmBuffer); // Windows Media: the stream's own buffering percentage
            } else {
                if (total == QWORD(-1) || cur == QWORD(-1) || down == QWORD(-1)) return true;
                fill = down - cur;
                // With total 200000, cur 10000 and down 200000 the fill is 190000, so 95 %. A
                // total of 0 is reported as 1 %, which avoids the division and keeps the loop
                // waiting.
                progress = total == 0 ? 1 : int(double(fill) / double(total) * 100);
            }
            Send(2, 0, QStringLiteral("Buffering: %1%").arg(progress));
            if (progress > 90) return true;
            // a file longer than the download buffer: a buffer that stays full is ready
            still = fill > 0 && fill == lastFill ? still + 1 : 0;
            lastFill = fill;
            // The first reading of a level sets lastFill and the next four equal ones count, about
            // 200 ms in all. An empty buffer does not count and runs into the time-out.
            if (still >= 4) return true;
            if (std::chrono::steady_clock::now() - start > limit) return false;
            Sleep(50);
        }
        return false;
    }
    void Drop(HSTREAM chan) {
        if (chan) BASS_StreamFree(chan);
    }
    // Callers read the error code before the call, since freeing the stream can replace it. 3999
    // stands for a failure without a code, as 0 would mean no error.
    void Fail(int err, HSTREAM chan = 0) {
        Drop(chan);
        if (Terminated()) return;
        if (err == 0) err = BASS_ErrorGetCode();
        Send(1, err ? err : 3999, {});
    }
    // The life check and the use of the parent both happen on the main thread, where the parent is
    // also destroyed, so it cannot vanish between them. A refused kind 4 must free its stream, or
    // it would stay in the caller's mixer.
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
    std::atomic<bool> FStop{false};
};

TNetworkStream::TNetworkStream(const QString& url, int32_t streamID, int bufferMs, int timeoutMs)
    : FUrl(url), FStreamID(streamID), FMetaLink(AddSyncLink([this] { Deliver(6, 0, {}); })) {
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    // These settings hold for the whole sound layer, not for this stream alone. Without
    // prebuffering BASS_StreamCreateURL returns early, and Buffer does the waiting, where it can
    // report progress and be stopped.
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    if (bufferMs != -1) BASS_SetConfig(BASS_CONFIG_NET_BUFFER, DWORD(bufferMs));
    if (timeoutMs != -1) BASS_SetConfig(BASS_CONFIG_NET_READTIMEOUT, DWORD(timeoutMs));
}

TNetworkStream::~TNetworkStream() {
    // Comes first, so that calls already queued find the object gone. The threads are given away
    // instead of joined, as a blocked connection would hold up the main thread; the mixer is left
    // to the caller.
    FAlive.reset();
    if (FArtworkThrd) FreeThreadInBackground(std::move(FArtworkThrd));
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

// kind is the thread's numbering, not that of OnNotify: 1 is an error here but nsConnected there,
// and 4 is the connected stream here but nsError there.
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
        // Set before nsConnected so that the owner can use Channel() in its handler; the title
        // follows, as UpdateTitle reads the tags through FChan.
        FChan = HSTREAM(value);
        Notify(nsConnected);
        UpdateTitle();
        break;
    case 5:
        if (value == 1) FPodcastFeedTitle = text; // the feed's title, before the station's headers
        // A station without a name falls back on the feed's title, which the thread sends before
        // it connects; for a plain station that is empty too.
        FStreamName = text.isEmpty() ? FPodcastFeedTitle : text;
        break;
    case 6:
        UpdateTitle();
        break;
    case 7:
        FIsPodcast = true;
        FPodcastStreamTitle = text;
        break;
    default:
        break;
    }
}

bool TNetworkStream::IsWindowsMedia() const {
    BASS_CHANNELINFO info{};
    return StripLastParam(FUrl).startsWith(QLatin1String("mms:"), Qt::CaseInsensitive) ||
           (FChan && BASS_ChannelGetInfo(FChan, &info) && info.ctype == BASS_CTYPE_STREAM_WMA);
}

void TNetworkStream::UpdateTitle() {
    QString title;
    if (FIsPodcast) {
        title = FPodcastStreamTitle;
    } else if (IsWindowsMedia()) {
        const char* meta = FChan ? BASS_ChannelGetTags(FChan, kTagWmaMeta) : nullptr;
        title = meta ? WmaTitle(QByteArray(meta)) : QString();
    } else if (const char* meta = FChan ? BASS_ChannelGetTags(FChan, BASS_TAG_META) : nullptr) {
        const QByteArray m(meta);
        // A block without a title leaves the last one standing; going on would announce an empty
        // title.
        if (!m.contains("StreamTitle=")) return;
        title = TitleFromMeta(m);
        FetchArtwork();
    } else if (const char* ogg = FChan ? BASS_ChannelGetTags(FChan, BASS_TAG_OGG) : nullptr) {
        title = OggTitle(TagBlock(ogg));
    }
    Announce(title);
}

void TNetworkStream::Announce(const QString& title) {
    // Read before the title is replaced. The first title is told at once, as is one that follows
    // an empty title.
    const bool first = FSongTitle.isEmpty();
    FSongTitle = title;
    if (!OnNotify) return;
    // announced when its audio is heard: after what the buffer holds ahead
    const int delay = TitleDelayMs(BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_CURRENT),
                                   BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_DOWNLOAD),
                                   int(BASS_GetConfig(BASS_CONFIG_NET_BUFFER)));
    // A title still waiting is dropped: the owner reads SongTitle(), which already holds the newer
    // text.
    FTitleTimer.reset();
    if (first || DisableTitleSync || delay <= 0) {
        Notify(nsTitle);
        return;
    }
    FTitleTimer = std::make_unique<TTimer>(delay, false);
    FTitleTimer->SetOneShot(true);
    FTitleTimer->OnTimer = [this] { Notify(nsTitle); };
    FTitleTimer->Start();
}

namespace {
// Fetches a picture off the main thread and hands it over there.
class TArtworkThrd final : public TThread {
public:
    TArtworkThrd(QString url, std::weak_ptr<int> alive, std::function<void(QByteArray)> done)
        : TThread("NSArtwork"), FUrl(std::move(url)), FAlive(std::move(alive)), FDone(std::move(done)) {}

protected:
    void Execute() override {
        const THttpResult r = HttpGet(FUrl, kArtworkLimit, true, &FStop);
        // A picture cut at the limit is discarded as well, and FArtwork keeps the previous one.
        if (!r.Ok || r.Cut || r.Body.isEmpty() || Terminated()) return; // transfer errors are ignored
        QueueInMainThread([alive = FAlive, done = FDone, body = r.Body] {
            if (alive.lock()) done(body);
        });
    }
    void TerminatedSet() override { FStop = true; }

private:
    QString FUrl;
    std::weak_ptr<int> FAlive;
    std::function<void(QByteArray)> FDone;
    std::atomic<bool> FStop{false};
};
} // namespace

void TNetworkStream::FetchArtwork() {
    // SHOUTcast v2 servers name themselves in a header after the status line
    const char* http = FChan ? BASS_ChannelGetTags(FChan, BASS_TAG_HTTP) : nullptr;
    if (!http) http = FChan ? BASS_ChannelGetTags(FChan, BASS_TAG_ICY) : nullptr;
    if (!http) return;
    const QList<QByteArray> lines = TagBlock(http).split('\0');
    bool v2 = false;
    for (qsizetype i = 1; i < lines.size() && !v2; ++i) {
        const QByteArray l = lines[i].toLower();
        v2 = l.contains("shoutcast") && l.contains("v2");
    }
    if (!v2) return;
    if (FArtworkThrd) FreeThreadInBackground(std::move(FArtworkThrd));
    FArtworkThrd = std::make_unique<TArtworkThrd>(ArtworkUrl(FUrl), FAlive,
                                                  [this](QByteArray picture) { FArtwork = std::move(picture); });
    FArtworkThrd->Start();
}

QString TNetworkStream::ArtworkUrl(const QString& entry) {
    QString u = entry;
    if (const qsizetype cut = u.indexOf(QLatin1String(" #")); cut >= 0) u.truncate(cut);
    u = u.trimmed();
    // "listen.pls" has 10 characters; what follows them stays, so "listen.pls?sid=2" becomes
    // "playingart?sid=2".
    if (const qsizetype at = u.indexOf(QLatin1String("listen.pls"), 0, Qt::CaseInsensitive); at >= 0)
        return u.replace(at, 10, QStringLiteral("playingart"));
    // An address ending in a port or a slash gets the path added: "host:8000" becomes
    // "host:8000/playingart?sid=1".
    if (u.endsWith('/') || u.endsWith('\\') || (!u.isEmpty() && u.back().isDigit())) {
        if (!u.endsWith('/')) u += '/';
        u += QStringLiteral("playingart?sid=1");
    }
    return u;
}

QString TNetworkStream::WmaStationName(const QByteArray& tags) {
    for (const QByteArray& line : tags.split('\0'))
        if (line.toLower().startsWith("title=")) return QString::fromUtf8(line.mid(6));
    return {};
}

QString TNetworkStream::WmaTitle(const QByteArray& meta) {
    const QString text = QString::fromUtf8(meta);
    const qsizetype at = text.indexOf(QLatin1String("caption="), 0, Qt::CaseInsensitive);
    if (at < 0) return text;
    QString v = text.mid(at + 8);
    v = v.left(v.indexOf(';') >= 0 ? v.indexOf(';') : v.size());
    // Drops the first and last characters without looking at them, so the value must be quoted.
    // Under two characters nothing is left.
    return v.size() >= 2 ? v.mid(1, v.size() - 2) : QString();
}

QString TNetworkStream::OggTitle(const QByteArray& comments) {
    QString title, artist;
    for (const QByteArray& line : comments.split('\0')) {
        const QByteArray l = line.toLower();
        if (l.startsWith("title=")) title = QString::fromUtf8(line.mid(6));
        if (l.startsWith("artist=")) artist = QString::fromUtf8(line.mid(7));
    }
    return artist.trimmed().isEmpty() ? title : artist + QStringLiteral(" - ") + title;
}

int TNetworkStream::TitleDelayMs(QWORD current, QWORD download, int bufferMs) {
    // Unknown positions mean no wait. Otherwise current 50000, download 200000 and a 5000 ms
    // buffer give 0.25 * 5000 = 1250 ms; the clamp covers a current beyond the download.
    if (current == QWORD(-1) || download == QWORD(-1)) return 0;
    const double d = double(current) / double(download ? download : 1) * bufferMs;
    return std::clamp(int(d), 0, std::max(0, bufferMs));
}

QString TNetworkStream::TitleFromMeta(const QByteArray& meta) {
    const QByteArray key = "StreamTitle=";
    const qsizetype at = meta.indexOf(key);
    if (at < 0) return {};
    QByteArray v = meta.mid(at + key.size());
    // Looks for quote and semicolon together first, so StreamTitle='A; B'; gives A; B. A plain
    // semicolon is the end mark only when no such pair exists.
    const qsizetype semi = v.indexOf("';");
    v = semi >= 0 ? v.left(semi + 1) : v.left(v.indexOf(';') >= 0 ? v.indexOf(';') : v.size());
    if (v.startsWith('\'')) v.remove(0, 1);
    if (v.endsWith('\'')) v.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is turned into a QString, so s must be one before
    // hasError() is asked. A lone byte E9 is no valid UTF-8 and comes out as the Latin-1 "é".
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
    // The count is cleared only after 2 s without an empty reading, so a buffer that keeps running
    // dry adds up even if it refills in between.
    if (buffered != 0) {
        if (active != BASS_ACTIVE_STOPPED && (FLastBufferUnderrun == 0 || now - FLastBufferUnderrun > 2000))
            FBufferUnderrunCnt = 0;
    } else {
        // Counts polls, not time: how long 41 empty readings take depends on how often the owner
        // calls.
        ++FBufferUnderrunCnt;
        FLastBufferUnderrun = now;
    }
    if (active == BASS_ACTIVE_STOPPED || FBufferUnderrunCnt > 40) return false;
    // A closed connection is no end while audio is left in the buffer.
    if (BASS_StreamGetFilePosition(FChan, BASS_FILEPOS_CONNECTED) != 1 && buffered == 0) return false;
    if (active == BASS_ACTIVE_STALLED) {
        // Keeps the start of the stall; a state other than stalled clears it, so the stream fails
        // after more than 5 s of unbroken stall.
        if (FStrmStallTime == 0) FStrmStallTime = now;
    } else {
        FStrmStallTime = 0;
    }
    return !(FStrmStallTime != 0 && now - FStrmStallTime > 5000);
}

} // namespace kx
