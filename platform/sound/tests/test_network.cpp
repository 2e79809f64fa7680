// Against a real icecast2: casting (MP3 and Ogg mounts received back, titles
// on the status page, statistics, a refused password, the server's death)
// and URL streams playing those mounts (titles, tags, positions, playlists,
// a stalled and a dying server). A stream freed while its server keeps
// silent ends its connection at once.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundencint.h"
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

struct TTone {
    int64_t pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* g = static_cast<TTone*>(user);
        float* out = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 8; ++i, ++g->pos)
            out[2 * i] = out[2 * i + 1] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(g->pos) / 44100));
        return length;
    }
};

// A decoding tone fed to an encoder by a thread of its own, as the feed
// thread of an output does (five times real time, to keep the test short).
class TFeed {
public:
    HSTREAM Chan = 0;
    explicit TFeed() {
        Chan = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc, &FTone);
    }
    void Run() {
        FThread = std::thread([this] {
            std::vector<float> buf(4410 * 2);
            while (!FStop) {
                BASS_ChannelGetData(Chan, buf.data(), DWORD(buf.size() * 4));
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the feed's real-time pace
            }
        });
    }
    ~TFeed() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        BASS_StreamFree(Chan);
    }

private:
    TTone FTone;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

class Casting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        ASSERT_TRUE(Server.Start());
    }
    void TearDown() override {
        Server.Kill();
        BASS_Free();
    }
    soundtest::TIcecast Server;
    QTemporaryDir Dir;
    QString Address(const char* mount) const { return QString("127.0.0.1:%1%2").arg(Server.Port).arg(mount); }
};

QString ProbeFormat(const QString& file) {
    return QString::fromUtf8(
        kx::test::RunTool("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of",
                                      "default=nw=1:nk=1", file})
            .out.trimmed());
}

TEST_F(Casting, Mp3AndOggMountsAreReceivedWithTitlesAndStatistics) {
    struct TCase {
        const char* mount;
        const char* cmd;
        const char* mime;
        const char* format;
    };
    const TCase cases[] = {
        {"/live.mp3", "lame -r -s 44.1 --signed --little-endian -b 128 - -", "audio/mpeg", "mp3"},
        {"/live.ogg", "oggenc -Q -r --raw-rate=44100 --raw-chan=2 --raw-bits=16 -b 128 -", "application/ogg",
         "ogg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.mount);
        TFeed feed;
        const HENCODE enc =
            BASS_Encode_Start(feed.Chan, c.cmd, BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD | BASS_ENCODE_PAUSE,
                              nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        const QByteArray addr = Address(c.mount).toUtf8(), pass = Server.SourcePass.toUtf8();
        ASSERT_TRUE(BASS_Encode_CastInit(enc, addr, pass, c.mime, "Station One", "http://example.org", "Misc",
                                         "Our test station", "icy-irc: #one\r\nicy-icq: \r\nicy-aim: \r\n",
                                         128, FALSE))
            << BASS_ErrorGetCode();
        BASS_Encode_SetPaused(enc, FALSE);
        feed.Run();
        const QString file = Dir.filePath(QString(c.mount).mid(1));
        ASSERT_TRUE(Server.Receive(c.mount, file, 3));
        EXPECT_EQ(ProbeFormat(file), c.format);
        EXPECT_GT(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST), 10000u);
        EXPECT_LE(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST),
                  BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_OUT));

        // An Ogg mount takes its title from the stream's comments, sent in a new link.
        ASSERT_TRUE(BASS_Encode_CastSetTitle(enc, "Artist - Caf\xC3\xA9 Song", nullptr));
        QByteArray status;
        for (int i = 0; i < 100 && !status.contains("Caf"); ++i) // Icecast's statistics thread posts it
            status = Server.Get("/status-json.xsl").out;
        EXPECT_TRUE(status.contains("Artist - Caf\xC3\xA9 Song")) << status.toStdString();
        const char* stats = BASS_Encode_CastGetStats(enc, BASS_ENCODE_STATS_ICE, Server.AdminPass.toUtf8());
        ASSERT_NE(stats, nullptr);
        EXPECT_TRUE(QByteArray(stats).contains("<listeners>")) << stats;
        EXPECT_TRUE(QByteArray(stats).contains("Station One"));
        EXPECT_EQ(BASS_Encode_CastGetStats(enc, BASS_ENCODE_STATS_ICESERV, "wrong"), nullptr);
        EXPECT_TRUE(BASS_Encode_Stop(enc));
    }
}

TEST_F(Casting, RefusedPasswordsUnreachableServersAndADyingServer) {
    TFeed feed;
    const HENCODE enc = BASS_Encode_Start(feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                          BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    const QByteArray addr = Address("/x.mp3").toUtf8();
    EXPECT_FALSE(BASS_Encode_CastInit(enc, addr, "not-the-password", "audio/mpeg", nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 128, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CAST_DENIED);
    const QByteArray nowhere = QString("127.0.0.1:%1/x.mp3").arg(soundtest::FreePort()).toUtf8();
    EXPECT_FALSE(BASS_Encode_CastInit(enc, nowhere, "pw", "audio/mpeg", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 128, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_FALSE(BASS_Encode_CastInit(enc, addr, "pw", "audio/aacp", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 128, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_FALSE(BASS_Encode_CastSetTitle(enc, "no cast yet", nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);

    ASSERT_TRUE(BASS_Encode_CastInit(enc, addr, Server.SourcePass.toUtf8(), "audio/mpeg", nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 128, FALSE));
    std::atomic<int> castDied{0};
    BASS_Encode_SetNotify(
        enc,
        [](HENCODE, DWORD status, void* user) {
            if (status == BASS_ENCODE_NOTIFY_CAST) ++*static_cast<std::atomic<int>*>(user);
        },
        &castDied);
    feed.Run();
    EXPECT_FALSE(BASS_Encode_CastSendMeta(enc, 0x4000, "x", 1)); // SHOUTcast 2 pictures: not offered
    Server.Kill();
    for (int i = 0; i < 5000 && !castDied; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: the socket breaks
    EXPECT_EQ(castDied.load(), 1);
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_PLAYING)); // the encoder itself lives on
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST), QWORD(-1));
    BASS_Encode_Stop(enc);
}

// Starts an MP3 cast of a tone on /live.mp3.
struct TCast {
    TFeed Feed;
    HENCODE Enc = 0;
    explicit TCast(soundtest::TIcecast& server) {
        Enc = BASS_Encode_Start(Feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
        const QByteArray addr = QString("127.0.0.1:%1/live.mp3").arg(server.Port).toUtf8();
        if (Enc && BASS_Encode_CastInit(Enc, addr, server.SourcePass.toUtf8(), "audio/mpeg", "Station One",
                                        nullptr, nullptr, "Songs all day", nullptr, 128, FALSE))
            Feed.Run();
        else
            Enc = 0;
    }
    ~TCast() { BASS_Encode_Stop(Enc); }
};

struct TMetaLog {
    std::atomic<int> fired{0};
    static void Sync(HSYNC, DWORD, DWORD, void* user) { ++static_cast<TMetaLog*>(user)->fired; }
};

// Reads a decoding channel for about ms of real time (the stream arrives in
// real time); returns the largest sample seen.
float PullFor(DWORD chan, int ms) {
    std::vector<float> buf(2048 * 2);
    float peak = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
        if (got != DWORD(-1))
            for (DWORD i = 0; i < got / 4; ++i)
                peak = std::max(peak, std::abs(buf[i]));
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a consumer's real-time pace
    }
    return peak;
}

bool TagHas(DWORD chan, DWORD kind, const char* text) {
    for (const char* t = BASS_ChannelGetTags(chan, kind); t && *t; t += std::strlen(t) + 1)
        if (std::strstr(t, text)) return true;
    return false;
}

TEST_F(Casting, UrlStreamPlaysTheMountWithItsNameTitlesAndPositions) {
    TCast cast(Server);
    ASSERT_NE(cast.Enc, 0u);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const HSTREAM url = BASS_StreamCreateURL(Server.Url("/live.mp3").toUtf8(), 0,
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(url, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(url, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_TRUE(TagHas(url, BASS_TAG_HTTP, "icy-name:Station One"));
    EXPECT_TRUE(TagHas(url, BASS_TAG_HTTP, "icy-description:Songs all day"));
    TMetaLog log;
    ASSERT_NE(BASS_ChannelSetSync(url, BASS_SYNC_META, 0, TMetaLog::Sync, &log), 0u);
    EXPECT_GT(PullFor(url, 500), 0.2f); // the tone came through
    ASSERT_TRUE(BASS_Encode_CastSetTitle(cast.Enc, "Artist - First", nullptr));
    for (int i = 0; i < 100 && !TagHas(url, BASS_TAG_META, "First"); ++i)
        PullFor(url, 50);
    EXPECT_TRUE(TagHas(url, BASS_TAG_META, "StreamTitle='Artist - First';"));
    EXPECT_GE(log.fired.load(), 1);
    const QWORD down = BASS_StreamGetFilePosition(url, BASS_FILEPOS_DOWNLOAD),
                cur = BASS_StreamGetFilePosition(url, BASS_FILEPOS_CURRENT);
    EXPECT_GT(down, 0u);
    EXPECT_LE(cur, down);
    EXPECT_EQ(BASS_StreamGetFilePosition(url, BASS_FILEPOS_CONNECTED), 1u);
    EXPECT_GT(BASS_StreamGetFilePosition(url, BASS_FILEPOS_END), 0u);
    EXPECT_LE(BASS_StreamGetFilePosition(url, BASS_FILEPOS_BUFFER), down);
    EXPECT_TRUE(BASS_StreamFree(url));
}

TEST_F(Casting, UrlStreamsFollowPlaylistsAndRefuseOtherProtocols) {
    TCast cast(Server);
    ASSERT_NE(cast.Enc, 0u);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    const QByteArray mount = Server.Url("/live.mp3").toUtf8();
    Server.Serve("radio.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + mount + "\nTitle1=One\nLength1=-1\n");
    Server.Serve("radio.m3u", "#EXTM3U\n#EXTINF:-1,One\n" + mount + "\n");
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    for (const char* list : {"/radio.pls", "/radio.m3u", "/live.mp3.m3u"}) {
        SCOPED_TRACE(list);
        const HSTREAM url =
            BASS_StreamCreateURL(Server.Url(list).toUtf8(), 0, BASS_STREAM_DECODE, nullptr, nullptr);
        ASSERT_NE(url, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(url, &info);
        EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_MP3));
        BASS_StreamFree(url);
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    EXPECT_EQ(
        BASS_StreamCreateURL(Server.Url("/radio.pls").toUtf8(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    for (const char* bad : {"file:///etc/passwd", "ftp://127.0.0.1/x.mp3", "/etc/passwd", "gopher://x"}) {
        EXPECT_EQ(BASS_StreamCreateURL(bad, 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u) << bad;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << bad;
    }
    EXPECT_EQ(
        BASS_StreamCreateURL(Server.Url("/missing.mp3").toUtf8(), 0, BASS_STREAM_DECODE, nullptr, nullptr),
        0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
}

TEST_F(Casting, AStalledOrDyingServerBlocksNoOtherChannelAndARestartPlaysAgain) {
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    {
        TCast cast(Server);
        ASSERT_NE(cast.Enc, 0u);
        const HSTREAM url = BASS_StreamCreateURL(Server.Url("/live.mp3").toUtf8(), 0,
                                                 BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
        ASSERT_NE(url, 0u);
        TTone tone;
        const HSTREAM other =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TTone::Proc, &tone);
        const HSTREAM mix =
            BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_MIXER_NONSTOP);
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, url, 0));
        ASSERT_TRUE(BASS_Mixer_StreamAddChannel(mix, other, 0));
        PullFor(mix, 300);
        Server.Pause(true); // the server stalls: the stream runs dry
        std::vector<float> buf(44100 * 2);
        for (int i = 0; i < 10; ++i) // 10 s of the mix, read at once: nothing waits for the network
            ASSERT_EQ(BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
        // The stream runs dry once its decoder has caught up with what had
        // come before the stall (on a busy machine it may still be behind);
        // the mix goes on delivering whole reads meanwhile.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(10000));
        while (BASS_ChannelIsActive(url) != BASS_ACTIVE_STALLED && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(BASS_ChannelGetData(mix, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
        }
        EXPECT_EQ(BASS_ChannelIsActive(url), DWORD(BASS_ACTIVE_STALLED));
        EXPECT_GT(*std::max_element(buf.begin(), buf.end()), 0.2f); // the other channel played on
        Server.Pause(false);
        Server.Kill(); // and dies: the stream ends once it has played what came
        for (int i = 0; i < 200 && BASS_ChannelIsActive(url) != BASS_ACTIVE_STOPPED; ++i)
            PullFor(mix, 20);
        EXPECT_EQ(BASS_ChannelIsActive(url), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_StreamGetFilePosition(url, BASS_FILEPOS_CONNECTED), 0u);
        BASS_StreamFree(mix);
    }
    ASSERT_TRUE(Server.StartOnNewPort());
    TCast cast(Server);
    ASSERT_NE(cast.Enc, 0u);
    const HSTREAM again = BASS_StreamCreateURL(Server.Url("/live.mp3").toUtf8(), 0,
                                               BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(again, 0u);
    EXPECT_GT(PullFor(again, 500), 0.2f);
    BASS_StreamFree(again);
}

TEST(StreamServer, ServesTheEncoderToListenersWithinTheLimitTheOwnerSets) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    {
        TFeed feed;
        const HENCODE enc = BASS_Encode_Start(feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                              BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        struct TClients {
            std::atomic<int> count{0}, seen{0};
            static BOOL Proc(HENCODE, BOOL connect, const char* client, char* headers, void* user) {
                auto* c = static_cast<TClients*>(user);
                if (!connect) return --c->count, TRUE;
                ++c->seen;
                if (std::strncmp(client, "127.0.0.1:", 10) != 0) return FALSE;
                if (c->count >= 1) {
                    std::strcpy(headers, "HTTP/1.0 403 Server Full\r\n\r\n");
                    return FALSE;
                }
                ++c->count;
                std::strcpy(headers, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
                return TRUE;
            }
        } clients;
        EXPECT_EQ(BASS_Encode_ServerInit(enc, "127.0.0.1:x", 65536, 65536, BASS_ENCODE_SERVER_META, nullptr,
                                         nullptr),
                  0u);
        const DWORD port = BASS_Encode_ServerInit(enc, "127.0.0.1:0", 65536, 65536, BASS_ENCODE_SERVER_META,
                                                  TClients::Proc, &clients);
        ASSERT_NE(port, 0u);
        feed.Run();
        QTemporaryDir dir;
        const QString file = dir.filePath("served.mp3"), url = QString("http://127.0.0.1:%1/").arg(port);
        std::thread listener([&] { kx::test::RunTool("curl", {"-s", "--max-time", "3", "-o", file, url}); });
        while (clients.count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // real time: curl connects
        const auto refused = kx::test::RunTool("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", url});
        EXPECT_EQ(refused.out, "403");
        listener.join();
        EXPECT_EQ(ProbeFormat(file), "mp3");
        for (int i = 0; i < 2000 && clients.count > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the server notices the listener left
        EXPECT_EQ(clients.count.load(), 0);
        EXPECT_EQ(clients.seen.load(), 2);
        EXPECT_TRUE(BASS_Encode_Stop(enc));
    }
    BASS_Free();
}

// Sends a raw request to the server on port and returns what comes back up to
// the end of the answer's headers (real time: at most a few seconds; 16 KiB
// at most when no end comes).
QByteArray AskRaw(DWORD port, const QByteArray& request) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    const timeval limit{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(s, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char b[1024];
        ssize_t n;
        while (!answer.contains("\r\n\r\n") && answer.size() < 16384 && (n = ::recv(s, b, sizeof b, 0)) > 0)
            answer.append(b, n);
    }
    ::close(s);
    return answer.left(answer.indexOf("\r\n\r\n") + 4);
}

// What the server answers: the owner's own answer when it wrote one that
// starts like an answer ("HTTP/…" or "ICY …"), else the standard one for its
// decision. A request is never sent back as the answer, even one that looks
// like an answer itself.
TEST(StreamServer, TheOwnersAnswerOrTheStandardOne) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    {
        TFeed feed;
        const HENCODE enc = BASS_Encode_Start(feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                              BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        struct TCase {
            const char* request;
            const char* written; // by the owner into the headers; null: left as they are
            BOOL admit;
            const char* answer;
        };
        // longer than the owner's 1024 bytes of headers: the owner sees it cut short
        static const std::string longLikeAnAnswer =
            "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(1500, 'a') + "\r\nX-From: client\r\n\r\n";
        static const TCase cases[] = {
            {"GET / HTTP/1.0\r\n\r\n", nullptr, TRUE,
             "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"},
            {"GET / HTTP/1.0\r\n\r\n", nullptr, FALSE, "HTTP/1.0 403 Forbidden\r\n\r\n"},
            {"GET / HTTP/1.0\r\n\r\n", "ICY 200 OK\r\nicy-name: Ours\r\n\r\n", TRUE,
             "ICY 200 OK\r\nicy-name: Ours\r\n\r\n"},
            {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 401 Unauthorized\r\n\r\n", FALSE,
             "HTTP/1.0 401 Unauthorized\r\n\r\n"},
            {"GET / HTTP/1.0\r\n\r\n", "not an answer", TRUE,
             "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"},
            {"ICY 200 OK\r\nicy-name: Theirs\r\n\r\n", nullptr, TRUE,
             "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"},
            {"HTTP/1.0 200 OK\r\nX-From: client\r\n\r\n", nullptr, FALSE, "HTTP/1.0 403 Forbidden\r\n\r\n"},
            {longLikeAnAnswer.c_str(), nullptr, FALSE, "HTTP/1.0 403 Forbidden\r\n\r\n"},
            {longLikeAnAnswer.c_str(), nullptr, TRUE,
             "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"},
        };
        static std::atomic<const TCase*> current{nullptr};
        const DWORD port = BASS_Encode_ServerInit(
            enc, "127.0.0.1:0", 65536, 0, 0,
            [](HENCODE, BOOL connect, const char*, char* headers, void*) -> BOOL {
                const TCase* c = current.load();
                if (!connect || !c) return TRUE;
                if (c->written) std::strcpy(headers, c->written);
                return c->admit;
            },
            nullptr);
        ASSERT_NE(port, 0u);
        feed.Run();
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.request);
            SCOPED_TRACE(c.written ? c.written : "(untouched)");
            current = &c;
            EXPECT_EQ(AskRaw(port, c.request), QByteArray(c.answer));
        }
        current = nullptr;
        EXPECT_TRUE(BASS_Encode_Stop(enc));
    }
    BASS_Free();
}

// The owner's side of a server: records each admission and departure, and
// can hold the server thread inside the admission of one client (the
// server then looks at no other client until it is let go).
struct TAdmissions {
    std::mutex Lock; // guards everything below
    std::condition_variable Changed;
    std::set<std::string> Admitted;
    int Inside = 0; // admitted and not yet told gone
    int Left = 0;
    std::string HoldFor;
    bool Holding = false, Released = false;

    static BOOL Proc(HENCODE, BOOL connect, const char* client, char*, void* user) {
        auto* a = static_cast<TAdmissions*>(user);
        std::unique_lock l(a->Lock);
        if (!connect) {
            --a->Inside;
            ++a->Left;
        } else {
            if (a->HoldFor == client) {
                a->Holding = true;
                a->Changed.notify_all();
                a->Changed.wait(l, [a] { return a->Released; });
            }
            a->Admitted.insert(client);
            ++a->Inside;
        }
        a->Changed.notify_all();
        return TRUE;
    }
    // Waits (real time: a peer acts) until pred holds under the lock.
    bool WaitFor(const std::function<bool()>& pred, int64_t ms = 5000) {
        std::unique_lock l(Lock);
        return Changed.wait_for(l, std::chrono::milliseconds(kx::test::RealTimeMs(ms)), pred);
    }
    void Release() {
        {
            std::lock_guard l(Lock);
            Released = true;
        }
        Changed.notify_all();
    }
};

// Splits a body served with icy-metaint into the stream and the texts of the
// metadata blocks; false when a length byte points past the end or a block's
// padding is not zeros.
bool SplitIcy(const QByteArray& body, int metaint, QByteArray& audio, QStringList& texts) {
    int at = 0;
    while (at + metaint < body.size()) {
        audio += body.mid(at, metaint);
        at += metaint;
        const int len = static_cast<unsigned char>(body[at]) * 16;
        ++at;
        if (len == 0) continue;
        if (at + len > body.size()) return at + len - body.size() < len; // cut by the time limit
        const QByteArray block = body.mid(at, len);
        const int text = block.indexOf('\0') < 0 ? len : block.indexOf('\0');
        for (int i = text; i < len; ++i)
            if (block[i] != '\0') return false;
        texts << QString::fromUtf8(block.left(text));
        at += len;
    }
    audio += body.mid(at);
    return true;
}

TEST(StreamServer, ListenersThatAskGetTitlesInTheStreamAndCanBeKicked) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    {
        TFeed feed;
        const HENCODE enc = BASS_Encode_Start(feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                              BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
        ASSERT_NE(enc, 0u);
        TAdmissions admissions;
        const DWORD port = BASS_Encode_ServerInit(enc, "127.0.0.1:0", 65536, 16384, BASS_ENCODE_SERVER_META,
                                                  TAdmissions::Proc, &admissions);
        ASSERT_NE(port, 0u);
        ASSERT_TRUE(BASS_Encode_CastSetTitle(enc, "Artist - It's; Done';", nullptr))
            << "no caster: the server's";
        feed.Run();
        QTemporaryDir dir;
        const QString url = QString("http://127.0.0.1:%1/").arg(port);
        const QString withMeta = dir.filePath("meta.bin"), plain = dir.filePath("plain.mp3"),
                      headers = dir.filePath("headers.txt");
        std::thread second([&] {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(1200)); // real time: a title change mid-stream
            BASS_Encode_CastSetTitle(enc, "Next - Song", "http://example.org/");
        });
        std::thread other([&] { kx::test::RunTool("curl", {"-s", "--max-time", "3", "-o", plain, url}); });
        kx::test::RunTool(
            "curl", {"-s", "--max-time", "3", "-H", "Icy-MetaData: 1", "-D", headers, "-o", withMeta, url});
        second.join();
        other.join();
        EXPECT_TRUE(kx::test::ReadAll(headers).toLower().contains("icy-metaint: 16000"));
        QByteArray audio;
        QStringList texts;
        ASSERT_TRUE(SplitIcy(kx::test::ReadAll(withMeta), 16000, audio, texts));
        ASSERT_GE(texts.size(), 2) << audio.size() << " bytes of audio";
        EXPECT_EQ(texts[0], "StreamTitle='Artist - It's; Done' ;';")
            << "a quote-semicolon cannot end the field";
        EXPECT_EQ(texts[1], "StreamTitle='Next - Song';StreamUrl='http://example.org/';");
        EXPECT_EQ(texts.size(), 2) << "a block is sent only when the title changed";
        const QString stripped = dir.filePath("stripped.mp3");
        ASSERT_TRUE(kx::test::WriteAll(stripped, audio));
        EXPECT_EQ(ProbeFormat(stripped), "mp3");
        // A listener that did not ask gets the plain stream.
        EXPECT_FALSE(kx::test::ReadAll(plain).contains("StreamTitle="));
        EXPECT_EQ(ProbeFormat(plain), "mp3");

        // Kicking every listener ends a download long before its time limit.
        const size_t before = [&] {
            std::lock_guard l(admissions.Lock);
            return admissions.Admitted.size();
        }();
        const auto start = std::chrono::steady_clock::now();
        std::thread kicked([&] {
            kx::test::RunTool("curl", {"-s", "--max-time", "20", "-o", "/dev/null", url});
        });
        EXPECT_TRUE(admissions.WaitFor([&] { return admissions.Admitted.size() > before; }))
            << "curl was never admitted";
        EXPECT_TRUE(BASS_Encode_ServerKick(enc, nullptr));
        kicked.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_TRUE(BASS_Encode_Stop(enc));
    }
    BASS_Free();
}

// The server's own answer when its owner writes none.
const QByteArray kStandardAnswer = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

// A listener on a plain socket: connects, asks for the stream when told,
// then reads whatever comes.
class TRawListener {
public:
    explicit TRawListener(DWORD port) {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len);
        Addr = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    ~TRawListener() { Close(); }
    TRawListener(const TRawListener&) = delete;
    TRawListener& operator=(const TRawListener&) = delete;
    // The whole request at once (the server asks its owner once it is complete).
    bool Ask() {
        static const char request[] = "GET / HTTP/1.0\r\n\r\n";
        return ::send(FSocket, request, sizeof request - 1, MSG_NOSIGNAL) == ssize_t(sizeof request - 1);
    }
    void Close() {
        if (FSocket >= 0) ::close(FSocket);
        FSocket = -1;
    }
    // Reads into Got until pred holds or the server ends the connection
    // (Ended); false when ms of real time pass first.
    bool ReadUntil(const std::function<bool()>& pred, int64_t ms) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(ms));
        while (!pred()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{FSocket, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
            char b[65536];
            const ssize_t n = ::recv(FSocket, b, sizeof b, 0);
            if (n <= 0) {
                Ended = true;
                return true;
            }
            Got.append(b, n);
        }
        return true;
    }
    bool ReadToEnd(int64_t ms) {
        return ReadUntil([] { return false; }, ms);
    }

    std::string Addr; // as the server sees it; empty when the connection failed
    QByteArray Got;
    bool Ended = false;

private:
    int FSocket = -1;
};

// The server's answer, then any prefix of the stream: nothing else (no byte
// of a kick, nothing from elsewhere in the stream) may come.
::testing::AssertionResult AnswerThenPrefixOf(const QByteArray& got, const std::string& stream) {
    if (got.size() <= kStandardAnswer.size()) {
        if (kStandardAnswer.startsWith(got)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a cut answer expected, got " << got.toHex().toStdString();
    }
    if (!got.startsWith(kStandardAnswer))
        return ::testing::AssertionFailure()
               << "the answer expected, got " << got.left(80).toHex().toStdString();
    const QByteArray body = got.mid(kStandardAnswer.size());
    if (size_t(body.size()) > stream.size())
        return ::testing::AssertionFailure()
               << body.size() << " bytes after the answer, " << stream.size() << " sent";
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] != stream[size_t(i)])
            return ::testing::AssertionFailure()
                   << "stream byte " << i << " of " << body.size() << " differs: got "
                   << body.mid(i, 16).toHex().toStdString() << ", sent "
                   << QByteArray(stream.data() + i, int(std::min<size_t>(16, stream.size() - size_t(i))))
                          .toHex()
                          .toStdString();
    return ::testing::AssertionSuccess();
}

// A kick ends the listener's connection whatever the order of the kick, the
// stream the encoder hands over and the server thread's look at the
// listener, and nothing but stream bytes ever reaches a listener. The test
// is the encoder's reader: it hands blocks to the server's sink itself.
// With hold, the server thread is kept inside the admission of a second
// listener while the kick and the blocks after it arrive, so the server
// sees the kicked listener only with stream bytes queued behind the kick.
TEST(StreamServer, AKickAlwaysEndsTheListenerAndOnlyStreamBytesReachIt) {
    enum TWho { Self, Everyone, Host };
    struct TCase {
        const char* name;
        int before, after; // blocks handed over before and after the kick
        bool hold;
        TWho who;
    };
    static const TCase cases[] = {
        {"a kick alone", 0, 0, false, Self},
        {"blocks, then a kick", 3, 0, false, Self},
        {"a kick, then blocks", 0, 3, false, Self},
        {"blocks, a kick of everyone, blocks", 2, 2, false, Everyone},
        {"a kick seen after the blocks that followed it", 0, 3, true, Self},
        {"blocks, a kick seen after more blocks", 2, 2, true, Self},
        {"a kick of everyone while another listener is admitted", 1, 3, true, Everyone},
        {"a kick of the host while another listener is admitted", 2, 1, true, Host},
    };
    ASSERT_TRUE(BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    const HSTREAM chan =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
    ASSERT_NE(chan, 0u);
    // The encoder writes nothing itself: every byte its server serves is one
    // the test handed over.
    const HENCODE enc = BASS_Encode_StartUser(
        chan, nullptr, BASS_ENCODE_NOHEAD,
        [](HENCODE, DWORD, void*, DWORD, DWORD, void*) -> DWORD { return 0; }, nullptr);
    ASSERT_NE(enc, 0u);
    const kx::sound::TEncoderPtr encoder = kx::sound::FindEncoder(enc);
    ASSERT_TRUE(encoder);
    std::mt19937 random(38);
    constexpr int kRuns = 200;
    for (int run = 0; run < kRuns && !::testing::Test::HasFailure(); ++run) {
        const TCase& c = cases[run % std::size(cases)];
        SCOPED_TRACE(::testing::Message() << "run " << run << ": " << c.name);
        std::vector<size_t> blocks(size_t(c.before + c.after));
        for (size_t& b : blocks)
            b = std::uniform_int_distribution<size_t>(1, 24000)(random);
        std::string stream;
        for (size_t b : blocks)
            for (size_t i = 0; i < b; ++i)
                stream.push_back(char(random()));
        // buffer and burst hold all of a run: a listener gets the stream from its start
        TAdmissions admissions;
        const DWORD port =
            BASS_Encode_ServerInit(enc, "127.0.0.1:0", 1 << 20, 1 << 20, 0, TAdmissions::Proc, &admissions);
        ASSERT_NE(port, 0u);
        const auto sink = kx::sound::GetSink(*encoder, 1);
        ASSERT_TRUE(sink);
        size_t handed = 0, block = 0;
        auto handOver = [&](int n) {
            for (int i = 0; i < n; ++i, ++block) {
                ASSERT_TRUE(
                    sink->Send(reinterpret_cast<const uint8_t*>(stream.data() + handed), blocks[block]));
                handed += blocks[block];
            }
        };

        TRawListener kicked(port);
        ASSERT_FALSE(kicked.Addr.empty());
        ASSERT_TRUE(kicked.Ask());
        ASSERT_TRUE(admissions.WaitFor([&] { return admissions.Admitted.count(kicked.Addr) > 0; }));
        std::unique_ptr<TRawListener> other;
        if (c.hold) {
            other = std::make_unique<TRawListener>(port);
            ASSERT_FALSE(other->Addr.empty());
            {
                std::lock_guard l(admissions.Lock);
                admissions.HoldFor = other->Addr;
            }
            ASSERT_TRUE(other->Ask());
            ASSERT_TRUE(admissions.WaitFor([&] { return admissions.Holding; }))
                << "never asked about " << other->Addr;
        }
        handOver(c.before);
        const std::string who = c.who == Self ? kicked.Addr : c.who == Host ? std::string("127.0.0.1") : "";
        ASSERT_TRUE(BASS_Encode_ServerKick(enc, who.empty() ? nullptr : who.c_str()));
        handOver(c.after);
        if (c.hold) admissions.Release();

        EXPECT_TRUE(kicked.ReadToEnd(5000) && kicked.Ended)
            << "the kicked listener is still connected after " << kicked.Got.size() << " bytes";
        EXPECT_TRUE(AnswerThenPrefixOf(kicked.Got, stream));
        if (other) {
            if (c.who == Self) {
                // Not the one kicked: admitted, it gets the whole stream so far and
                // a block handed over after the kick.
                stream.append(1000, 'x');
                blocks.push_back(1000);
                handOver(1);
                const qsizetype whole = kStandardAnswer.size() + qsizetype(stream.size());
                EXPECT_TRUE(other->ReadUntil([&] { return other->Got.size() >= whole; }, 5000));
                EXPECT_FALSE(other->Ended) << other->Got.size() << " of " << whole << " bytes";
                other->Close();
            } else {
                EXPECT_TRUE(other->ReadToEnd(5000) && other->Ended)
                    << "a listener kicked while it was being admitted is still connected";
            }
            EXPECT_TRUE(AnswerThenPrefixOf(other->Got, stream));
        }
        // The owner hears of every admitted listener's end, once.
        EXPECT_TRUE(admissions.WaitFor([&] { return admissions.Inside == 0; }))
            << admissions.Inside << " still inside";
        EXPECT_EQ(admissions.Left, c.hold ? 2 : 1);
        kx::sound::AttachSink(*encoder, 1, nullptr); // this run's server ends
    }
    EXPECT_TRUE(BASS_Encode_Stop(enc));
    BASS_StreamFree(chan);
    BASS_Free();
}

TEST(UrlStream, ChainedOggReportsEachNewStreamAndTheDownloadProcedureSeesEveryByte) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    QTemporaryDir dir;
    // Two Ogg Vorbis streams one after the other, as a server sends a new track.
    const QString a = dir.filePath("a.ogg"), b = dir.filePath("b.ogg"), wav = dir.filePath("t.wav");
    ASSERT_EQ(kx::test::RunTool(
                  "sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"})
                  .exitCode,
              0);
    ASSERT_EQ(kx::test::RunTool("oggenc", {"-Q", "-t", "First", "-a", "Band", "-o", a, wav}).exitCode, 0);
    ASSERT_EQ(kx::test::RunTool("oggenc", {"-Q", "-t", "Second", "-a", "Band", "-o", b, wav}).exitCode, 0);
    ASSERT_TRUE(kx::test::WriteAll(dir.filePath("live.ogg"), kx::test::ReadAll(a) + kx::test::ReadAll(b)));
    const int port = soundtest::FreePort();
    auto server = kx::test::THelperProgram::Start({"python3", "-m", "http.server", QString::number(port),
                                                   "--bind", "127.0.0.1", "--directory", dir.path()});
    ASSERT_TRUE(server);
    const QString url = QString("http://127.0.0.1:%1/live.ogg").arg(port);
    for (int i = 0; i < 500 && kx::test::RunTool("curl", {"-s", "-o", "/dev/null", url}).exitCode != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real time: python starts
    // The download procedure sees every byte the server sent, then the end.
    struct TDownload {
        std::mutex m;
        QByteArray bytes;
        bool ended = false;
        static void Proc(const void* buffer, DWORD length, void* user) {
            auto* d = static_cast<TDownload*>(user);
            std::lock_guard lock(d->m);
            if (buffer)
                d->bytes.append(static_cast<const char*>(buffer), int(length));
            else
                d->ended = true;
        }
    } download;
    const HSTREAM chan = BASS_StreamCreateURL(url.toUtf8(), 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                              TDownload::Proc, &download);
    ASSERT_NE(chan, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(TagHas(chan, BASS_TAG_OGG, "title=First")) << "the comments as the stream holds them";
    struct TChanges {
        std::mutex m;
        int count = 0;
        std::string title; // read in the sync: the tags of the stream that begins
        static void Proc(HSYNC, DWORD channel, DWORD, void* user) {
            auto* c = static_cast<TChanges*>(user);
            std::lock_guard lock(c->m);
            ++c->count;
            for (const char* t = BASS_ChannelGetTags(channel, BASS_TAG_OGG); t && *t; t += std::strlen(t) + 1)
                if (strncasecmp(t, "title=", 6) == 0) c->title = t + 6;
        }
    } changes;
    ASSERT_NE(BASS_ChannelSetSync(chan, BASS_SYNC_OGG_CHANGE, 0, TChanges::Proc, &changes), 0u);
    std::vector<float> buf(4096 * 2);
    int64_t frames = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (BASS_ChannelIsActive(chan) != BASS_ACTIVE_STOPPED && std::chrono::steady_clock::now() < end) {
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
        if (got == DWORD(-1)) break;
        frames += got / 8;
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5)); // real time: the download
    }
    // The sync comes on the notification thread (real time).
    for (int i = 0; i < kx::test::RealTimeMs(5000) &&
                    [&] {
                        std::lock_guard lock(changes.m);
                        return changes.count == 0;
                    }();
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lock(changes.m);
        EXPECT_EQ(changes.count, 1);
        EXPECT_EQ(changes.title, "Second");
    }
    EXPECT_NEAR(double(frames), 4 * 44100.0, 44100 * 0.05) << "both streams play through";
    {
        std::lock_guard lock(download.m);
        EXPECT_TRUE(download.ended);
        EXPECT_EQ(download.bytes, kx::test::ReadAll(dir.filePath("live.ogg")));
    }
    BASS_StreamFree(chan);
    ::kill(server->Pid(), SIGKILL);
    server->Wait(5000);
    BASS_Free();
}

// A server that sends the first seconds of an MP3 stream and then nothing,
// as a mount whose source has stalled, and tells whether its one listener
// has ended the connection.
class TStalledServer {
public:
    explicit TStalledServer(QByteArray head) : FHead(std::move(head)) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FListen, 4) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        Port = ntohs(a.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TStalledServer() {
        FStop = true;
        if (FThread.joinable()) FThread.join();
        if (FClient >= 0) ::close(FClient);
        ::close(FListen);
    }
    int Port = 0;
    // Waits (real time) until the whole head has been sent.
    bool Sent(int64_t ms) {
        std::unique_lock lock(FLock);
        return FCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FSent; });
    }
    // Whether the listener's end of the connection has arrived, now: a look
    // at the socket, no waiting.
    bool Ended() const {
        pollfd p{FClient, POLLRDHUP, 0};
        return FClient >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
    }

private:
    bool Wait(int fd) {
        pollfd p{fd, POLLIN, 0};
        while (!FStop)
            if (::poll(&p, 1, 20) > 0) return true;
        return false;
    }
    void Serve() {
        if (!Wait(FListen)) return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && Wait(fd)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, size_t(n));
        }
        const QByteArray answer = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + FHead;
        qsizetype at = 0;
        while (at < answer.size()) {
            const ssize_t n = ::send(fd, answer.constData() + at, size_t(answer.size() - at), MSG_NOSIGNAL);
            if (n <= 0) break;
            at += n;
        }
        {
            std::lock_guard lock(FLock);
            FClient = fd;
            FSent = at == answer.size();
        }
        FCv.notify_all();
    }

    QByteArray FHead;
    int FListen = -1, FClient = -1;
    std::atomic<bool> FStop{false};
    std::mutex FLock; // guards FSent and the hand-over of FClient
    std::condition_variable FCv;
    bool FSent = false;
    std::thread FThread;
};

// A freed stream's connection ends at once, though its server keeps silent
// and nothing else would wake the download: the server must not go on
// counting a listener that has gone while a new connection may already be
// asking. The end has arrived at the server when the free returns.
TEST(UrlStream, AStreamFreedWhileItsServerKeepsSilentEndsItsConnectionAtOnce) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("head.mp3");
    // what a live mount sends: MP3 frames, no tags
    ASSERT_EQ(
        kx::test::RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                     "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", mp3})
            .exitCode,
        0);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0); // played from the first byte, as network streams are
    TStalledServer server(kx::test::ReadAll(mp3));
    ASSERT_NE(server.Port, 0);
    const HSTREAM url = BASS_StreamCreateURL(QString("http://127.0.0.1:%1/live").arg(server.Port).toUtf8(), 0,
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, nullptr, nullptr);
    ASSERT_NE(url, 0u) << BASS_ErrorGetCode();
    ASSERT_TRUE(server.Sent(kx::test::RealTimeMs(5000)));
    EXPECT_FALSE(server.Ended());
    ASSERT_TRUE(BASS_StreamFree(url));
    EXPECT_TRUE(server.Ended());
    BASS_Free();
}

TEST(UrlStream, CertificatesAreCheckedAndRedirectsStayOnTheWeb) {
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    QTemporaryDir dir;
    const QString cert = dir.filePath("c.pem"), key = dir.filePath("k.pem");
    ASSERT_EQ(kx::test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                            "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", cert})
                  .exitCode,
              0);
    // a self-signed HTTPS server and a plain one that redirects to a local file
    const int tlsPort = soundtest::FreePort(), plainPort = soundtest::FreePort();
    const QString script = QString(R"(
import http.server, ssl, threading
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(302); self.send_header('Location', 'file:///etc/passwd'); self.end_headers()
    def log_message(self, *a): pass
class P(H):
    def do_GET(self):
        self.send_response(200); self.send_header('Content-Type', 'audio/x-scpls'); self.end_headers()
        self.wfile.write(b'[playlist]\nFile1=ftp://127.0.0.1/x.mp3\n')
tls = http.server.HTTPServer(('127.0.0.1', %1), P)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain('%3', '%4')
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
threading.Thread(target=tls.serve_forever, daemon=True).start()
http.server.HTTPServer(('127.0.0.1', %2), H).serve_forever()
)")
                               .arg(tlsPort)
                               .arg(plainPort)
                               .arg(cert, key);
    auto server = kx::test::THelperProgram::Start({"python3", "-c", script});
    ASSERT_TRUE(server);
    const QString plain = QString("http://127.0.0.1:%1/").arg(plainPort);
    for (int i = 0; i < 500 && kx::test::RunTool("curl", {"-s", "-o", "/dev/null", plain}).exitCode != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // real time: python starts
    const QByteArray https = QString("https://127.0.0.1:%1/live.mp3").arg(tlsPort).toUtf8();
    // (taken unchecked, the server's playlist would fail as BASS_ERROR_FILEFORM)
    ASSERT_EQ(kx::test::RunTool("curl", {"-s", "-k", "-o", "/dev/null", QString::fromUtf8(https)}).exitCode,
              0);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    EXPECT_EQ(BASS_StreamCreateURL(https, 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_StreamCreateURL(plain.toUtf8(), 0, BASS_STREAM_DECODE, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    ::kill(server->Pid(), SIGKILL);
    server->Wait(5000);
    BASS_Free();
}

} // namespace
