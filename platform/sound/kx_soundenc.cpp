// Encoders: PCM of a channel piped into a command-line encoder.
//
// The channel's DSP (last in the chain) copies each block into a single-
// producer ring without waiting: when the ring is full the block is dropped,
// counted and reported once (BASS_ENCODE_NOTIFY_QUEUE_FULL). A writer thread
// converts the ring's samples to the encoder's format and writes them to
// the program's standard input; a reader thread hands the program's output
// to the encoder procedure and the sinks (caster, server) and notices the
// program's end.
#include "platform/sound/kx_soundencint.h"
#include "platform/system/kx_process.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace kx::sound {

namespace {
constexpr int kDspPriority = INT_MIN; // after every other DSP and effect
using TLock = std::lock_guard<TGraphMutex>;
} // namespace

class TEncoder : public std::enable_shared_from_this<TEncoder> {
public:
    HENCODE FHandle = 0;
    DWORD FChannel = 0;
    HDSP FDsp = 0;
    HSYNC FFreeSync = 0;
    DWORD FFlags = 0;
    int FChans = 2, FRate = 44100;
    int FInBps = 4;  // bytes per sample the DSP gives
    int FOutBps = 2; // bytes per sample the encoder receives
    bool FOutFloat = false;
    // ring of DSP bytes: the DSP writes, the writer thread reads
    std::vector<uint8_t> FRing;
    std::atomic<uint64_t> FHead{0}, FTail{0};
    std::atomic<bool> FPaused{false}, FStopping{false}, FDead{false}, FQueueFull{false},
        FQueueFullReported{false};
    std::atomic<uint64_t> FCountIn{0}, FCountOut{0}, FCountCast{0}, FCountFail{0};
    // the program (or a user procedure)
    std::unique_ptr<sys::TChildProcess> FProcess;
    int FIn = -1, FOut = -1;
    int FPipeSize = 0;   // of FIn, once the writer thread has set it up
    int FLastWaitMs = 0; // the writer's last wait for room in the pipe
    ENCODERPROC* FUserProc = nullptr;
    void* FUserProcUser = nullptr;
    ENCODEPROC* FProc = nullptr;
    void* FProcUser = nullptr;
    std::mutex FNotifyLock; // guards the notification procedure and the sinks
    ENCODENOTIFYPROC* FNotify = nullptr;
    void* FNotifyUser = nullptr;
    std::shared_ptr<IEncodeSink> FSinks[2];
    // What the program wrote before the first sink came (the stream headers
    // an Ogg encoder writes at once, while the encoder still waits paused
    // for its server): the first sink gets it first. Guarded by FNotifyLock.
    static constexpr size_t kEarlyMax = 65536;
    std::string FEarly;
    bool FHadSink = false;
    std::thread FWriter, FReader;
    // Counts the writer's reasons to look again (data, the end, a dead
    // program). The writer reads it before it finds the ring empty and
    // sleeps only while it is unchanged, so no wake-up is lost and the
    // render thread takes no lock to give one.
    std::atomic<uint32_t> FWake{0};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FNotified{false};

    ~TEncoder() {
        if (FIn >= 0) ::close(FIn);
        if (FOut >= 0) ::close(FOut);
    }

    // DSP side (render thread): never waits.
    void Put(const void* data, size_t bytes) {
        if (FPaused.load(std::memory_order_relaxed) || FStopping.load() || FDead.load()) return;
        const uint64_t head = FHead.load(std::memory_order_relaxed);
        const uint64_t tail = FTail.load(std::memory_order_acquire);
        const size_t cap = FRing.size();
        if (cap - (head - tail) < bytes) {
            FCountFail += bytes;
            FQueueFull.store(true, std::memory_order_relaxed); // the writer thread reports it
            return;
        }
        const size_t at = size_t(head % cap), first = std::min(bytes, cap - at);
        std::memcpy(FRing.data() + at, data, first);
        std::memcpy(FRing.data(), static_cast<const uint8_t*>(data) + first, bytes - first);
        FHead.store(head + bytes, std::memory_order_release);
        WakeWriter();
    }

    void WakeWriter() {
        FWake.fetch_add(1, std::memory_order_release);
        FWake.notify_one();
    }

    void Notify(DWORD kind, bool once) {
        if (once && FNotified.exchange(true)) return;
        ENCODENOTIFYPROC* proc;
        void* user;
        {
            std::lock_guard lock(FNotifyLock);
            proc = FNotify;
            user = FNotifyUser;
        }
        if (proc) proc(FHandle, kind, user);
    }

    void WriteAll(const uint8_t* p, size_t n) {
        while (n > 0 && !FDead) {
            const ssize_t w = ::write(FIn, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0 && errno == EAGAIN) {
                WaitForRoom();
                continue;
            }
            if (w <= 0) {
                FDead = true; // the program closed its input: the reader reports the end
                return;
            }
            p += w;
            n -= size_t(w);
        }
    }

    // The program's input pipe: as large as the system allows, written
    // without blocking. Programs read it in small pieces (stdio: a page at a
    // time); a writer blocked on a full pipe would be woken for every piece.
    void PrepareInput() {
        ::fcntl(FIn, F_SETPIPE_SZ, 1 << 20); // may be refused: the default size stays
        FPipeSize = ::fcntl(FIn, F_GETPIPE_SZ);
        const int fl = ::fcntl(FIn, F_GETFL);
        if (fl >= 0) ::fcntl(FIn, F_SETFL, fl | O_NONBLOCK);
    }

    // The pipe is full (the program is slower than the feed): waits until
    // half of it is free, so that one wake-up hands over a large piece. The
    // first wait is half the last whole one, then the waits double (at most
    // 16 ms each): the pipe never runs dry for longer than the program took
    // to read its first half.
    void WaitForRoom() {
        pollfd p{FIn, POLLOUT, 0};
        while (::poll(&p, 1, 100) == 0 && !FDead) {
        }
        if (p.revents & (POLLERR | POLLHUP)) return; // the next write reports it
        int waited = 0;
        for (int ms = std::clamp(FLastWaitMs / 2, 1, 16); !FDead; ms = std::min(ms * 2, 16)) {
            int queued = 0;
            if (FPipeSize <= 0 || ::ioctl(FIn, FIONREAD, &queued) != 0 || queued <= FPipeSize / 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            waited += ms;
        }
        FLastWaitMs = waited;
    }

    void SendHeader() {
        if (FFlags & BASS_ENCODE_NOHEAD) return;
        // A WAV header with an unknown (maximal) length: the PCM streams on.
        uint8_t h[44];
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h[at + i] = uint8_t(v >> (8 * i));
        };
        auto put16 = [&](int at, uint16_t v) {
            h[at] = uint8_t(v);
            h[at + 1] = uint8_t(v >> 8);
        };
        std::memcpy(h, "RIFF", 4);
        put32(4, 0xFFFFFFFFu);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, FOutFloat ? 3 : 1);
        put16(22, uint16_t(FChans));
        put32(24, uint32_t(FRate));
        put32(28, uint32_t(FRate * FChans * FOutBps));
        put16(32, uint16_t(FChans * FOutBps));
        put16(34, uint16_t(FOutBps * 8));
        std::memcpy(h + 36, "data", 4);
        put32(40, 0xFFFFFFFFu);
        if (FUserProc) {
            FUserProc(FHandle, FChannel, h, sizeof h, 0, FUserProcUser);
        } else {
            WriteAll(h, sizeof h);
        }
    }

    void WriterLoop() {
        if (FIn >= 0) PrepareInput();
        SendHeader();
        std::vector<uint8_t> in(65536), out(65536);
        std::vector<float> f(16384);
        std::vector<uint8_t> userOut;
        if (FUserProc) userOut.resize(262144);
        for (;;) {
            if (FQueueFull.load(std::memory_order_relaxed) && !FQueueFullReported.exchange(true))
                Notify(BASS_ENCODE_NOTIFY_QUEUE_FULL, false);
            const uint32_t woken = FWake.load(std::memory_order_acquire);
            const uint64_t tail = FTail.load(std::memory_order_relaxed);
            const uint64_t head = FHead.load(std::memory_order_acquire);
            if (head == tail) {
                if (FStopping || FDead) break;
                FWake.wait(woken, std::memory_order_acquire);
                continue;
            }
            const size_t cap = FRing.size(), frameBytes = size_t(FInBps * FChans);
            size_t n = size_t(std::min<uint64_t>(head - tail, in.size()));
            n -= n % frameBytes;
            if (n == 0) n = size_t(head - tail); // cannot happen: the DSP writes whole frames
            const size_t at = size_t(tail % cap), first = std::min(n, cap - at);
            std::memcpy(in.data(), FRing.data() + at, first);
            std::memcpy(in.data() + first, FRing.data(), n - first);
            // convert to the encoder's format
            const uint8_t* data = in.data();
            size_t bytes = n;
            if (FInBps != FOutBps) {
                const size_t samples = n / size_t(FInBps);
                if (f.size() < samples) f.resize(samples);
                ToFloat(in.data(), f.data(), samples, FInBps);
                if (out.size() < samples * size_t(FOutBps)) out.resize(samples * size_t(FOutBps));
                FromFloat(f.data(), out.data(), samples, FOutBps);
                data = out.data();
                bytes = samples * size_t(FOutBps);
            }
            // Counted before the space is handed back, so an empty queue always means
            // every byte taken in is in the input count.
            FCountIn += bytes;
            FTail.store(tail + n, std::memory_order_release);
            if (FUserProc) {
                const DWORD r = FUserProc(FHandle, FChannel, const_cast<uint8_t*>(data), DWORD(bytes),
                                          DWORD(userOut.size()), FUserProcUser);
                if (r == DWORD(-1)) {
                    FDead = true;
                    break;
                }
                if (r > 0) Deliver(userOut.data(), std::min<size_t>(r, userOut.size()));
            } else {
                WriteAll(data, bytes);
            }
        }
        if (FIn >= 0) {
            ::close(FIn); // end of input: the program finishes its output and ends
            FIn = -1;
        }
        if (FUserProc && !FStopping) Notify(BASS_ENCODE_NOTIFY_ENCODER, true);
    }

    void Deliver(const uint8_t* p, size_t n) {
        FCountOut += n;
        if (FProc) FProc(FHandle, FChannel, p, DWORD(n), FProcUser);
        {
            std::lock_guard lock(FNotifyLock);
            if (!FHadSink) { // no sink yet
                if (FEarly.size() + n <= kEarlyMax) FEarly.append(reinterpret_cast<const char*>(p), n);
                return;
            }
        }
        for (int slot = 0; slot < 2; ++slot) {
            std::shared_ptr<IEncodeSink> sink;
            {
                std::lock_guard lock(FNotifyLock);
                sink = FSinks[slot];
            }
            if (sink && !sink->Send(p, n)) {
                {
                    std::lock_guard lock(FNotifyLock);
                    if (FSinks[slot] == sink) FSinks[slot].reset();
                }
                sink->Close();
                if (!FStopping) Notify(sink->DeathKind(), false);
            }
        }
    }

    void ReaderLoop() {
        std::vector<uint8_t> buf(65536);
        for (;;) {
            const ssize_t r = ::read(FOut, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            Deliver(buf.data(), size_t(r));
        }
        FDead = true;
        WakeWriter();
        if (!FStopping) Notify(BASS_ENCODE_NOTIFY_ENCODER, true);
    }

    // Ends the encoder: stops the feed, lets the program finish (at most 5 s).
    void Finish() {
        if (FFinished.exchange(true)) return;
        FStopping = true;
        WakeWriter();
        if (FWriter.joinable()) FWriter.join();
        if (FProcess && !FProcess->Wait(5000)) {
            FProcess->Signal(SIGKILL);
            FProcess->Wait();
        }
        if (FReader.joinable()) FReader.join();
        for (auto& s : FSinks) {
            std::shared_ptr<IEncodeSink> sink;
            {
                std::lock_guard lock(FNotifyLock);
                sink = std::move(s);
            }
            if (sink) sink->Close();
        }
    }
};

namespace {
std::mutex gEncLock; // guards the encoder table
std::map<HENCODE, TEncoderPtr>& Encoders() {
    static auto* m = new std::map<HENCODE, TEncoderPtr>;
    return *m;
}
std::atomic<uint32_t> gNextEncoder{1};

void IgnoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        ::sigaction(SIGPIPE, nullptr, &sa);
        if (sa.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN); // a dead encoder gives EPIPE instead
    });
}

// Splits a command line on blanks; double quotes group (and are removed).
QStringList SplitCommandLine(const QString& line) {
    QStringList args;
    QString cur;
    bool quoted = false, have = false;
    for (QChar ch : line) {
        if (ch == u'"') {
            quoted = !quoted;
            have = true;
        } else if (ch.isSpace() && !quoted) {
            if (have) args << cur;
            cur.clear();
            have = false;
        } else {
            cur += ch;
            have = true;
        }
    }
    if (have) args << cur;
    if (!args.isEmpty() && args[0].endsWith(".exe", Qt::CaseInsensitive)) {
        // a stored Windows command line: the program by its Linux name
        QString prog = args[0].section(QRegularExpression("[\\\\/]"), -1);
        prog.chop(4);
        if (prog.compare("oggenc2", Qt::CaseInsensitive) == 0) prog = "oggenc";
        args[0] = prog.toLower();
    }
    return args;
}

void EncoderDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    static_cast<TEncoder*>(user)->Put(buffer, length);
}

void RemoveEncoder(const TEncoderPtr& e) {
    {
        std::lock_guard lock(gEncLock);
        Encoders().erase(e->FHandle);
    }
    BASS_ChannelRemoveDSP(e->FChannel, e->FDsp);
    BASS_ChannelRemoveSync(e->FChannel, e->FFreeSync);
}

// Ends an encoder; from one of its own threads (a notification procedure)
// the waiting is handed to a thread of its own.
void StopEncoder(const TEncoderPtr& e) {
    RemoveEncoder(e);
    const auto self = std::this_thread::get_id();
    if (e->FWriter.get_id() == self || e->FReader.get_id() == self) {
        std::thread([e] { e->Finish(); }).detach();
    } else {
        e->Finish();
    }
}

void ChannelFreed(HSYNC, DWORD, DWORD, void* user) {
    TEncoderPtr e;
    {
        std::lock_guard lock(gEncLock);
        for (auto& [h, enc] : Encoders())
            if (enc.get() == user) e = enc;
    }
    if (!e) return;
    StopEncoder(e);
    e->Notify(BASS_ENCODE_NOTIFY_FREE, false);
}

// Starts the program with our pipes as its stdin and stdout; stderr goes to
// /dev/null and no other descriptor of ours reaches it.
bool Spawn(TEncoder& e, const QStringList& args, int& error) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return error = BASS_ERROR_MEM, false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return error = BASS_ERROR_MEM, false;
    }
    sys::TSpawnOptions io;
    io.stdIn = in[0];
    io.stdOut = out[1];
    io.stdErr = sys::kStdNull;
    e.FProcess = sys::StartProcess(args, io);
    ::close(in[0]);
    ::close(out[1]);
    if (!e.FProcess) {
        ::close(in[1]);
        ::close(out[0]);
        error = BASS_ERROR_FILEOPEN; // the program cannot be started
        return false;
    }
    e.FIn = in[1];
    e.FOut = out[0];
    return true;
}

HENCODE StartEncoder(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user,
                     ENCODERPROC* userProc, void* userProcUser) {
    auto e = std::make_shared<TEncoder>();
    {
        TLock lock(Graph().Lock);
        TChannelPtr c = Graph().Get(handle);
        if (!c) return Fail(BASS_ERROR_HANDLE, HENCODE(0));
        e->FChannel = handle;
        e->FChans = c->FChans;
        e->FRate = int(c->FFreq);
        const bool floatDsp = (c->FFlags & BASS_SAMPLE_FLOAT) || Graph().FloatDsp;
        e->FInBps = floatDsp ? 4 : c->BytesPerSample();
    }
    e->FFlags = flags;
    e->FOutBps = e->FInBps;
    if (e->FInBps == 4) {
        switch (flags & 0xE) {
        case BASS_ENCODE_FP_8BIT:
            e->FOutBps = 1;
            break;
        case BASS_ENCODE_FP_16BIT:
            e->FOutBps = 2;
            break;
        case BASS_ENCODE_FP_24BIT:
            e->FOutBps = 3;
            break;
        case BASS_ENCODE_FP_32BIT:
            e->FOutBps = 4;
            break; // 32-bit integers: taken as float here
        default:
            break;
        }
    }
    if (e->FOutBps == 3) e->FOutBps = 2; // no 24-bit conversion: 16-bit instead
    e->FOutFloat = e->FOutBps == 4;
    e->FProc = proc;
    e->FProcUser = user;
    e->FUserProc = userProc;
    e->FUserProcUser = userProcUser;
    e->FPaused = (flags & BASS_ENCODE_PAUSE) != 0;
    // 4 s of the channel's audio, at least 1 MiB
    e->FRing.resize(std::max<size_t>(size_t(e->FRate) * e->FChans * e->FInBps * 4, 1 << 20));
    if (!userProc) {
        if (!cmdline) return Fail(BASS_ERROR_ILLPARAM, HENCODE(0));
        const QString line = (flags & BASS_UNICODE)
                                 ? QString::fromUtf16(static_cast<const char16_t*>(cmdline))
                                 : QString::fromUtf8(static_cast<const char*>(cmdline));
        const QStringList args = SplitCommandLine(line);
        if (args.isEmpty()) return Fail(BASS_ERROR_ILLPARAM, HENCODE(0));
        IgnoreSigpipe();
        int error = 0;
        if (!Spawn(*e, args, error)) return Fail(error, HENCODE(0));
    }
    {
        std::lock_guard lock(gEncLock);
        e->FHandle = 0xE0000000u | (gNextEncoder++ & 0x0FFFFFFFu);
        Encoders()[e->FHandle] = e;
    }
    e->FDsp = BASS_ChannelSetDSP(handle, EncoderDsp, e.get(), kDspPriority);
    e->FFreeSync = BASS_ChannelSetSync(handle, BASS_SYNC_FREE, 0, ChannelFreed, e.get());
    if (!e->FDsp) {
        const int err = LastError();
        StopEncoder(e);
        return Fail(err ? err : BASS_ERROR_HANDLE, HENCODE(0));
    }
    e->FWriter = std::thread([p = e.get()] { p->WriterLoop(); });
    if (!userProc) e->FReader = std::thread([p = e.get()] { p->ReaderLoop(); });
    return Ok(e->FHandle);
}
} // namespace

TEncoderPtr FindEncoder(DWORD handle) {
    std::lock_guard lock(gEncLock);
    auto it = Encoders().find(handle);
    if (it == Encoders().end()) return Fail(BASS_ERROR_HANDLE, TEncoderPtr());
    return it->second;
}

void AttachSink(TEncoder& enc, int slot, std::shared_ptr<IEncodeSink> sink) {
    std::shared_ptr<IEncodeSink> old;
    {
        std::lock_guard lock(enc.FNotifyLock);
        if (sink && !enc.FHadSink) { // before anything newer reaches it
            enc.FHadSink = true;
            if (!enc.FEarly.empty())
                sink->Send(reinterpret_cast<const uint8_t*>(enc.FEarly.data()), enc.FEarly.size());
            std::string().swap(enc.FEarly);
        }
        old = std::exchange(enc.FSinks[slot], std::move(sink));
    }
    if (old) old->Close();
}

std::shared_ptr<IEncodeSink> GetSink(TEncoder& enc, int slot) {
    std::lock_guard lock(enc.FNotifyLock);
    return enc.FSinks[slot];
}

void AddCastCount(TEncoder& enc, uint64_t bytes) {
    enc.FCountCast += bytes;
}

} // namespace kx::sound

using namespace kx::sound;

HENCODE BASS_Encode_Start(DWORD handle, const void* cmdline, DWORD flags, ENCODEPROC* proc, void* user) {
    return StartEncoder(handle, cmdline, flags, proc, user, nullptr, nullptr);
}

HENCODE BASS_Encode_StartUser(DWORD handle, const void*, DWORD flags, ENCODERPROC* proc, void* user) {
    if (!proc) return Fail(BASS_ERROR_ILLPARAM, HENCODE(0));
    return StartEncoder(handle, nullptr, flags, nullptr, nullptr, proc, user);
}

BOOL BASS_Encode_Stop(DWORD handle) {
    std::vector<TEncoderPtr> list;
    {
        std::lock_guard lock(gEncLock);
        auto it = Encoders().find(handle);
        if (it != Encoders().end()) {
            list.push_back(it->second);
        } else {
            for (auto& [h, e] : Encoders())
                if (e->FChannel == handle) list.push_back(e);
        }
    }
    if (list.empty()) return Fail(BASS_ERROR_HANDLE, FALSE);
    for (auto& e : list)
        StopEncoder(e);
    return Ok(TRUE);
}

BOOL BASS_Encode_SetPaused(DWORD handle, BOOL paused) {
    TEncoderPtr e = FindEncoder(handle);
    if (!e) return FALSE;
    e->FPaused = paused != 0;
    return Ok(TRUE);
}

DWORD BASS_Encode_IsActive(DWORD handle) {
    TEncoderPtr e = FindEncoder(handle);
    if (!e) return BASS_ACTIVE_STOPPED;
    if (e->FDead) return Ok(DWORD(BASS_ACTIVE_STOPPED));
    return Ok(DWORD(e->FPaused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING));
}

BOOL BASS_Encode_SetNotify(DWORD handle, ENCODENOTIFYPROC* proc, void* user) {
    TEncoderPtr e = FindEncoder(handle);
    if (!e) return FALSE;
    std::lock_guard lock(e->FNotifyLock);
    e->FNotify = proc;
    e->FNotifyUser = user;
    return Ok(TRUE);
}

QWORD BASS_Encode_GetCount(DWORD handle, DWORD count) {
    TEncoderPtr e = FindEncoder(handle);
    if (!e) return QWORD(-1);
    switch (count) {
    case BASS_ENCODE_COUNT_IN:
        return Ok(QWORD(e->FCountIn));
    case BASS_ENCODE_COUNT_OUT:
        return Ok(QWORD(e->FCountOut));
    case BASS_ENCODE_COUNT_QUEUE:
        return Ok(QWORD(e->FHead - e->FTail));
    case BASS_ENCODE_COUNT_QUEUE_FAIL:
        return Ok(QWORD(e->FCountFail));
    case BASS_ENCODE_COUNT_CAST:
        if (!GetSink(*e, 0)) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
        return Ok(QWORD(e->FCountCast));
    default:
        return Fail(BASS_ERROR_ILLPARAM, QWORD(-1));
    }
}

DWORD BASS_Encode_GetChannel(HENCODE handle) {
    TEncoderPtr e = FindEncoder(handle);
    return e ? Ok(e->FChannel) : 0;
}
