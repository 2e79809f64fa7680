// Casting: an encoder's output sent to Icecast or SHOUTcast through
// libshout; title updates and statistics over the servers' admin pages
// (libcurl), except the titles of Ogg Vorbis streams to Icecast, which go
// inside the stream (kx_soundoggtitle.h). Passwords go only to the server:
// never into an error text.
#include "platform/sound/kx_soundencint.h"
#include "platform/sound/kx_soundoggtitle.h"

#include <curl/curl.h>
#include <shout/shout.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace kx::sound {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        shout_init();
    });
}

size_t AppendText(char* p, size_t size, size_t n, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() > (16u << 20)) return 0; // no page of ours is that big
    out->append(p, size * n);
    return size * n;
}

std::string Escape(const std::string& s) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool ValidUtf8NonAscii(const std::string& s) {
    bool high = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        if (n) high = true;
        for (int k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += size_t(n) + 1;
    }
    return high;
}

// Where a cast goes: "[http://]host:port[/mount]" or "host:port,sid".
struct TServer {
    std::string host, mount;
    int port = 8000;
    int sid = 0;
    bool icecast = false, tls = false;
};

bool ParseServer(std::string s, TServer& out) {
    if (s.rfind("https://", 0) == 0) {
        out.tls = true;
        s.erase(0, 8);
    } else if (s.rfind("http://", 0) == 0) {
        s.erase(0, 7);
    }
    const size_t slash = s.find('/');
    if (slash != std::string::npos) {
        out.mount = s.substr(slash);
        out.icecast = true;
        s.resize(slash);
    }
    if (const size_t comma = s.find(','); comma != std::string::npos) {
        out.sid = std::atoi(s.c_str() + comma + 1);
        s.resize(comma);
    }
    const size_t colon = s.rfind(':');
    if (colon != std::string::npos) {
        out.port = std::atoi(s.c_str() + colon + 1);
        s.resize(colon);
    }
    out.host = s;
    return !out.host.empty() && out.port > 0 && out.port < 65536;
}

void SplitUser(const std::string& pass, const std::string& defUser, std::string& user, std::string& pw) {
    const size_t colon = pass.find(':');
    if (colon == std::string::npos) {
        user = defUser;
        pw = pass;
    } else {
        user = pass.substr(0, colon);
        pw = pass.substr(colon + 1);
    }
}

// libshout 2.4.6's shout_free returns at once when the handle has no
// connection, and it never has one after shout_close or a failed shout_open:
// each freed handle would leak. Closed handles are kept here and reused. A
// field libshout cannot unset is a bit of TShoutField; a kept handle goes only
// to a cast that sets every such field it has, so nothing of an earlier cast
// reaches the next one.
enum TShoutField : unsigned {
    kShoutMount = 1u << 0,
    kShoutBitrate = 1u << 1,
    kShoutMeta = 1u << 2, // then one bit per entry of kMetaKeys
};
constexpr const char* kMetaKeys[] = {"name", "url", "genre", "description", "irc", "icq", "aim"};

class TShoutPool {
public:
    // A handle whose set fields are all among fields; a new one when none is kept.
    shout_t* Take(unsigned fields) {
        {
            std::lock_guard lock(FLock);
            for (auto it = FKept.begin(); it != FKept.end(); ++it) {
                if ((it->second & ~fields) != 0) continue;
                shout_t* s = it->first;
                FKept.erase(it);
                return s;
            }
        }
        return shout_new();
    }
    // Takes back a handle that is not connected (closed, or its open failed).
    void Give(shout_t* s, unsigned fields) {
        std::lock_guard lock(FLock);
        FKept.emplace_back(s, fields);
    }

private:
    std::mutex FLock;
    std::vector<std::pair<shout_t*, unsigned>> FKept;
};

TShoutPool& ShoutPool() {
    static auto* pool = new TShoutPool; // lives to process exit: casters may close late
    return *pool;
}

class TCaster : public IEncodeSink {
public:
    TCaster(TEncoder& enc, shout_t* shout, unsigned fields, TServer server, std::string pass, bool ogg)
        : FEnc(enc), FShout(shout), FFields(fields), FServer(std::move(server)), FPass(std::move(pass)) {
        if (ogg && FServer.icecast) FOgg = std::make_unique<TOggTitleStream>();
    }
    ~TCaster() override { Close(); }

    bool Send(const uint8_t* data, size_t bytes) override {
        std::lock_guard lock(FLock);
        if (!FShout) return false;
        const uint8_t* out = data;
        size_t outBytes = bytes;
        if (FOgg) {
            {
                std::lock_guard titleLock(FTitleLock);
                if (FOggTitle) FOgg->SetTitle(*FOggTitle);
                FOggTitle.reset();
            }
            FOggOut.clear();
            FOgg->Put(data, bytes, FOggOut);
            FOggTitles = FOgg->TakesTitles();
            out = reinterpret_cast<const uint8_t*>(FOggOut.data());
            outBytes = FOggOut.size();
        }
        if (outBytes && shout_send(FShout, out, outBytes) != SHOUTERR_SUCCESS) return false;
        AddCastCount(FEnc, bytes);
        return true;
    }
    DWORD DeathKind() const override { return BASS_ENCODE_NOTIFY_CAST; }
    void Close() override {
        std::lock_guard lock(FLock);
        if (!FShout) return;
        shout_close(FShout);
        ShoutPool().Give(FShout, FFields);
        FShout = nullptr;
    }

    std::string Base() const {
        return std::string(FServer.tls ? "https://" : "http://") + FServer.host + ":" +
               std::to_string(FServer.port);
    }

    bool SetTitle(const std::string& title, const std::string& url) {
        if (FOgg && FOggTitles) {
            // Taken by the next block of the stream: a send that waits for
            // the network holds up no title thread.
            std::lock_guard titleLock(FTitleLock);
            FOggTitle = TitleAsUtf8(title);
            return true;
        }
        std::string user, pw, page, query;
        const std::string charset = ValidUtf8NonAscii(title) ? "&charset=UTF-8" : "";
        if (FServer.icecast) {
            SplitUser(FPass, "source", user, pw);
            query = Base() + "/admin/metadata?mode=updinfo&mount=" + Escape(FServer.mount) +
                    "&song=" + Escape(title) + charset;
            if (!url.empty()) query += "&url=" + Escape(url);
        } else {
            // SHOUTcast: the password goes in the query (its only form)
            SplitUser(FPass, "", user, pw);
            query = Base() + "/admin.cgi?mode=updinfo&pass=" + Escape(pw) + "&song=" + Escape(title);
            if (FServer.sid) query += "&sid=" + std::to_string(FServer.sid);
            if (!url.empty()) query += "&url=" + Escape(url);
            user.clear();
            pw.clear();
        }
        long status = 0;
        return HttpGet(query, user, pw, page, &status) && status == 200;
    }

    bool Stats(DWORD type, const std::string& pass, std::string& out) {
        std::string user, pw, query;
        long status = 0;
        if (type == BASS_ENCODE_STATS_SHOUT) {
            SplitUser(pass, "", user, pw);
            query = Base() + "/admin.cgi?mode=viewxml&pass=" + Escape(pw);
            if (FServer.sid) query += "&sid=" + std::to_string(FServer.sid);
            return HttpGet(query, "", "", out, &status) && status == 200;
        }
        SplitUser(pass, "admin", user, pw);
        query = Base() + "/admin/stats";
        if (type == BASS_ENCODE_STATS_ICE) query += "?mount=" + Escape(FServer.mount);
        return HttpGet(query, user, pw, out, &status) && status == 200;
    }

private:
    TEncoder& FEnc;
    std::mutex FLock; // guards FShout between the reader thread and Close
    shout_t* FShout;
    unsigned FFields; // the TShoutField bits set on FShout
    TServer FServer;
    std::string FPass;
    // An Ogg stream to Icecast: titles go inside it when it takes them
    // (guarded by FLock).
    std::unique_ptr<TOggTitleStream> FOgg;
    std::string FOggOut;
    std::atomic<bool> FOggTitles{true}; // the stream takes titles (or is not known yet)
    std::mutex FTitleLock;              // guards FOggTitle
    std::optional<std::string> FOggTitle;
};

std::string Str(const char* s) {
    return s ? s : "";
}

} // namespace

void NetInit() {
    GlobalInit();
}

bool HttpGet(const std::string& url, const std::string& user, const std::string& pass, std::string& out,
             long* status, long timeoutMs) {
    GlobalInit();
    CURL* c = curl_easy_init();
    if (!c) return false;
    out.clear();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendText);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible)");
    if (!user.empty() || !pass.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.c_str());
    }
    const CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (status) *status = code;
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

} // namespace kx::sound

using namespace kx::sound;

BOOL BASS_Encode_CastInit(HENCODE handle, const char* server, const char* pass, const char* content,
                          const char* name, const char* url, const char* genre, const char* desc,
                          const char* headers, DWORD bitrate, BOOL pub) {
    TEncoderPtr enc = FindEncoder(handle);
    if (!enc) return FALSE;
    TServer srv;
    if (!server || !ParseServer(server, srv)) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    const std::string type = Str(content);
    unsigned format;
    if (type == "audio/mpeg")
        format = SHOUT_FORMAT_MP3;
    else if (type == "application/ogg" || type == "audio/ogg" || type == "audio/opus" || type == "audio/flac")
        format = SHOUT_FORMAT_OGG;
    else
        return Fail(BASS_ERROR_FORMAT, FALSE); // libshout carries MP3 and Ogg only
    // The optional fields of this cast: its meta entries ("icy-irc: …" lines
    // of the caller among them: the ones libshout can carry) and the rest.
    const char* metaValues[std::size(kMetaKeys)] = {name, url, genre, desc, nullptr, nullptr, nullptr};
    std::string extra[3];
    const std::string h = Str(headers);
    for (size_t at = 0; at < h.size();) {
        size_t end = h.find("\r\n", at);
        if (end == std::string::npos) end = h.size();
        const std::string line = h.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (line.rfind("icy-", 0) != 0 || colon == std::string::npos) continue;
        const std::string key = line.substr(4, colon - 4);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        for (int i = 0; i < 3; ++i)
            if (!value.empty() && key == kMetaKeys[4 + i]) {
                extra[i] = value;
                metaValues[4 + i] = extra[i].c_str();
            }
    }
    unsigned fields = (srv.icecast ? kShoutMount : 0u) | (bitrate ? kShoutBitrate : 0u);
    for (size_t i = 0; i < std::size(kMetaKeys); ++i)
        if (metaValues[i]) fields |= kShoutMeta << i;
    GlobalInit();
    shout_t* s = ShoutPool().Take(fields);
    if (!s) return Fail(BASS_ERROR_MEM, FALSE);
    std::string user, pw;
    SplitUser(Str(pass), "source", user, pw);
    if (!srv.icecast && srv.sid) pw += ":#" + std::to_string(srv.sid); // SHOUTcast 2 legacy source
    shout_set_host(s, srv.host.c_str());
    shout_set_port(s, static_cast<unsigned short>(srv.port));
    shout_set_tls(s, srv.tls ? SHOUT_TLS_RFC2818 : SHOUT_TLS_DISABLED);
    shout_set_protocol(s, srv.icecast ? SHOUT_PROTOCOL_HTTP : SHOUT_PROTOCOL_ICY);
    if (srv.icecast) shout_set_mount(s, srv.mount.c_str());
    shout_set_user(s, srv.icecast ? user.c_str() : "source");
    shout_set_password(s, pw.c_str());
    shout_set_content_format(s, format, SHOUT_USAGE_AUDIO, nullptr);
    shout_set_agent(s, "Orvalis");
    for (size_t i = 0; i < std::size(kMetaKeys); ++i)
        if (metaValues[i]) shout_set_meta(s, kMetaKeys[i], metaValues[i]);
    if (bitrate) shout_set_audio_info(s, SHOUT_AI_BITRATE, std::to_string(bitrate).c_str());
    shout_set_public(s, pub ? 1 : 0);
    const int rc = shout_open(s);
    if (rc != SHOUTERR_SUCCESS && rc != SHOUTERR_CONNECTED) {
        shout_close(s); // a failed open keeps its connection until closed
        ShoutPool().Give(s, fields);
        if (rc == SHOUTERR_NOLOGIN) return Fail(BASS_ERROR_CAST_DENIED, FALSE);
        return Fail(BASS_ERROR_FILEOPEN, FALSE); // the server cannot be reached
    }
    AttachSink(*enc, 0,
               std::make_shared<TCaster>(*enc, s, fields, srv, Str(pass), format == SHOUT_FORMAT_OGG));
    return Ok(TRUE);
}

namespace {
std::shared_ptr<TCaster> CasterOf(HENCODE handle) {
    TEncoderPtr enc = FindEncoder(handle);
    if (!enc) return nullptr;
    auto c = std::dynamic_pointer_cast<TCaster>(GetSink(*enc, 0));
    if (!c) SetError(BASS_ERROR_NOTAVAIL);
    return c;
}
} // namespace

// The title goes to the caster and to the built-in server's listeners.
BOOL BASS_Encode_CastSetTitle(HENCODE handle, const char* title, const char* url) {
    TEncoderPtr enc = FindEncoder(handle);
    if (!enc) return FALSE;
    const bool served = SetServerTitle(*enc, Str(title), Str(url));
    auto c = CasterOf(handle);
    if (!c) return served ? Ok(TRUE) : FALSE;
    if (!c->SetTitle(Str(title), Str(url))) return Fail(BASS_ERROR_FILEOPEN, FALSE);
    return Ok(TRUE);
}

BOOL BASS_Encode_CastSendMeta(HENCODE handle, DWORD, const void*, DWORD) {
    auto c = CasterOf(handle);
    if (!c) return FALSE;
    return Fail(BASS_ERROR_NOTAVAIL, FALSE);
}

const char* BASS_Encode_CastGetStats(HENCODE handle, DWORD type, const char* pass) {
    thread_local std::string stats;
    auto c = CasterOf(handle);
    if (!c) return nullptr;
    if (type > BASS_ENCODE_STATS_ICESERV) return Fail<const char*>(BASS_ERROR_ILLPARAM, nullptr);
    if (!c->Stats(type, Str(pass), stats)) return Fail<const char*>(BASS_ERROR_FILEOPEN, nullptr);
    return Ok(stats.c_str());
}
