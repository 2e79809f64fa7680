/*
 * Gives the playlist controller access to the player's stream stack by index, and runs looping
 * beds on the music mixer beside it. Stack calls look the engine up anew each time and do nothing,
 * or return an empty result, when there is none. Beds are separate BASS channels known only by the
 * handle StartBed returns, which the caller keeps for StopBed.
 */
#include "playout/ov_streamview.h"

#include "toolkit/kx_tokens.h"

#include <cmath>

namespace kx {

int TStreamStackView::Count() const {
    return FStack ? FStack->Count() : 0;
}

// On false, info is left as it was.
bool TStreamStackView::Info(int index, TPlayoutStreamInfo& info) const {
    TAudioEngine* e = Engine(index);
    if (!e) return false;
    info.SongLen = e->SongLen();
    info.RealSongLen = e->RealSongLen();
    info.DetectedMixPoint = e->ScanData().DetectedMixPoint;
    info.StartSec = e->ScanData().start_sec;
    info.EndSec = e->ScanData().end_sec;
    info.IsVideo = IsVideoFile(e->FileName());
    info.AttenuateAtMix = e->AttenuateAtMix;
    info.SongPos = e->GetSongPos();
    info.Playing = e->EngineState() == esPlay;
    info.FadedOut = e->FadedOut;
    info.FileName = e->FileName();
    info.StreamID = e->StreamID();
    return true;
}

void TStreamStackView::SetVolume(int index, int percent) {
    if (TAudioEngine* e = Engine(index)) e->SetVolume(percent);
}

void TStreamStackView::FadeIn(int index, int ms, int percent) {
    if (TAudioEngine* e = Engine(index)) e->FadeIn(ms, float(percent));
}

TPreampData* TStreamStackView::PreAmp(int index) {
    TAudioEngine* e = Engine(index);
    return e ? &e->PreAmp() : nullptr;
}

float TStreamStackView::GetTimeLabel(int index, int label) const {
    TAudioEngine* e = Engine(index);
    return e ? e->GetTimeLabels(label) : 0.0f;
}

void TStreamStackView::SetTimeLabel(int index, int label, float ms) {
    if (TAudioEngine* e = Engine(index)) e->SetTimeLabels(label, ms);
}

void TStreamStackView::SetAttenuateAtMix(int index, int32_t dB) {
    if (TAudioEngine* e = Engine(index)) e->AttenuateAtMix = dB;
}

// Slides the output channel's BASS volume directly: 50 percent becomes 0.5. A negative time counts
// as 0.
void TStreamStackView::SlideVolume(int index, int percent, int ms) {
    if (TAudioEngine* e = Engine(index))
        BASS_ChannelSlideAttribute(e->OutputChannel(), BASS_ATTRIB_VOL, float(percent) / 100.0f,
                                   DWORD(std::max(ms, 0)));
}

uint32_t TStreamStackView::StartBed(const QString& fileName, double levelDb, int fadeInMs) {
    // A mixer source must be a decoding channel, hence BASS_STREAM_DECODE.
    const std::u16string name = fileName.toStdU16String();
    const HSTREAM bed = BASS_StreamCreateFile(
        FALSE, name.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_LOOP | BASS_SAMPLE_FLOAT);
    if (!bed) return 0;
    // Silent before it joins the mixer, so the bed is not heard at full level before the slide.
    BASS_ChannelSetAttribute(bed, BASS_ATTRIB_VOL, 0);
    if (!BASS_Mixer_StreamAddChannel(TAudioInit::MusicMixer(), bed, BASS_STREAM_AUTOFREE)) {
        // The mixer did not take the channel, so it must be freed here.
        BASS_StreamFree(bed);
        return 0;
    }
    // Decibels become a linear factor: -6 dB gives about 0.5.
    BASS_ChannelSlideAttribute(bed, BASS_ATTRIB_VOL, float(std::pow(10.0, levelDb / 20.0)),
                               DWORD(std::max(fadeInMs, 0)));
    return bed;
}

void TStreamStackView::StopBed(uint32_t bed, int fadeOutMs) {
    BASS_ChannelSlideAttribute(bed, BASS_ATTRIB_VOL, 0, DWORD(std::max(fadeOutMs, 0)));
    // With looping off the bed ends at the end of its file, and the auto-free flag from StartBed
    // then releases it.
    BASS_ChannelFlags(bed, 0, BASS_SAMPLE_LOOP);
}

} // namespace kx
