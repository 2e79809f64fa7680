#pragma once
// The moving parts of the main window without a display: the 100 ms main
// timer's steps (TMainTimerLogic), the rules of the one-second pass of the
// clocks, countdowns and status bar, the music-level label, the caption and
// the tray hint, and the owner-drawn status panel's bold parts.
// Main thread only.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

class TKxListModel;
class TSchedule;

// ---------------------------------------------------------------- main timer

// What the main timer reads of the newest source of the main stream stack.
struct TMainEngineView {
    int State = 0;           // TEngineState (esPlay, esPause, ...)
    int64_t Pos = 0;         // ms
    int64_t Len = 0;         // RealSongLen, ms
    int64_t StoredLen = 0;   // SongLen: 0 for a stream without a known length
    int64_t AJRemain = -1;   // ms left on the auto-intro channel, -1 none
    bool AutoGainOn = false; // the engine's automatic gain
    double AutoGain = 1;     // its current gain factor
    bool ReplayGainApplied = false;
    double ReplayGain = 0; // dB
};

// What the main timer reads and writes of the window and the subsystems.
class IMainTimerPort {
public:
    virtual ~IMainTimerPort() = default;
    virtual TMainEngineView Engine() = 0;
    // Step 2: the track lists' state, saved on a background thread.
    virtual void SaveTrackListState() = 0;
    // Step 3: whether the track database is SQL (SQLite or MySQL), and the
    // last connection test with its error text.
    virtual bool DatabaseIsSql() = 0;
    virtual bool DatabasePingOk(QString* error) = 0;
    virtual void ShowNoDatabase(bool shown, const QString& hint) = 0;
    // Step 4: the scheduler page, its flashing events and list.
    virtual bool SchedulerPageShown() = 0;
    virtual bool AnyEventFlashing() = 0;
    virtual void InvalidateScheduleList() = 0;
    // Step 6: the gain read-out Label14; ReplayGain in use (ReplayGainType > 0).
    virtual bool ReplayGainInUse() = 0;
    virtual void SetGainLabel(const QString& text) = 0;
    // Steps 8 and 9: the two time labels and the end-of-track flash. The
    // remaining-time label's text and whether it shows are set apart: with
    // nothing playing it keeps its visibility.
    virtual void SetRemaining(const QString& text) = 0;
    virtual void ShowRemaining(bool visible) = 0;
    virtual void SetElapsed(const QString& text) = 0;
    virtual void SetEndFlash(bool enabled) = 0;
    // Step 10: the now-playing bar's position.
    virtual void SetBarPosition(int64_t ms) = 0;
    // Every tick: whether the newest source is paused (the Pause button
    // stays down and the now-playing bar shows it).
    virtual void ShowPaused(bool paused) = 0;
    // Steps 11 and 12.
    virtual void SaveResumeState() = 0;
    virtual void SaveRunningTime() = 0;
};

// The scheduler list's flash colours.
enum : uint32_t { kFlashRed = 0x0000FF, kFlashWindow = 0x80000005 };

class TMainTimerLogic {
public:
    explicit TMainTimerLogic(IMainTimerPort& port) : FPort(port) {}

    // One tick of maintimer standing for ticks tenths of a second: what
    // runs every n tenths runs when the count passes a multiple of n.
    void Tick(int ticks = 1);
    // After a tick: nothing plays or is paused and the scheduler page (whose
    // coming events flash) is not shown, so the clocks shown do not change
    // and the tick may come once a second.
    bool Waiting() const { return FWaiting; }

    uint32_t MainTimerTicks() const { return FTicks; }
    bool MainTimerBusy() const { return FBusy; }
    uint32_t ScheduleFlashColor() const { return FFlashColor; }
    // Cleared while the operator holds a button on the now-playing bar.
    bool NPBarTracking = true;
    // FlashFinishingTrackMs and FlashFinishingExcludeMs of the profile.
    int FlashFinishingTrackMs = 10000;
    int FlashFinishingExcludeMs = 0;

private:
    void Steps(int ticks);

    IMainTimerPort& FPort;
    uint32_t FTicks = 0;
    bool FWaiting = false;
    bool FBusy = false;
    uint32_t FFlashColor = 0;
};

// Whether the remaining-time label flashes: less than flashMs + 400 left,
// unless the track is not longer than a non-zero exclusion.
bool EndFlashDue(int64_t len, int64_t pos, int flashMs, int excludeMs);

// ---------------------------------------------------------------- one-second pass

// The time left in the hour: "60:00" on the hour, "00:01" a second before.
QString HourLabelText(const QTime& now);
// "Run in" of an event IntTimeToStart days ahead ("51:04:05"); empty when
// it has no next start (0 or 2147483647).
QString EventCountdownText(double intTimeToStart);
// Rewrites TimeToStart, NextRunStr and Flashing of the events and the
// scheduler list rows' "Run in" and "Next run"; returns whether the list
// needs a repaint. row(event index) gives the list row, -1 none.
bool UpdateEventCountdowns(const std::vector<TSchedule*>& events, const QDateTime& now, int announceSeconds,
                           const std::function<bool(const QString&)>& requestedSongReady, TKxListModel* list,
                           const std::function<int(int)>& row);

// The time left in the playing list: the rest of the current source, then
// every row after the marked one, less the mix overlaps. Never negative.
// rowMix(row) is GetRowMixTime.
int64_t PlaylistTimeLeft(const TKxListModel& list, int marked, int64_t restOfCurrent,
                         const std::function<int(int)>& rowMix);
constexpr int kTimeLeftMaxRows = 1500; // the sum is skipped from this many rows

// The DTMF status panel (3) while some event uses DTMF: "DTMF: error" when
// the checker does not run; for a network source (1) "DTMF: connecting"
// until its status begins with "[OK]", and that status as the hint.
struct TDtmfPanelState {
    bool Visible = false;
    QString Text;
    bool SetHint = false;
    QString Hint;
};
TDtmfPanelState DtmfPanelState(bool checkerRunning, int dtmfSource, const QString& sourceStatus);

// The music level label: "-Inf dB" below -30, else "%d dB"; red when the
// mute and microphone dips are not 0.
QString MusicLevelText(int dips, int gain);
inline bool MusicLevelRed(int dips) {
    return dips != 0;
}
// The gain bar's label.
QString GainText(int position);

// The owner-drawn status panel: the text cut at every "|", bold first,
// each "|" flips bold; the bars are not drawn.
struct TPanelSegment {
    QString Text;
    bool Bold = false;
};
std::vector<TPanelSegment> StatusPanelSegments(QString text);

// The weather label: the summary with its macros shown as "--".
QString WeatherLabelText(QString summary);

// The caption with runs of three and then two blanks made one.
QString CollapseCaptionBlanks(QString caption);

// The tray hint: "title (profile)", with the listener counts when
// broadcasting.
QString TrayHintText(const QString& title, const QString& profileName, bool broadcasting, int current,
                     int peak, const QString& currentWord, const QString& peakWord);

// The main volume of a slider position 0 … 999.
int MainVolumeOf(int position);
// The volume hint's text: the position in percent, halves to even.
int VolumeHintPercent(int position);

// Seeking on the now-playing bar: Trunc(x × length / width), a length of 0
// taken as 1.
int64_t BarSeekPosition(int x, int width, int64_t length);

} // namespace kx
