#pragma once
// The broadcast source and the feed into the outputs. One channel of the
// audio graph is the broadcast source (the main mix, or a dummy channel of
// live input 1 or 2). A processing callback on it appends every block to
// the push stream (SplitChan) of each running output and wakes that
// output's feed thread, which pulls the output's mixer (MixChan) and so
// drives its encoder; the feed thread also keeps the backlog bounded. At
// each connection an intro file may be mixed in ahead of the programme.
//
// Threads: SetBroadcastSource, SetBroadcastFeed, RemoveBroadcastFeed and
// ReattachEncoderSource (under the broadcast lock) run on the main thread;
// FeedEncodersDSP runs on the thread that renders the source and never
// waits: it takes the broadcast lock only when it is free at once, and
// otherwise feeds the outputs it fed last time.

#include "broadcast/broadcast_event.h"
#include "broadcast/broadcast_internal.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kx {

class TBroadcastOutput;
struct TEncoderNotifyData;

// Chooses the source by BroadcastSource (0 the main mix, 1 and 2 a new
// dummy channel of that live input; a previous dummy channel is freed) and
// installs the feed on it. Callers that change the source while outputs run
// then re-attach every output (ReattachEncoderSource) under the lock.
void SetBroadcastSource();
// Moves the processing callback to source; micMixer is the microphone mixer
// channel (its slave splits go into the encoders when the microphone is
// mixed into them).
void SetBroadcastFeed(HSTREAM source, HSTREAM micMixer);
// Removes the processing callback (at close).
void RemoveBroadcastFeed();
HSTREAM BroadcastSourceChannel();
HSTREAM BroadcastMicChannel();
// MicLocalMute of the system settings: the microphone then stays out of the
// local mix and goes into every encoder.
bool MicLocalMuteEnabled();
// The processing callback (does not change the audio).
void FeedEncodersDSP(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
// For an enabled output: a new push stream in the source's current format
// in place of the old one, added to the output's mixer and handed to its
// feed thread. The caller holds the broadcast lock.
void ReattachEncoderSource(int index);

// The hand-over between the rendering thread and one feed thread: the
// event the callback sets after each block, and the push stream the thread
// measures (replaced by ReattachEncoderSource while the thread runs).
struct TFeedLink {
    TAutoResetEvent ReadEvent;
    std::atomic<DWORD> SrcChan{0};
};

// One output's feed thread. Made suspended by the connection thread, which
// fills the fields, stores it in the output's ReaderThrd and starts it
// (not for a statistics-only output). It frees itself when it ends.
class TBroadcastFeedEncoderThrd final : public TThread {
public:
    TBroadcastFeedEncoderThrd();
    ~TBroadcastFeedEncoderThrd() override;

    DWORD MixChan = 0;
    HENCODE Encoder = 0; // the encoder on MixChan (its queue paces the reads)
    DWORD WmaEnc = 0;
    TEncoderNotifyData* EncNotifyObj = nullptr; // the output's (by which the thread finds it)
    int32_t OutputId = 0;                       // the output's ID (messages)

    void SetSrcChan(DWORD chan) { FLink->SrcChan.store(chan); }
    DWORD SrcChan() const { return FLink->SrcChan.load(); }
    const std::shared_ptr<TFeedLink>& Link() const { return FLink; }

    // Bytes read at most at once, reads between two 1 ms rests, reads before
    // waiting again; backlog above which 20 s are dropped.
    static constexpr DWORD kReadBytes = 51200;
    static constexpr int kReadsPerRest = 10, kReadsPerWake = 50;
    static constexpr double kMaxBacklogSec = 30.0, kDropSec = 20.0;
    // A read waits while the encoder has more than this much audio still to
    // take: the encoder program sets the pace, as a pipe that fills would.
    static constexpr double kMaxEncoderQueueSec = 2.0;
    // An output at another rate than its source reads through a resampler,
    // which takes its input in steps of its own and keeps part of it for its
    // filter. Asked for the output of all that is queued it runs dry and
    // fills the gap with silence: clicks on air, and the stream runs ahead
    // of the clock. So much of the source stays queued for it (more than
    // the longest filter needs, at every quality and rate).
    static constexpr double kResampleReserveSec = 0.25;

protected:
    void Execute() override;
    void TerminatedSet() override { FLink->ReadEvent.Set(); }

private:
    // One wake-up: the backlog check and the pull loop. False: the thread ends.
    bool Pass();
    // The bytes of the source that stay queued for MixChan's resampler
    // (none when the rates match).
    QWORD ResampleReserve(DWORD src) const;
    // Waits while the encoder's queue is full; false when asked to end.
    bool WaitForEncoder();
    std::shared_ptr<TFeedLink> FLink;
    TBroadcastThreadMark FMark;
};

// The intro at a connection: the intro file (empty: none) opened as a
// decoding stream, or 0 when it cannot be opened or is empty. Opened before
// the broadcast lock is taken: a file can be slow.
HSTREAM OpenIntro(const QString& file);
// The intro plays first and the programme follows it, fading in over one
// second; nothing for no intro or a statistics-only output (the intro is
// then freed). The caller holds the broadcast lock.
void MixIntro(TBroadcastOutput& output, HSTREAM intro);

} // namespace kx
