#pragma once
// Fixtures of the broadcasting tests: a recording stand-in for the sound
// layer's encoder, caster and server calls (forwarding them, or playing a
// server that accepts, refuses or stalls), the module set up on the virtual
// clock with a tone as the broadcast source, and helpers to wait for the
// module's worker threads.
#include "broadcast/broadcast_bass.h"
#include "broadcast/broadcast_main.h"
#include "broadcast/broadcast_source.h"
#include "broadcast/broadcast_title.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_stallmeter.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace bctest {

using namespace kx;

// A gate a worker thread waits at while it is closed.
class TGate {
public:
    void Close() {
        std::lock_guard l(FLock);
        FClosed = true;
    }
    void Open() {
        {
            std::lock_guard l(FLock);
            FClosed = false;
        }
        FCv.notify_all();
    }
    void Pass() {
        std::unique_lock l(FLock);
        ++FArrived;
        NotifyMainThread();
        FCv.wait(l, [this] { return !FClosed; });
    }
    int Arrived() const {
        std::lock_guard l(FLock);
        return FArrived;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FCv;
    bool FClosed = false;
    int FArrived = 0;
};

// Records every call and forwards it to the sound layer.
class TRecordingBass : public TBroadcastBass {
public:
    struct TStart {
        DWORD Chan;
        QString Cmd;
        DWORD Flags;
        HENCODE Handle;
    };
    struct TCast {
        HENCODE Handle;
        QByteArray Server, Pass, Content, Name, Url, Genre, Desc, Headers;
        DWORD Bitrate;
        BOOL Pub;
    };
    struct TServer {
        HENCODE Handle;
        QByteArray Port;
        DWORD Buffer, Burst, Flags;
    };
    struct TTitle {
        HENCODE Handle;
        QByteArray Text;
    };
    struct TMeta {
        HENCODE Handle;
        DWORD Type;
        QByteArray Data;
    };

    mutable std::mutex Lock; // guards the records
    std::vector<TStart> Starts;
    std::vector<TCast> Casts;
    std::vector<TServer> Servers;
    std::vector<TTitle> Titles;
    std::vector<TMeta> Metas;
    std::vector<HENCODE> Unpaused;
    std::vector<std::pair<HENCODE, bool>> Notifies; // handle, installed
    int UserStarts = 0;

    template <class T> std::vector<T> Copy(const std::vector<T>& v) const {
        std::lock_guard l(Lock);
        return v;
    }

    HENCODE EncodeStart(DWORD chan, const QString& cmd, DWORD flags) override {
        const HENCODE h = TBroadcastBass::EncodeStart(chan, cmd, flags);
        Record(Starts, TStart{chan, cmd, flags, h});
        return h;
    }
    HENCODE EncodeStartUser(DWORD chan, DWORD flags, ENCODERPROC* proc, void* user) override {
        {
            std::lock_guard l(Lock);
            ++UserStarts;
        }
        return TBroadcastBass::EncodeStartUser(chan, flags, proc, user);
    }
    BOOL EncodeSetPaused(HENCODE h, BOOL paused) override {
        if (!paused) Record(Unpaused, h);
        return TBroadcastBass::EncodeSetPaused(h, paused);
    }
    BOOL EncodeSetNotify(HENCODE h, ENCODENOTIFYPROC* proc, void* user) override {
        Record(Notifies, std::make_pair(h, proc != nullptr));
        return TBroadcastBass::EncodeSetNotify(h, proc, user);
    }
    BOOL CastInit(HENCODE h, const QByteArray& server, const QByteArray& pass, const QByteArray& content,
                  const QByteArray& name, const QByteArray& url, const QByteArray& genre,
                  const QByteArray& desc, const QByteArray& headers, DWORD bitrate, BOOL pub) override {
        Record(Casts, TCast{h, server, pass, content, name, url, genre, desc, headers, bitrate, pub});
        return TBroadcastBass::CastInit(h, server, pass, content, name, url, genre, desc, headers, bitrate,
                                        pub);
    }
    DWORD ServerInit(HENCODE h, const QByteArray& port, DWORD buffer, DWORD burst, DWORD flags,
                     ENCODECLIENTPROC* proc, void* user) override {
        Record(Servers, TServer{h, port, buffer, burst, flags});
        return TBroadcastBass::ServerInit(h, port, buffer, burst, flags, proc, user);
    }
    BOOL CastSetTitle(HENCODE h, const QByteArray& title) override {
        Record(Titles, TTitle{h, title});
        return TBroadcastBass::CastSetTitle(h, title);
    }
    BOOL CastSendMeta(HENCODE h, DWORD type, const QByteArray& data) override {
        Record(Metas, TMeta{h, type, data});
        return TBroadcastBass::CastSendMeta(h, type, data);
    }

protected:
    template <class V, class T> void Record(V& v, T item) {
        {
            std::lock_guard l(Lock);
            v.push_back(std::move(item));
        }
        NotifyMainThread();
    }
};

// Plays the encoder programs and the servers: an encoder is a silent user
// encoder on the same channel (so pausing, notifications and freeing are
// the sound layer's own), counting the PCM it gets; servers answer as the
// test scripts them, and a gate can hold a connection or a feed thread.
class TFakeBass : public TRecordingBass {
public:
    std::atomic<int> StartError{0};   // EncodeStart fails with it
    std::atomic<int> ConnectError{0}; // CastInit and ServerInit fail with it
    std::atomic<bool> TitleOk{true}, MetaOk{true};
    TGate CastGate, FeedGate, TitleGate;
    std::atomic<uint64_t> Pcm{0};
    // Stretches of at least 8 frames in a row all but silent (below 1 % of
    // full scale) in the PCM the encoders got: silence put into the tone.
    std::atomic<int> QuietRuns{0};

    HENCODE EncodeStart(DWORD chan, const QString& cmd, DWORD flags) override {
        HENCODE h = 0;
        if (const int e = StartError.load()) {
            tError = e;
        } else {
            h = BASS_Encode_StartUser(chan, nullptr, flags & ~DWORD(BASS_UNICODE), Count, this);
            tError = h ? 0 : BASS_ErrorGetCode();
        }
        Record(Starts, TStart{chan, cmd, flags, h});
        return h;
    }
    BOOL CastInit(HENCODE h, const QByteArray& server, const QByteArray& pass, const QByteArray& content,
                  const QByteArray& name, const QByteArray& url, const QByteArray& genre,
                  const QByteArray& desc, const QByteArray& headers, DWORD bitrate, BOOL pub) override {
        Record(Casts, TCast{h, server, pass, content, name, url, genre, desc, headers, bitrate, pub});
        CastGate.Pass();
        tError = ConnectError.load();
        return tError == 0;
    }
    DWORD ServerInit(HENCODE h, const QByteArray& port, DWORD buffer, DWORD burst, DWORD flags,
                     ENCODECLIENTPROC*, void*) override {
        Record(Servers, TServer{h, port, buffer, burst, flags});
        tError = ConnectError.load();
        return tError == 0 ? 8000 : 0;
    }
    BOOL CastSetTitle(HENCODE h, const QByteArray& title) override {
        Record(Titles, TTitle{h, title});
        TitleGate.Pass();
        tError = TitleOk ? 0 : BASS_ERROR_FILEOPEN;
        return TitleOk ? TRUE : FALSE;
    }
    BOOL CastSendMeta(HENCODE h, DWORD type, const QByteArray& data) override {
        Record(Metas, TMeta{h, type, data});
        tError = MetaOk ? 0 : BASS_ERROR_NOTAVAIL;
        return MetaOk ? TRUE : FALSE;
    }
    int ErrorGetCode() override { return tError; }
    void FeedThreadWoke() override { FeedGate.Pass(); }
    void OpenGates() {
        CastGate.Open();
        FeedGate.Open();
        TitleGate.Open();
    }

private:
    static DWORD Count(HENCODE, DWORD, void* buffer, DWORD length, DWORD, void* user) {
        auto* self = static_cast<TFakeBass*>(user);
        self->Pcm += length;
        const auto* pcm = static_cast<const int16_t*>(buffer); // 16-bit stereo
        for (DWORD i = 0; i + 1 < length / 2; i += 2) {
            if (std::abs(pcm[i]) < 328 && std::abs(pcm[i + 1]) < 328) {
                if (self->FQuiet.fetch_add(1, std::memory_order_relaxed) + 1 == 8) ++self->QuietRuns;
            } else {
                self->FQuiet.store(0, std::memory_order_relaxed);
            }
        }
        return 0;
    }
    std::atomic<int> FQuiet{0}; // frames in the current quiet stretch
    static inline thread_local int tError = 0;
};

// Messages of the module, in order, from any thread, with the time of the
// clock each came at.
class TLog {
public:
    void Add(const QString& text) {
        {
            std::lock_guard l(FLock);
            FLines << text;
            FTicks.push_back(kx::Clock().Ticks());
        }
        NotifyMainThread();
    }
    QStringList Lines() const {
        std::lock_guard l(FLock);
        return FLines;
    }
    // When the lines holding part came.
    std::vector<int64_t> Ticks(const QString& part) const {
        std::lock_guard l(FLock);
        std::vector<int64_t> out;
        for (qsizetype i = 0; i < FLines.size(); ++i)
            if (FLines[i].contains(part)) out.push_back(FTicks[size_t(i)]);
        return out;
    }
    int Count(const QString& part) const {
        std::lock_guard l(FLock);
        int n = 0;
        for (const QString& s : FLines)
            n += s.contains(part) ? 1 : 0;
        return n;
    }
    void Clear() {
        std::lock_guard l(FLock);
        FLines.clear();
        FTicks.clear();
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
    std::vector<int64_t> FTicks;
};

class THost : public IBroadcastHost {
public:
    std::vector<std::pair<int, int>> Arrived;
    int TitleTimers = 0, PlaybackStarts = 0;
    bool ResendTitles = false; // as the playlist's cast-title timer does after a connection
    void EncoderConnectArrived(int outIdx, int result) override { Arrived.emplace_back(outIdx, result); }
    void EnableCastTitleTimer() override {
        ++TitleTimers;
        if (ResendTitles) WakeTitleUpdate();
    }
    void StartPlaybackOnConnect() override { ++PlaybackStarts; }
};

// A tone generator: the broadcast source of the tests.
struct TTone {
    double Freq = 440.0;
    int Rate = 44100;
    int64_t Pos = 0;
    static DWORD Proc(HSTREAM, void* buffer, DWORD length, void* user) {
        auto* t = static_cast<TTone*>(user);
        float* out = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 8; ++i, ++t->Pos)
            out[2 * i] = out[2 * i + 1] =
                0.5f * float(std::sin(2 * M_PI * t->Freq * double(t->Pos) / t->Rate));
        return length;
    }
};

// The module on the virtual clock: device 0 pumped by the harness plays a
// tone whose processing feeds the outputs.
class BroadcastFixture : public ::testing::Test {
protected:
    std::unique_ptr<kx::test::TTimeHarness> Harness;
    QTemporaryDir Data;
    TPlayerIni Settings;
    TLog Log;
    THost Host;
    TTone Tone;
    HSTREAM Source = 0;
    TBroadcastBass* Bass = nullptr; // installed stand-in, if any

    // stepMs: the virtual time of one step, device 0 rendering one block.
    void SetUpModule(TBroadcastBass* bass, int rate = 44100, int64_t stepMs = 10) {
        Harness = std::make_unique<kx::test::TTimeHarness>(stepMs);
        ASSERT_TRUE(BASS_Init(0, DWORD(rate), BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        Bass = bass;
        SetBroadcastBass(bass);
        Settings.bEnableBroadcast = true;
        InitBroadcasting(
            Settings, [this](const QString& t) { Log.Add(t); }, "/opt/orvalis/", nullptr, Data.path() + "/");
        SetBroadcastHost(&Host);
        Tone.Rate = rate;
        Source = BASS_StreamCreate(DWORD(rate), 2, BASS_SAMPLE_FLOAT, TTone::Proc, &Tone);
        ASSERT_NE(Source, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(Source, FALSE));
        SetBroadcastFeed(Source, 0);
        Harness->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
    }
    void TearDown() override {
        if (!Harness) return;
        if (auto* fake = dynamic_cast<TFakeBass*>(Bass))
            fake->OpenGates(); // a failed test may leave one shut
        FinalizeBroadcasting();
        EXPECT_TRUE(WaitBroadcastThreads(10000)) << LiveBroadcastThreads();
        EXPECT_FALSE(TitleThreadRunning());
        SetBroadcastBass(nullptr);
        BASS_StreamFree(Source);
        BASS_Free();
        Harness.reset();
    }

    // Under the outputs' lock, as the settings do: a connection thread of
    // another output may be looking its output up meanwhile.
    TBroadcastOutput& AddOutput(const QString& server, int format = 0) {
        TBroadcastLock lock;
        TBroadcastOutput& o = Settings.BOutputs->Add();
        o.bEnabled = true;
        o.sServer = server;
        o.iFormat = format;
        o.sPassword = "pw";
        return o;
    }
    TBroadcastOutput& Out(int i) { return Settings.BOutputs->GetItem(i); }

    // Serves main-thread work until pred holds (real time: workers run).
    static bool WaitFor(const std::function<bool()>& pred, int64_t ms = 10000) {
        return MainThreadWaitFor(pred, ms);
    }
    // Locked reads of an output's run-time state.
    bool Running(int i) {
        TBroadcastLock l;
        return Out(i).hEncoder != 0 && Out(i).ReaderThrd != nullptr;
    }
    HENCODE Encoder(int i) {
        TBroadcastLock l;
        return Out(i).hEncoder;
    }
    QString ConnectErrorOf(int i) {
        TBroadcastLock l;
        return Out(i).ConnectError;
    }
    bool Connected(int i) {
        return WaitFor([&] { return Running(i); });
    }

    // Real peers: the virtual clock moves along with real time in 10 ms
    // steps (the tone plays at its real pace) until pred holds or maxMs of
    // real time (RealTimeMs) have passed. Stalls: the longest piece of
    // main-thread work seen (a step of the clock with its timers and queued
    // calls).
    kx::test::TStallMeter Stalls;
    bool Pace(const std::function<bool()>& pred, int64_t maxMs) {
        return PaceReal(pred, kx::test::RealTimeMs(maxMs));
    }
    // Plays the stream for ms of real time.
    void PaceFor(int64_t ms) {
        PaceReal([] { return false; }, ms);
    }

private:
    // A cheap check (a locked read) is made after every step of the clock: on
    // a busy machine the clock may have to catch up a long way at once, and a
    // state that lasts a few steps (a retry timer between its start and its
    // firing) must not pass unseen. A slow one (a request to a server) is
    // made once per catch-up, so that it does not slow the stream.
    bool PaceReal(const std::function<bool()>& pred, int64_t maxMs) {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        int64_t virt = 0;
        auto timed = [&](auto&& work) { Stalls.Time(work); };
        auto real = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
        };
        auto check = [&, cheapest = clock::duration::max()]() mutable {
            const auto t0 = clock::now();
            const bool holds = pred();
            cheapest = std::min(cheapest, clock::now() - t0);
            return std::pair{holds, cheapest < std::chrono::milliseconds(2)};
        };
        for (;;) {
            auto [holds, cheap] = check();
            if (holds) return true;
            if (real() > maxMs) return false;
            // catch up with real time as it was now: steps slower than real
            // time must not keep the loop from its checks and its deadline
            const int64_t until = real();
            while (virt < until) {
                timed([&] { Harness->Advance(10); });
                virt += 10;
                if (cheap && virt < until && pred()) return true;
            }
            timed([] { ProcessMainThreadQueue(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Children of this process running a program, by a word of their command line.
inline std::vector<pid_t> ChildPids(const QString& program, const QString& word) {
    std::vector<pid_t> out;
    for (const QString& d : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = d.toInt(&number);
        if (!number) continue;
        const QByteArray stat = kx::test::ReadAll("/proc/" + d + "/stat");
        const int close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(close + 2).split(' ').value(1).toInt() != ::getpid()) continue;
        const QByteArray cmd = kx::test::ReadAll("/proc/" + d + "/cmdline").replace('\0', ' ');
        if (cmd.startsWith(program.toUtf8()) && cmd.contains(word.toUtf8())) out.push_back(pid);
    }
    return out;
}

// "codec,rate,channels" of the first audio stream of a file.
inline QString Probe(const QString& file) {
    return QString::fromUtf8(
        kx::test::RunTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file})
            .out.trimmed());
}

} // namespace bctest
