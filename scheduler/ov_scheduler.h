#pragma once
// TSchedulerEngine: the scheduler of the on-air program with no display. It
// owns the event list (EventList) and the scheduler's module state, fires
// due events from its 240 ms timer SchedulerTimer (dates, weekdays, week of
// the month, repeat series and hours on the station clock), starts them
// through the command interpreter, the overlay players or as scheduled rows
// of the playing list, applies the maximum wait of those rows on its 500 ms
// timer SchedulerCheckQueue, ends events by DTMF codes, carries out the
// scheduler's commands (getfile, notes, series, run, send, autointro, the
// group switches, weather), loads and saves schedule files, exchanges events
// in the event text form, imports advertisement schedules, and builds the
// rows of the scheduler list.
//
// The main window creates it after the playlist controller and the
// play-next engine and hands it its neighbours (ov_schedulerhost.h). It
// plugs into playout as its ISchedulerHooks, and sets the audio engines'
// stop hook to DeleteGetfileFilesHook.
//
// Methods are spread by topic: ov_scheduler.cpp (construction, module state,
// timers, DTMF checker, start memory), ov_schedulefile.cpp (schedule files),
// ov_scheduler_pass.cpp (the pass), ov_scheduler_start.cpp (event start),
// ov_scheduler_rows.cpp (maximum wait, DTMF end), ov_scheduler_commands.cpp
// and thrd_weather.cpp (commands), ov_scheduletext.cpp (text form, advert
// import), ov_schedulelist.cpp (list rows).
// Main thread only, except where a method says otherwise.

#include "foundation/ov_schedule.h"
#include "playout/ov_playouthost.h"
#include "scheduler/ov_scheduler_due.h"
#include "scheduler/ov_schedulerhost.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kx {

class TKxIniFile;
class TKxListModel;
class TPlaylist;
class TPlayoutEngine;
class TThread;
class TWeatherThread;

enum TSaveOption : unsigned { soSelectedOnly = 1, soDoNotChangeCurrentFile = 2 };
using TSaveOptions = unsigned;

// Where a command came from: the station's own events, playlists and carts,
// or the outside (remote control, messages of other programs). Outside
// commands delete and read files only inside the data and media folders.
enum class TCommandOrigin { Local, Remote };

// The neighbours that are optional (none: they do nothing).
struct TSchedulerNeighbours {
    IOverlayPlayers* Overlays = nullptr;
    ISweepers* Sweepers = nullptr;
    ISongRequests* SongRequests = nullptr;
    IDtmfChecker* Dtmf = nullptr;
};

// The scheduler panel's filter bar: shown, the weekday boxes (0 Sunday ..
// 6 Saturday) and "Enabled".
struct TScheduleFilter {
    bool Visible = false;
    std::array<bool, 7> Days{true, true, true, true, true, true, true};
    bool EnabledOnly = false;
};

// The weather service: host, port and application key in one value,
// "host[:port]/key".
struct TWeatherService {
    QString Host = QStringLiteral("api.openweathermap.org");
    int Port = 80;
    QString Key;
    static TWeatherService Parse(const QString& text);
};
// The service used when no setting names another.
extern const char* const kDefaultWeatherService;

// Limits of a weather lookup (ms, bytes); tests shorten them.
struct TWeatherLimits {
    int64_t ReadTimeoutMs = 15000; // no data for this long
    int64_t TotalMs = 60000;       // a whole request
    int64_t MaxBytes = 1 << 20;    // an answer
};

// Intervals of the scheduler's timers.
constexpr int64_t kSchedulerTimerMs = 240;
constexpr int64_t kSchedulerCheckQueueMs = 500;
// Rows the maximum-wait check looks at per tick.
constexpr int kCheckQueueWindow = 7500;
// A weather lookup at most this often.
constexpr int64_t kWeatherRateLimitMs = 1800000;

class TSchedulerEngine final : public ISchedulerHooks {
public:
    TSchedulerEngine(ISchedulerHost& host, TPlaylist& playlist, TPlayoutEngine& playout,
                     ICommandInterpreter& commands, TSchedulerNeighbours neighbours = {});
    // With another main player (tests).
    TSchedulerEngine(ISchedulerHost& host, TPlaylist& playlist, IMainPlayer& player,
                     ICommandInterpreter& commands, TSchedulerNeighbours neighbours = {});
    ~TSchedulerEngine() override;
    TSchedulerEngine(const TSchedulerEngine&) = delete;
    TSchedulerEngine& operator=(const TSchedulerEngine&) = delete;

    // ---- Event list and module state
    const std::vector<std::unique_ptr<TSchedule>>& EventList() const { return FEvents; }
    int EventCount() const { return int(FEvents.size()); }
    TSchedule* Event(int index) const;
    int IndexOfEvent(const TSchedule* event) const;
    int IndexOfId(const QString& id) const;
    // Adds an event at the end; an Id already in the list is replaced by a
    // fresh one. Returns its index. (The list view is not rebuilt.)
    int AddEvent(std::unique_ptr<TSchedule> event);
    // Frees the event at index (the list view is not rebuilt).
    void DeleteEvent(int index);
    // Puts the given events (live ones; others are skipped) at the front in
    // this order, the rest after them in their order (the list view is not
    // rebuilt).
    void ReorderEvents(const std::vector<TSchedule*>& order);
    const QString& CurrentScheduleFile() const { return FCurrentScheduleFile; }
    const QString& CurrentEventTitle() const { return FCurrentEventTitle; }
    bool ScheduleUsesDTMF() const { return FScheduleUsesDTMF; }
    // Group names met by the last list rebuild; the flag: collapsed.
    const std::vector<std::pair<QString, bool>>& ScheduleGroupNames() const { return FGroupNames; }
    // Files chosen by "getfile … /delete"; the flag: played (may be deleted).
    const std::vector<std::pair<QString, bool>>& PendingGetfileFiles() const { return FPendingGetfile; }
    int NextEventId() { return FEventIdCounter++; }

    // ---- Schedule files
    // Missing file: nothing changes, false. Replace mode makes the file the
    // current schedule file. A file that is not readable text is read from
    // its ".bak". Errors show "Unable to load scheduled events! (…)".
    bool LoadSchedule(const QString& fileName, bool append);
    // Atomic; a ".bak" copy follows. Errors show "Unable to save scheduled
    // events! (…)" and return false.
    bool SaveSchedule(const QString& fileName, TSaveOptions options = 0);
    // Where the pass saves after deleting expired events: the file the
    // schedule came from, else the profile's schedule file.
    QString ScheduleSavePath() const;
    void ClearEventList();
    bool UpdateDTMFChecker();
    // Stops the checker (before UpdateDTMFChecker after a source change).
    void StopDTMFChecker();

    // ---- The pass
    TTimer& SchedulerTimer() { return *FSchedulerTimer; }
    TTimer& SchedulerCheckQueue() { return *FCheckQueueTimer; }
    // The timer part of the scheduler switch: SchedulerTimer runs while the
    // switch is on or suspended.
    void ApplyScheduleSwitch();
    void RunSchedulerPass();
    bool IsEventDue(int index);
    void CheckEventFillers(TSchedule& event, int index);
    bool MatchDTMFStart(const TSchedule& event, const QString& digits, double window) const;
    bool MatchDTMFExit(const TSchedule& event, const QString& digits) const;
    // Slowest pass so far and the number of passes (µs of real time).
    int64_t LongestPassUs() const { return FLongestPassUs; }
    int64_t PassCount() const { return FPassCount; }

    // ---- Event start
    int ScheduleStart(int index, bool runNow);
    int ScheduleStartPlayback(TSchedule& event, const QString& fileName, int index);
    void RunNowEvent(int index);
    // The generator's playlist is ready for the event with that Id (empty:
    // none, a temporary event plays it).
    void GeneratedPlaylistReady(const QString& eventId, const QString& playlist);
    // The fields of a start (or a skipped run): started now, no next run shown.
    void MarkStarted(TSchedule& event) const;
    bool IsManualModeExempt(const TSchedule& event) const;
    bool IsOnlyScheduledQueueItem() const;
    bool NoScheduledItemsInPlaylist() const;
    // The event that inserted rows with that start id, null when gone.
    TSchedule* EventOfStart(int32_t eventId) const;
    // Called with every start the pass makes (the run's station date and time
    // in whole seconds; 0 for a DTMF start).
    std::function<void(const TSchedule& event, int64_t occurrenceSec)> OnEventStart;

    // ---- Scheduled rows
    void SchedulerCheckQueueTimer();
    void ProcessDTMFExit(const QString& codes);
    int ScheduleCheckPos() const { return FScheduleCheckPos; }

    // ---- Commands (texts as the interpreter passes them)
    QString ProcessGetfileCommand(const QString& command, TCommandOrigin origin = TCommandOrigin::Local);
    // Error text, empty on success.
    QString ProcessNotepadCommand(const QString& command, TCommandOrigin origin = TCommandOrigin::Local);
    void ProcessSeriesCommand(const QString& command);
    void ProcessRunCommand(const QString& command);
    void ProcessSendCommand(const QString& command);
    void ProcessAutointroCommand(const QString& command);
    void EnableEventGroup(const QString& group, bool enabled);
    void ProcessWeatherCommand(const QString& command);
    void DeletePendingGetfileFiles();
    void DeleteGetfileFilesHook() { DeletePendingGetfileFiles(); }
    // Folder where "send" finds device names (/dev).
    void SetDeviceFolder(const QString& folder) { FDeviceFolder = folder; }
    void SetSendTimeoutMs(int64_t ms) { FSendTimeoutMs = ms; }
    void SetWeatherService(const TWeatherService& service) { FWeather = service; }
    // The setting read at each lookup ("host[:port]/key"; empty = the
    // default); when unset the service above is used.
    std::function<QString()> WeatherServiceSetting;
    void SetWeatherLimits(const TWeatherLimits& limits) { FWeatherLimits = limits; }
    // Waits for the command threads ("run", "send", weather) to end (tests,
    // shutdown); true when none is left.
    bool WaitForCommandThreads(int64_t timeoutMs);
    int RunningCommandThreads();

    // ---- Event text form and advert import
    // Replaces the "[Spotplan]" events with the file's events; false (adverts
    // kept, error logged) when the file cannot be read as a schedule.
    bool UpdateSpotplanEvents(const QString& fileName);

    // ---- Scheduler list rows
    void SetScheduleListView(TKxListModel* list) { FList = list; }
    TKxListModel* ScheduleListView() const { return FList; }
    void SetScheduleFilter(const TScheduleFilter& filter) { FFilter = filter; }
    const TScheduleFilter& ScheduleFilter() const { return FFilter; }
    bool ScheduleFilterAccepts(const TSchedule& event) const;
    void UpdateScheduleList();
    void UpdateScheduleIcons();
    int FindScheduleListItem(int eventIndex) const;
    void SetScheduleShowGroups(bool show);

    // ---- Playout hooks
    void SetCheckQueueEnabled(bool enabled) override;
    void MarkGetfileForDeletion(const QString& fileName) override;

    // ---- Last start of every event, kept over a restart
    // The file (default: "Profile/resumeevents.ini" of the data folder).
    void SetStartMemoryFile(const QString& fileName);
    void SaveStartMemory();
    // Whether the event has already started for that occurrence (or a later
    // one of the last two hours: a repeated hour).
    bool AlreadyStarted(const QString& id, int64_t occurrenceSec) const;

    // ---- Shutdown: aborts a weather lookup, stops the timers and the
    // command threads.
    void Shutdown();

private:
    friend class TWeatherThread;
    void Init();
    // Station time now (days), and UTC now (days) for expiry moments.
    double StationNow() const;
    static double UtcNowDays();
    TDueContext& ContextFor(double lagDays);
    void RecordStart(const TSchedule& event, int64_t occurrenceSec);
    void LoadStartMemory();
    void Log(const QString& text, int kind = 4, const QString& extra = {});
    void PurgeCommandThreads();
    int InsertionPosition(const TSchedule& event, bool& voiceTrack);

    ISchedulerHost& FHost;
    TPlaylist& FPL;
    TPlayoutEngine* FPlayout = nullptr; // whose scheduler hooks we are
    std::unique_ptr<IMainPlayer> FOwnedPlayer;
    IMainPlayer& FPlayer;
    ICommandInterpreter& FCommands;
    TSchedulerNeighbours FN;

    std::vector<std::unique_ptr<TSchedule>> FEvents;
    QString FCurrentScheduleFile;
    QString FCurrentEventTitle;
    bool FScheduleUsesDTMF = false;
    std::vector<std::pair<QString, bool>> FGroupNames;
    std::vector<std::pair<QString, bool>> FPendingGetfile;
    int FEventIdCounter = 0;
    // Start id of rows -> the Id of the event that inserted them.
    std::map<int32_t, QString> FStartEvents;

    std::unique_ptr<TTimer> FSchedulerTimer;
    std::unique_ptr<TTimer> FCheckQueueTimer;
    bool FPassRunning = false;
    int64_t FLastOccurrence = 0;  // of the run IsEventDue found due last
    uint64_t FListGeneration = 0; // grows when events are removed or replaced
    bool FCheckQueueRunning = false;
    int FScheduleCheckPos = 0;
    int64_t FLongestPassUs = 0;
    int64_t FPassCount = 0;

    TStationClock FStationClock;
    std::vector<std::pair<double, TDueContext>> FContexts; // per lag, this pass
    THoursRunCache FHoursCache;

    struct TStartMemo {
        int64_t OccurrenceSec = 0;
        int64_t StartUtcMs = 0;
    };
    std::map<QString, TStartMemo> FStartMemory;
    QString FStartMemoryFile;
    bool FStartMemoryDirty = false;
    mutable std::map<QString, int64_t> FBlockedLogged;

    TKxListModel* FList = nullptr;
    TScheduleFilter FFilter;
    bool FIconsDirty = false; // icons to refresh at the end of the pass

    QString FDeviceFolder = QStringLiteral("/dev");
    int64_t FSendTimeoutMs = 5000;
    TWeatherService FWeather;
    TWeatherLimits FWeatherLimits;
    int64_t FLastWeatherTick = -1;
    std::vector<std::unique_ptr<TThread>> FCommandThreads;
    std::shared_ptr<bool> FAlive; // lets queued closures notice the engine is gone
};

} // namespace kx
