#pragma once
// TPlayoutEngine: the play-next engine of the main player with no display.
// One call of PlayTrack chooses the row of the playing list that sounds next
// (playback queue, scheduled rows, shuffle, the next tab), expands playlist
// files and folders, runs command items, decides the track category and its
// per-item overrides, creates the new source on the stream stack and starts
// it with its mix, fade and intro points, and books it. The sources report
// their points back (IAudioEngineOwner); the handler takes Break, Repeat and
// Stop into account and starts the next item. When the engine itself decides
// that the next item must follow (a skipped item, a command item, a play
// error) it pushes a silent source and posts WM_START_NEXT_TIMER: the
// one-shot timer tmrNT makes the next call 50 ms later; the engine never
// calls itself.
//
// It owns the main player's stream stack and the timers of this side
// (tmrNT, tmrVTMusicAtt, tmrStartTime, TrackEndFlashTmr and the 100 ms
// display tick); all are toolkit timers on the process clock. The main
// window implements IPlayoutHost and IPlaylistHost, hands posted messages
// back through HandleMessage, and binds its transport buttons and menu
// options to the transport state below.
//
// Methods are spread by topic: ov_playout.cpp (construction, messages,
// transport, played-row upkeep), ov_playout_next.cpp (choosing and expanding
// the next item, command items), ov_playout_start.cpp (starting and booking
// an item), ov_playout_position.cpp (position reports, deferred start, stop,
// voice-track attenuation, intro countdown).
// Main thread only.

#include "audio/AudioEngine.h"
#include "foundation/BaseType.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playouthost.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace kx {

class TKxListModel;
class TStreamStackView;

// The subsystems the engine calls that are not playout.
struct TPlayoutServices {
    IPlayoutHost* Host = nullptr;            // required
    ICommandInterpreter* Commands = nullptr; // none: command items do nothing
    ISchedulerHooks* Scheduler = nullptr;    // none: no hooks
};

// What the engine decided for an item it started (tests and diagnostics).
struct TStartedItem {
    QString FileName;
    int Row = -1;
    int FileType = 1;     // the category whose rules applied (30000 = override slot)
    int DetectedType = 1; // the category detected
    float MixTime = 0;    // ms before the end
    float FadeTime = 0;   // ms before the end
    float FadeLen = -1;
    int32_t FadeOutTime = 0; // ms the fade-out lasts
    int FadeInMs = -1;       // fade-in length, -1 none
    int64_t SongLen = 0;
    int64_t RealSongLen = 0;
    int64_t StartCutMs = 0; // silence cut (or cue-in) at the start
    int32_t ErrCode = 0;
    int64_t StartTick = 0; // clock when Play was called
};

class TPlayoutEngine : public IAudioEngineOwner {
public:
    TPlayoutEngine(TPlaylist& playlist, const TPlayoutServices& services);
    ~TPlayoutEngine() override;
    TPlayoutEngine(const TPlayoutEngine&) = delete;
    TPlayoutEngine& operator=(const TPlayoutEngine&) = delete;

    TPlaylist& Playlist() { return FPL; }
    // The scheduler, when it is created after the engine (none: no hooks).
    void SetSchedulerHooks(ISchedulerHooks* hooks) { FSvc.Scheduler = hooks; }
    TStreamStack& Stack() { return *FStack; }
    // The stack as the playlist controller sees it (IPlaylistHost::Streams).
    IPlayoutStreams& Streams();

    // ---- The play-next engine
    // Delta 1 next, -1 previous, 0 the pushed row (the play action).
    void PlayTrack(int Delta);
    // Sets the track category and the override slot for the marked row.
    void ApplyCurrentTrackFileType(const TPlaylistEntry& T, const QString& FileToPlay);
    bool VoiceTrackInvolved();
    // Seconds of the fade sign in a text, -1 when none.
    static double ParseFadeSignTime(const QString& text, const QString& fadeSign);

    // ---- Position reports, deferred start, stop
    int EngineEnded(TAudioEngine* engine) override;
    int EnginePosition(TAudioEngine* engine, int what) override;
    // A network source of the stack connected (it plays, the playlist
    // fading in under the newest) or failed (logged, the play-next engine
    // moves on as at a track's end, the source stops).
    void NetStreamStatus(int32_t streamID, int kind) override;
    int WMEnginePosition(TAudioEngine* sender, int lParam);
    void tmrNTTimer();
    // Fade length in ms, -1 the marked row's category.
    void StopPlayout(int fadeMs);
    // The last advance found no next item: what still sounds is the end of
    // the list's last item, and nothing will follow it unless started.
    bool ListRanOut() const { return FRanOut; }
    void tmrVTMusicAttTimer();
    void ShowIntroCountdown(int ms);
    TTimer& tmrNT() { return *FNT; }
    TTimer& tmrVTMusicAtt() { return *FVTMusicAtt; }
    bool VTMusicAttenuated() const { return FVTMusicAttenuated; }
    // The 100 ms display tick: ends the voice-track attenuation, runs the
    // intro countdown and switches the remaining-time flash.
    void DisplayTick();
    // The display tick runs every 100 ms while it has something to follow
    // (the intro countdown, a voice track's music dip), else with the clock.
    void FollowDisplay();

    // Messages posted to the main window that the engine serves; false when
    // msg is not one of them.
    bool HandleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);

    // ---- Actions of the main window (the buttons come with it)
    void ActionPlay();
    // The Play action with the started source moved to posMs before it is
    // heard (resuming where the player was closed). True when the source took
    // the position; false when no source started, the position then unused.
    bool ActionPlayFrom(int64_t posMs);
    void ActionNext();
    void ActionPrev();
    // doubleClick: stops at once and leaves the selection alone.
    void ActionStop(bool doubleClick = false);

    // ---- Transport toggles (state of btRepeat, btBreak, btShuffle,
    // btRepeatList and the menu option brOneTrack)
    bool Repeat() const { return FRepeat; }
    bool Break() const { return FBreak; }
    bool Shuffle() const { return FShuffle; }
    bool RepeatList() const { return FRepeatList; }
    void SetRepeat(bool down);
    void SetBreak(bool down);
    void SetShuffle(bool down);
    void SetRepeatList(bool down);
    // A left click on a toggle: it flips, its partner is released, the
    // next-track display is refreshed and "<hint>: <on/off>" logged.
    void ClickRepeat();
    void ClickBreak();
    void ClickShuffle();
    void ClickRepeatList();
    bool BreakOneTrack() const { return FBreakOneTrack; }
    // Also stored as the profile's Break1; the Break button shows "1".
    void SetBreakOneTrack(bool checked);
    QString BreakCaption() const { return FBreakOneTrack ? QStringLiteral("1") : QString(); }
    void SyncPlaybackOptions();
    // Called after every change of a toggle or of the one-track option,
    // whoever made it (a click, a command, the profile, the engine itself):
    // the window shows the new state on its buttons.
    std::function<void()> OnOptionsChanged;

    // Menu options of the main window the engine reads.
    bool SelectionFollowsPlayback = false; // Selectionfollowsplayback1
    bool CurrentTrackInTI = false;         // CurrentTrackInTI
    bool DisableRepeatOnNext = false;      // miDisableRptOnNext

    // ---- Played-row upkeep and displays
    void DeletePlayedItem(TKxListModel* lv, int index);
    void ClearNowPlaying();
    void HandleTrackStarted(const TPlaylistEntry& entry, int index, bool titlesOnly, bool noReport);
    void UpdateNextTrackDisplay();
    void SetNowPlayingTitle(const QString& value);
    // The continuous start-time display (every second while enabled).
    void tmrStartTimeTimer();
    void SetContinuousStartTime(bool on);
    TTimer& tmrStartTime() { return *FStartTime; }
    // The remaining-time label's flash (TrackEndFlashTmr, 400 ms): the main
    // window's clock switches it on near the end of a track, by the
    // profile's flash settings, and off otherwise; off leaves the label
    // plain. Each tick turns the phase and shows it.
    void SetTrackEndFlash(bool enabled);
    void TrackEndFlashTmrTimer();
    bool TrackEndFlashPhase() const { return FFlashTag != 0; }
    // lbLastPlayed / lNextTrack clicks.
    void LastPlayedClick();
    void NextTrackClick();

    // The row index of the item that played before the current one (the
    // Tag of lbLastPlayed), -1 none; the tabs of the previous and the
    // current item.
    int LastPlayedTag() const { return FLastPlayedTag; }
    int PrevItemTabIdx() const { return FPrevItemTabIdx; }
    int CurItemTabIdx() const { return FCurItemTabIdx; }
    bool IntroCountdownRunning() const { return FIntroTag != 0; }

    // Called for every item started (the source created and played or failed).
    std::function<void(const TStartedItem&)> OnItemStarted;
    // The auto-intro rules: fill the request's AutoJingle for an entry whose
    // FadeIn holds the fade-in length. None: no auto-intros.
    std::function<void(const TPlaylistEntry&, TAJParams&)> AutoIntroRules;
    // Automatic gain of the sources (kept by the effects dialog).
    TAutoAmpSettings AutoAmp;

private:
    friend class TPlayTrackCall;
    struct TCallState;
    void ChooseAndStart(TCallState& s);
    bool ExpandPlaylistItems(TCallState& s);
    bool RunCommandItem(TCallState& s);
    void StartItem(TCallState& s);
    void ClosingStep(TCallState& s);
    void FailedStart(TCallState& s, TAudioEngine* A);
    // The next item follows 50 ms later through a silent source and
    // WM_START_NEXT_TIMER.
    void RequestDeferredStart();
    // An item that produced no sound (skipped or failed): the next one is
    // requested, unless a whole pass of the playing list produced none.
    void CountSilentItem();
    TAudioEngine* Newest() const;
    bool InMainStack(TAudioEngine* e) const;
    void Post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    void SetIntroTag(int tag);
    void SetToggle(bool& toggle, bool& partner, bool down);
    void ClickToggle(bool& toggle, bool& partner, const QString& hint);

    TPlaylist& FPL;
    TPlayoutServices FSvc;
    IPlayoutHost& FHost;
    std::unique_ptr<TStreamStack> FStack;
    std::unique_ptr<TStreamStackView> FStreamsView;

    std::unique_ptr<TTimer> FNT;         // tmrNT: 50 ms one-shot
    int FNTTag = 0;                      // 1 while its handler runs
    std::unique_ptr<TTimer> FVTMusicAtt; // tmrVTMusicAtt: one-shot
    bool FVTMusicAttenuated = false;
    std::unique_ptr<TTimer> FStartTime; // tmrStartTime: 1000 ms
    std::unique_ptr<TTimer> FFlash;     // TrackEndFlashTmr: 400 ms
    int FFlashTag = 0;
    std::unique_ptr<TTimer> FDisplay; // the 100 ms display tick

    bool FRepeat = false, FBreak = false, FShuffle = false, FRepeatList = false;
    bool FBreakOneTrack = false;

    int FLastPlayedTag = -1;
    int FPrevItemTabIdx = -1;
    int FCurItemTabIdx = -1;
    int FIntroTag = 0;          // pbIntro.Tag
    bool FIntroVisible = false; // pbIntro shown
    int64_t FIntroMax = 1;      // pbIntro.Max
    int64_t FIntroStart = 0;    // clock at the start of the countdown run (moved on by pauses)
    bool FIntroPaused = false;  // the player was paused at the last display tick
    int64_t FIntroPausedAt = 0; // clock when that pause began
    int FStopTag = 0;           // aStop.Tag
    bool FSilenceTimer = false; // TmrSilenceDet
    int FSilentItems = 0;       // items in a row that produced no sound
    int FSilentRunRows = 0;     // rows of the playing list when that run began
    int FPlayCalls = 0;         // calls of PlayTrack so far (nested calls show)
    int64_t FStartAt = -1;      // position for the next started source, -1: its start
    bool FRanOut = false;       // see ListRanOut
};

} // namespace kx
