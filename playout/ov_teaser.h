#pragma once
// Teasers: a playlist item "TEASER=…" that plays as one stream, a montage of
// a start file, short hooks of several tracks (the coming ones of the
// playlist, or tracks of a folder or playlist), transitions between the hooks
// and an end file.
//
// CreateTeaserStream makes a decoding mixer and puts the start element into
// it at once; a loader thread (TTeaserLoader) opens, scans and prepares the
// following elements one by one, ahead of need. Each element carries two
// mixing-time syncs: one slides it out, the other hands the next prepared
// element to the mixer. The mixing thread only ever takes an element that is
// ready: it never waits for the loader, since a render thread held up would
// starve every output, not this teaser alone. When none is ready at a mix
// point, the mix point waits up to kTeaserNextWaitMs on the process clock
// while the mixer plays on: the loader itself hands over an element it
// prepares within that time. The mixer's end sync tries once more when it
// has run dry and ends any such wait.
//
// Threads: TeaserStreamCreator, CreateTeaserStream and TeaserPositions on the
// main thread; the syncs and the processing stages on the render thread;
// the loader on its own thread. WriteTeaserLog from any of them.

#include "audio/AudioEngine.h"
#include "foundation/BaseType.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

namespace kx {

// One prepared element of a teaser.
struct TChan {
    DWORD H = 0;           // decoding channel
    uint32_t MS = 0;       // how long it may play in the mixer; 0 = to its end
    uint32_t FullLen = 0;  // end element: end of its audible part, ms from the file start
    uint32_t StartPos = 0; // end element: start of its audible part, ms from the file start
};

// The most steps a loader takes, and the most hooks it rejects before the
// remaining hook steps become transitions.
constexpr int kTeaserMaxSteps = 50;
constexpr int kTeaserMaxBadHooks = 30;
// The most names a hook choice takes from a folder or playlist source before
// it gives up (a source whose tracks all fall outside the length window).
constexpr int kTeaserMaxNamesPerHook = 100;
// How long a mix point that found no element ready waits for the next one.
constexpr int64_t kTeaserNextWaitMs = 1500;

// Prepares the elements of one teaser after its start element.
class TTeaserLoader final : public TThread {
public:
    // The track scanner's settings, read on the main thread at creation.
    struct TScanSettings {
        double Threshold = 0.0177827941;
        double ThresholdEnd = 0.0070794578438;
        bool PrescanMP3 = false;
    };

    TTeaserLoader(const TTeaser& q, HSTREAM mixer, const TScanSettings& scan);
    // Frees every prepared element the mixer has not taken.
    ~TTeaserLoader() override;

    // The next prepared element, all zero when none is ready. Never waits:
    // render thread (and any other). atMixPoint: when none is ready, the mix
    // point starts waiting for the next one (see above); otherwise (the
    // mixer ran dry) any such wait ends.
    TChan NextChannel(bool atMixPoint = false);
    // The end element's audible part, when it has been prepared. Any thread.
    bool EndElement(DWORD chan, uint32_t& fullLen, uint32_t& startPos) const;
    // Every element has been prepared (or the loader has given up).
    bool Complete() const { return FComplete.load(std::memory_order_acquire); }
    DWORD EndChan() const { return DWORD(FEndChan.load(std::memory_order_acquire)); }
    // Elements prepared so far.
    int Prepared() const;

    TTeaser Q;
    const HSTREAM FMixer;
    int RGType = 1;
    int GainRG = 6;
    int GainNoRG = 0;

protected:
    void Execute() override;

private:
    QString TakeSourceTrack(const QString& src);
    QString ChooseHookTrack();
    bool AutomaticHook(DWORD h, TPlaylistEntry& e);
    void Append(const TChan& c);
    void PrepareEnd(TChan& c);
    void PrepareTransition(TChan& c);
    bool PrepareHook(TChan& c); // false: a bad hook, try again

    TScanSettings FScan;
    // FChanList is a fixed ring (at most kTeaserMaxSteps elements are ever
    // made), so taking from it on the render thread allocates nothing.
    mutable std::mutex FLock; // guards FChanList, FHead, FCount and FChanList2
    std::array<TChan, kTeaserMaxSteps + 2> FChanList{};
    size_t FHead = 0, FCount = 0;
    std::vector<TChan> FChanList2;
    // Clock ticks until which a mix point waits for its element; -1: none.
    int64_t FWaitUntil = -1;
    QStringList FUpcoming;
    std::atomic<bool> FComplete{false};
    std::atomic<int64_t> FEndChan{0};
    std::mt19937_64 FRandom;
};

// The audio engine's stream-creation hook (AudioEngineHooks().OnCreateChannel):
// false for anything that is not a teaser item that parses; otherwise true,
// with the mixer in chan (0 and errCode set on failure) and TeaserPositions
// in cb. Main thread.
bool TeaserStreamCreator(const QString& fileName, DWORD flags, DWORD& chan, TStreamPositionsCallback& cb,
                         int& errCode);
// The teaser's mixer, or 0 with TeaserLastError set. upcoming: the file names
// of the coming tracks, one a line. Main thread.
HSTREAM CreateTeaserStream(const QString& item, DWORD flags, const QString& upcoming);
// The calling thread's status of its last teaser creation: 900 under way,
// 901 invalid item, 902 too few upcoming tracks, the sound layer's code when
// the mixer could not be made, 0 success.
int TeaserLastError();
// The engine's position callback: the end element's position and the end of
// its audible part, in ms of the end file; false until it plays. Main thread.
bool TeaserPositions(DWORD chan, int64_t& pos, int64_t& len);
// A line of the teaser log ("Log/teaser.log" in the data folder) when
// TeaserLog is on (as read when the last teaser was created). Any thread:
// the line is queued and written whole by the log's own writer thread.
void WriteTeaserLog(const QString& text);

// Gain in dB of a hook: its ReplayGain (rgType, gainRG; gainNoRG for a track
// without one) plus its level, to the nearest whole dB (halves to even),
// within ±50 dB.
int TeaserHookGainDb(const TPlaylistEntry& e, int rgType, int gainRG, int gainNoRG);

// ---- for tests and benchmarks ---------------------------------------------------
// Waits (real time) until the queued log lines are on disk.
void FlushTeaserLog();
// Turns the log on or off until the next teaser is created.
void SetTeaserLogEnabled(bool on);
// Waits (real time, up to timeoutMs) until every live loader has prepared all
// its elements or ended. A render on a virtual clock runs far ahead of real
// time; a test calls this before each step so the montage does not depend on
// how fast the loader ran. Returns whether they all had.
bool WaitForTeaserLoaders(int64_t timeoutMs);
// Called by every loader before each step with the step number (1, 2, …); a
// test holds a loader back in it. Empty: none.
void SetTeaserStepGate(std::function<void(int step)> gate);
// Loaders whose mixer lives.
int LiveTeaserLoaders();
// The longest next-element call on the render thread since the last reset, ns.
int64_t TeaserLongestSyncNs();
void ResetTeaserSyncStats();

} // namespace kx
