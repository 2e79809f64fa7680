// URL streams: libcurl downloads into a byte ring on a network thread (ICY
// metadata taken out and reported; a Windows Media server's ASF stream comes
// through FFmpeg's MMS protocols instead), FFmpeg reads the ring through a custom
// AVIO on a decode thread into a small PCM ring, and the render thread only
// copies from that ring. No network data: the stream is stalled and plays
// silence; the connection closed and everything played: it ends.
#include "platform/sound/kx_soundencint.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kx::sound {

namespace {

using namespace std::chrono;
using TGraphLock = std::lock_guard<TGraphMutex>;

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Windows Media addresses: the ways FFmpeg reaches the server, in the order
// they are tried; empty for any other address. mms:// is MMS over HTTP
// (mmsh) first, as servers and firewalls mostly let it through, then MMS over
// TCP (mmst); an address on port 1755, MMS over TCP's own, the other way round.
std::vector<std::string> MmsWays(const std::string& url) {
    const std::string l = Lower(url.substr(0, 7));
    if (l.rfind("mmsh://", 0) == 0 || l.rfind("mmst://", 0) == 0) return {l.substr(0, 7) + url.substr(7)};
    if (l.rfind("mms://", 0) != 0) return {};
    const std::string rest = url.substr(6);
    const std::string host = rest.substr(0, rest.find_first_of("/?#"));
    std::vector<std::string> ways = {"mmsh://" + rest, "mmst://" + rest};
    if (host.size() > 5 && host.compare(host.size() - 5, 5, ":1755") == 0) std::swap(ways[0], ways[1]);
    return ways;
}

// Only network protocols: http and https (icy:// is http), and Windows Media
// servers.
bool NormaliseUrl(std::string& url) {
    const std::string l = Lower(url.substr(0, 8));
    if (l.rfind("icy://", 0) == 0) url = "http://" + url.substr(6);
    const std::string m = Lower(url.substr(0, 8));
    return m.rfind("http://", 0) == 0 || m.rfind("https://", 0) == 0 || !MmsWays(url).empty();
}

// The first stream address of a .pls or .m3u playlist; empty when none.
std::string PlaylistEntry(const std::string& body) {
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        const std::string l = Lower(line);
        if (l.rfind("file", 0) == 0 && line.find('=') != std::string::npos)
            line = line.substr(line.find('=') + 1);
        else if (line.find('=') != std::string::npos && l.rfind("http", 0) != 0)
            continue; // other .pls keys
        std::string url = line;
        if (NormaliseUrl(url)) return url;
    }
    return {};
}

bool LooksLikePlaylist(const std::string& url, const std::string& contentType) {
    const std::string ct = Lower(contentType);
    if (ct.find("scpls") != std::string::npos || ct.find("mpegurl") != std::string::npos) return true;
    std::string path = Lower(url.substr(0, url.find_first_of("?#")));
    auto ends = [&](const char* e) {
        return path.size() >= std::strlen(e) &&
               path.compare(path.size() - std::strlen(e), std::string::npos, e) == 0;
    };
    return ends(".pls") || ends(".m3u");
}

} // namespace

// What the threads of one URL stream share.
struct TUrlShared {
    std::mutex Lock; // guards everything below but the atomics and the PCM ring
    std::condition_variable Cv;
    std::vector<uint8_t> Ring;
    uint64_t Written = 0, Read = 0; // bytes into and out of the ring
    int64_t ContentLength = -1;
    std::atomic<bool> Stop{false}, Connected{false}, NetDone{false}, HeadersDone{false};
    std::atomic<bool> Prebuffered{false};
    bool Playlist = false;
    std::string PlaylistBody, ContentType, StatusLine;
    std::vector<std::string> Headers;
    int MetaInt = 0;
    int CurlError = 0;
    long HttpStatus = 0;
    uint64_t PrebufBytes = 0;
    // ICY metadata parsing (network thread only)
    int64_t AudioLeft = 0;
    int MetaLeft = -1;
    std::string MetaBuf;
    // the channel to notify (its handle, once created)
    std::atomic<DWORD> Handle{0};
    DOWNLOADPROC* Proc = nullptr;
    void* ProcUser = nullptr;
    bool StatusToProc = false;
    std::string Url;
    uint64_t Offset = 0;
    // PCM ring: the decode thread writes, the render thread reads
    std::vector<float> Pcm;
    int Chans = 2;
    std::atomic<int64_t> PcmW{0}, PcmR{0};
    std::atomic<bool> DecodeDone{false};
    // tags (graph lock)
    std::string HttpTags, MetaTag;
    std::string OggTag; // the current Ogg stream's comments, "key=value\0…\0"; graph lock
    std::string WmaTag; // a Windows Media stream's header tags, as OggTag; set before the channel exists
    bool Icy = false;
    // Windows Media: why opening failed (a BASS error code, 0 = it did not),
    // and what the buffer is to hold before the stream counts as buffered.
    int OpenError = 0;
    uint64_t WmBufferBytes = 0;
    // Windows Media: FFmpeg's network calls give up after this steady-clock
    // ms (0 = never).
    std::atomic<int64_t> Deadline{0};
    // The sockets libcurl has open for the stream (Lock): a stop shuts them
    // down, so the connection ends at once, however long the server keeps
    // silent, not when libcurl next looks at the stop.
    std::vector<int> Sockets;
};
using TUrlSharedPtr = std::shared_ptr<TUrlShared>;

namespace {

void FireMeta(TUrlShared& s, const std::string& meta);

void TakeAudio(TUrlShared& s, const char* p, size_t n) {
    if (s.Proc) s.Proc(p, DWORD(n), s.ProcUser);
    std::unique_lock lock(s.Lock);
    while (n > 0 && !s.Stop) {
        const size_t cap = s.Ring.size(), room = cap - size_t(s.Written - s.Read);
        if (room == 0) {
            s.Cv.wait_for(lock, milliseconds(100));
            continue;
        }
        const size_t k = std::min(n, room), at = size_t(s.Written % cap), first = std::min(k, cap - at);
        std::memcpy(s.Ring.data() + at, p, first);
        std::memcpy(s.Ring.data(), p + first, k - first);
        s.Written += k;
        p += k;
        n -= k;
        if (!s.Prebuffered && s.Written - s.Read >= s.PrebufBytes) s.Prebuffered = true;
        s.Cv.notify_all();
    }
}

size_t OnData(char* p, size_t size, size_t count, void* user) {
    auto& s = *static_cast<TUrlShared*>(user);
    const size_t n = size * count;
    if (s.Stop) return 0;
    if (s.Playlist) {
        if (s.PlaylistBody.size() + n > 65536) return 0; // not a playlist we follow
        s.PlaylistBody.append(p, n);
        return n;
    }
    if (s.MetaInt <= 0) {
        TakeAudio(s, p, n);
        return s.Stop ? 0 : n;
    }
    // audio, a length byte, metadata, audio…
    size_t at = 0;
    while (at < n) {
        if (s.MetaLeft < 0) {
            const size_t k = size_t(std::min<int64_t>(s.AudioLeft, int64_t(n - at)));
            if (k) TakeAudio(s, p + at, k);
            at += k;
            s.AudioLeft -= int64_t(k);
            if (s.AudioLeft == 0 && at < n) {
                s.MetaLeft = static_cast<unsigned char>(p[at++]) * 16;
                s.MetaBuf.clear();
                if (s.MetaLeft == 0) {
                    s.MetaLeft = -1;
                    s.AudioLeft = s.MetaInt;
                }
            }
        } else {
            const size_t k = std::min<size_t>(size_t(s.MetaLeft), n - at);
            s.MetaBuf.append(p + at, k);
            at += k;
            s.MetaLeft -= int(k);
            if (s.MetaLeft == 0) {
                std::string meta = s.MetaBuf.substr(0, s.MetaBuf.find('\0'));
                s.MetaLeft = -1;
                s.AudioLeft = s.MetaInt;
                FireMeta(s, meta);
            }
        }
        if (s.Stop) return 0;
    }
    return n;
}

size_t OnHeader(char* p, size_t size, size_t count, void* user) {
    auto& s = *static_cast<TUrlShared*>(user);
    std::string line(p, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    std::lock_guard lock(s.Lock);
    if (line.rfind("HTTP/", 0) == 0 || line.rfind("ICY", 0) == 0) { // a new response (after a redirect)
        s.Headers.clear();
        s.StatusLine = line;
        s.Headers.push_back(line);
        return size * count;
    }
    if (!line.empty()) {
        s.Headers.push_back(line);
        const std::string l = Lower(line);
        const std::string value = line.substr(std::min(line.size(), line.find(':') + 1));
        const std::string v = value.substr(std::min(value.size(), value.find_first_not_of(' ')));
        if (l.rfind("icy-metaint:", 0) == 0) s.MetaInt = std::max(0, std::atoi(v.c_str()));
        if (l.rfind("content-type:", 0) == 0) s.ContentType = v;
        if (l.rfind("content-length:", 0) == 0) s.ContentLength = std::atoll(v.c_str());
        return size * count;
    }
    // the end of a response's headers: a redirect goes on, others are final
    const int status = std::atoi(s.StatusLine.c_str() + s.StatusLine.find(' ') + 1);
    if (status >= 300 && status < 400) return size * count;
    s.HttpStatus = status;
    s.AudioLeft = s.MetaInt;
    s.Playlist = status == 200 && LooksLikePlaylist(s.Url, s.ContentType);
    s.Icy = s.StatusLine.rfind("ICY", 0) == 0;
    s.Connected = status == 200;
    s.HeadersDone = true;
    s.Cv.notify_all();
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TUrlShared*>(user)->Stop ? 1 : 0;
}

// libcurl's sockets, made and closed here so that a stop can shut them down
// (under the lock, so it never meets a descriptor number already reused).
// A program the process starts does not inherit them: it would hold the
// connection open.
curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& s = *static_cast<TUrlShared*>(user);
    std::lock_guard lock(s.Lock);
    if (s.Stop) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd >= 0) s.Sockets.push_back(fd);
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
    auto& s = *static_cast<TUrlShared*>(user);
    std::lock_guard lock(s.Lock);
    std::erase(s.Sockets, int(fd));
    return ::close(fd);
}

// Ends the stream's connections now. Any thread.
void ShutdownSockets(TUrlShared& s) {
    std::lock_guard lock(s.Lock);
    for (const int fd : s.Sockets)
        ::shutdown(fd, SHUT_RDWR);
}

// The download is over (or never began): what came is played, and nobody
// waits for more.
void NetEnded(TUrlShared& s, int curlError) {
    if (s.Proc) s.Proc(nullptr, 0, s.ProcUser);
    std::lock_guard lock(s.Lock);
    s.CurlError = curlError;
    s.Connected = false;
    s.NetDone = true;
    s.Prebuffered = true; // whatever came is played
    s.HeadersDone = true;
    s.Cv.notify_all();
}

void NetThread(TUrlSharedPtr s, std::string agent, std::string proxy, bool proxySet, long connectMs,
               long readTimeoutMs) {
    CURL* c = curl_easy_init();
    curl_slist* hdr = curl_slist_append(nullptr, "Icy-MetaData: 1");
    curl_easy_setopt(c, CURLOPT_URL, s->Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdr);
    curl_easy_setopt(c, CURLOPT_HTTP09_ALLOWED, 1L); // old SHOUTcast servers answer "ICY 200 OK"
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.empty() ? "Orvalis" : agent.c_str());
    if (proxySet) curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
    if (readTimeoutMs > 0) { // no data for that long: the connection is given up
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (readTimeoutMs + 999) / 1000));
    }
    if (s->Offset) curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(s->Offset));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, s.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, s.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, s.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, s.get());
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(hdr);
    curl_easy_cleanup(c);
    NetEnded(*s, rc);
}

int64_t SteadyMs() {
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int MmsInterrupt(void* user) {
    const auto& s = *static_cast<TUrlShared*>(user);
    const int64_t deadline = s.Deadline.load();
    return s.Stop || (deadline && SteadyMs() > deadline) ? 1 : 0;
}

// A Windows Media server through FFmpeg's MMS protocols: each way in turn
// gets the connect time-out; the first that answers as a Windows Media
// server delivers the ASF stream into the ring as HTTP's body would, with the
// read time-out on every read. Network thread.
void MmsNetThread(TUrlSharedPtr s, std::vector<std::string> ways, long connectMs, long readTimeoutMs) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); }); // errors come back as codes
    AVIOContext* io = nullptr;
    // The most telling failure is reported: a server that answered with an
    // HTTP error (no such stream there); one that answered, but not as a
    // Windows Media server; one that did not answer in time (FFmpeg's MMS over
    // TCP reports a time-out as bad data: the clock decides); nobody there.
    int error = BASS_ERROR_FILEOPEN, rank = -1;
    for (const std::string& way : ways) {
        if (s->Stop) break;
        s->Deadline = SteadyMs() + connectMs;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "protocol_whitelist", "mmsh,mmst,http,tcp", 0); // plain network ways only
        const AVIOInterruptCB interrupt{MmsInterrupt, s.get()};
        const int r = avio_open2(&io, way.c_str(), AVIO_FLAG_READ, &interrupt, &opts);
        av_dict_free(&opts);
        if (r >= 0) break;
        io = nullptr;
        const bool httpError = r == AVERROR_HTTP_BAD_REQUEST || r == AVERROR_HTTP_UNAUTHORIZED ||
                               r == AVERROR_HTTP_FORBIDDEN || r == AVERROR_HTTP_NOT_FOUND ||
                               r == AVERROR_HTTP_OTHER_4XX || r == AVERROR_HTTP_SERVER_ERROR;
        using TWhy = std::pair<int, int>; // the code, and how much it tells
        const auto [code, weight] = httpError                  ? TWhy{BASS_ERROR_FILEOPEN, 3}
                                    : SteadyMs() > s->Deadline ? TWhy{BASS_ERROR_TIMEOUT, 1}
                                    : r == AVERROR_INVALIDDATA ? TWhy{BASS_ERROR_FILEFORM, 2}
                                                               : TWhy{BASS_ERROR_FILEOPEN, 0};
        if (weight > rank) {
            error = code;
            rank = weight;
        }
    }
    if (io) {
        {
            std::lock_guard lock(s->Lock);
            s->ContentType = "application/x-mms-framed";
            s->HttpStatus = 200;
            s->Connected = true;
            s->HeadersDone = true;
            s->Cv.notify_all();
        }
        std::vector<uint8_t> buf(16384);
        while (!s->Stop) {
            s->Deadline = readTimeoutMs > 0 ? SteadyMs() + readTimeoutMs : 0;
            const int n = avio_read_partial(io, buf.data(), int(buf.size()));
            if (n <= 0) break; // the end, a broken connection or the read time-out
            TakeAudio(*s, reinterpret_cast<const char*>(buf.data()), size_t(n));
        }
        avio_closep(&io);
    } else {
        std::lock_guard lock(s->Lock);
        s->OpenError = s->Stop ? BASS_ERROR_FILEOPEN : error;
    }
    NetEnded(*s, 0);
}

// FFmpeg's reads: wait for the network, never on the render thread.
int AvRead(void* user, uint8_t* buf, int n) {
    auto& s = *static_cast<TUrlShared*>(user);
    std::unique_lock lock(s.Lock);
    while (s.Written == s.Read || !s.Prebuffered) {
        if (s.Stop) return AVERROR_EXIT;
        if (s.NetDone && s.Written == s.Read) return AVERROR_EOF;
        s.Cv.wait_for(lock, milliseconds(100));
    }
    const size_t cap = s.Ring.size();
    const size_t k = std::min<size_t>(size_t(n), size_t(s.Written - s.Read)), at = size_t(s.Read % cap),
                 first = std::min(k, cap - at);
    std::memcpy(buf, s.Ring.data() + at, first);
    std::memcpy(buf + first, s.Ring.data(), k - first);
    s.Read += k;
    s.Cv.notify_all();
    return int(k);
}

int AvInterrupt(void* user) {
    return static_cast<TUrlShared*>(user)->Stop ? 1 : 0;
}

void FireOggChange(TUrlShared& s, std::string comments);

class TUrlDecoder {
public:
    ~TUrlDecoder() {
        av_frame_free(&Frame);
        av_packet_free(&Packet);
        avcodec_free_context(&Dec);
        avformat_close_input(&Fmt);
        if (Pb) {
            av_freep(&Pb->buffer);
            avio_context_free(&Pb);
        }
    }
    int Open(TUrlShared& s) {
        Fmt = avformat_alloc_context();
        auto* buf = static_cast<uint8_t*>(av_malloc(16384));
        Pb = avio_alloc_context(buf, 16384, 0, &s, AvRead, nullptr, nullptr);
        Pb->seekable = 0;
        Fmt->pb = Pb;
        Fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        Fmt->probesize = 32768;
        Fmt->max_analyze_duration = 500000;
        Fmt->interrupt_callback = {AvInterrupt, &s};
        const std::string ct = Lower(s.ContentType);
        const AVInputFormat* hint = nullptr;
        if (ct.find("mpeg") != std::string::npos)
            hint = av_find_input_format("mp3");
        else if (ct.find("aac") != std::string::npos)
            hint = av_find_input_format("aac");
        else if (ct.find("ogg") != std::string::npos || ct.find("opus") != std::string::npos)
            hint = av_find_input_format("ogg");
        else if (ct.find("x-mms") != std::string::npos || ct.find("ms-asf") != std::string::npos)
            hint = av_find_input_format("asf");
        if (avformat_open_input(&Fmt, nullptr, hint, nullptr) < 0) return BASS_ERROR_FILEFORM;
        if (avformat_find_stream_info(Fmt, nullptr) < 0) return BASS_ERROR_FILEFORM;
        const AVCodec* codec = nullptr;
        Stream = av_find_best_stream(Fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (Stream == AVERROR_DECODER_NOT_FOUND) return BASS_ERROR_CODEC;
        if (Stream < 0 || !codec) return BASS_ERROR_FILEFORM;
        Dec = avcodec_alloc_context3(codec);
        if (!Dec || avcodec_parameters_to_context(Dec, Fmt->streams[Stream]->codecpar) < 0)
            return BASS_ERROR_CODEC;
        if (avcodec_open2(Dec, codec, nullptr) < 0) return BASS_ERROR_CODEC;
        Rate = Dec->sample_rate;
        Chans = std::min(Dec->ch_layout.nb_channels, kMaxChans);
        if (Rate <= 0 || Chans <= 0) return BASS_ERROR_FORMAT;
        switch (Dec->codec_id) {
        case AV_CODEC_ID_MP3:
            CType = BASS_CTYPE_STREAM_MP3;
            break;
        case AV_CODEC_ID_VORBIS:
            CType = BASS_CTYPE_STREAM_OGG;
            break;
        case AV_CODEC_ID_OPUS:
            CType = BASS_CTYPE_STREAM_OPUS;
            break;
        case AV_CODEC_ID_AAC:
            CType = BASS_CTYPE_STREAM_AAC;
            break;
        case AV_CODEC_ID_FLAC:
            CType = BASS_CTYPE_STREAM_FLAC;
            break;
        case AV_CODEC_ID_WMAV1:
        case AV_CODEC_ID_WMAV2:
        case AV_CODEC_ID_WMAPRO:
        case AV_CODEC_ID_WMALOSSLESS:
        case AV_CODEC_ID_WMAVOICE:
            CType = BASS_CTYPE_STREAM_WMA;
            break;
        default:
            CType = BASS_CTYPE_STREAM_OTHER;
            break;
        }
        Frame = av_frame_alloc();
        Packet = av_packet_alloc();
        // The first stream's comments; a later chained stream raises the flag again.
        Fmt->streams[Stream]->event_flags = 0;
        {
            TGraphLock lock(Graph().Lock);
            s.OggTag = Comments();
            if (CType == BASS_CTYPE_STREAM_WMA) s.WmaTag = TagList(Fmt->metadata); // the ASF header's tags
        }
        BytesPerSec = std::max<int64_t>(0, (Fmt->bit_rate > 0 ? Fmt->bit_rate : Dec->bit_rate) / 8);
        return BASS_OK;
    }

    // The stream's comments (an Ogg stream's Vorbis comments) as "key=value\0…\0".
    std::string Comments() const { return TagList(Fmt->streams[Stream]->metadata); }

    static std::string TagList(const AVDictionary* tags) {
        std::string out;
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get(tags, "", e, AV_DICT_IGNORE_SUFFIX))) {
            out += e->key;
            out += '=';
            out += e->value;
            out += '\0';
        }
        return out + '\0';
    }

    // Decodes into the PCM ring until the end or a stop. Decode thread.
    void Run(TUrlShared& s) {
        std::vector<float> inter;
        bool eof = false;
        while (!s.Stop) {
            int r = avcodec_receive_frame(Dec, Frame);
            if (r == 0) {
                Convert(*Frame, inter);
                Push(s, inter.data(), Frame->nb_samples);
                continue;
            }
            if (r == AVERROR_EOF || (r != AVERROR(EAGAIN))) break;
            if (eof) break;
            r = av_read_frame(Fmt, Packet);
            if (r < 0) {
                eof = true;
                avcodec_send_packet(Dec, nullptr);
                continue;
            }
            if (Packet->stream_index == Stream) {
                // A chained Ogg stream began: new comments (a new track on the server).
                if (Fmt->streams[Stream]->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
                    Fmt->streams[Stream]->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
                    if (CType == BASS_CTYPE_STREAM_OGG || CType == BASS_CTYPE_STREAM_OPUS)
                        FireOggChange(s, Comments());
                }
                avcodec_send_packet(Dec, Packet);
            }
            av_packet_unref(Packet);
        }
        s.DecodeDone = true;
    }

    void Convert(const AVFrame& f, std::vector<float>& out) const {
        const int n = f.nb_samples, fc = f.ch_layout.nb_channels;
        out.assign(size_t(n) * Chans, 0.0f);
        const auto fmt = AVSampleFormat(f.format);
        const bool planar = av_sample_fmt_is_planar(fmt);
        for (int c = 0; c < Chans && c < fc; ++c)
            for (int i = 0; i < n; ++i) {
                const uint8_t* base = planar ? f.extended_data[c] : f.extended_data[0];
                const size_t idx = planar ? size_t(i) : size_t(i) * fc + c;
                float v = 0;
                switch (av_get_packed_sample_fmt(fmt)) {
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<const float*>(base)[idx];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    v = float(reinterpret_cast<const double*>(base)[idx]);
                    break;
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<const int16_t*>(base)[idx] / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    v = float(reinterpret_cast<const int32_t*>(base)[idx] / 2147483648.0);
                    break;
                case AV_SAMPLE_FMT_U8:
                    v = (base[idx] - 128) / 128.0f;
                    break;
                default:
                    break;
                }
                out[size_t(i) * Chans + c] = v;
            }
    }

    static void Push(TUrlShared& s, const float* p, int frames) {
        const int64_t cap = int64_t(s.Pcm.size()) / s.Chans;
        while (frames > 0 && !s.Stop) {
            const int64_t w = s.PcmW.load(std::memory_order_relaxed),
                          r = s.PcmR.load(std::memory_order_acquire);
            const int64_t room = cap - (w - r);
            if (room <= 0) {
                std::this_thread::sleep_for(milliseconds(5)); // the render thread reads on
                continue;
            }
            const int64_t k = std::min<int64_t>(room, frames);
            RingWrite(s.Pcm.data(), cap, s.Chans, w % cap, p, k);
            s.PcmW.store(w + k, std::memory_order_release);
            p += k * s.Chans;
            frames -= int(k);
        }
    }

    AVFormatContext* Fmt = nullptr;
    AVIOContext* Pb = nullptr;
    AVCodecContext* Dec = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int Stream = -1, Rate = 0, Chans = 0;
    int64_t BytesPerSec = 0; // the stream's bit rate, 0 when it gives none
    DWORD CType = BASS_CTYPE_STREAM_OTHER;
};

class TUrlStream : public TChannel {
public:
    TUrlStream(TUrlSharedPtr s, std::unique_ptr<TUrlDecoder> dec, DWORD flags)
        : TChannel(TKind::User, DWORD(dec->Rate), dec->Chans, flags), FS(std::move(s)), FCType(dec->CType) {
        FS->Chans = FChans;
        FS->Pcm.resize(size_t(FFreq / 2 + kMaxBlock) * FChans); // half a second: the rest waits undecoded
        FDecodeThread = std::thread([s = FS, d = std::move(dec)]() mutable {
            d->Run(*s);
            d.reset();
        });
    }
    ~TUrlStream() override { StopThreads(); }

    void StartNet(std::thread t) { FNetThread = std::move(t); }
    void OnFree() override { StopThreads(); }
    DWORD CType() const override { return FCType; }
    bool Stalled() const override { return !FEnded && FS->PcmW == FS->PcmR; }
    const char* Tags(DWORD kind) const override {
        if (kind == BASS_TAG_META) return FS->MetaTag.empty() ? nullptr : FS->MetaTag.c_str();
        if (kind == BASS_TAG_OGG) return FS->OggTag.size() > 1 ? FS->OggTag.data() : nullptr;
        if (kind == BASS_TAG_HTTP && !FS->Icy) return FS->HttpTags.c_str();
        if (kind == BASS_TAG_ICY && FS->Icy) return FS->HttpTags.c_str();
        if (kind == BASS_TAG_WMA && FCType == BASS_CTYPE_STREAM_WMA)
            return FS->WmaTag.size() > 1 ? FS->WmaTag.data() : nullptr;
        return nullptr;
    }
    bool FilePosition(DWORD mode, QWORD& out) const override {
        std::lock_guard lock(FS->Lock);
        switch (mode) {
        case BASS_FILEPOS_CURRENT:
            out = FS->Offset + FS->Read;
            return true;
        case BASS_FILEPOS_DOWNLOAD:
            out = FS->Offset + FS->Written;
            return true;
        case BASS_FILEPOS_START:
            out = 0;
            return true;
        case BASS_FILEPOS_END:
            // the length when the server gave one, else the size of the download buffer
            out = FS->ContentLength >= 0 ? QWORD(FS->Offset + FS->ContentLength) : QWORD(FS->Ring.size());
            return true;
        case BASS_FILEPOS_CONNECTED:
            out = FS->Connected ? 1 : 0;
            return true;
        case BASS_FILEPOS_BUFFER:
            out = FS->Written - FS->Read;
            return true;
        case BASS_FILEPOS_WMA_BUFFER: // how much of what the buffer is to hold has come
            if (FCType != BASS_CTYPE_STREAM_WMA) return false;
            out = FS->NetDone ? 100
                              : std::min<QWORD>(100, (FS->Written - FS->Read) * 100 /
                                                         std::max<uint64_t>(1, FS->WmBufferBytes));
            return true;
        default:
            return false;
        }
    }

protected:
    int ReadRaw(float* out, int frames, bool) override {
        const int64_t cap = int64_t(FS->Pcm.size()) / FChans;
        const int64_t r = FS->PcmR.load(std::memory_order_relaxed),
                      w = FS->PcmW.load(std::memory_order_acquire);
        const int k = int(std::min<int64_t>(frames, w - r));
        if (k > 0) {
            RingRead(FS->Pcm.data(), cap, FChans, r % cap, out, k);
            FS->PcmR.store(r + k, std::memory_order_release);
        } else if (FS->DecodeDone && FS->PcmW.load() == r) {
            FEnded = true;
        }
        return std::max(k, 0);
    }

private:
    // Asks the threads to end and lets them go: they own what they use (the
    // shared state, the decoder), so nobody waits for the network here, not
    // even while the graph lock is held (a metadata sync may be waiting for it).
    void StopThreads() {
        FS->Stop = true;
        FS->Cv.notify_all();
        ShutdownSockets(*FS);
        if (FNetThread.joinable()) FNetThread.detach();
        if (FDecodeThread.joinable()) FDecodeThread.detach();
    }
    TUrlSharedPtr FS;
    DWORD FCType;
    std::thread FNetThread, FDecodeThread;
};

void FireOggChange(TUrlShared& s, std::string comments) {
    TGraphLock lock(Graph().Lock);
    s.OggTag = std::move(comments);
    if (!s.Handle) return;
    if (TChannelPtr c = Graph().Get(s.Handle)) c->FireSyncs(BASS_SYNC_OGG_CHANGE, 0);
}

void FireMeta(TUrlShared& s, const std::string& meta) {
    TGraphLock lock(Graph().Lock);
    s.MetaTag = meta;
    const DWORD h = s.Handle;
    if (!h) return; // before the channel exists: the tag is there when it is asked for
    if (TChannelPtr c = Graph().Get(h)) c->FireSyncs(BASS_SYNC_META, 0);
}

} // namespace

} // namespace kx::sound

using namespace kx::sound;

HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user) {
    if (!url) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    std::string address = url;
    if (!NormaliseUrl(address)) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0)); // no file:// or others
    std::string agent, proxy;
    bool proxySet;
    long connectMs, readMs, bufferMs, prebuf, playlist;
    {
        TGraphLock lock(Graph().Lock);
        if (CurrentDevice() < 0) return Fail(BASS_ERROR_INIT, HSTREAM(0));
        agent = Graph().NetAgent;
        proxy = Graph().NetProxy;
        proxySet = Graph().NetProxySet;
        connectMs = long(Graph().NetTimeout);
        readMs = long(Graph().NetReadTimeout);
        bufferMs = long(Graph().NetBuffer);
        prebuf = long(Graph().NetPrebuf);
        playlist = long(Graph().NetPlaylist);
    }
    NetInit();
    for (int hop = 0; hop < 4; ++hop) {
        const std::vector<std::string> mmsWays = MmsWays(address);
        auto s = std::make_shared<TUrlShared>();
        s->Url = address;
        s->Offset = offset;
        s->Proc = proc;
        s->ProcUser = user;
        // the buffer holds bufferMs at 320 kbit/s, at least 64 KiB
        s->Ring.resize(std::max<size_t>(65536, size_t(bufferMs) * 40));
        s->PrebufBytes = uint64_t(s->Ring.size()) * uint64_t(prebuf) / 100;
        if (s->PrebufBytes == 0) s->Prebuffered = true;
        std::thread net = mmsWays.empty()
                              ? std::thread(NetThread, s, agent, proxy, proxySet, connectMs, readMs)
                              : std::thread(MmsNetThread, s, mmsWays, connectMs, readMs);
        {
            std::unique_lock lock(s->Lock);
            const long ways = std::max<long>(1, long(mmsWays.size())); // each way gets the connect time-out
            s->Cv.wait_for(lock, milliseconds(ways * connectMs + 1000),
                           [&] { return s->HeadersDone.load(); });
        }
        auto fail = [&](int code) {
            s->Stop = true;
            s->Cv.notify_all();
            ShutdownSockets(*s);
            net.join();
            return Fail(code, HSTREAM(0));
        };
        if (!s->HeadersDone) return fail(BASS_ERROR_TIMEOUT);
        if (s->OpenError) return fail(s->OpenError);
        if (!s->Connected && !s->NetDone) return fail(BASS_ERROR_FILEOPEN);
        if (s->HttpStatus != 200)
            return fail(BASS_ERROR_FILEOPEN); // refused, not found, or a bad certificate
        if (s->Playlist) {
            net.join(); // the playlist is small: it is read whole
            if (!playlist) return Fail(BASS_ERROR_FILEFORM, HSTREAM(0));
            address = PlaylistEntry(s->PlaylistBody);
            if (address.empty()) return Fail(BASS_ERROR_FILEFORM, HSTREAM(0));
            continue;
        }
        {
            std::lock_guard lock(s->Lock);
            for (const std::string& h : s->Headers)
                s->HttpTags.append(h).push_back('\0');
            s->HttpTags.push_back('\0');
            if (proc && (flags & BASS_STREAM_STATUS)) {
                s->StatusToProc = true;
                proc(s->HttpTags.data(), DWORD(s->HttpTags.size()), user);
            }
        }
        auto dec = std::make_unique<TUrlDecoder>();
        if (const int err = dec->Open(*s); err != BASS_OK) {
            dec.reset();
            return fail(err);
        }
        if (dec->CType == BASS_CTYPE_STREAM_WMA) {
            // buffered: the buffer's length of the stream, as much as the ring holds
            std::lock_guard lock(s->Lock);
            const uint64_t want = uint64_t(std::max(0L, bufferMs)) * uint64_t(dec->BytesPerSec) / 1000;
            s->WmBufferBytes = std::min<uint64_t>(want ? want : s->Ring.size(), s->Ring.size());
        }
        auto c = std::make_shared<TUrlStream>(s, std::move(dec),
                                              flags & ~(BASS_STREAM_STATUS | BASS_STREAM_BLOCK));
        c->FFileName = address;
        c->StartNet(std::move(net));
        TGraphLock lock(Graph().Lock);
        c->FDevice = CurrentDevice();
        const DWORD h = Graph().Register(c);
        s->Handle = h;
        return Ok(h);
    }
    return Fail(BASS_ERROR_FILEFORM, HSTREAM(0)); // playlists of playlists
}
