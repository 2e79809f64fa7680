// Tempo detection on SoundTouch's beat detector: the decoded samples of a
// window of the channel are fed as float frames; the detector's autocorrelation
// peak gives the tempo.
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundcore.h"

#include <BPMDetect.h>

#include <algorithm>
#include <vector>

using namespace kx::sound;

namespace {

// Frees the source at every exit when asked to.
struct TSourceGuard {
    DWORD chan;
    bool free;
    ~TSourceGuard() {
        if (free) {
            // The return value is evaluated before this destructor runs, so Fail or Ok has already
            // set the error code. It is saved around the free so that BASS_StreamFree cannot
            // replace it.
            const int err = BASS_ErrorGetCode();
            BASS_StreamFree(chan);
            SetError(err);
        }
    }
};

} // namespace

float BASS_FX_BPM_DecodeGet(DWORD chan, double startSec, double endSec, DWORD minMaxBPM, DWORD flags,
                            BPMPROGRESSPROC* proc, void* user) {
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(chan, &info)) return Fail(BASS_ERROR_HANDLE, -1.0f);
    // Built only once the handle is known to be valid. From here on, every return frees the source
    // if the flag asks for it.
    TSourceGuard guard{chan, (flags & BASS_FX_FREESOURCE) != 0};
    if (!(info.flags & BASS_STREAM_DECODE) || info.chans == 0 || info.freq == 0)
        return Fail(BASS_ERROR_NOTAVAIL, -1.0f);
    // The low word is the slowest tempo wanted, the high word the fastest. A minimum of 0 is
    // refused below, as doubling could then run on without a limit.
    const double minBpm = double(minMaxBPM & 0xFFFF);
    const double maxBpm = double(minMaxBPM >> 16);
    if (minBpm <= 0 || maxBpm < minBpm || endSec <= startSec) return Fail(BASS_ERROR_ILLPARAM, -1.0f);
    const QWORD lenBytes = BASS_ChannelGetLength(chan, BASS_POS_BYTE);
    const double frameBytes = double(info.chans) * ((info.flags & BASS_SAMPLE_FLOAT) ? 4 : 2);
    if (lenBytes != QWORD(-1)) {
        const double lenSec = double(lenBytes) / frameBytes / info.freq;
        if (lenSec < startSec) startSec = 0;
        endSec = std::min(endSec, lenSec);
    }
    const QWORD startFrame = QWORD(startSec * info.freq);
    const QWORD endFrame = QWORD(endSec * info.freq);
    if (endFrame <= startFrame) return Fail(BASS_ERROR_UNKNOWN, -1.0f);
    if (startFrame > 0 && !BASS_ChannelSetPosition(chan, QWORD(startFrame * frameBytes), BASS_POS_BYTE))
        return Fail(BASS_ERROR_NOTAVAIL, -1.0f);

    soundtouch::BPMDetect detect(int(info.chans), int(info.freq));
    // The read always yields floats, so the byte counts below use sizeof(float) even for a 16-bit
    // channel: 4096 stereo frames are 32768 bytes.
    const DWORD readFlag = (info.flags & BASS_SAMPLE_FLOAT) ? 0 : BASS_DATA_FLOAT;
    std::vector<float> buf(size_t(4096) * info.chans);
    const QWORD total = endFrame - startFrame;
    QWORD done = 0;
    while (done < total) {
        const QWORD want = std::min<QWORD>(4096, total - done);
        const DWORD got = BASS_ChannelGetData(chan, buf.data(), DWORD(want * info.chans * sizeof(float)) | readFlag);
        // A source that ends early is no failure: the tempo comes from whatever was fed so far.
        if (got == DWORD(-1) || got == 0) break;
        const int frames = int(got / (sizeof(float) * info.chans));
        detect.inputSamples(buf.data(), frames);
        done += QWORD(frames);
        if (proc) proc(chan, float(100.0 * double(done) / double(total)), user);
    }
    // The tempo is moved by octaves into the wanted range: 70 becomes 140 for 100 to 200. For 100
    // to 110 it goes 70, 140, 70 and fails below.
    double bpm = detect.getBpm();
    if (bpm <= 0) return Fail(BASS_ERROR_UNKNOWN, -1.0f);
    while (bpm < minBpm) bpm *= 2;
    while (bpm > maxBpm) bpm /= 2;
    if (bpm < minBpm) return Fail(BASS_ERROR_UNKNOWN, -1.0f);
    return Ok(float(bpm));
}
