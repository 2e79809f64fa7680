/*
 * Lays a looping music bed, an auto-intro jingle and a voice-over onto a song played through a
 * BASS mixer. ApplyAutoIntro and ApplyVoiceover open a decoding stream, work out its place against
 * the song's start cut, store handle and length in members and hand over to InsertOverlay. That
 * either starts the overlay at once and delays the song, or sets a position sync whose message
 * reaches HandleEngineMessage, which starts it later. The song is turned down under an overlay
 * until WM_VO_RAISE brings it back. ApplyBed adds its source directly and uses no syncs.
 */
#include "audio/AudioEngine.h"

#include "audio/audio_synclink.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_entryrows.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kx {

// ---- overlays: music bed, auto-intro, voice-over --------------------------------
std::atomic<bool>& VoiceInsertsEnabled() {
    // One switch for the whole process, on at first; being atomic, it can be flipped from another
    // thread without a lock.
    static std::atomic<bool> enabled{true};
    return enabled;
}

// A position sync posts its message to the engine's main-thread handler
// through a link the engine removes when it goes.
void TAudioEngine::PostOnSync(DWORD chan, DWORD type, QWORD param, int msg, bool mixerSource) {
    void* link = AddSyncLink([this, msg] { HandleEngineMessage(msg); });
    FSyncLinks.push_back(link);
    // The mixer variant suits a source already plugged into a mixer. The plain one works on a
    // stream that has not joined yet, which is how SetOverlaySyncs can arm an overlay before it is
    // added.
    if (mixerSource)
        BASS_Mixer_ChannelSetSync(chan, type | BASS_SYNC_ONETIME, param, SyncLinkProc, link);
    else
        BASS_ChannelSetSync(chan, type | BASS_SYNC_ONETIME, param, SyncLinkProc, link);
}

int64_t TAudioEngine::StartCutMs() const {
    return FScanData.start_bytes > 0 || FScanData.start_sec > 0 ? std::llround(FScanData.start_sec * 1000.0)
                                                                : 0;
}

namespace {
void GainDsp(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    const float f = *static_cast<float*>(user);
    float* s = static_cast<float*>(buffer);
    // The bed is opened with BASS_SAMPLE_FLOAT, so the buffer holds 32-bit samples of four bytes
    // whatever the file's own format is.
    for (DWORD i = 0; i < length / 4; ++i)
        s[i] *= f;
}
float AttFactor(int dB) {
    // Decibels to an amplitude factor: 0 gives 1.0, -20 gives 0.1 and 20 gives 10.
    return float(std::pow(10.0, dB / 20.0));
}
} // namespace

void TAudioEngine::ApplyBed() {
    if (FBedFN.isEmpty() || !FChan) return;
    const QByteArray name = FBedFN.toUtf8();
    const HSTREAM bed = BASS_StreamCreateFile(FALSE, name.constData(), 0, 0,
                                              BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    if (!bed) return;
    ConvertToMixer();
    const int level = std::clamp(FRef_T ? FRef_T->BedLevel : FBedLevel, -50, 50);
    // BASS keeps the address of this value and GainDsp reads it for each block, so it has to be a
    // member that outlives the call, not a local.
    FBedGain = AttFactor(level);
    BASS_ChannelSetDSP(bed, GainDsp, &FBedGain, 0);
    // Counted in bytes of the mixer's format, hence after ConvertToMixer. The bed loops, so this
    // limit is what ends it with the song; BASSmix takes 0 as no limit.
    const QWORD limit = BASS_ChannelSeconds2Bytes(FChan, std::max<int64_t>(0, RealSongLen()) / 1000.0);
    // Silent before it joins, so that no block renders it at full level.
    BASS_ChannelSetAttribute(bed, BASS_ATTRIB_VOL, 0);
    BASS_Mixer_StreamAddChannelEx(FChan, bed, BASS_STREAM_AUTOFREE, 0, limit);
    BASS_ChannelSlideAttribute(bed, BASS_ATTRIB_VOL, 1, 500);
}

void TAudioEngine::SetOverlaySyncs(DWORD overlay, int64_t lenMs) {
    // The raise starts early enough to finish with the overlay: 5000 ms long with a fade of 1000
    // gives 4000. The free sync below posts the same message for an overlay that goes before that
    // point; a second raise just slides to the same level.
    const int64_t at = std::max<int64_t>(0, lenMs - Settings.MusicAttForVTFade);
    PostOnSync(overlay, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(overlay, at / 1000.0), WM_VO_RAISE, false);
    PostOnSync(overlay, BASS_SYNC_FREE, 0, WM_VO_RAISE, false);
}

void TAudioEngine::SetAJEnvelope(int fadeInMs, int fadeOutMs) {
    if (!FAJChan) return;
    auto b = [this](int64_t ms) {
        return BASS_ChannelSeconds2Bytes(FChan, std::max<int64_t>(0, ms) / 1000.0);
    };
    // Envelope positions count in the mixer's bytes, so b converts with FChan. For a 5000 ms
    // jingle with fades of 200 and 300 the nodes lie at 0, 200, 4700 and 5000 ms.
    const BASS_MIXER_NODE nodes[4] = {{0, 0.0f},
                                      {b(fadeInMs <= 0 ? 50 : fadeInMs), 1.0f},
                                      {b(FAJLen - fadeOutMs), 1.0f},
                                      {b(FAJLen), 0.0f}};
    BASS_Mixer_ChannelSetEnvelope(FAJChan, BASS_MIXER_ENV_VOL, nodes, 4);
}

// A posMs beyond the start cut is a position in the song where the overlay begins. Otherwise the
// overlay begins now and the size of posMs is the song's delay: -3000 lets the song in three
// seconds later.
void TAudioEngine::InsertOverlay(DWORD overlay, int startMsg, int64_t lenMs, int64_t posMs, bool autoIntro) {
    ConvertToMixer();
    if (posMs > StartCutMs()) {
        PostOnSync(FOrigChan, BASS_SYNC_POS, BASS_ChannelSeconds2Bytes(FOrigChan, posMs / 1000.0), startMsg,
                   false);
        return;
    }
    SetOverlaySyncs(overlay, lenMs);
    BASS_Mixer_StreamAddChannel(FChan, overlay, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_PAUSE);
    if (autoIntro) SetAJEnvelope(200, 300);
    BASS_Mixer_ChannelFlags(overlay, 0, BASS_MIXER_CHAN_PAUSE);
    // The delay can only be given when a source is added, so the song leaves the mixer and joins
    // again. Its autofree flag is off in between and set anew on joining.
    BASS_Mixer_ChannelFlags(FOrigChan, 0, BASS_STREAM_AUTOFREE);
    BASS_Mixer_ChannelRemove(FOrigChan);
    BASS_Mixer_StreamAddChannelEx(FChan, FOrigChan, BASS_STREAM_AUTOFREE,
                                  BASS_ChannelSeconds2Bytes(FChan, std::llabs(posMs) / 1000.0), 0);
    // Set at once instead of slid, as the song enters under an overlay that is already playing.
    BASS_ChannelSetAttribute(FOrigChan, BASS_ATTRIB_VOL, AttFactor(Settings.MusicAttForVT));
}

void TAudioEngine::HandleEngineMessage(int msg) {
    // A negative setting would wrap to an enormous unsigned slide time, so it counts as 0.
    const DWORD fade = DWORD(std::max(0, Settings.MusicAttForVTFade));
    switch (msg) {
    case WM_VO_START:
    case WM_AJ_START: {
        const DWORD ov = msg == WM_VO_START ? FVOChan : FAJChan;
        if (!ov || !FChan) return;
        // The overlay joins paused and sounds once its envelope is set: the
        // mixer renders between any two calls, and a jingle rendered before
        // its fade-in was set would open with a burst at full level.
        BASS_Mixer_StreamAddChannel(FChan, ov, BASS_STREAM_AUTOFREE | BASS_MIXER_CHAN_PAUSE);
        BASS_ChannelSlideAttribute(FOrigChan, BASS_ATTRIB_VOL, AttFactor(Settings.MusicAttForVT), fade);
        SetOverlaySyncs(ov, msg == WM_VO_START ? FVOLen : FAJLen);
        if (msg == WM_AJ_START) SetAJEnvelope(300, 300);
        BASS_Mixer_ChannelFlags(ov, 0, BASS_MIXER_CHAN_PAUSE);
        break;
    }
    case WM_VO_RAISE:
        if (FOrigChan) BASS_ChannelSlideAttribute(FOrigChan, BASS_ATTRIB_VOL, 1.0f, fade);
        break;
    default:
        break;
    }
}

void TAudioEngine::ApplyAutoIntro() {
    if (!AutoJingle.Enabled || !FChan) return;
    const QByteArray name = AutoJingle.FN.toUtf8();
    const HSTREAM j =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!j) return;
    FAJLen =
        int32_t(std::llround(BASS_ChannelBytes2Seconds(j, BASS_ChannelGetLength(j, BASS_POS_BYTE)) * 1000));
    const int64_t startCut = StartCutMs();
    // The jingle is tied to a point in the part of the song that is cut off, so it is dropped.
    if (AutoJingle.Pos < startCut) {
        BASS_StreamFree(j);
        return;
    }
    // Pos is where the jingle ends in the song. Without RawTime, Pos 2000, length 5000 and a cut
    // of 500 give -3000, then -3500: the song enters at 3500 from its 500 mark and stands at 2000
    // when the jingle ends.
    int64_t p = AutoJingle.Pos - FAJLen;
    if (AutoJingle.RawTime) {
        if (p > startCut) p += startCut;
    } else if (p <= startCut) {
        p -= startCut;
    }
    AJPreamp->Reset();
    // The song's replay gain with its sign turned, so that the two cancel where both preamps act;
    // the jingle's own replay gain is set separately below.
    AJPreamp->Gain = -FPreAmp->ReplayGain;
    double gain = 0;
    if (Settings.ReplayGainType > 0 &&
        GetEntryReplayGain(AutoJingle.T, Settings.ReplayGainType, Settings.ReplayGainPreampRG, gain,
                           Settings.ReplayGainPreampNoRG))
        AJPreamp->ReplayGain = gain;
    BASS_ChannelSetDSP(j, PreampDsp, AJPreamp.get(), 48);
    // Must be set before InsertOverlay, since SetAJEnvelope and the start message both work on
    // this member.
    FAJChan = j;
    InsertOverlay(j, WM_AJ_START, FAJLen, p, true);
}

void TAudioEngine::ApplyVoiceover() {
    if (!VoiceInsertsEnabled() || !FRef_T || !FChan || FRef_T->VoiceIns < 0) return;
    TVIParams vi;
    if (!vi.Parse(FRef_T->VoiceInsParams)) return;
    // Draws 1 to 100, so a Probability of 30 lets 30 draws in 100 through, and 0 lets none.
    if (int(QRandomGenerator::global()->bounded(1, 101)) > vi.Probability) return;
    QString file = vi.Path;
    if (QFileInfo(vi.Path).isDir()) {
        QStringList playable;
        const QStringList ext = PlayableExtensions();
        for (const QFileInfo& fi : QDir(vi.Path).entryInfoList(QDir::Files))
            if (ext.contains(fi.suffix().toLower())) playable << fi.filePath();
        if (playable.isEmpty()) return;
        file = playable[int(QRandomGenerator::global()->bounded(qsizetype(playable.size())))];
    }
    const QByteArray name = file.toUtf8();
    const HSTREAM vo =
        BASS_StreamCreateFile(FALSE, name.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (!vo) return;
    FVOPos = FRef_T->VoiceIns;
    FVOLen =
        int32_t(std::llround(BASS_ChannelBytes2Seconds(vo, BASS_ChannelGetLength(vo, BASS_POS_BYTE)) * 1000));
    if (vi.Position == 1) FVOPos -= FVOLen;
    const int64_t startCut = StartCutMs();
    // With Position 1 the voice ends at VoiceIns, with 0 it starts there. It is dropped when that
    // end falls before the start cut.
    if ((vi.Position == 1 && FRef_T->VoiceIns < startCut) ||
        (vi.Position == 0 && FRef_T->VoiceIns + FVOLen < startCut)) {
        BASS_StreamFree(vo);
        return;
    }
    // VoiceIns 200 with Position 0 and a cut of 500 gives -300: the voice starts now and the song
    // follows 300 ms later.
    const int64_t pos = startCut >= FVOPos ? FVOPos - startCut : FVOPos;
    FVOChan = vo;
    InsertOverlay(vo, WM_VO_START, FVOLen, pos, false);
}

void TAudioEngine::FreeVOChan() {
    // This also frees a voice still waiting for its sync; with the handle at 0, a late WM_VO_START
    // returns without doing anything.
    if (FVOChan) BASS_StreamFree(FVOChan);
    FVOChan = 0;
}

void TAudioEngine::FreeAJChan() {
    if (FAJChan) BASS_StreamFree(FAJChan);
    FAJChan = 0;
}

int64_t TAudioEngine::AJRemain() const {
    // A jingle that waits for its sync or has already left the mixer has no remaining time, so it
    // reports -1 as well.
    if (!FAJChan || !FChan || BASS_Mixer_ChannelGetMixer(FAJChan) != FChan) return -1;
    const QWORD pos = BASS_ChannelGetPosition(FAJChan, BASS_POS_BYTE);
    if (pos == QWORD(-1)) return -1;
    return FAJLen - std::llround(BASS_ChannelBytes2Seconds(FAJChan, pos) * 1000);
}

} // namespace kx
