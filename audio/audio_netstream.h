#pragma once
// A network stream (an Internet radio address) as a source of the audio
// engine. A connection thread ("NSConnect") connects, buffers and reads the
// station's headers, then adds the decoding URL stream to a mixer the caller
// already plays; everything the thread learns reaches the stream object on
// the main thread, which tells its owner through OnNotify (the $8082
// notifications: 0 status, 1 connected, 3 title, 4 error).
//
// A podcast entry (an address ending in ".xml", or with the parameter
// "podcast") plays the feed's newest episode; SHOUTcast v2 stations also
// give their now-playing picture (Artwork). Windows Media streams (an ASF
// stream, or an "mms:" address, opened as MMS over HTTP) take their name and
// titles from the ASF tags.
//
// Main thread only, except where said.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

// Kinds of the $8082 notification (the message's own constant is the owner's).
enum : int { nsStatus = 0, nsConnected = 1, nsTitle = 3, nsError = 4 };

// http, https, icy and mms addresses: the only ones a stream, a relay, a
// DTMF source or a podcast episode opens. Any thread.
bool IsNetworkAddress(const QString& address);

// A small HTTP(S) fetch: redirects followed (http and https only),
// certificates checked, at most limit bytes kept (more cuts the transfer;
// Cut tells), a transfer announced with length 0 cut when asked. stop (may
// be null) aborts it. Any thread; blocks.
struct THttpResult {
    bool Ok = false; // a 200 answer (perhaps cut at the limit)
    bool Cut = false;
    long Status = 0;
    QByteArray Body;
    QString Error;
};
THttpResult HttpGet(const QString& url, qint64 limit, bool cutOnZeroLength, const std::atomic<bool>* stop);

// The episode a podcast feed offers: the newest item with an enclosure and a
// date, else the enclosure of the last item. Url is empty (and Error says
// why) when there is none. Feeds with a DTD are refused; what was read
// before a fault of the feed counts.
struct TPodcastEpisode {
    QString FeedTitle, Title, Url, Error;
};
constexpr qint64 kPodcastFeedLimit = 20 << 20;
constexpr qint64 kArtworkLimit = 16 << 20;
// A date of the Internet format ("Wed, 03 Jun 2026 10:00:00 GMT"), zone
// names included; invalid when it cannot be read.
QDateTime ParseInternetDate(const QString& text);
TPodcastEpisode ScanPodcastFeed(const QByteArray& xml);
// Fetches the feed (a trailing " podcast" is dropped) and scans it; only an
// http or https episode address is given. Any thread; blocks.
TPodcastEpisode ResolvePodcastUrl(const QString& address, const std::atomic<bool>* stop = nullptr);

class TNetworkStream {
public:
    // buffer and timeout in ms, -1 = leave the sound layer's setting.
    TNetworkStream(const QString& url, int32_t streamID, int bufferMs, int timeoutMs);
    ~TNetworkStream();
    TNetworkStream(const TNetworkStream&) = delete;
    TNetworkStream& operator=(const TNetworkStream&) = delete;

    // Starts connecting; the URL stream goes into mixer, or into a new
    // 96 kHz stereo mixer made with flags when mixer is 0. Returns the mixer
    // (0 when it cannot be made).
    HSTREAM StreamCreate(DWORD flags, int attempts, int attemptTimeoutMs, HSTREAM mixer);
    // Whether the stream is still alive (polled by the owner).
    bool CheckStream();

    // kind (nsStatus, nsConnected, nsTitle, nsError), stream id.
    std::function<void(int kind, int32_t streamID)> OnNotify;

    HSTREAM Channel() const { return FChan; }
    const QString& Status() const { return FStatus; }
    int ErrCode() const { return FErrCode; }
    const QString& StreamName() const { return FStreamName; }
    const QString& SongTitle() const { return FSongTitle; }
    // The last now-playing picture of a SHOUTcast v2 station.
    const QByteArray& Artwork() const { return FArtwork; }
    bool IsPodcast() const { return FIsPodcast; }
    bool IsWindowsMedia() const;
    bool DisableTitleSync = false;

    // The title of a Shoutcast metadata block ("StreamTitle='…';"): UTF-8
    // when valid, else single-byte text; empty without StreamTitle.
    static QString TitleFromMeta(const QByteArray& meta);
    // The station name from ICY (or HTTP) header lines: icy-name, else
    // icy-description.
    static QString NameFromHeaders(const QByteArray& headers);
    // How long a new title waits: the share of the download already played
    // times the network buffer, at most the buffer.
    static int TitleDelayMs(QWORD current, QWORD download, int bufferMs);
    // The address of a SHOUTcast v2 station's now-playing picture.
    static QString ArtworkUrl(const QString& entry);
    // Windows Media: the station name of the ASF tags ("title=…", UTF-8), and
    // the title of a metadata text ("caption=" value without its quotes, up to
    // the first ";"; else the whole text).
    static QString WmaStationName(const QByteArray& tags);
    static QString WmaTitle(const QByteArray& meta);
    // Title and artist of Ogg comments: "artist - title" with an artist.
    static QString OggTitle(const QByteArray& comments);

    // What the connection thread hands over (main thread).
    void Deliver(int kind, int64_t value, const QString& text);

private:
    class TConnectThrd;
    void Notify(int kind);
    void UpdateTitle();
    void Announce(const QString& title);
    void FetchArtwork();

    HSTREAM FChan = 0;
    QString FUrl;
    int32_t FStreamID;
    std::unique_ptr<TConnectThrd> FThrd;
    QString FStatus;
    int FErrCode = 0;
    HSTREAM FMixer = 0;
    QString FStreamName, FSongTitle;
    QByteArray FArtwork;
    bool FIsPodcast = false;
    QString FPodcastStreamTitle, FPodcastFeedTitle;
    std::unique_ptr<TThread> FArtworkThrd;
    uint32_t FBufferUnderrunCnt = 0;
    int64_t FLastBufferUnderrun = 0;
    int64_t FStrmStallTime = 0;
    std::unique_ptr<TTimer> FTitleTimer;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    void* FMetaLink; // the metadata syncs' link (audio_synclink.h)
};

} // namespace kx
