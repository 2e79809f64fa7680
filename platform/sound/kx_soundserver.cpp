// The built-in stream server: an encoder's output served over HTTP to any
// number of listeners, on plain sockets and a thread of its own (the sound
// layer needs no toolkit). Each new client gets the last `burst` bytes at
// once, then the stream as it comes; a client that falls more than `buffer`
// bytes behind is dropped. With BASS_ENCODE_SERVER_META, a client that asks
// with "Icy-MetaData: 1" gets SHOUTcast metadata: "icy-metaint" in the
// answer, and after every that many bytes of the stream a block holding the
// title when it changed (one zero byte otherwise).
#include "platform/sound/kx_soundencint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>

namespace kx::sound {

namespace {

struct TClient {
    int fd = -1;
    std::string addr;
    std::string request; // until the headers are complete
    std::string pending; // to send
    bool admitted = false;
    bool refused = false; // the refusal is sent, then the socket closes
    bool kicked = false;  // dropped as soon as the server thread sees it, without another byte
    size_t metaint = 0;   // 0: no metadata for this client
    size_t untilMeta = 0; // stream bytes before its next metadata block
    uint64_t titleSeen = 0;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

class TStreamServer : public IEncodeSink, public std::enable_shared_from_this<TStreamServer> {
public:
    static constexpr size_t kMetaInt = 16000;

    TStreamServer(HENCODE enc, int listenFd, size_t buffer, size_t burst, bool meta, ENCODECLIENTPROC* proc,
                  void* user)
        : FEnc(enc), FListen(listenFd), FBuffer(std::max<size_t>(buffer, 4096)),
          FBurst(std::min(burst, FBuffer)), FMeta(meta), FProc(proc), FUser(user) {
        if (::pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) FWake[0] = FWake[1] = -1;
    }
    ~TStreamServer() override {
        Close();
        for (int fd : FWake)
            if (fd >= 0) ::close(fd);
    }
    void Start() {
        FThread = std::thread([this] { Run(); });
    }

    bool Send(const uint8_t* data, size_t bytes) override {
        std::lock_guard lock(FLock);
        if (FStop) return false;
        FRecent.append(reinterpret_cast<const char*>(data), bytes);
        if (FRecent.size() > FBuffer) FRecent.erase(0, FRecent.size() - FBuffer);
        for (TClient& c : FClients)
            if (c.admitted && !c.kicked) Append(c, reinterpret_cast<const char*>(data), bytes);
        Wake();
        return !FFailed;
    }
    // The title (and URL) the metadata blocks carry from now on. False when
    // this server inserts no metadata.
    bool SetTitle(const std::string& title, const std::string& url) {
        if (!FMeta) return false;
        // A quote followed by a semicolon would end the field early; line
        // breaks and other control characters have no place in it either.
        auto clean = [](std::string t) {
            std::erase_if(t, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
            for (size_t at; (at = t.find("';")) != std::string::npos;)
                t.replace(at, 2, "' ;");
            return t;
        };
        std::string text = "StreamTitle='" + clean(title) + "';";
        if (!url.empty()) text += "StreamUrl='" + clean(url) + "';";
        text.resize(std::min<size_t>(text.size(), 255 * 16));
        std::lock_guard lock(FLock);
        FMetaText = std::move(text);
        ++FTitleSerial;
        return true;
    }
    DWORD DeathKind() const override { return BASS_ENCODE_NOTIFY_SERVER; }
    void Close() override {
        {
            std::lock_guard lock(FLock);
            FStop = true;
            Wake();
        }
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
        std::lock_guard lock(FLock);
        for (TClient& c : FClients)
            ::close(c.fd);
        FClients.clear();
        if (FListen >= 0) ::close(FListen);
        FListen = -1;
    }
    // Drops every client of an address ("ip" or "ip:port"; empty: everyone).
    // A flag, never a mark in the queued data: stream bytes queued after the
    // kick cannot hide it, and nothing of it reaches the listener.
    void Kick(const std::string& who) {
        std::lock_guard lock(FLock);
        for (TClient& c : FClients)
            if (who.empty() || c.addr == who || c.addr.rfind(who + ":", 0) == 0) c.kicked = true;
        Wake();
    }

private:
    // Queues stream bytes for a client, with a metadata block after every
    // metaint bytes when it asked for them.
    void Append(TClient& c, const char* data, size_t bytes) {
        if (!c.metaint) {
            c.pending.append(data, bytes);
            return;
        }
        while (bytes > 0) {
            const size_t k = std::min(bytes, c.untilMeta);
            c.pending.append(data, k);
            data += k;
            bytes -= k;
            c.untilMeta -= k;
            if (c.untilMeta > 0) break;
            c.untilMeta = c.metaint;
            if (c.titleSeen == FTitleSerial) {
                c.pending.push_back('\0');
                continue;
            }
            c.titleSeen = FTitleSerial;
            const size_t blocks = (FMetaText.size() + 15) / 16;
            c.pending.push_back(char(blocks));
            c.pending += FMetaText;
            c.pending.append(blocks * 16 - FMetaText.size(), '\0');
        }
    }

    static bool AsksForMetadata(const std::string& request) {
        std::string lower = request;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        const size_t at = lower.find("\r\nicy-metadata:");
        if (at == std::string::npos) return false;
        const size_t v = lower.find_first_not_of(' ', at + 16);
        return v != std::string::npos && lower[v] == '1';
    }

    void Wake() {
        if (FWake[1] >= 0) [[maybe_unused]]
            auto r = ::write(FWake[1], "x", 1);
    }

    void Drop(std::list<TClient>::iterator& it, bool tell) {
        ::close(it->fd);
        const std::string addr = it->addr;
        const bool admitted = it->admitted;
        it = FClients.erase(it);
        if (tell && admitted && FProc) {
            FLock.unlock(); // the procedure may take its own locks
            FProc(FEnc, FALSE, addr.c_str(), nullptr, FUser);
            FLock.lock();
        }
    }

    // A request is complete: ask the owner, answer, and start the stream.
    bool Admit(TClient& c) {
        char headers[1024];
        std::snprintf(headers, sizeof headers, "%s", c.request.c_str());
        const std::string given = headers; // a longer request is given cut short
        bool ok = true;
        if (FProc) {
            FLock.unlock();
            ok = FProc(FEnc, TRUE, c.addr.c_str(), headers, FUser) != 0;
            FLock.lock();
        }
        headers[sizeof headers - 1] = 0;
        std::string answer = headers;
        // The owner's answer when it wrote one; never the request sent back,
        // even a request that looks like an answer.
        if (answer == given || (answer.rfind("HTTP/", 0) != 0 && answer.rfind("ICY", 0) != 0))
            answer = ok ? "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"
                        : "HTTP/1.0 403 Forbidden\r\n\r\n";
        if (ok && FMeta && AsksForMetadata(c.request)) {
            const size_t end = answer.find("\r\n\r\n");
            if (end != std::string::npos) {
                answer.insert(end + 2, "icy-metaint: " + std::to_string(kMetaInt) + "\r\n");
                c.metaint = c.untilMeta = kMetaInt;
            }
        }
        c.pending = answer;
        if (!ok) return false;
        c.admitted = true;
        const size_t burst = std::min(FRecent.size(), FBurst);
        Append(c, FRecent.data() + FRecent.size() - burst, burst);
        return true;
    }

    void Run() {
        std::unique_lock lock(FLock);
        while (!FStop) {
            std::vector<pollfd> fds;
            fds.push_back({FListen, POLLIN, 0});
            fds.push_back({FWake[0], POLLIN, 0});
            for (TClient& c : FClients)
                fds.push_back({c.fd, short(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
            lock.unlock();
            const int n = ::poll(fds.data(), fds.size(), 200);
            lock.lock();
            if (FStop) break;
            if (n < 0 && errno != EINTR) {
                FFailed = true;
                break;
            }
            if (fds[1].revents & POLLIN) {
                char b[256];
                while (::read(FWake[0], b, sizeof b) > 0) {
                }
            }
            if (fds[0].revents & POLLIN) {
                sockaddr_storage a{};
                socklen_t len = sizeof a;
                const int fd =
                    ::accept4(FListen, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    char host[INET6_ADDRSTRLEN] = "";
                    int port = 0;
                    if (a.ss_family == AF_INET) {
                        auto* in = reinterpret_cast<sockaddr_in*>(&a);
                        ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
                        port = ntohs(in->sin_port);
                    } else if (a.ss_family == AF_INET6) {
                        auto* in = reinterpret_cast<sockaddr_in6*>(&a);
                        ::inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
                        port = ntohs(in->sin6_port);
                    }
                    TClient& c = FClients.emplace_back();
                    c.fd = fd;
                    c.addr = std::string(host) + ":" + std::to_string(port);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = FClients.begin(); it != FClients.end();) {
                TClient& c = *it;
                bool drop = c.kicked;
                if (!drop && !c.admitted) {
                    char b[1024];
                    const ssize_t r = ::recv(c.fd, b, sizeof b, 0);
                    if (r == 0 || (r < 0 && errno != EAGAIN)) drop = true;
                    if (r > 0) c.request.append(b, size_t(r));
                    if (c.request.size() > 8192 || now - c.since > std::chrono::seconds(10))
                        drop = true;
                    else if (!c.refused && c.request.find("\r\n\r\n") != std::string::npos && !Admit(c))
                        c.refused = true;
                } else if (!drop) {
                    char b[256];
                    const ssize_t r = ::recv(c.fd, b, sizeof b, 0); // listeners send nothing more; 0: gone
                    if (r == 0 || (r < 0 && errno != EAGAIN)) drop = true;
                    if (c.pending.size() > FBuffer + 65536) drop = true; // too far behind
                }
                drop = drop || c.kicked; // kicked while the owner was asked: not even the answer
                if (!drop && !c.pending.empty()) {
                    const ssize_t w = ::send(c.fd, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
                    if (w > 0)
                        c.pending.erase(0, size_t(w));
                    else if (w < 0 && errno != EAGAIN)
                        drop = true;
                }
                if (c.refused && c.pending.empty()) drop = true;
                if (drop)
                    Drop(it, true);
                else
                    ++it;
            }
        }
    }

    HENCODE FEnc;
    int FListen;
    size_t FBuffer, FBurst;
    bool FMeta;
    ENCODECLIENTPROC* FProc;
    void* FUser;
    int FWake[2] = {-1, -1};
    std::mutex FLock; // guards everything below
    std::string FRecent;
    std::string FMetaText; // the metadata block's text
    uint64_t FTitleSerial = 0;
    std::list<TClient> FClients;
    bool FStop = false, FFailed = false;
    std::thread FThread;
};

} // namespace

} // namespace kx::sound

using namespace kx::sound;

DWORD BASS_Encode_ServerInit(HENCODE handle, const char* port, DWORD buffer, DWORD burst, DWORD flags,
                             ENCODECLIENTPROC* proc, void* user) {
    TEncoderPtr enc = FindEncoder(handle);
    if (!enc) return 0;
    // "port" or "addr:port".
    std::string portText = port ? port : "";
    std::string host;
    if (const size_t colon = portText.rfind(':'); colon != std::string::npos) {
        host = portText.substr(0, colon);
        portText = portText.substr(colon + 1);
    }
    char* end = nullptr;
    const long number = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end || number < 0 || number > 65535) return Fail(BASS_ERROR_ILLPARAM, DWORD(0));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Fail(BASS_ERROR_MEM, DWORD(0));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(number));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!host.empty() && ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        ::close(fd);
        return Fail(BASS_ERROR_ILLPARAM, DWORD(0));
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return Fail(BASS_ERROR_BUSY, DWORD(0)); // the port is taken
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    auto server = std::make_shared<TStreamServer>(handle, fd, buffer, burst,
                                                  (flags & BASS_ENCODE_SERVER_META) != 0, proc, user);
    server->Start();
    AttachSink(*enc, 1, server);
    return Ok(DWORD(ntohs(a.sin_port)));
}

namespace kx::sound {
bool SetServerTitle(TEncoder& enc, const std::string& title, const std::string& url) {
    auto s = std::dynamic_pointer_cast<TStreamServer>(GetSink(enc, 1));
    return s && s->SetTitle(title, url);
}
} // namespace kx::sound

BOOL BASS_Encode_ServerKick(HENCODE handle, const char* client) {
    TEncoderPtr enc = FindEncoder(handle);
    if (!enc) return FALSE;
    auto s = std::dynamic_pointer_cast<TStreamServer>(GetSink(*enc, 1));
    if (!s) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    s->Kick(client ? client : "");
    return Ok(TRUE);
}
