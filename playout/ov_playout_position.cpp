// Position reports of the sources, the deferred start, stopping, the
// voice-track attenuation and the intro countdown.
#include "audio/audio_netstream.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playout.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"

#include <cmath>
#include <exception>

namespace kx {

namespace {

// Converts decibels to the linear factor that the volume slide takes: 0 gives 1.0, -6 gives about
// 0.5, and the -3 used when settings are not ready gives about 0.71.
float DbFactor(int dB) {
    return float(std::pow(10.0, dB / 20.0));
}

// Does nothing without an engine or an output channel, so callers may pass Newest() unchecked. A
// negative time is raised to 0 first, because the cast to DWORD would turn it into an enormous
// duration.
void SlideVolume(TAudioEngine* e, float to, int ms) {
    if (e && e->OutputChannel())
        BASS_ChannelSlideAttribute(e->OutputChannel(), BASS_ATTRIB_VOL, to, DWORD(std::max(0, ms)));
}

} // namespace

// The end of a source is handled as its mix point, so repeat, break and advance follow one set of
// rules in WMEnginePosition.
int TPlayoutEngine::EngineEnded(TAudioEngine* engine) {
    return WMEnginePosition(engine, epMix);
}

int TPlayoutEngine::EnginePosition(TAudioEngine* engine, int what) {
    return WMEnginePosition(engine, what);
}

// The source and the row are looked up separately by the stream ID and either may be missing, so
// each case tests for what it needs.
void TPlayoutEngine::NetStreamStatus(int32_t streamID, int kind) {
    TAudioEngine* e = FStack->GetStreamByID(streamID);
    TNetworkStream* ns = e ? e->NetStream() : nullptr;
    // Any news of a stream counts as sound for the silence detector: a
    // station that is connecting or changing titles is not dead air.
    FHost.ResetSilenceStart();
    TKxListModel* lvm = FPL.LVM();
    const int row = lvm ? lvm->GetItemIndexByID(streamID) : -1;
    const bool rowInList = lvm && row >= 0 && row < lvm->Count();
    QString status;
    switch (kind) {
    case nsStatus:
        if (!ns) break;
        status = QStringLiteral("[%1]").arg(ns->Status());
        if (rowInList) {
            PVItem r = lvm->_items.Get(row);
            // The name comes from column 5 while the result goes to column 1, so successive
            // reports replace the status prefix instead of piling up.
            const QString name = SettingsModuleReady() && Profile().HideStreamURL
                                     ? QStringLiteral("Network Stream")
                                     : r->SubItems[5];
            r->SubItems[1] = ns->Status().isEmpty() ? name : status + QLatin1Char(' ') + name;
        }
        break;
    case nsConnected:
        if (!e) break;
        // An older source still starts playing once it connects, but only the newest one triggers
        // the fade-in.
        if (e == Newest()) FPL.DoFadeIn();
        e->Play();
        break;
    case nsTitle: {
        if (!ns || e != Newest()) break;
        const QString song = ns->SongTitle();
        QString title = song;
        // With song "A" and stream name "B" the title becomes "A (B)"; a blank song leaves just
        // "B", without empty brackets.
        if (SettingsModuleReady() && Profile().IncludeStreamNameInTitle)
            title = song.trimmed().isEmpty() ? ns->StreamName()
                                             : QStringLiteral("%1 (%2)").arg(song, ns->StreamName());
        if (rowInList && row == lvm->FMarked) {
            PVItem r = lvm->_items.Get(row);
            // A broadcast title set on the row wins over whatever the station sends, and it also
            // reaches the export and the status text below.
            if (!r->BroadcastTitle.isEmpty()) title = r->BroadcastTitle;
            r->SubItems[1] = title;
        }
        TPlaylistEntry t = EmptyPlaylistEntry();
        t.title = title;
        FPL.ExportTrackInfo(t, rowInList ? row : -1, false);
        status = title;
        FHost.ShowTrackInfo(-1);
        break;
    }
    case nsError: {
        if (!e) break;
        const int code = ns ? ns->ErrCode() : 0;
        AddLogEntry(QStringLiteral("Unable to play! Error code %1 (%2).")
                        .arg(code)
                        .arg(GetBassErrorText(code, false)),
                    lkError);
        // A failed stream goes through the mix-point rules, so the playlist moves on when the
        // failed source is the newest one, and in break mode it halts as after a normal end.
        EngineEnded(e);
        e->Stop();
        break;
    }
    default:
        break;
    }
    // The now-playing bar follows the playing row; without one it shows
    // what the newest source's stream said.
    QString bar;
    bool showBar = false;
    // The marked row is read after the switch, so a title or status just written to it is what the
    // bar shows.
    if (lvm && lvm->FMarked >= 0 && lvm->FMarked < lvm->Count()) {
        bar = lvm->_items.Get(lvm->FMarked)->SubItems[1];
        showBar = true;
    } else if (e && e == Newest()) {
        bar = status;
        showBar = true;
    }
    if (showBar) FHost.SetNowPlayingBarTitle(bar, bar);
    if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
}

// Sources outside the main stack are ignored. The result is 1 on each path, so callers learn
// nothing from it about what was done.
int TPlayoutEngine::WMEnginePosition(TAudioEngine* sender, int lParam) {
    if (!InMainStack(sender)) return 1;
    const bool newest = sender == Newest();
    switch (lParam) {
    case epMix:
        if (FBreak) {
            TKxListModel* nextList = nullptr;
            bool fromQueue = false;
            // The next row is determined while the finished row is still marked, as SetiMarked(-1)
            // below removes the mark.
            const int next = FPL.GetNextTrackIndex(1, true, nextList, fromQueue);
            TKxListModel* lvm = FPL.LVM();
            if (newest) {
                ClearNowPlaying();
                if (lvm) lvm->SetiMarked(-1);
                FPL.StopVTBed();
                if (FBreakOneTrack) SetBreak(false);
                // The next row is selected where Play takes it: in the
                // playing list (a queue head of another list is no row of it).
                if (lvm && nextList == lvm && next >= 0 && next < lvm->Count()) {
                    lvm->ClearSelectionFast();
                    lvm->SelectOnly(next);
                }
            }
            if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
            FSilenceTimer = false;
            FHost.SetSilenceDetectorTimer(false);
            FPL.SetPlaylistPlaying(false);
            break;
        }
        // During a crossfade the older source can still reach its own mix point; acting on it
        // would advance the playlist twice.
        if (FPL.StopFlag || !newest) break;
        if (FRepeat) {
            // Delta 0 plays the current item again, but waiting queue entries come first: an empty
            // queue gives 0, two entries give 1.
            PlayTrack(TPlaybackQueue::Count() > 0 ? 1 : 0);
            break;
        }
        // The outgoing source is lowered under the item that follows. The value is in decibels and
        // 0 means no change; -6 slides it to about half its amplitude.
        if (sender->AttenuateAtMix != 0) {
            const int fade = SettingsModuleReady() ? int(PlayerIni().MusicAttForVTFade) : 600;
            SlideVolume(sender, DbFactor(sender->AttenuateAtMix), fade);
        }
        PlayTrack(1);
        break;
    case epFadeOut:
        if (FBreak && SettingsModuleReady() && Profile().DoNotCrossfadeInManual) break;
        if (FPL.StopFlag)
            sender->Stop();
        else
            sender->FadeOut();
        break;
    case epIntro:
    case -epIntro: {
        if (!newest || FPL.StopFlag || FPL.PlaybackOptions.Break) break;
        const QString next = FPL.NextTrackFN;
        if (next.isEmpty() || IsVoiceTrack(next)) break;
        // Both conditions are needed: the tag is set to 1 below even if ShowIntroCountdown showed
        // nothing, and a countdown already running must not be restarted by a second report.
        if (FIntroTag == 1 && FIntroVisible) break;
        TPlaylistEntry N = EmptyPlaylistEntry();
        if (IPlaylistHost* h = FPL.Host()) h->ReadTrackInfo(next, N, 2);
        const TPlaylistEntry cur = sender->TrackData();
        // Milliseconds until the next item's intro is over. With Outro 200000, end_sec 2, next
        // Intro 15000, time label 190000 and CueIn 1000, the result is 200000 - 2000 + 15000 -
        // 190000 - 1000 = 22000. A negative CueIn counts as 0.
        const double countdown = double(cur.Outro) - sender->ScanData().end_sec * 1000 + N.Intro -
                                 sender->GetTimeLabels(1) - (N.CueIn >= 0 ? N.CueIn : 0);
        ShowIntroCountdown(int(std::trunc(countdown)));
        SetIntroTag(1);
        break;
    }
    default:
        break;
    }
    return 1;
}

// Posting a message rather than calling PlayTrack lets the current call finish its closing step
// first, so a run of skipped items does not nest one call inside another.
void TPlayoutEngine::RequestDeferredStart() {
    FStack->NewDummyStream();
    Post(WM_START_NEXT_TIMER, 0, 0);
}

// Reached from ClosingStep for a skipped item when no stop was requested. It either ends the run
// or asks for the next item.
void TPlayoutEngine::CountSilentItem() {
    TKxListModel* lvm = FPL.LVM();
    const int rows = lvm ? lvm->Count() : 0;
    // A whole pass of the list produced no sound and the list would go on
    // (it repeats): looping on would only repeat the same failures. The pass
    // is as long as the list was when the run began, so a list that grows
    // with every silent item (a playlist that includes itself more than
    // once) cannot keep the run going.
    if (FSilentItems == 0) FSilentRunRows = rows;
    // A list of 3 rows that has grown to 40 still stops at the third silent item, and an empty
    // list counts as one row. If no next row exists, the deferred start goes ahead and PlayTrack
    // handles the list running out.
    if (++FSilentItems >= std::max(std::min(rows, FSilentRunRows), 1) &&
        FPL.GetNextTrackIndex(1, true) >= 0) {
        FSilentItems = 0;
        AddLogEntry(QStringLiteral("Playout stopped: no item of the playlist could be played."), lkError);
        ClearNowPlaying();
        if (lvm) lvm->SetiMarked(-1);
        FSilenceTimer = false;
        FHost.SetSilenceDetectorTimer(false);
        FPL.SetPlaylistPlaying(false);
        return;
    }
    RequestDeferredStart();
}

// Fires once per request. The tag turns away a second tick that arrives while PlayTrack is still
// running.
void TPlayoutEngine::tmrNTTimer() {
    FNT->SetEnabled(false);
    if (FNTTag != 0) return;
    FNTTag = 1;
    // The tag is reset however the call ends, or no deferred start would run again.
    struct TReset {
        int& Tag;
        ~TReset() { Tag = 0; }
    } reset{FNTTag};
    // A stop that came between the request and this tick cancels the start.
    if (!FPL.StopFlag) PlayTrack(1);
}

// A fadeMs of -1 takes the fade length from the file type of the marked row. StopFlag still holds
// its old value until late in the method: a second stop during a fade therefore cuts the sound at
// once and logs nothing.
void TPlayoutEngine::StopPlayout(int fadeMs) {
    FRanOut = false;
    const bool wasPlaying = FPL.IsPlaylistPlaying();
    SetIntroTag(0);
    TAudioEngine* A = Newest();
    const bool fadeOnStop = SettingsModuleReady() && Profile().FadeOnStop;
    if (FPL.StopFlag || !fadeOnStop || (A && A->EngineState() == esPause)) {
        FStack->Stop();
    } else {
        FStack->Play();
        int len = fadeMs;
        if (len == -1) {
            len = 0;
            TKxListModel* lvm = FPL.LVM();
            int cat = 1;
            if (lvm && lvm->FMarked >= 0 && lvm->FMarked < lvm->Count()) {
                const int c = GetListItemFileType(*lvm->_items.Get(lvm->FMarked));
                if (c >= 0) cat = c;
            }
            if (SettingsModuleReady()) {
                const TFileTypesArray& types = *Profile().FileTypes;
                // An index beyond the table falls back to type 1. FadeOut is in seconds, so 2.5
                // becomes 2500 ms; without settings the length stays 0.
                if (cat >= types.Count()) cat = 1;
                if (cat < types.Count()) len = int(std::trunc(types.GetItem(cat).FadeOut * 1000));
            }
        }
        for (int i = 0; i < 2; ++i)
            if (TAudioEngine* e = FStack->GetChan(i)) e->SetFadeOutTime(len);
        FStack->FadeOut();
        if (A) {
            const float at =
                float(A->SongLen() - A->ScanData().end_sec * 1000 - A->GetSongPos() - A->FadeOutTime());
            A->SetTimeLabels(2, at);
            A->SetTimeLabels(1, at);
        }
    }
    FPL.StopVTBed();
    FSilentItems = 0;
    ClearNowPlaying();
    // The second source is cut even when the stack is fading out.
    if (TAudioEngine* second = FStack->GetChan(1)) second->Stop();
    ShowIntroCountdown(0);
    FSilenceTimer = false;
    FHost.SetSilenceDetectorTimer(false);
    FPL.SetPlaylistPlaying(false);

    TKxListModel* lvm = FPL.LVM();
    // Saved before the mark is cleared, as the selection below needs it.
    const int marked = lvm ? lvm->FMarked : -1;
    if (lvm) {
        lvm->SetiMarked(-1);
        FPL.CalculateOutTime(lvm, 0, 0, true, 0);
        if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
    }
    if (!FPL.StopFlag) AddLogEntry(QStringLiteral("Stop"), lkPlayback);
    FPL.StopFlag = true;
    // Selects the row after the one that played, so 4 gives 5; after the last row the selection
    // stays as it was. An FStopTag of 1 suppresses this for a single stop, since it is reset right
    // after.
    if (lvm && marked >= 0 && FStopTag != 1 && wasPlaying && marked + 1 < lvm->Count()) {
        lvm->ClearSelectionFast();
        lvm->SelectOnly(marked + 1);
    }
    FStopTag = 0;
    FHost.SaveResumeState(true);
    FPL.PrevTrackInfo = EmptyPlaylistEntry();
    FHost.StopWaveform();
}

// Runs once and lowers the music under the voice track. DisplayTick raises it again, which is why
// the flag is set and the display timer sped up here.
void TPlayoutEngine::tmrVTMusicAttTimer() {
    FVTMusicAtt->SetEnabled(false);
    const int att = SettingsModuleReady() ? int(PlayerIni().MusicAttForVT) : -3;
    SlideVolume(Newest(), DbFactor(att), 200);
    FVTMusicAttenuated = true;
    FollowDisplay();
}

// Ticks every 100 ms while DisplayTick has music to bring back or a countdown to draw, otherwise
// once a second.
void TPlayoutEngine::FollowDisplay() {
    const int64_t interval = FVTMusicAttenuated || FIntroVisible ? 100 : 1000;
    if (FDisplay->Interval() != interval) FDisplay->SetInterval(interval);
}

void TPlayoutEngine::SetIntroTag(int tag) {
    FIntroTag = tag;
}

// Zero or less hides the countdown. A time from 1 to 500 ms, or a view style other than 0, changes
// nothing, so a countdown already showing stays.
void TPlayoutEngine::ShowIntroCountdown(int ms) {
    if (ms <= 0) {
        FIntroMax = 1;
        FIntroVisible = false;
        FHost.ShowIntroCountdownBar(0);
        return;
    }
    const int style = SettingsModuleReady() ? int(Profile().NowPlayingViewStyle) : 0;
    if (style == 0 && ms > 500) {
        FIntroMax = ms;
        FIntroStart = Clock().Ticks();
        FIntroPausedAt = FIntroStart; // a run begun during a pause waits for its end
        FIntroVisible = true;
        FHost.ShowIntroCountdownBar(ms);
        FollowDisplay();
    }
}

void TPlayoutEngine::DisplayTick() {
    // The voice track (the second source) has ended: the music comes back.
    if (FVTMusicAttenuated) {
        TAudioEngine* second = FStack->GetChan(1);
        if (!second || second->EngineState() != esPlay) {
            // Cleared before the slide, so the volume is restored once and not on each tick.
            FVTMusicAttenuated = false;
            const int fade = SettingsModuleReady() ? int(PlayerIni().MusicAttForVTFade) : 600;
            // A percentage: 80 slides the music to 0.8, and without a host it returns to full
            // volume.
            const int level = FPL.Host() ? FPL.Host()->GetMinOverlayVolume() : 100;
            SlideVolume(Newest(), float(level) / 100.0f, fade);
        }
    }
    // The intro countdown stands still while the player is paused (it
    // counts what is heard) and goes on from there when it resumes.
    const bool paused = FStack->EngineState() == esPause;
    // Only a change of state is acted on. Started at 1000, paused at 4000 and resumed at 9000, the
    // start moves to 6000, so 3000 ms have elapsed both before and after the pause.
    if (paused != FIntroPaused) {
        FIntroPaused = paused;
        if (paused)
            FIntroPausedAt = Clock().Ticks();
        else
            FIntroStart += Clock().Ticks() - FIntroPausedAt;
        if (FIntroVisible) FHost.PauseIntroCountdownBar(paused);
    }
    // The intro countdown runs to its end, then hides itself.
    if (FIntroVisible && !FIntroPaused) {
        const int64_t elapsed = Clock().Ticks() - FIntroStart;
        if (elapsed >= FIntroMax) {
            FIntroVisible = false;
            FIntroMax = 1;
            // With the tag back at 0, the next intro report can begin a new countdown.
            FIntroTag = 0;
            FHost.ShowIntroCountdownBar(0);
        } else {
            // The label takes seconds: 8000 ms in total with 2500 elapsed shows 5.5.
            FHost.SetIntroCountdownLabel(double(FIntroMax - elapsed) / 1000.0);
        }
    }
}

} // namespace kx
