/*
 * Runs the programme from one BASS channel into each output's encoder. FeedEncodersDSP, installed
 * on the chosen source, copies rendered blocks into the outputs' push streams and sets an event;
 * the thread woken by it reads the output's mixer in Pass, which is what moves audio on to the
 * encoder. The source handles sit in one locked state, while the callback keeps its own target
 * list. ReattachEncoderSource must follow a change of source, because a push stream has a fixed
 * rate and channel count. The intro functions work on the same mixer, so the programme can be
 * queued behind a file.
 */
#include "broadcast/broadcast_source.h"

#include "audio/AudioEngine.h"
#include "broadcast/broadcast_bass.h"
#include "broadcast/broadcast_main.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

namespace {

struct TSourceState {
    std::mutex Lock; // guards the four below
    HSTREAM Source = 0;
    HSTREAM Mic = 0;
    bool SourceIsDummy = false; // made here for a live input: freed on the next change
    // Nonzero only while the callback is installed on Source, so the two are replaced together
    // under the lock.
    HDSP Dsp = 0;
};
TSourceState& S() {
    static TSourceState s;
    return s;
}

// What the processing callback feeds: the outputs it found the last time
// it could take the broadcast lock without waiting. Only the rendering
// thread touches it (the lock is uncontended).
struct TFeedTarget {
    // A copied handle, not an owned one: the stream may be freed while it is listed here.
    HSTREAM Split;
    // Shared ownership keeps the event alive for the callback even after the feed thread that made
    // it has gone.
    std::shared_ptr<TFeedLink> Link;
};
std::mutex gTargetsLock; // guards gTargets
std::vector<TFeedTarget>& Targets() {
    static std::vector<TFeedTarget> t;
    return t;
}

} // namespace

// ---- the source ----------------------------------------------------------------------------

void SetBroadcastSource() {
    // The handle is taken out under the lock but freed after it is released. Clearing the flag in
    // the same step keeps a second call from freeing the same handle.
    HSTREAM old = 0;
    {
        std::lock_guard lock(S().Lock);
        if (S().SourceIsDummy) old = S().Source;
        S().SourceIsDummy = false;
    }
    if (old) BASS_StreamFree(old);
    // Without settings the choice falls to 0, the main mix.
    TPlayerIni* settings = BroadcastSettings();
    const int which = settings ? settings->BroadcastSource() : 0;
    HSTREAM source = 0;
    bool dummy = false;
    if (which == 1 || which == 2) {
        if (TKxInput* input = TAudioInit::Input(which)) source = input->CreateDummyChan(BASS_STREAM_DECODE);
        dummy = true;
    } else {
        source = TAudioInit::MainMix();
    }
    {
        std::lock_guard lock(S().Lock);
        // A live input that yields no channel leaves source at 0, and the flag then stays false
        // because there is nothing to free later.
        S().SourceIsDummy = dummy && source;
    }
    SetBroadcastFeed(source, TAudioInit::MicMixer());
}

void SetBroadcastFeed(HSTREAM source, HSTREAM micMixer) {
    std::lock_guard lock(S().Lock);
    if (S().Dsp) BASS_ChannelRemoveDSP(S().Source, S().Dsp);
    S().Source = source;
    S().Mic = micMixer;
    // With source 0 no callback is installed and Dsp becomes 0, so the next call has nothing to
    // remove.
    S().Dsp = source ? BASS_ChannelSetDSP(source, FeedEncodersDSP, nullptr, 0) : 0;
}

// Source and Mic stay set, so the two channel getters still answer afterwards. Zeroing Dsp makes a
// repeated call do nothing.
void RemoveBroadcastFeed() {
    std::lock_guard lock(S().Lock);
    if (S().Dsp) BASS_ChannelRemoveDSP(S().Source, S().Dsp);
    S().Dsp = 0;
}

HSTREAM BroadcastSourceChannel() {
    std::lock_guard lock(S().Lock);
    return S().Source;
}

HSTREAM BroadcastMicChannel() {
    std::lock_guard lock(S().Lock);
    return S().Mic;
}

bool MicLocalMuteEnabled() {
    // The readiness test comes first, so the system settings are not touched before their module
    // is up.
    return SettingsModuleReady() && SystemIni().MicLocalMute();
}

void FeedEncodersDSP(HDSP, DWORD, void* buffer, DWORD length, void*) {
    TPlayerIni* settings = BroadcastSettings();
    if (!settings || !length) return;
    std::lock_guard targetsLock(gTargetsLock);
    std::vector<TFeedTarget>& targets = Targets();
    // Only a try is allowed here: waiting would hold up the audio whenever another thread keeps
    // the broadcast lock. On failure the previous targets remain in the list and still get this
    // block.
    if (TBroadcastSettings::TryEnterCS()) {
        targets.clear(); // keeps its capacity: nothing is allocated once it has grown
        if (settings->bEnableBroadcast()) {
            // An output is fed only when its push stream, encoder and feed thread all exist. With
            // broadcasting switched off the list stays empty and the block goes nowhere.
            for (const TBroadcastOutput& o : *settings->BOutputs)
                if (o.bEnabled() && o.SplitChan && o.hEncoder && o.ReaderThrd && !o.StatsOnly())
                    targets.push_back(
                        {o.SplitChan, static_cast<TBroadcastFeedEncoderThrd*>(o.ReaderThrd)->Link()});
        }
        TBroadcastSettings::LeaveCS();
    }
    // A push stream freed meanwhile answers with an error and takes nothing.
    for (const TFeedTarget& t : targets) {
        // The data is put in before the event is set, so the woken thread finds this block already
        // queued.
        BASS_StreamPutData(t.Split, buffer, length);
        t.Link->ReadEvent.Set();
    }
}

void ReattachEncoderSource(int index) {
    TBroadcastLock lock;
    TBroadcastOutput* o = LockedOutput(index);
    if (!o || !o->bEnabled()) return;
    if (o->SplitChan) BASS_StreamFree(o->SplitChan);
    o->SplitChan = 0;
    BASS_CHANNELINFO info{};
    // This takes the source lock inside the broadcast lock. Code that holds the source lock must
    // not ask for the broadcast lock, or the two could deadlock.
    const HSTREAM source = BroadcastSourceChannel();
    if (source && BASS_ChannelGetInfo(source, &info)) {
        o->SplitChan = BASS_StreamCreate(info.freq, info.chans, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT,
                                         STREAMPROC_PUSH, nullptr);
        if (o->SplitChan && o->MixChan) BASS_Mixer_StreamAddChannel(o->MixChan, o->SplitChan, 0);
    }
    // The handle is passed on even when it is 0. Pass then gets an error for the queue size and
    // goes back to waiting, instead of reading a freed stream.
    if (o->ReaderThrd) static_cast<TBroadcastFeedEncoderThrd*>(o->ReaderThrd)->SetSrcChan(o->SplitChan);
}

// ---- the feed thread ----------------------------------------------------------------------

TBroadcastFeedEncoderThrd::TBroadcastFeedEncoderThrd()
    : TThread("BroadcastFeed"), FLink(std::make_shared<TFeedLink>()) {}

TBroadcastFeedEncoderThrd::~TBroadcastFeedEncoderThrd() = default;

void TBroadcastFeedEncoderThrd::Execute() {
    while (!Terminated()) {
        FLink->ReadEvent.Wait();
        // Termination sets the same event, so a wake-up may mean stop rather than new data.
        if (Terminated()) break;
        BroadcastBass().FeedThreadWoke();
        if (Terminated() || !Pass()) break;
    }
    // The output must lose its pointer to this thread under the lock, since the callback and
    // ReattachEncoderSource follow ReaderThrd while holding it.
    TBroadcastLock lock;
    if (TBroadcastOutputs* outs = LockedOutputs())
        for (TBroadcastOutput& o : *outs)
            if (o.ReaderThrd == this) o.ReaderThrd = nullptr;
}

bool TBroadcastFeedEncoderThrd::Pass() {
    DWORD src = SrcChan();
    // A put of no data only asks how many bytes are queued. At 48000 Hz stereo float a second is
    // 384000 bytes, so the 30 s limit is 11520000 bytes.
    DWORD queued = BASS_StreamPutData(src, nullptr, 0);
    if (queued != DWORD(-1) && BASS_ChannelBytes2Seconds(src, queued) > kMaxBacklogSec) {
        // The push stream sits in the mixer, which alone may read it: it is
        // taken out for the drop and put back.
        bool read = false;
        if (BASS_Mixer_ChannelRemove(src)) {
            QWORD left = BASS_ChannelSeconds2Bytes(src, kDropSec);
            std::vector<char> buf(1 << 20);
            read = true;
            // The 20 s drop at that rate is 7680000 bytes, taken in eight reads of at most 1 MiB.
            // A read that fails or returns nothing ends the loop and, after the log entry, the
            // thread.
            while (left > 0 && read) {
                const DWORD got =
                    BASS_ChannelGetData(src, buf.data(), DWORD(std::min<QWORD>(left, buf.size())));
                read = got != DWORD(-1) && got > 0;
                if (read) left -= std::min<QWORD>(left, got);
            }
            BASS_Mixer_StreamAddChannel(MixChan, src, 0);
        }
        int index;
        {
            TBroadcastLock lock;
            index = FindOutputById(OutputId);
        }
        BroadcastLog(
            QStringLiteral("Problem sending data to a server. Please check network upload speed (Output %1)")
                .arg(index + 1));
        if (!read) return false;
    }
    std::vector<char> buf(kReadBytes);
    for (int reads = 0; !Terminated();) {
        // The handle is fetched anew for each read because ReattachEncoderSource may replace it
        // meanwhile.
        src = SrcChan();
        queued = BASS_StreamPutData(src, nullptr, 0);
        if (queued == DWORD(-1)) return true;
        const QWORD reserve = ResampleReserve(src);
        if (queued <= reserve) return true;
        // Source bytes go through seconds into mixer bytes, since the formats can differ. With
        // 134400 bytes queued at 48000 Hz stereo float and 96000 held back, 38400 bytes or 0.1 s
        // remain, which is 35280 bytes for a 44100 Hz stereo float mixer.
        const QWORD wanted =
            BASS_ChannelSeconds2Bytes(MixChan, BASS_ChannelBytes2Seconds(src, queued - reserve));
        if (wanted == 0 || wanted == QWORD(-1)) return true;
        if (reads > 0) {
            if (reads % kReadsPerRest == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                std::this_thread::yield(); // a thread waiting for the audio graph gets it between two reads
        }
        // The wait comes before the read because reading the mixer is what hands more audio to the
        // encoder.
        if (!WaitForEncoder()) return true;
        const DWORD got =
            BASS_ChannelGetData(MixChan, buf.data(), DWORD(std::min<QWORD>(wanted, kReadBytes)));
        // (a Windows Media encoder would be written here; there is none on Linux)
        if (got == DWORD(-1) || got == 0) return true;
        if (++reads % kReadsPerWake == 0) return true;
    }
    return true;
}

QWORD TBroadcastFeedEncoderThrd::ResampleReserve(DWORD src) const {
    BASS_CHANNELINFO in{}, out{};
    if (!BASS_ChannelGetInfo(src, &in) || !BASS_ChannelGetInfo(MixChan, &out) || in.freq == out.freq)
        return 0;
    return BASS_ChannelSeconds2Bytes(src, kResampleReserveSec);
}

bool TBroadcastFeedEncoderThrd::WaitForEncoder() {
    // Without an encoder there is no queue to pace the reads. A failed queue query also lets the
    // read go ahead, so an error cannot hold the thread here.
    if (!Encoder) return !Terminated();
    const QWORD limit = BASS_ChannelSeconds2Bytes(MixChan, kMaxEncoderQueueSec);
    for (;;) {
        if (Terminated()) return false;
        const QWORD queued = BASS_Encode_GetCount(Encoder, BASS_ENCODE_COUNT_QUEUE);
        if (queued == QWORD(-1) || limit == QWORD(-1) || queued <= limit) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- the intro -------------------------------------------------------------------------------

HSTREAM OpenIntro(const QString& file) {
    if (file.isEmpty()) return 0;
    const HSTREAM intro = BASS_StreamCreateFile(FALSE, file.utf16(), 0, 0,
                                                BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!intro) return 0;
    // A file of zero or unknown length is refused, because MixIntro places the programme by this
    // length.
    const QWORD len = BASS_ChannelGetLength(intro, BASS_POS_BYTE);
    if (len == 0 || len == QWORD(-1)) {
        BASS_StreamFree(intro);
        return 0;
    }
    return intro;
}

void MixIntro(TBroadcastOutput& o, HSTREAM intro) {
    if (!intro) return;
    if (o.StatsOnly() || !o.MixChan) {
        BASS_StreamFree(intro);
        return;
    }
    const QWORD len = BASS_ChannelGetLength(intro, BASS_POS_BYTE);
    // The intro's length in the mixer's own bytes: 5 s at 44100 Hz stereo float is 1764000 bytes
    // in the file but 1920000 in a 48000 Hz stereo float mixer.
    const QWORD start = BASS_ChannelSeconds2Bytes(o.MixChan, BASS_ChannelBytes2Seconds(intro, len));
    // From here the mixer owns the intro and frees it when it has played out.
    BASS_Mixer_StreamAddChannel(o.MixChan, intro, BASS_STREAM_AUTOFREE);
    // The start delay is given when a channel is added, so the push stream is taken out and added
    // again.
    if (o.SplitChan && BASS_Mixer_ChannelRemove(o.SplitChan)) {
        BASS_Mixer_StreamAddChannelEx(o.MixChan, o.SplitChan, 0, start, 0);
        const BASS_MIXER_NODE nodes[2] = {{0, 0.0f}, {BASS_ChannelSeconds2Bytes(o.MixChan, 1.0), 1.0f}};
        BASS_Mixer_ChannelSetEnvelope(o.SplitChan, BASS_MIXER_ENV_VOL, nodes, 2);
    }
}

} // namespace kx
