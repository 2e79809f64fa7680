// Encoders: PCM of a channel piped into lame, oggenc, flac and opusenc
// started from an argument list; lengths read back with ffprobe; the death
// of the encoder reported; counts and the user encoder.
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A decoding float sine of the given length.
struct TSine {
    DWORD rate = 44100;
    int64_t frames = 0, pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* g = static_cast<TSine*>(user);
        float* out = static_cast<float*>(buffer);
        int64_t n = length / 8;
        DWORD end = 0;
        if (g->pos + n >= g->frames) {
            n = g->frames - g->pos;
            end = BASS_STREAMPROC_END;
        }
        for (int64_t i = 0; i < n; ++i, ++g->pos) {
            const float v = 0.4f * float(std::sin(2 * M_PI * 440.0 * double(g->pos) / g->rate));
            out[i * 2] = v;
            out[i * 2 + 1] = v;
        }
        return DWORD(n * 8) | end;
    }
};

// Pulls the whole channel, as a feed thread does, keeping the encoder's
// queue short so that nothing is dropped.
void PullAll(DWORD chan, HENCODE enc) {
    std::vector<float> buf(4096 * 2);
    for (;;) {
        while (BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > 300000 &&
               BASS_Encode_IsActive(enc) == BASS_ACTIVE_PLAYING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: the encoder works
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
        if (got == DWORD(-1) || got == 0) break;
    }
}

// Device 0 on its real-time pump: the notification thread delivers syncs.
class Encoding : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }
};

double ProbeSeconds(const QString& path) {
    const auto r = kx::test::RunTool(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    return r.exitCode == 0 ? r.out.trimmed().toDouble() : -1;
}

TEST_F(Encoding, CommandLineEncodersKeepTheLengthOfTheInput) {
    QTemporaryDir dir;
    struct TCase {
        const char* name;
        QString cmd;
    };
    const QString d = dir.path();
    const TCase cases[] = {
        {"lame", "lame -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 - \"" + d + "/o ut.mp3\""},
        {"oggenc",
         "oggenc2.exe -Q --ignorelength -r --raw-rate=44100 --raw-chan=2 --raw-bits=16 -b 128 -o \"" + d +
             "/out.ogg\" -"},
        {"flac", "flac -s -8 --channels=2 --bps=16 --sample-rate=44100 --force-raw-format --sign=signed "
                 "--endian=little -o \"" +
                     d + "/out.flac\" -"},
        {"opusenc", "opusenc --quiet --bitrate 96 --raw --raw-bits=16 --raw-rate=44100 --raw-chan=2 "
                    "--ignorelength --raw-endianness 0 - \"" +
                        d + "/out.opus\""},
    };
    const QString outputs[] = {d + "/o ut.mp3", d + "/out.ogg", d + "/out.flac", d + "/out.opus"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        TSine sine;
        sine.frames = 60 * 44100;
        const HSTREAM chan =
            BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TSine::Proc, &sine);
        ASSERT_NE(chan, 0u);
        const QByteArray cmd = cases[i].cmd.toUtf8();
        const HENCODE enc = BASS_Encode_Start(
            chan, cmd.constData(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD | BASS_ENCODE_AUTOFREE, nullptr,
            nullptr);
        ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
        PullAll(chan, enc);
        for (int w = 0; w < 10000 && BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE) > 0; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: the writer drains
        EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_IN), QWORD(60 * 44100 * 4));
        EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE_FAIL), 0u);
        ASSERT_TRUE(BASS_Encode_Stop(enc));
        EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_STOPPED));
        const double secs = ProbeSeconds(outputs[i]);
        EXPECT_NEAR(secs, 60.0, 0.06) << outputs[i].toStdString();
        BASS_StreamFree(chan);
    }
}

// A program that is slower than the feed (here: it waits before it reads at
// all) fills the pipe; every byte still reaches it once, in order.
TEST_F(Encoding, AProgramSlowerThanTheFeedGetsEveryByteInOrder) {
    QTemporaryDir dir;
    struct TCounter {
        int64_t total = 0, pos = 0;
        static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
            auto* c = static_cast<TCounter*>(user);
            auto* out = static_cast<int16_t*>(buffer);
            const int64_t n = std::min<int64_t>(length / 2, c->total - c->pos);
            for (int64_t i = 0; i < n; ++i, ++c->pos)
                out[i] = int16_t(c->pos * 7919);
            return DWORD(n * 2) | (c->pos == c->total ? DWORD(BASS_STREAMPROC_END) : DWORD(0));
        }
    } counter{20 * 44100 * 2};
    const HSTREAM chan = BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE, TCounter::Proc, &counter);
    ASSERT_NE(chan, 0u);
    const QString out = dir.filePath("out.raw");
    const QByteArray cmd = ("sh -c \"sleep 0.5; cat > '" + out + "'\"").toUtf8();
    const HENCODE enc = BASS_Encode_Start(chan, cmd.constData(), BASS_ENCODE_NOHEAD, nullptr, nullptr);
    ASSERT_NE(enc, 0u) << BASS_ErrorGetCode();
    PullAll(chan, enc);
    EXPECT_EQ(BASS_Encode_GetCount(enc, BASS_ENCODE_COUNT_QUEUE_FAIL), 0u);
    ASSERT_TRUE(BASS_Encode_Stop(enc)); // waits for the program to read everything and end
    const QByteArray bytes = kx::test::ReadAll(out);
    ASSERT_EQ(bytes.size(), qsizetype(counter.total * 2));
    const auto* got = reinterpret_cast<const int16_t*>(bytes.constData());
    int64_t wrong = 0;
    for (int64_t i = 0; i < counter.total; ++i)
        wrong += got[i] != int16_t(i * 7919);
    EXPECT_EQ(wrong, 0);
    BASS_StreamFree(chan);
}

struct TNotices {
    std::atomic<int> died{0}, freed{0};
    static void Proc(HENCODE, DWORD status, void* user) {
        auto* n = static_cast<TNotices*>(user);
        if (status == BASS_ENCODE_NOTIFY_ENCODER) ++n->died;
        if (status == BASS_ENCODE_NOTIFY_FREE) ++n->freed;
    }
    bool WaitDied() {
        for (int i = 0; i < 5000 && !died; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: a real process ends
        return died > 0;
    }
};

TEST_F(Encoding, TheDeathOfTheEncoderIsReportedOnce) {
    TSine sine;
    sine.frames = 600 * 44100;
    const HSTREAM chan =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TSine::Proc, &sine);
    ASSERT_NE(chan, 0u);
    std::vector<QByteArray> outputs;
    const HENCODE enc = BASS_Encode_Start(
        chan, "lame -r -s 44.1 -b 128 - -", BASS_ENCODE_FP_16BIT | BASS_ENCODE_NOHEAD,
        [](HENCODE, DWORD, const void*, DWORD, void*) {}, nullptr);
    ASSERT_NE(enc, 0u);
    TNotices n;
    ASSERT_TRUE(BASS_Encode_SetNotify(enc, TNotices::Proc, &n));
    std::vector<float> buf(8192);
    for (int i = 0; i < 20; ++i)
        BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
    // find the program and kill it, as an operator or the OOM killer would
    const auto pids = kx::test::RunTool("pgrep", {"-P", QString::number(getpid()), "-x", "lame"});
    ASSERT_EQ(pids.exitCode, 0);
    for (const QByteArray& pid : pids.out.trimmed().split('\n'))
        ::kill(pid.toInt(), SIGKILL);
    EXPECT_TRUE(n.WaitDied());
    for (int i = 0; i < 20; ++i) // feeding a dead encoder does no harm
        BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(n.died.load(), 1);
    EXPECT_TRUE(BASS_Encode_Stop(enc));
    BASS_StreamFree(chan);
}

// The encoder gets our pipes as stdin and stdout, /dev/null as stderr and no
// other descriptor of ours, even one opened without close-on-exec.
TEST_F(Encoding, TheProgramGetsOnlyItsPipes) {
    TSine sine;
    sine.frames = 44100;
    const HSTREAM chan =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TSine::Proc, &sine);
    ASSERT_NE(chan, 0u);
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    struct TOut {
        std::mutex lock;
        QByteArray text;
    } out;
    const HENCODE enc = BASS_Encode_Start(
        chan,
        "python3 -c \"import os, sys; fds = sorted(int(f) for f in os.listdir('/proc/self/fd')); "
        "print(fds, os.readlink('/proc/self/fd/2'), flush=True); sys.stdin.buffer.read()\"",
        BASS_ENCODE_NOHEAD,
        [](HENCODE, DWORD, const void* buf, DWORD len, void* user) {
            auto* o = static_cast<TOut*>(user);
            std::lock_guard lock(o->lock);
            o->text.append(static_cast<const char*>(buf), len);
        },
        &out);
    ::close(leaky);
    ASSERT_NE(enc, 0u);
    std::vector<float> buf(8192);
    BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4));
    QByteArray text;
    for (int i = 0; i < 30000 && !text.endsWith('\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // real time: a real program starts
        std::lock_guard lock(out.lock);
        text = out.text;
    }
    // 0-2 plus the one listdir itself opens
    EXPECT_EQ(text, "[0, 1, 2, 3] /dev/null\n");
    EXPECT_TRUE(BASS_Encode_Stop(enc));
    BASS_StreamFree(chan);
}

TEST_F(Encoding, StartFailuresAndAutoFreeWithTheChannel) {
    TSine sine;
    sine.frames = 44100;
    const HSTREAM chan =
        BASS_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, TSine::Proc, &sine);
    EXPECT_EQ(BASS_Encode_Start(chan, "no-such-encoder-program -", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(BASS_Encode_Start(12345, "lame - -", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_Encode_Start(chan, "   ", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

    // A user encoder sees the WAV header first (no NOHEAD flag), then the PCM
    // as 16-bit; it is freed with its channel and says so.
    struct TSeen {
        std::atomic<QWORD> bytes{0};
        std::atomic<bool> riff{false};
    } seen;
    const HENCODE enc = BASS_Encode_StartUser(
        chan, nullptr, BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE,
        [](HENCODE, DWORD, void* buf, DWORD len, DWORD, void* user) -> DWORD {
            auto* s = static_cast<TSeen*>(user);
            if (s->bytes == 0 && len == 44 && std::memcmp(buf, "RIFF", 4) == 0)
                s->riff = true;
            else
                s->bytes += len;
            return 0;
        },
        &seen);
    ASSERT_NE(enc, 0u);
    TNotices n;
    BASS_Encode_SetNotify(enc, TNotices::Proc, &n);
    std::vector<float> buf(88200 * 2);
    EXPECT_EQ(BASS_ChannelGetData(chan, buf.data(), DWORD(buf.size() * 4)), DWORD(44100 * 8));
    BASS_StreamFree(chan);
    for (int i = 0; i < 5000 && !n.freed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the notification thread delivers it
    EXPECT_EQ(n.freed.load(), 1);
    EXPECT_TRUE(seen.riff);
    EXPECT_EQ(seen.bytes.load(), QWORD(44100 * 4));
    EXPECT_EQ(BASS_Encode_IsActive(enc), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_FALSE(BASS_Encode_Stop(enc)); // already gone
}

} // namespace
