// Mix, fade and volume computation of the playlist controller: the mix and
// fade-out times of the playing item, the voice-track rules, fade-in,
// pre-amplification, volume slides and the voice-track bed.

#include "audio/audio_trackscan.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <cmath>

namespace kx {

namespace {

int CategoryCount() {
    return Profile().FileTypes->Count();
}

// Category i when it exists (0 .. count-1, or the custom slot), else null.
const TPlFileType* Category(int i) {
    auto& types = *Profile().FileTypes;
    if (i == kCustomCategoryIndex) return types.HasCF() ? &types.GetItem(i) : nullptr;
    if (i < 0 || i >= types.Count()) return nullptr;
    return &types.GetItem(i);
}

bool RowIsVoiceTrack(const TVirtualItem& row) {
    const int cat = GetListItemFileType(row);
    return IsVoiceTrack(row.SubItems[5], cat >= 0 ? &cat : nullptr);
}

} // namespace

bool TPlaylist::FadeTypeValid(int Start) const {
    return (FCurFileType >= Start && FCurFileType < CategoryCount()) || FCurFileType == kCustomCategoryIndex;
}

void TPlaylist::CalculateCurTrackMixFadeTime(float& MixTime, float& FadeTime, float& FadeLen,
                                             TPlaylistEntry T) {
    if (!FLVM || FLVM->FMarked < 0 || FLVM->FMarked >= FLVM->Count()) return;
    const TVirtualItem& row = *FLVM->_items[FLVM->FMarked];
    TPlayoutStreamInfo a;
    if (IPlayoutStreams* s = Streams()) s->Info(0, a);
    const double cutTail = double(a.SongLen - a.RealSongLen);

    const TPlFileType* ft = Category(FCurFileType);
    const double ftMix = ft ? double(ft->Mix()) * 1000.0 : 0.0;
    MixTime = ft && ft->IsMix() ? float(ftMix) : 0.0f;
    FadeTime = ft && ft->IsFadeOut() ? float(double(ft->FadeOut()) * 1000.0) : 0.0f;

    // Mix-point detection: the switch of the general music category governs
    // every category; an item's own mix in the custom slot wins over it. A
    // detected point that would start the next item within the first half
    // of what plays is not taken: the category's fixed mix stays.
    const TPlFileType* music = Category(1);
    const TPlFileType* slot = Category(kCustomCategoryIndex);
    if (FadeTypeValid(1) && music && music->MixPointDetect() && music->IsMix() &&
        !(FCurFileType == kCustomCategoryIndex && slot && slot->IsMix())) {
        const double detected = double(a.DetectedMixPoint) - cutTail;
        const double played = double(a.RealSongLen) - a.StartSec * 1000.0;
        if (MixPointInEnding(detected, played)) {
            MixTime = float(detected);
            if (ftMix > MixTime) MixTime = float(ftMix);
        }
    }
    if (FCurFileType == kCustomCategoryIndex && slot) {
        if (slot->FICFadeOut && std::trunc(double(slot->FadeOut()) * 1000.0) > 0) FadeTime -= float(cutTail);
        if (slot->FICMix && std::trunc(double(slot->Mix()) * 1000.0) > 0) MixTime -= float(cutTail);
    }
    if (MixTime < 0) MixTime = 0;
    if (FadeTime < 0) FadeTime = 0;

    // The next item's category may forbid mixing into it.
    if ((NextFadeType >= 2 && NextFadeType < CategoryCount()) || NextFadeType == kCustomCategoryIndex) {
        const TPlFileType* next = Category(NextFadeType);
        if (next && next->DoNotMix()) MixTime = float(std::trunc(double(next->OverrideMix()) * 1000.0));
    }

    if (a.SongLen <= int64_t(Profile().ShortTrackDuration()) * 1000 &&
        Profile().DoNotCrossfadeShortTracks() && a.SongLen > 0 && !RowIsVoiceTrack(row)) {
        FadeTime = 0;
        MixTime = 0;
    }

    if (ft && ft->StartFadeoutOnMix()) FadeTime = MixTime;

    FadeLen = -1;
    if (!PlaybackOptions.Shuffle && !PlaybackOptions.RepeatTrack)
        ProcessVoiceTrack(MixTime, FadeTime, FadeLen, T, row.Mix > 0);
    else
        ClearVoiceTrackEffects();

    if (IsDtmfEntry(T.filename) || IsPauseEntry(T.filename) || a.IsVideo) {
        FadeLen = 0;
        FadeTime = 0;
        MixTime = 0;
    }
}

void TPlaylist::ClearVoiceTrackEffects() {
    if (FVTDelaySet) {
        DelayNextTrack = 0;
        FVTDelaySet = false;
    }
    if (FVTAttenuationSet) {
        FVTAttenuationSet = false;
        IPlayoutStreams* s = Streams();
        TPlayoutStreamInfo a;
        if (s && s->Info(0, a) && a.StreamID == FVTAttenuationStream) s->SetAttenuateAtMix(0, 0);
    }
}

void TPlaylist::ProcessVoiceTrack(float& MixTime, float& FadeTime, float& FadeLen, TPlaylistEntry& T,
                                  bool BlendLoomMix) {
    (void)FadeLen;
    // Each computation starts clean: what an earlier one set for another next
    // item no longer holds.
    ClearVoiceTrackEffects();
    if (BlendLoomMix || !FLVM || FLVM->FMarked < 0 || FLVM->FMarked >= FLVM->Count()) return;
    const QString n1 = GetNextTrackFileName(1);
    const QString n2 = GetNextTrackFileName(2);
    PlayerIni().VTAlign = 1;
    const int margin = PlayerIni().VTMargin();

    if (RowIsVoiceTrack(*FLVM->_items[FLVM->FMarked])) {
        // The next track's intro, less the margin, runs under the end of the
        // voice track. Without an intro the plain mix stays.
        TPlaylistEntry e;
        if (!n1.isEmpty() && FHost) FHost->ReadTrackInfo(n1, e, 2);
        const int i = e.Intro - margin;
        if (e.Intro > 0 && i >= 0) MixTime = float(i - std::max(e.CueIn, 0));
        if (!PlayerIni().VTBed().trimmed().isEmpty()) FVTBedControlTimer->SetEnabled(true);
        FadeTime = 0;
    }

    if (!n1.isEmpty() && IsVoiceTrack(n1)) {
        const float saved = MixTime;
        TPlaylistEntry e2;
        if (!n2.isEmpty() && FHost) FHost->ReadTrackInfo(n2, e2, 2);
        // The voice track talks over the intro of the item after it; with no
        // intro there the plain mix stays and nothing else changes.
        if (e2.Intro <= 0) return;
        IPlayoutStreams* s = Streams();
        TPlayoutStreamInfo a;
        const bool haveA = s && s->Info(0, a);
        const int i2 = e2.Intro - margin;
        const double outro = double(T.Outro) - std::trunc(a.EndSec * 1000.0);
        const double vt = FHost ? double(FHost->FileDuration(n1)) : 0.0;
        double mix = vt - std::abs(double(i2 - std::max(e2.CueIn, 0)));
        if (mix > outro) mix = T.Outro >= 0 ? outro : 0;
        if (mix < 0) {
            DelayNextTrack = std::max(0, int(std::trunc(std::abs(mix))));
            FVTDelaySet = true;
            MixTime = saved;
        } else {
            MixTime = float(mix);
        }
        if (haveA) {
            s->SetAttenuateAtMix(0, PlayerIni().MusicAttForVT());
            FVTAttenuationSet = true;
            FVTAttenuationStream = a.StreamID;
        }
    }
}

int TPlaylist::GetFadeInDuration() const {
    if (!((FCurFileType >= 1 && FCurFileType < CategoryCount()) || FCurFileType == kCustomCategoryIndex))
        return -1;
    const TPlFileType* ft = Category(FCurFileType);
    if (!ft || !ft->IsFadeIn()) return -1;
    if (FCurFileType == kCustomCategoryIndex) {
        // The item's own fade-in counts from the start of the file, the fade
        // from the start of what plays.
        TPlayoutStreamInfo a;
        if (IPlayoutStreams* s = Streams()) s->Info(0, a);
        return int(std::trunc((double(ft->FadeIn()) - a.StartSec) * 1000.0));
    }
    return int(std::trunc(double(ft->FadeIn()) * 1000.0));
}

void TPlaylist::DoFadeIn() {
    IPlayoutStreams* s = Streams();
    if (!s) return;
    const int target = FHost->GetMinOverlayVolume();
    const int d = GetFadeInDuration();
    if (d <= 0)
        s->SetVolume(0, target);
    else
        s->FadeIn(0, d, target);
}

void TPlaylist::UpdatePreamp() {
    IPlayoutStreams* s = Streams();
    if (!s) return;
    for (int i = 0; i < 2; ++i) {
        if (TPreampData* p = s->PreAmp(i)) {
            p->Gain = PreampData.Gain.load();
            p->Mic = PreampData.Mic.load();
            p->Mute = PreampData.Mute.load();
        }
    }
    if (OnPreampChanged) OnPreampChanged();
}

void TPlaylist::SetStreamVol(int V) {
    FVolSlide.IsSlide = false;
    ApplyStreamVol(V);
}

void TPlaylist::ApplyStreamVol(int V) {
    if (IPlayoutStreams* s = Streams()) {
        s->SetVolume(0, V);
        s->SetVolume(1, V);
    }
    FStreamVol = V;
}

void TPlaylist::SlideStreamVol(int ToValue, int TimeMs) {
    SliderStart(FVolSlide, FStreamVol, ToValue, TimeMs);
    FVolSlideIds[0] = FVolSlideIds[1] = -1;
    if (!FVolSlide.IsSlide)
        ApplyStreamVol(ToValue);
    else
        HandVolSlideToStreams();
    RunSliderTimer();
}

// The sources slide their own volume in the audio thread, so a busy main
// thread cannot stretch a fade that is on the air; the 30 ms tick only
// follows the value and gives the rest of the slide to a source that
// started after it.
void TPlaylist::HandVolSlideToStreams() {
    IPlayoutStreams* s = Streams();
    if (!s) return;
    const int64_t left = std::max<int64_t>(0, FVolSlide.TimeMs - (GetTicks64() - FVolSlide.StartTick));
    for (int i = 0; i < 2; ++i) {
        TPlayoutStreamInfo info;
        if (!s->Info(i, info) || info.StreamID == FVolSlideIds[i]) continue;
        FVolSlideIds[i] = info.StreamID;
        s->SetVolume(i, int(std::trunc(FVolSlide.Pos)));
        s->SlideVolume(i, int(std::trunc(FVolSlide.STo)), int(left));
    }
}

void TPlaylist::SlideMute(int ToDb, int TimeMs) {
    SlidePreampPart(FMuteSlide, PreampData.Mute, ToDb, TimeMs);
}

void TPlaylist::SlideMicDip(int ToDb, int TimeMs) {
    SlidePreampPart(FMicSlide, PreampData.Mic, ToDb, TimeMs);
}

void TPlaylist::SlidePreampPart(TSlider& slide, std::atomic<double>& part, int ToDb, int TimeMs) {
    SliderStart(slide, int(std::trunc(part.load())), ToDb, TimeMs);
    if (!slide.IsSlide) {
        part = ToDb;
        UpdatePreamp();
    }
    RunSliderTimer();
}

// The slide tick runs only while something slides: a station that waits
// does not wake up 33 times a second for nothing.
void TPlaylist::RunSliderTimer() {
    const bool sliding = FVolSlide.IsSlide || FMuteSlide.IsSlide || FMicSlide.IsSlide;
    if (sliding != FSliderTimer->Enabled()) FSliderTimer->SetEnabled(sliding);
}

void SliderStart(TSlider& S, int From, int To, int TimeMs) {
    S.From = float(From);
    S.STo = float(To);
    S.StartTick = GetTicks64();
    S.TimeMs = TimeMs;
    if (TimeMs <= 0) {
        S.IsSlide = false;
        S.Pos = float(To);
        S.Amt = float(To - From);
        return;
    }
    S.IsSlide = true;
    S.Pos = float(From);
    S.Amt = float(double(To - From) * kSliderTickMs / TimeMs);
}

void SliderStep(TSlider& S) {
    if (!S.IsSlide) return;
    const int64_t elapsed = GetTicks64() - S.StartTick;
    if (elapsed >= S.TimeMs) {
        S.Pos = S.STo;
        S.IsSlide = false;
        return;
    }
    S.Pos = float(double(S.From) + double(S.STo - S.From) * double(elapsed) / double(S.TimeMs));
}

void TPlaylist::SliderTimerTimer() {
    if (FVolSlide.IsSlide) {
        SliderStep(FVolSlide);
        if (FVolSlide.IsSlide) {
            FStreamVol = int(std::trunc(FVolSlide.Pos));
            HandVolSlideToStreams();
        } else {
            ApplyStreamVol(int(std::trunc(FVolSlide.STo)));
        }
    }
    if (FMuteSlide.IsSlide) {
        SliderStep(FMuteSlide);
        PreampData.Mute = std::trunc(FMuteSlide.Pos);
        UpdatePreamp();
    }
    if (FMicSlide.IsSlide) {
        SliderStep(FMicSlide);
        PreampData.Mic = std::trunc(FMicSlide.Pos);
        UpdatePreamp();
    }
    RunSliderTimer();
}

void TPlaylist::VTBedControlTimerTimer() {
    IPlayoutStreams* s = Streams();
    if (!s) return;
    TPlayoutStreamInfo prev;
    const bool prevSounds = s->Info(1, prev) && prev.Playing && !prev.FadedOut;
    if (s->Count() > 2 || FVTBedChannel != 0 || prevSounds) {
        if (s->Count() >= 3) StopVTBed();
        return;
    }
    QStringList beds;
    for (const QString& line : PlayerIni().VTBed().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) beds << line.trimmed();
    if (beds.isEmpty()) return;
    FVTBedChannel = s->StartBed(beds[RandomInt(int(beds.size()))], PlayerIni().VTBedLevel(), 300);
    // A bed that cannot be opened is not retried every tick.
    if (FVTBedChannel == 0) FVTBedControlTimer->SetEnabled(false);
}

void TPlaylist::StopVTBed() {
    FVTBedControlTimer->SetEnabled(false);
    if (FVTBedChannel != 0) {
        if (IPlayoutStreams* s = Streams()) s->StopBed(FVTBedChannel, 500);
        FVTBedChannel = 0;
    }
}

} // namespace kx
