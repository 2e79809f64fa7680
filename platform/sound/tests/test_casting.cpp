// Casting to a real icecast2: MP3 and Ogg mounts received back, titles on
// the status page, statistics, a refused password, the server's death.
#include "platform/sound/kx_sound.h"
#include "platform/sound/tests/icecast_peer.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Sends a generated tone through external encoder programs to a live server and checks what comes
// out at both ends. TTone supplies the samples of a decoding channel, and TFeed's thread keeps
// reading that channel so that the encoder attached to it gets audio. The fixture starts a server
// before each test and kills it afterwards. The tests set up the encoder and its cast first and
// run the feed last.
struct TTone {
    int64_t pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* g = static_cast<TTone*>(user);
        float* out = static_cast<float*>(buffer);
        // A stereo float frame is 8 bytes. The position carries on between calls, so the sine has
        // no jump where two blocks meet.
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
            // 4410 frames are 0.1 s of sound, read about every 20 ms, hence the fivefold speed.
            // The samples read are dropped here: reading the channel is what passes them to its
            // encoder.
            std::vector<float> buf(4410 * 2);
            while (!FStop) {
                BASS_ChannelGetData(Chan, buf.data(), DWORD(buf.size() * 4));
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the feed's real-time pace
            }
        });
    }
    ~TFeed() {
        // The thread must have ended before the channel it reads is freed. FTone, which the
        // channel's procedure uses, is destroyed only after this body. The joinable test covers a
        // feed that was never run.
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
        // Device 0 is the BASS device without sound, which is enough for decoding channels.
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
        ASSERT_TRUE(Server.Start());
    }
    void TearDown() override {
        // Does nothing if the test has killed the server already.
        Server.Kill();
        BASS_Free();
    }
    soundtest::TIcecast Server;
    QTemporaryDir Dir;
    QString Address(const char* mount) const { return QString("127.0.0.1:%1%2").arg(Server.Port).arg(mount); }
};

// Prints only the container's name. A file ffprobe cannot read gives an empty string, so the
// comparison fails.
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
        // Both commands read raw 16-bit samples, hence the conversion from float and the missing
        // header. The encoder starts paused so that no audio is encoded before the cast is
        // attached.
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
        // A low bar: 128 kbit/s is 16000 bytes per second, so three seconds at five times real
        // time come to about 240000 bytes.
        EXPECT_GT(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST), 10000u);
        EXPECT_LE(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST),
                  BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_OUT));

        if (QByteArray(c.format) == "mp3") { // Icecast keeps its own titles of Ogg streams (their comments)
            ASSERT_TRUE(BASS_Encode_CastSetTitle(enc, "Artist - Caf\xC3\xA9 Song", nullptr));
            QByteArray status;
            // Waits for the ASCII part only, so a title with a wrongly encoded é ends the loop and
            // fails the full comparison below.
            for (int i = 0; i < 100 && !status.contains("Caf"); ++i) // Icecast's statistics thread posts it
                status = Server.Get("/status-json.xsl").out;
            EXPECT_TRUE(status.contains("Artist - Caf\xC3\xA9 Song")) << status.toStdString();
        }
        const char* stats = BASS_Encode_CastGetStats(enc, BASS_ENCODE_STATS_ICE, Server.AdminPass.toUtf8());
        ASSERT_NE(stats, nullptr);
        EXPECT_TRUE(QByteArray(stats).contains("<listeners>")) << stats;
        EXPECT_TRUE(QByteArray(stats).contains("Station One"));
        // The server has just answered the right password, so null here points to the refusal and
        // not to a dead server.
        EXPECT_EQ(BASS_Encode_CastGetStats(enc, BASS_ENCODE_STATS_ICESERV, "wrong"), nullptr);
        EXPECT_TRUE(BASS_Encode_Stop(enc));
    }
}

TEST_F(Casting, RefusedPasswordsUnreachableServersAndADyingServer) {
    TFeed feed;
    // One encoder goes through all the attempts: a failed cast must leave it fit for the next,
    // which the successful one below proves.
    const HENCODE enc = BASS_Encode_Start(feed.Chan, "lame -r -s 44.1 -b 128 - -",
                                          BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD, nullptr, nullptr);
    ASSERT_NE(enc, 0u);
    const QByteArray addr = Address("/x.mp3").toUtf8();
    EXPECT_FALSE(BASS_Encode_CastInit(enc, addr, "not-the-password", "audio/mpeg", nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 128, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CAST_DENIED);
    // FreePort closes its socket before it returns the number, so nothing should be listening
    // there.
    const QByteArray nowhere = QString("127.0.0.1:%1/x.mp3").arg(soundtest::FreePort()).toUtf8();
    EXPECT_FALSE(BASS_Encode_CastInit(enc, nowhere, "pw", "audio/mpeg", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, 128, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    // The password is wrong here too, yet the error expected is the one for the format, not the
    // refusal.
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
            // The counter arrives through user because a lambda with captures cannot become a
            // plain function pointer. Other statuses are not counted.
            if (status == BASS_ENCODE_NOTIFY_CAST) ++*static_cast<std::atomic<int>*>(user);
        },
        &castDied);
    feed.Run();
    // Tried before the server is killed, so that a lost connection cannot be the reason for FALSE.
    EXPECT_FALSE(BASS_Encode_CastSendMeta(enc, 0x4000, "x", 1)); // SHOUTcast 2 pictures: not offered
    Server.Kill();
    // Gives the notice about five seconds and leaves the loop as soon as it arrives.
    for (int i = 0; i < 5000 && !castDied; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: the socket breaks
    EXPECT_EQ(castDied.load(), 1);
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_PLAYING)); // the encoder itself lives on
    // With the cast gone the count is all ones, which sets it apart from a cast that has sent 0
    // bytes.
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_CAST), QWORD(-1));
    // Stopped while castDied still exists, since the notify procedure holds its address.
    BASS_Encode_Stop(enc);
}

} // namespace
