#pragma once
// TPlaylist: the one playlist controller all playlist tabs share. It knows
// the playing ("master") list and the shown list, keeps the state of the
// current, previous and relayed item, adds rows, announces list changes,
// keeps the bookkeeping of scheduled rows (rows a scheduler event inserted:
// image 24 waiting, 25 started or played; ordinary rows 54 and 55), fills rows
// with track information, chooses the next row (playback queue, scheduled
// rows, shuffle, wrap), computes mix and fade times and expected start
// times, and runs the volume slides and the voice-track bed.
//
// The methods are spread over several files by topic: ov_playlist.cpp (lists,
// rows, change notification, scheduled rows, row information),
// ov_playlist_mix.cpp (mix, fade, volume, voice-track rules),
// ov_playlist_next.cpp (next-item selection), ov_playlist_times.cpp
// (expected start times). Title publishing is declared here and defined with
// the title publishing (ov_titles.cpp).
//
// Main thread only, except FillPlaylistItemInfo (also the background
// track-information reader) and NextTrackTitle (any thread, under FSync).

#include "audio/AudioEngine.h"
#include "foundation/BaseType.h"
#include "foundation/ov_entryrows.h"
#include "playout/ov_playlisthost.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kx {

class TKxListModel;

struct TScheduleCheckData {
    bool HasScheduledTracks = false;
    bool HasExpirationTracks = false;
    // The change count (PlaylistLastChanged) the two flags were computed for;
    // 0 = not computed.
    int64_t TS = 0;
};

enum TScheduledTrackType { stAll, stPlayed };

enum TUpdateNumFlag : unsigned { unfNoSetEvent = 1, unfNoUpdDupes = 2 };
using TUpdateNumFlags = unsigned;

using TPlaylistChangeEvent = std::function<void()>;
using TUpdateStatsEvent = std::function<void(TUpdateNumFlags flags)>;

// One running volume slide. The value follows the clock, so a slide lasts the
// time it was given whatever the tick does; Amt is the change per 30 ms tick.
struct TSlider {
    bool IsSlide = false;
    float Amt = 0; // change per tick of the slider timer
    float Pos = 0; // current value
    float STo = 0; // target
    float From = 0;
    int64_t StartTick = 0; // clock tick at the start
    int64_t TimeMs = 0;    // length of the slide
};

struct TPlaybackOptions {
    bool RepeatTrack = false;
    bool Shuffle = false;
    bool RepeatList = false;
    bool Break = false;
};

struct TUpdateStatsData {
    int32_t Start = 0; // 0: the statistics of the shown list must be recomputed
};

// Starts a slide of S from From to To over TimeMs; TimeMs 0 or less ends it
// at once at To (IsSlide false, Pos = To).
void SliderStart(TSlider& S, int From, int To, int TimeMs);
// Advances S to the clock's now; ends it (Pos = STo) when its time is over.
void SliderStep(TSlider& S);

// Track category of a row (user category 2 and up), -1 none.
int GetListItemFileType(const TVirtualItem& item);

// Interval of the slider timer.
constexpr int kSliderTickMs = 30;
// Gap added for each following row of the expected start times, seconds.
constexpr double kStartTimeGapSec = 0.0565;

class TPlaylist {
public:
    explicit TPlaylist(IPlaylistHost* host);
    ~TPlaylist();
    TPlaylist(const TPlaylist&) = delete;
    TPlaylist& operator=(const TPlaylist&) = delete;

    IPlaylistHost* Host() const { return FHost; }

    // ---- Lists
    TKxListModel* LVM() const { return FLVM; }
    // Only stores the list; marking the playing tab is the main window's job.
    // Another playing list: what was known about the scheduled rows of the
    // previous one no longer holds.
    void SetLVM(TKxListModel* lv) {
        if (lv != FLVM) InvalidateScheduledCheck();
        FLVM = lv;
    }
    TKxListModel* LV() const { return FLV; }
    void SetLV(TKxListModel* lv) { FLV = lv; }
    // Profile playlist tabs that have a page (min of both counts).
    int PlaylistTabCount() const;
    // Tab type 0 (playlist) and its page holds a list.
    bool IsPlaylistTab(int I) const;
    TKxListModel* GetPlaylist(int I) const;
    // First page whose list is the playing list, -1 none.
    int GetMasterPlaylistIdx() const;
    // Lists of every playlist tab (the queue's Update uses them).
    std::vector<TKxListModel*> PlaylistLists() const;

    // ---- State
    const TScheduleCheckData& ScheduleCheckData() const { return FScheduleCheckData; }
    // Change counter: grows by one at every PlaylistChanged.
    int64_t PlaylistLastChanged() const { return FPlaylistLastChanged; }
    int LastPlayedTrackIdx() const { return FLastPlayedTrackIdx; }
    void SetLastPlayedTrackIdx(int idx) { FLastPlayedTrackIdx = idx; }
    int CurFileType() const { return FCurFileType; }
    void SetCurFileType(int t) { FCurFileType = t; }
    int PrevTrackType() const { return FPrevTrackType; }
    void SetPrevTrackType(int t) { FPrevTrackType = t; }
    int CurrentTrackType() const { return FCurrentTrackType; }
    void SetCurrentTrackType(int t) { FCurrentTrackType = t; }
    bool IsPlaylistPlaying() const { return FPlaylistPlaying; }
    void SetPlaylistPlaying(bool on) { FPlaylistPlaying = on; }
    int CurrentTitlePos() const { return FCurrentTitlePos; }
    void SetCurrentTitlePos(int p) { FCurrentTitlePos = p; }

    TPlaylistChangeEvent OnPlaylistChanged;
    TUpdateStatsEvent OnUpdateStats;

    // ---- Adding rows
    void AddFile(const QString& FN, const TAddFileParams& P);
    void AddFile(const QString& FN, int ImageIndex, TKxListModel* Lst, bool SkipChangeEvent);
    void InsertAfterSelected(const QString& FN, bool SkipChangeEvent);
    void SetInsertedTrackBroadcastTitle(const QString& T);

    // ---- Change notification
    void PlaylistChanged();
    void UpdateNum(TUpdateNumFlags Flags = 0);
    void ClearPlaylistWindow(TKxListModel* ALV);
    void CenterPlaylistView();

    // ---- Scheduled rows
    bool CheckScheduledItems();
    void InvalidateScheduledCheck() { FScheduleCheckData.TS = 0; }
    // Returns, when the marked row was removed, the number of rows removed
    // before it; else 0.
    int ClearScheduledItems(TScheduledTrackType T);
    void ResetExpiresMark(int Start);
    // Number of row passes CheckScheduledItems made (tests see the cache).
    int64_t ScheduleCheckScans() const { return FScheduleCheckScans; }

    // ---- Track information of rows
    // Clears CheckedIntro of every row of LV with that file name, wakes the
    // reader and asks the main window to refresh the information panel.
    void UpdateTrackByFN(const QString& AFN);

    // ---- Mix, fade and volume
    bool FadeTypeValid(int Start) const;
    // T: the entry of the playing item. Outputs in ms: MixTime (0 = play to
    // the end), FadeTime (0 = no fade-out), FadeLen (-1 none). With no marked
    // row the outputs are left as the caller set them.
    void CalculateCurTrackMixFadeTime(float& MixTime, float& FadeTime, float& FadeLen, TPlaylistEntry T);
    void ProcessVoiceTrack(float& MixTime, float& FadeTime, float& FadeLen, TPlaylistEntry& T,
                           bool BlendLoomMix);
    int GetFadeInDuration() const;
    void DoFadeIn();
    void UpdatePreamp();
    int StreamVol() const { return FStreamVol; }
    // Stops a running volume slide and applies the value at once.
    void SetStreamVol(int V);
    void SlideStreamVol(int ToValue, int TimeMs);
    TSlider& VolSlide() { return FVolSlide; }
    // Slides the music's mute part of the pre-amplification to ToDb (dB;
    // -50 or less is silence) over TimeMs, at once when TimeMs <= 0.
    void SlideMute(int ToDb, int TimeMs);
    // Slides the microphone's dip of the music the same way.
    void SlideMicDip(int ToDb, int TimeMs);
    // Called after the pre-amplification changed (UpdatePreamp). Main thread.
    std::function<void()> OnPreampChanged;
    void SliderTimerTimer();
    void RunSliderTimer();
    void SlidePreampPart(TSlider& slide, std::atomic<double>& part, int ToDb, int TimeMs);
    void VTBedControlTimerTimer();
    void StopVTBed();
    // The running bed's handle, 0 none (the bed timer's tag).
    uint32_t VTBedChannel() const { return FVTBedChannel; }

    // ---- Next-item selection
    int GetNextTrackIndex(int delta, bool NoChangeRnd);
    // The same choice, also telling which list the index belongs to and
    // whether the playback queue's head decided it (a real advance then has
    // taken the head).
    int GetNextTrackIndex(int delta, bool NoChangeRnd, TKxListModel*& list, bool& fromQueue);
    int GetNextPlaylistIdx() const;
    QString GetNextTrackFileName(int Delta);
    QString GetNextTrackTitle(bool SkipGetTag);
    QString NextTrackTitle() const;
    void SetNextTrackTitle(const QString& title);
    QString GetUpcomingTracksList(int N);

    // ---- Expected start times
    void CalculateOutTime(TKxListModel* LV, int from, int h, bool CleanOnly, int Still);
    void UpdateOutTime();
    void UpdateStartTimeForTemp();

    // ---- Title publishing (defined with the title publishing)
    bool NeedUpdateTitle(const TPlaylistEntry& T, int I);
    void UpdateEncodersTitle(const TPlaylistEntry& T, int I, bool Dry);
    void ExportTrackInfo(const TPlaylistEntry& T, int I, bool Dry);
    void SetEncoderTitleUpdateTimer();
    void EncoderTitleUpdateTimerTimer();
    void CastTitleUpdateTimerTimer();
    // Their timers: no handler until the title publishing sets one.
    TTimer& EncoderTitleUpdateTimer() { return *FEncoderTitleUpdateTimer; }
    TTimer& CastTitleUpdateTimer() { return *FCastTitleUpdateTimer; }
    TTimer& VTBedControlTimer() { return *FVTBedControlTimer; }

    // ---- Public fields
    TPreampData PreampData;
    TPlaylistEntry CurTrackInfo;
    TPlaylistEntry PrevTrackInfo;
    TPlaylistEntry CurRelayInfo;
    QString NextTrackFN;
    int NextTrackIdx = -1;
    bool StopFlag = false;
    int PushNextTrack = -1;
    int DelayNextTrack = 0; // ms of silence before the next item
    TPlaybackOptions PlaybackOptions;
    int NextFadeType = -1;
    QString SavedNextTrackTitle;
    TUpdateStatsData FUpdateStats;
    // Insertion cursor of AddFile: -1 appends, else the row index of the next add.
    int AddMode = -1;

private:
    void ApplyStreamVol(int V);
    // Next-row choice; list receives the list the index belongs to (the
    // queue head's list when the queue decided, else the playing list).
    int NextIndex(int delta, bool NoChangeRnd, TKxListModel*& list, bool* fromQueue = nullptr);
    void RemoveScheduledRow(int i, int& removed, int& result);
    // Voice-track rule bookkeeping: what the rule set, so that it can be
    // taken back when the next item is no longer a voice track.
    void ClearVoiceTrackEffects();
    IPlayoutStreams* Streams() const;

    IPlaylistHost* FHost;
    TKxListModel* FLVM = nullptr;
    TScheduleCheckData FScheduleCheckData;
    int64_t FPlaylistLastChanged = 1;
    int64_t FScheduleCheckScans = 0;
    int FLastPlayedTrackIdx = -1;
    int FStreamVol = 100; // the sources play at full volume until something slides it
    TSlider FVolSlide, FMuteSlide, FMicSlide;
    int64_t FVolSlideIds[2] = {-1, -1}; // the sources that run the volume slide themselves, -1 none
    void HandVolSlideToStreams();
    std::unique_ptr<TTimer> FSliderTimer;
    int FCurFileType = 1;
    int FPrevTrackType = -1;
    int FCurrentTrackType = 0;
    bool FPlaylistPlaying = false;
    int FCurrentTitlePos = 0;
    std::unique_ptr<TTimer> FEncoderTitleUpdateTimer;
    std::unique_ptr<TTimer> FVTBedControlTimer;
    uint32_t FVTBedChannel = 0;
    std::unique_ptr<TTimer> FCastTitleUpdateTimer;
    TKxListModel* FLV = nullptr;
    mutable std::mutex FSync; // guards FNextTrackTitle
    QString FNextTrackTitle;
    bool FVTDelaySet = false;         // DelayNextTrack came from the voice-track rule
    bool FVTAttenuationSet = false;   // AttenuateAtMix of a source came from it
    int32_t FVTAttenuationStream = 0; // that source's StreamID
};

// The process-wide controller: set while one exists.
TPlaylist* PlaylistController();

// Fills a row from its track (any thread). Returns 2 when filled, 0 when it
// was filled already or waits for the track-list thread.
int FillPlaylistItemInfo(PVItem Item, const QString& TitleFormat, bool UseCurrent, const QString& FileName);

} // namespace kx
