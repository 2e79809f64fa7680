/*
 * Builds a teaser as one BASS mixer stream: a start element, then hooks cut from tracks with
 * transitions between them, then an end element. CreateTeaserStream makes the mixer, plugs in the
 * start element and starts a TTeaserLoader, whose thread prepares the later elements and queues
 * them under FLock. Position syncs of the playing element, or the mixer's end sync once it has run
 * dry, fetch the next one through NextChannel; if none is ready, Append plugs it in when prepared,
 * within a time limit. Freeing the mixer disposes of the loader, and TeaserPositions finds a
 * loader by its mixer handle in the live list.
 */
#include "playout/ov_teaser.h"

#include "audio/audio_trackscan.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

namespace kx {

namespace {

// ---- unit-wide values: the transition settings of the last teaser created,
// read by every teaser's callbacks ---------------------------------------------
std::atomic<int> gFadeIn{400}, gMix{500}, gFadeOut{300};
// Track length limits in ms for hooks, both exclusive: with these defaults a track of 50000 ms is
// refused and one of 50001 ms is taken.
std::atomic<int> gExcludeShort{50000}, gExcludeLong{1200000};
std::atomic<bool> gLogOn{false};

// Per thread, so a caller must read it through TeaserLastError on the thread that called
// CreateTeaserStream.
thread_local int tLastError = 0;

// Longest run of NextElement so far, in ns; it measures how long the sync callbacks hold up the
// mixing.
std::atomic<int64_t> gLongestSyncNs{0};

std::mutex gGateLock; // guards gGate
std::function<void(int)> gGate;

// ---- the live loaders ---------------------------------------------------------------
// Lock order: gLiveLock before a loader's FLock; the sound layer's graph lock
// may be held when gLiveLock is taken (the mixer's free sync), so nothing
// calls the sound layer while holding gLiveLock.
std::mutex gLiveLock;
// The caller must hold gLiveLock for as long as it uses the list or a loader pointer taken from
// it.
std::vector<TTeaserLoader*>& Live() {
    static auto* live = new std::vector<TTeaserLoader*>; // loaders may outlive static destruction
    return *live;
}

// ---- the log writer: one thread writes whole lines in the order they came --
class TTeaserLogWriter {
public:
    // Lines still queued are written before the join returns, because Run leaves its loop only
    // when FStop is set and the queue is empty.
    ~TTeaserLogWriter() {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FCv.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    // Called from sync callbacks too, so it does no file work: it queues the line and leaves the
    // disk to the writer thread.
    void Add(QByteArray line) {
        {
            std::lock_guard lock(FLock);
            FQueue.push_back(std::move(line));
            ++FQueued;
            // The thread starts with the first line, so a program run that logs nothing gets
            // neither a thread nor a log file.
            if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
        }
        FCv.notify_all();
    }
    // Waits until the lines queued so far are handled, at most 10 seconds; a timeout is not
    // reported to the caller.
    void Flush() {
        std::unique_lock lock(FLock);
        FDoneCv.wait_for(lock, std::chrono::seconds(10), [&] { return FWritten == FQueued; });
    }

private:
    void Open() {
        const QString folder = DataFolder() + QStringLiteral("Log");
        const QString file = folder + QStringLiteral("/teaser.log");
        // Trimming comes before the open, while this writer does not yet hold the file.
        TrimTextFile(file, 10);
        QDir().mkpath(folder);
        FFile.setFileName(file);
        if (FFile.open(QIODevice::WriteOnly | QIODevice::Append)) FOpen = true;
    }
    void Run() {
        SetCurrentThreadName("TeaserLog");
        Open();
        std::unique_lock lock(FLock);
        for (;;) {
            FCv.wait(lock, [&] { return FStop || !FQueue.empty(); });
            std::vector<QByteArray> batch;
            // Taking the whole queue in one swap keeps the order of the lines and lets the lock go
            // during the writing, so Add does not wait for the disk.
            batch.swap(FQueue);
            lock.unlock();
            for (const QByteArray& line : batch)
                if (FOpen) FFile.write(line); // stream errors are ignored
            if (FOpen) FFile.flush();
            lock.lock();
            // Lines are counted even when the file could not be opened; otherwise FWritten would
            // never reach FQueued and Flush would sit out its full 10 seconds.
            FWritten += int64_t(batch.size());
            FDoneCv.notify_all();
            if (FStop && FQueue.empty()) return;
        }
    }
    std::mutex FLock; // guards FQueue, FQueued, FWritten, FStop, FThread
    std::condition_variable FCv, FDoneCv;
    std::vector<QByteArray> FQueue;
    int64_t FQueued = 0, FWritten = 0;
    bool FStop = false;
    std::thread FThread;
    QFile FFile; // writer thread only
    bool FOpen = false;
};
TTeaserLogWriter& LogWriter() {
    static TTeaserLogWriter writer;
    return writer;
}

// ---- processing stages ---------------------------------------------------------------
struct TFadeInStage {
    // Gain is the factor for the next sample, Step what is added to it after each sample; a gain
    // of 1 or more means the ramp is over.
    double Gain = 0;
    double Step = 0;
};

// Ramps the volume up from 0. The state advances with each sample that passes, whoever reads the
// channel, so the stage must be added after any scan or measurement of it.
void FadeInDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* f = static_cast<TFadeInStage*>(user);
    if (f->Gain >= 1) return;
    float* s = static_cast<float*>(buffer);
    // The channels are opened as 32-bit float, so four bytes are one sample of one channel.
    const DWORD n = length / 4;
    for (DWORD i = 0; i < n; ++i) {
        // never above unity: the ramp ends at 1 inside a block, not after it
        s[i] = float(s[i] * std::min(f->Gain, 1.0));
        f->Gain += f->Step;
    }
}

void GainDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    const float g = *static_cast<const float*>(user);
    float* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] *= g;
}

// Runs when the channel is freed and deletes the data its DSP was using; T must be the type the
// data was created with.
template <typename T> void FreeStageData(HSYNC, DWORD, DWORD, void* user) {
    delete static_cast<T*>(user);
}

// A stage whose data lives exactly as long as its channel.
template <typename T> void AddStage(DWORD h, DSPPROC* proc, std::unique_ptr<T> data) {
    // The DSP gets a raw pointer into data, so data may be destroyed here only if the DSP is gone.
    // Once the free sync is set, ownership passes to the channel.
    const HDSP dsp = BASS_ChannelSetDSP(h, proc, data.get(), 1);
    if (!dsp) return;
    if (BASS_ChannelSetSync(h, BASS_SYNC_FREE | BASS_SYNC_MIXTIME, 0, FreeStageData<T>, data.get()))
        data.release();
    else
        BASS_ChannelRemoveDSP(h, dsp); // the data goes with this function
}

void SetFadeIn(DWORD h) {
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(h, &info)) return;
    // A setting of 0 still gets a ramp of 30 ms, so an element that starts in the middle of a
    // track does not begin with a hard edge.
    const int ms = gFadeIn.load() == 0 ? 30 : gFadeIn.load();
    auto f = std::make_unique<TFadeInStage>();
    // Interleaved samples are counted, so the channel count is a factor: 400 ms at 44100 Hz stereo
    // gives 35280 samples and a step of 1/35280. A length of zero or less gives a step of 100,
    // which reaches unity after the first sample.
    const double samples = ms / 1000.0 * double(info.freq) * double(info.chans);
    f->Step = samples > 0 ? std::clamp(1.0 / samples, -100.0, 100.0) : 100.0;
    AddStage(h, FadeInDsp, std::move(f));
}

void SetGain(DWORD h, int dB) {
    // Decibels to a linear factor: -6 dB gives about 0.501, 0 dB gives 1, +6 dB about 1.995.
    auto g = std::make_unique<float>(float(std::pow(10.0, dB / 20.0)));
    AddStage(h, GainDsp, std::move(g));
}

// ---- syncs -----------------------------------------------------------------------------
QWORD MsToBytes(DWORD h, int64_t ms) {
    const QWORD b = BASS_ChannelSeconds2Bytes(h, double(ms) / 1000.0);
    // A failed conversion becomes 0; left as it is, the error value would act as a huge position
    // or length.
    return b == QWORD(-1) ? 0 : b;
}

// Slides the volume to silence over the fade-out time that is set when the sync fires, which a
// teaser created later may have changed.
void FadeOutSyncProc(HSYNC, DWORD channel, DWORD, void*) {
    BASS_ChannelSlideAttribute(channel, BASS_ATTRIB_VOL, 0, DWORD(gFadeOut.load()));
}

// Puts a prepared element into the mixer, limited to its MS; restart: the
// mixer had run dry and plays on from the start. Any thread.
void AddToMixer(HSTREAM mixer, const TChan& c, bool restart) {
    // The limit is counted in bytes of the mixer's format, not the element's. An MS of 0 gives a
    // limit of 0, which means no limit.
    const QWORD limit = c.MS ? MsToBytes(mixer, c.MS) : 0;
    // BASS_STREAM_AUTOFREE makes the mixer the owner of the channel; when adding fails nobody owns
    // it, so it is freed here.
    if (!BASS_Mixer_StreamAddChannelEx(mixer, c.H, BASS_STREAM_AUTOFREE, 0, limit))
        BASS_StreamFree(c.H);
    else if (restart)
        BASS_ChannelSetPosition(mixer, 0, BASS_POS_BYTE);
}

// The next-element procedure; restart: from the mixer's end sync.
void NextElement(TTeaserLoader* loader, bool restart) {
    const auto t0 = std::chrono::steady_clock::now();
    WriteTeaserLog(QStringLiteral("S-NextIn"));
    // At a mix point an empty queue may start a wait for the loader; from the end sync it ends
    // one. Neither case blocks, because this runs inside the mixing.
    const TChan c = loader->NextChannel(!restart);
    if (c.H) AddToMixer(loader->FMixer, c, restart);
    WriteTeaserLog(QStringLiteral("S-NextOut"));
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    // Lock-free maximum: a failed exchange reloads seen, and the loop ends when ns is stored or
    // another thread has stored a longer time.
    int64_t seen = gLongestSyncNs.load();
    while (ns > seen && !gLongestSyncNs.compare_exchange_weak(seen, ns)) {
    }
}

void MixSyncProc(HSYNC, DWORD, DWORD, void* user) {
    NextElement(static_cast<TTeaserLoader*>(user), false);
}

void MixerEndSyncProc(HSYNC, DWORD, DWORD, void* user) {
    NextElement(static_cast<TTeaserLoader*>(user), true);
}

// The mixer is being freed: the loader stops and goes on a disposer thread
// of its own (the graph lock may be held here: nothing may wait).
void MixerFreeSyncProc(HSYNC, DWORD, DWORD, void* user) {
    auto* loader = static_cast<TTeaserLoader*>(user);
    WriteTeaserLog(QStringLiteral("S-ReleaseIn"));
    {
        std::lock_guard lock(gLiveLock);
        // Off the list first, so TeaserPositions and WaitForTeaserLoaders can no longer reach a
        // loader that is about to be deleted.
        std::erase(Live(), loader);
    }
    // Asks the thread to stop without waiting; the join happens in the destructor.
    loader->Terminate();
    FreeThreadInBackground(std::unique_ptr<TThread>(loader));
    WriteTeaserLog(QStringLiteral("S-ReleaseOut"));
}

// Fade-out at p − fade-out time and the next element at p − mix time (at p
// when the mix time is longer); p = 0: the channel's length.
void SetElementSyncs(DWORD h, QWORD p, TTeaserLoader* loader) {
    if (p == 0) {
        p = BASS_ChannelGetLength(h, BASS_POS_BYTE);
        if (p == QWORD(-1)) p = 0;
    }
    const QWORD fade = MsToBytes(h, gFadeOut.load());
    // An element shorter than the fade-out gets no fade, since p - fade would wrap around as an
    // unsigned value.
    if (p >= fade && fade > 0)
        BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, p - fade,
                            FadeOutSyncProc, nullptr);
    const QWORD mix = MsToBytes(h, gMix.load());
    const QWORD at = p > mix ? p - mix : p;
    BASS_ChannelSetSync(h, BASS_SYNC_POS | BASS_SYNC_MIXTIME | BASS_SYNC_ONETIME, at, MixSyncProc, loader);
}

DWORD ZeroProc(HSTREAM, void* buffer, DWORD length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

// Mixer sources must be decoding channels, and the DSP stages above rely on float samples.
// Prescanning makes lengths and seeks exact in MP3 files, which the syncs and cue points depend
// on.
constexpr DWORD kOpenFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN;

DWORD OpenElement(const QString& file) {
    if (file.isEmpty()) return 0;
    const QByteArray name = file.toUtf8();
    return BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, kOpenFlags);
}

// A folder or M3U playlist is a source of tracks; anything else a file.
bool IsTrackSource(const QString& path) {
    if (path.isEmpty()) return false;
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("m3u") || ext == QLatin1String("m3u8") || QFileInfo(path).isDir();
}

// The name under which TTrackList is asked about a source. Purging and drawing must both use this
// form to mean the same list.
QString SourceName(const QString& path) {
    return path + QStringLiteral("*9");
}

// Lines of a text as a string list counts them.
QStringList TextLines(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

struct TSilence {
    double Lead = 0, Trail = 0; // seconds
};
// Reads through h to find the silence, so callers set the position again afterwards. Negative
// results are raised to 0.
TSilence ScanSilence(DWORD h, const QString& file, const TTeaserLoader::TScanSettings& s) {
    TTrackScanner scanner(s.Threshold, s.ThresholdEnd, 0, 0, s.PrescanMP3);
    scanner.SetChannel(h);
    const TTrackScanData d = scanner.Scan(file, stSilence);
    return {std::max(0.0, d.start_sec), std::max(0.0, d.end_sec)};
}

double LengthSeconds(DWORD h) {
    const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    return len == QWORD(-1) ? 0.0 : BASS_ChannelBytes2Seconds(h, len);
}

// A negative time becomes 0 before the cast, which would otherwise turn it into a huge unsigned
// value.
uint32_t RoundMs(double seconds) {
    return uint32_t(std::max<int64_t>(0, RoundHalfEven(seconds * 1000.0)));
}

} // namespace

int TeaserHookGainDb(const TPlaylistEntry& e, int rgType, int gainRG, int gainNoRG) {
    double gain = 0;
    GetEntryReplayGain(e, rgType, gainRG, gain, gainNoRG);
    return int(std::clamp<int64_t>(RoundHalfEven(gain + e.Level), -50, 50));
}

// ---- the loader -------------------------------------------------------------------------
TTeaserLoader::TTeaserLoader(const TTeaser& q, HSTREAM mixer, const TScanSettings& scan)
    : TThread("TeaserLoader"), Q(q), FMixer(mixer), FScan(scan), FRandom(std::random_device{}()) {
    FChanList2.reserve(kTeaserMaxSteps + 2);
    std::lock_guard lock(gLiveLock);
    Live().push_back(this);
}

// The thread must have ended before the queue is emptied, as Append could otherwise add an element
// that nobody frees. Elements already passed on belong to the mixer; those still queued are freed
// here.
TTeaserLoader::~TTeaserLoader() {
    Terminate();
    if (Started()) WaitFor();
    {
        std::lock_guard lock(gLiveLock);
        // Finds nothing when the mixer's free sync has already taken the loader off the list.
        std::erase(Live(), this);
    }
    std::vector<DWORD> unplayed;
    {
        std::lock_guard lock(FLock);
        for (; FCount > 0; --FCount, FHead = (FHead + 1) % FChanList.size())
            unplayed.push_back(FChanList[FHead].H);
    }
    // Freed after FLock is released: a sync callback takes FLock from within the mixing, so
    // calling the sound layer with it held could deadlock.
    for (DWORD h : unplayed)
        BASS_StreamFree(h);
}

// Returns the oldest queued element or, without blocking, one with no handle. If a mix point finds
// the queue empty while the loader still works, a deadline is left in FWaitUntil and Append
// delivers the element itself if it is ready by then.
TChan TTeaserLoader::NextChannel(bool atMixPoint) {
    TChan c;
    bool waitEnded = false;
    {
        std::lock_guard lock(FLock);
        if (FCount > 0) {
            c = FChanList[FHead];
            FHead = (FHead + 1) % FChanList.size();
            --FCount;
        } else if (atMixPoint && !Finished() && !Complete()) {
            FWaitUntil = Clock().Ticks() + kTeaserNextWaitMs;
        } else {
            // the mixer ran dry (or nothing more will come): a wait ends here
            waitEnded = FWaitUntil >= 0;
            // -1 means that no mix point is waiting.
            FWaitUntil = -1;
        }
    }
    if (!c.H) {
        if (Finished())
            WriteTeaserLog(QStringLiteral("NC-Finished"));
        else if (waitEnded)
            WriteTeaserLog(QStringLiteral("NC-Timeout"));
    }
    return c;
}

// Searches FChanList2, which keeps a record of each appended element even after the queue has
// passed it on.
bool TTeaserLoader::EndElement(DWORD chan, uint32_t& fullLen, uint32_t& startPos) const {
    std::lock_guard lock(FLock);
    for (const TChan& c : FChanList2)
        if (c.H == chan) {
            fullLen = c.FullLen;
            startPos = c.StartPos;
            return true;
        }
    return false;
}

int TTeaserLoader::Prepared() const {
    std::lock_guard lock(FLock);
    return int(FChanList2.size());
}

// Runs on the loader thread and either queues an element or, when a mix point is waiting, puts it
// straight into the mixer.
void TTeaserLoader::Append(const TChan& c) {
    bool handOver = false, late = false;
    {
        std::lock_guard lock(FLock);
        if (FCount == FChanList.size()) return; // more than the step cap: cannot happen
        FChanList2.push_back(c);
        if (FWaitUntil >= 0) {
            // A mix point waits for this element: in time, it plays now;
            // late, it waits for the mixer's end sync as any other.
            handOver = FCount == 0 && Clock().Ticks() <= FWaitUntil;
            late = !handOver;
            FWaitUntil = -1;
        }
        if (!handOver) {
            // The slot after the newest element, wrapping round: in a ring of 5 with FHead 3 and
            // FCount 2 it is slot 0.
            FChanList[(FHead + FCount) % FChanList.size()] = c;
            ++FCount;
        }
    }
    if (late) WriteTeaserLog(QStringLiteral("NC-Timeout"));
    // Outside FLock, because sync callbacks take FLock while the sound layer may hold its own
    // locks.
    if (handOver) AddToMixer(FMixer, c, false);
}

// A plain file is returned as it is, even when empty; OpenElement then gives no handle and the
// step adds nothing.
QString TTeaserLoader::TakeSourceTrack(const QString& src) {
    if (!IsTrackSource(src)) return src;
    return TTrackList::GetNextTrack(SourceName(src), true, true);
}

// Draws names until one exists and has an allowed length. An empty result means that the source
// has run out, that too many names were refused, or that the loader was told to stop.
QString TTeaserLoader::ChooseHookTrack() {
    WriteTeaserLog(QStringLiteral("TL_GNT-In"));
    QString chosen;
    for (int names = 0; !Terminated(); ++names) {
        QString name;
        if (Q.TrackSrcType == QLatin1String("F")) {
            // a source whose tracks all fall outside the window must not
            // keep the loader busy for ever
            if (names >= kTeaserMaxNamesPerHook) break;
            name = TTrackList::GetNextTrack(SourceName(Q.TrackSrc), true, true);
        } else if (Q.TrackSrcType == QLatin1String("P") && !FUpcoming.isEmpty()) {
            // Taken off the list for good, so a refused track is not offered again and the loop
            // ends when the list does.
            name = FUpcoming.takeFirst();
        }
        if (name.isEmpty()) break;
        if (!QFileInfo::exists(name)) continue;
        const int32_t len = GetFileDuration(name);
        if (len > gExcludeShort.load() && len < gExcludeLong.load()) {
            chosen = name;
            break;
        }
    }
    WriteTeaserLog(QStringLiteral("TL_GNT-Out"));
    return chosen;
}

// Tries five random windows of Q.AutoHook ms and stores the loudest as the hook. On failure it
// returns false and leaves both cue points of e as they were.
bool TTeaserLoader::AutomaticHook(DWORD h, TPlaylistEntry& e) {
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(h, &info) || info.chans == 0) return false;
    // Bytes per frame with float samples, 8 for stereo; a window must start on a multiple of it or
    // the channels would be swapped.
    const int64_t bpf = int64_t(info.chans) * 4;
    const TSilence s = ScanSilence(h, e.filename, FScan);
    const int64_t lead = int64_t(MsToBytes(h, int64_t(s.Lead * 1000)));
    BASS_ChannelSetPosition(h, QWORD(lead), BASS_POS_BYTE);
    const QWORD lenBytes = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    if (lenBytes == QWORD(-1)) return false;
    const int64_t trail = int64_t(MsToBytes(h, int64_t(s.Trail * 1000)));
    const int64_t a = int64_t(lenBytes) - lead - trail; // audible length
    const int64_t w = int64_t(MsToBytes(h, Q.AutoHook));
    const int64_t lo = lead + a / 10;
    const int64_t r = a - lo - a / 10;
    std::vector<float> buf(size_t(std::max<int64_t>(w, 0) / 4));
    double best = 0;
    int64_t kept = -1;
    for (int k = 0; k < 5 && w > 0; ++k) {
        const int64_t spanFrames = (r - w) / bpf;
        // Without room to move the window, each try uses offset 0, as an empty range is not
        // allowed for the distribution.
        const int64_t off =
            spanFrames > 0 ? int64_t(std::uniform_int_distribution<int64_t>(0, spanFrames - 1)(FRandom)) : 0;
        // Rounds down to a whole frame before adding whole frames: with 8 bytes per frame, a lo of
        // 1003 becomes 1000.
        const int64_t start = lo - lo % bpf + off * bpf;
        // the loudness of the window: RMS of its samples, 0 when it is short
        double rms = 0;
        if (start >= 0 && BASS_ChannelSetPosition(h, QWORD(start), BASS_POS_BYTE)) {
            int64_t got = 0;
            // A decode call may return less than was asked for, so it is repeated until the window
            // is full. At the end of the file the window stays short and its loudness remains 0.
            while (got < w) {
                const DWORD n =
                    BASS_ChannelGetData(h, reinterpret_cast<char*>(buf.data()) + got, DWORD(w - got));
                if (n == DWORD(-1) || n == 0) break;
                got += n;
            }
            if (got >= w) {
                double sum = 0;
                for (float v : buf)
                    sum += double(v) * v;
                rms = buf.empty() ? 0 : std::sqrt(sum / double(buf.size()));
            }
        }
        // Strictly greater than 0 at first, so a silent or short window is not kept; if all five
        // are, kept stays -1 and the track gets no hook.
        if (rms > best) {
            best = rms;
            kept = start;
        }
    }
    if (kept < 0) return false;
    e.HookIn = int32_t(BASS_ChannelBytes2Seconds(h, QWORD(kept)) * 1000.0);
    e.HookOut = e.HookIn + Q.AutoHook;
    return true;
}

// Example: a file of 30 s with 0.5 s of leading and 1.5 s of trailing silence gives MS 28000,
// FullLen 28500 and StartPos 500. It gets no mix sync, since no element follows it.
void TTeaserLoader::PrepareEnd(TChan& c) {
    const QString file = TakeSourceTrack(Q.E);
    const DWORD h = OpenElement(file);
    if (h) {
        const TSilence s = ScanSilence(h, file, FScan);
        BASS_ChannelSetPosition(h, MsToBytes(h, int64_t(s.Lead * 1000)), BASS_POS_BYTE);
        // The ramp goes on after the scan: a scan read through it would use it up.
        SetFadeIn(h);
        const double len = LengthSeconds(h);
        c.H = h;
        c.MS = RoundMs(len - s.Trail - s.Lead);
        c.FullLen = RoundMs(len - s.Trail);
        c.StartPos = RoundMs(s.Lead);
        // Published before Append records the element, so TeaserPositions can briefly see a handle
        // that EndElement does not know yet.
        FEndChan.exchange(int64_t(h));
    }
    WriteTeaserLog(QStringLiteral("TL-E"));
}

void TTeaserLoader::PrepareTransition(TChan& c) {
    const DWORD h = OpenElement(TakeSourceTrack(Q.T));
    if (h) {
        SetFadeIn(h);
        // A position of 0 stands for the channel's length: the transition runs to the end of its
        // file.
        SetElementSyncs(h, 0, this);
        c.H = h;
    }
    WriteTeaserLog(QStringLiteral("TL-T"));
}

// False means the track was unusable and the step should be tried again with another one. True
// moves on, even when no name was left or the file could not be opened, in which case c has no
// handle.
bool TTeaserLoader::PrepareHook(TChan& c) {
    const QString name = ChooseHookTrack();
    if (name.isEmpty()) return true; // nothing left: the step adds nothing
    TPlaylistEntry e = EmptyPlaylistEntry();
    try {
        ReadTrackInfo(name, e, 1);
    } catch (const std::exception&) {
        // no track database: the file's own tags only
    }
    // Set again after ReadTrackInfo, so the silence scan works on the chosen file whatever was
    // read into the entry.
    e.filename = name;
    const DWORD h = OpenElement(name);
    // One missing cue point is enough: AutomaticHook replaces both, including one that was stored.
    // It must read the channel before gain and ramp are added.
    if (h && Q.AutoHook > 0 && (e.HookIn == -1 || e.HookOut == -1)) AutomaticHook(h, e);
    // A hook may last up to 20999 ms: from 10000 to 30999 is accepted, from 10000 to 31000 is
    // refused.
    const bool usable =
        e.HookIn != -1 && e.HookOut != -1 && e.HookIn < e.HookOut && e.HookOut - e.HookIn <= 20999;
    if (!usable) {
        if (h) BASS_StreamFree(h);
        WriteTeaserLog(QStringLiteral("TL-BadHook: %1").arg(name));
        return false;
    }
    if (h) {
        SetGain(h, TeaserHookGainDb(e, RGType, GainRG, GainNoRG));
        BASS_ChannelSetPosition(h, MsToBytes(h, e.HookIn), BASS_POS_BYTE);
        c.H = h;
        c.MS = uint32_t(e.HookOut - e.HookIn);
        SetFadeIn(h);
        // The end is given as a position in the file, not as a length, because the channel's
        // positions count from the start of the track.
        SetElementSyncs(h, MsToBytes(h, e.HookOut), this);
    }
    WriteTeaserLog(QStringLiteral("TL-M"));
    return true;
}

// Odd steps make hooks and even ones transitions, with the end element at step 2 * Cnt. For a Cnt
// of 3 that is hook, transition, hook, transition, hook, end.
void TTeaserLoader::Execute() {
    FUpcoming = TextLines(Q.Upcoming);
    // From the last index down, each entry is swapped with a random one at or before it, which
    // makes all orders equally likely.
    if (Q.Shuffle)
        for (qsizetype k = FUpcoming.size() - 1; k > 0; --k) // Fisher–Yates
            FUpcoming.swapItemsAt(k, qsizetype(std::uniform_int_distribution<qsizetype>(0, k)(FRandom)));
    int i = 1, rejected = 0;
    bool done = false;
    while (!Terminated() && i <= kTeaserMaxSteps && !done) {
        {
            std::function<void(int)> gate;
            {
                std::lock_guard lock(gGateLock);
                // Copied and called outside the lock, so a gate that blocks does not also block
                // SetTeaserStepGate.
                gate = gGate;
            }
            if (gate) gate(i);
            if (Terminated()) break;
        }
        TChan c;
        if (i % 2 == 0 && i == 2 * Q.Cnt) {
            PrepareEnd(c);
            // After too many unusable hooks, odd steps become transitions as well, so the step
            // counter keeps moving and the end is still reached.
            done = true;
        } else if (i % 2 == 0 || rejected >= kTeaserMaxBadHooks) {
            PrepareTransition(c);
        } else if (!PrepareHook(c)) {
            ++rejected;
            continue; // the same step again, at once
        }
        if (c.H) Append(c);
        // Set after Append: if it came first, a mix point could find the queue empty and the
        // loader complete, and would not wait for the end element.
        if (done) FComplete.store(true, std::memory_order_release);
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WriteTeaserLog(QStringLiteral("TL-Done"));
}

// ---- creation -----------------------------------------------------------------------------
int TeaserLastError() {
    return tLastError;
}

// Returns the mixer, or 0 with the reason in tLastError: 901 for an item that cannot be parsed,
// 902 for too few upcoming tracks, else the BASS error code.
HSTREAM CreateTeaserStream(const QString& item, DWORD flags, const QString& upcoming) {
    tLastError = 900;
    const bool settings = SettingsModuleReady();
    // Read before the first log line, so that line already follows the current setting.
    if (settings) gLogOn = PlayerIni().TeaserLog();
    WriteTeaserLog(item);
    TTeaser q;
    if (!ParseTeaserItem(item, q)) {
        tLastError = 901;
        return 0;
    }
    // A "P" teaser needs at least one upcoming track per hook: a Cnt of 3 with two lines is
    // refused before any stream exists.
    if (q.TrackSrcType == QLatin1String("P") && TextLines(upcoming).size() < q.Cnt) {
        tLastError = 902;
        return 0;
    }
    q.Upcoming = upcoming;
    // Without the settings module the values of the last teaser, or the initial ones, stay in
    // force.
    if (settings) {
        gFadeIn = PlayerIni().VOFadeIn();
        gMix = PlayerIni().VOMix();
        gFadeOut = PlayerIni().VOFadeOut();
        gExcludeShort = PlayerIni().VOExcludeShort();
        gExcludeLong = PlayerIni().VOExcludeLong();
    }
    // BASS_MIXER_END lets the mixer end when it has no sources left; its end sync then fetches an
    // element that came too late for its mix point.
    const HSTREAM mixer = BASS_Mixer_StreamCreate(48000, 2, (flags & ~DWORD(BASS_UNICODE)) | BASS_MIXER_END);
    if (!mixer) {
        tLastError = BASS_ErrorGetCode();
        return 0;
    }
    for (const QString* src : {&q.S, &q.T, &q.E})
        if (IsTrackSource(*src)) TTrackList::PurgeTrackList(SourceName(*src));

    TTeaserLoader::TScanSettings scan;
    if (settings) {
        scan.Threshold = PlayerIni().Threshold();
        scan.ThresholdEnd = PlayerIni().ThresholdEnd();
        scan.PrescanMP3 = PlayerIni().PrescanMP3();
    }
    // Owned by the mixer from here: its free sync disposes of it.
    auto* loader = new TTeaserLoader(q, mixer, scan);
    if (settings) {
        // Set before Start, as the loader thread reads these fields without a lock.
        loader->RGType = PlayerIni().ReplayGainType();
        loader->GainRG = PlayerIni().ReplayGainPreampRG();
        loader->GainNoRG = PlayerIni().ReplayGainPreampNoRG();
    }
    BASS_ChannelSetSync(mixer, BASS_SYNC_FREE | BASS_SYNC_MIXTIME, 0, MixerFreeSyncProc, loader);
    BASS_ChannelSetSync(mixer, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, MixerEndSyncProc, loader);

    // The start element: at once, without a ramp.
    const QString startFile =
        IsTrackSource(q.S) ? TTrackList::GetNextTrack(SourceName(q.S), true, true) : q.S;
    DWORD h = OpenElement(startFile);
    QWORD audibleEnd = 0, limit = 0;
    if (h) {
        TSilence s;
        // When silence is not to be cut, lead and trail stay 0 and the whole file plays.
        if (settings && Profile().CutSilence()) s = ScanSilence(h, startFile, scan);
        BASS_ChannelSetPosition(h, MsToBytes(h, int64_t(s.Lead * 1000)), BASS_POS_BYTE);
        const double len = LengthSeconds(h);
        audibleEnd = MsToBytes(h, int64_t((len - s.Trail) * 1000));
        // The limit leaves fade-out plus mix time beyond the audible part: 10 s with a lead of 0.2
        // s and a trail of 0.8 s, at 300 and 500 ms, gives 9.8 s.
        const double playSec = (gFadeOut.load() + gMix.load()) / 1000.0 + len - s.Lead - s.Trail;
        limit = BASS_ChannelSeconds2Bytes(mixer, std::max(0.0, playSec));
    } else {
        // a missing start: a tenth of a second of silence in its place
        h = BASS_StreamCreate(44100, 2, flags & ~DWORD(BASS_UNICODE), ZeroProc, nullptr);
        audibleEnd = BASS_ChannelSeconds2Bytes(h, 0.1);
        limit = BASS_ChannelSeconds2Bytes(mixer, 1.0);
    }
    if (h) {
        // An end of 0 would make SetElementSyncs use the channel's full length, so position 1 is
        // passed instead.
        SetElementSyncs(h, audibleEnd ? audibleEnd : 1, loader);
        if (!BASS_Mixer_StreamAddChannelEx(mixer, h, BASS_STREAM_AUTOFREE, 0, limit)) BASS_StreamFree(h);
    }
    // Last, so the start element is already in the mixer before the loader can hand over anything.
    loader->Start();
    tLastError = 0;
    return mixer;
}

// The result tells whether the name was a teaser item, not whether it could be opened: a failed
// creation also returns true, with chan 0 and errCode set.
bool TeaserStreamCreator(const QString& fileName, DWORD flags, DWORD& chan, TStreamPositionsCallback& cb,
                         int& errCode) {
    cb = nullptr;
    if (!fileName.startsWith(QLatin1String("teaser="), Qt::CaseInsensitive)) return false;
    TTeaser t;
    if (!ParseTeaserItem(fileName, t)) return false;
    cb = TeaserPositions;
    QString upcoming;
    // With no playlist the list stays empty, so a "P" teaser that wants hooks fails with 902.
    if (TPlaylist* pl = PlaylistController()) upcoming = pl->GetUpcomingTracksList(t.TrackAhead);
    chan = CreateTeaserStream(fileName, flags, upcoming);
    if (!chan) errCode = TeaserLastError();
    return true;
}

// Gives position and length in ms of the end element once it is playing. It returns false during
// the earlier elements, for an unknown mixer and after the end element has been freed.
bool TeaserPositions(DWORD chan, int64_t& pos, int64_t& len) {
    DWORD endChan = 0;
    uint32_t fullLen = 0, startPos = 0;
    bool found = false;
    {
        // The loader may be used only under gLiveLock, so its values are copied out and the sound
        // layer is asked after the lock is released.
        std::lock_guard lock(gLiveLock);
        const auto it = std::find_if(Live().begin(), Live().end(),
                                     [&](const TTeaserLoader* l) { return l->FMixer == chan; });
        if (it == Live().end()) return false;
        endChan = (*it)->EndChan();
        if (!endChan) return false;
        found = (*it)->EndElement(endChan, fullLen, startPos);
    }
    // the handle is checked by the sound layer: a freed end element answers -1
    const QWORD p = BASS_ChannelGetPosition(endChan, BASS_POS_BYTE);
    if (p == QWORD(-1)) return false;
    const double sec = BASS_ChannelBytes2Seconds(endChan, p);
    if (sec < 0) return false;
    pos = int64_t(sec * 1000.0);
    len = found ? int64_t(fullLen) : -1;
    // A prepared end element already stands at its lead, so only a position beyond that shows that
    // it plays: with a StartPos of 500, 500 gives false and 501 gives true.
    return found && pos > int64_t(startPos);
}

// ---- log -------------------------------------------------------------------------------------
void WriteTeaserLog(const QString& text) {
    if (!gLogOn.load(std::memory_order_relaxed)) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%10lld] ", static_cast<long long>(GetTicks64()));
    QByteArray line(stamp);
    line += text.toUtf8();
    line += '\n';
    LogWriter().Add(std::move(line));
}

void FlushTeaserLog() {
    LogWriter().Flush();
}

void SetTeaserLogEnabled(bool on) {
    gLogOn = on;
}

// ---- test support ------------------------------------------------------------------------------
bool WaitForTeaserLoaders(int64_t timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool settled = true;
        {
            std::lock_guard lock(gLiveLock);
            for (const TTeaserLoader* l : Live())
                if (!l->Complete() && !l->Finished()) settled = false;
        }
        if (settled) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An empty function removes the gate. A step that has already copied the old gate still calls it.
void SetTeaserStepGate(std::function<void(int step)> gate) {
    std::lock_guard lock(gGateLock);
    gGate = std::move(gate);
}

// Loaders whose mixer has been freed no longer count, even if their thread is still ending in the
// background.
int LiveTeaserLoaders() {
    std::lock_guard lock(gLiveLock);
    return int(Live().size());
}

int64_t TeaserLongestSyncNs() {
    return gLongestSyncNs.load();
}

void ResetTeaserSyncStats() {
    gLongestSyncNs = 0;
}

} // namespace kx
