#pragma once
// A network stream (an Internet radio address) as a source of the audio
// engine. A connection thread ("NSConnect") connects, buffers and reads the
// station's headers, then adds the decoding URL stream to a mixer the caller
// already plays; everything the thread learns reaches the stream object on
// the main thread, which tells its owner through OnNotify (the $8082
// notifications: 0 status, 1 connected, 3 title, 4 error).
//
// Main thread only, except where said. Podcast feeds and station artwork are
// not handled here.

#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

// Kinds of the $8082 notification (the message's own constant is the owner's).
enum : int { nsStatus = 0, nsConnected = 1, nsTitle = 3, nsError = 4 };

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

    // What the connection thread hands over (main thread).
    void Deliver(int kind, int64_t value, const QString& text);

private:
    class TConnectThrd;
    void Notify(int kind);
    void UpdateTitle();

    HSTREAM FChan = 0;
    QString FUrl;
    int32_t FStreamID;
    std::unique_ptr<TConnectThrd> FThrd;
    QString FStatus;
    int FErrCode = 0;
    HSTREAM FMixer = 0;
    QString FStreamName, FSongTitle;
    uint32_t FBufferUnderrunCnt = 0;
    int64_t FLastBufferUnderrun = 0;
    int64_t FStrmStallTime = 0;
    std::unique_ptr<TTimer> FTitleTimer;
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
    void* FMetaLink; // the metadata syncs' link (audio_synclink.h)
};

} // namespace kx
