#pragma once
// One scheduled event: what to start, when, how, and when it expires. The
// scheduler owns the list of events and fires them; this is the record and
// its copy rules. Main thread only (plain data; no locking).

#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>

namespace kx {

// The fields CloneTo copies. Everything an event is, except its identity
// and the run-time state that belongs to one event only (TSchedule below).
struct TScheduleFields {
    bool EnabledEvent = true;
    TDateTime Time = 0;
    bool UseDate = false;
    bool EveryYear = false;
    bool Imm = false;
    bool Above = false;
    QString FileName;
    int32_t MuteLev = 70;
    bool DelPrev = true;
    bool DoNotRunIfStopped = false;
    bool StartFlag = false;
    TDateTime StartTime = 0;
    bool bRepeat = false;
    int32_t nRepeatPer = 0;
    bool DoNotMarkAsScheduled = false;
    int32_t nRepeat = 0;
    bool RepeatLimit = false;
    QString TimeToStart;
    QString NextRunStr;
    bool Flashing = false;
    bool Shuffle = false;
    bool PausePlaylist = false;
    std::array<char, 7> Days{'1', '1', '1', '1', '1', '1', '1'}; // Sunday first; not '0' = on
    std::array<char, 5> Weeks{'0', '0', '0', '0', '0'};          // first..fourth, last
    bool UseWeeks = false;
    bool Enqueue = false;
    int32_t DelTaskAction = 0; // 0 none, 1 delete the event, 2 disable it
    TDateTime DelTaskTime = 0;
    bool DelTaskUseDate = false;
    bool DelTaskEveryYear = false;
    QString TaskName;
    bool ClearMainPlaylist = false;
    bool UseDaysOfWeek = true;
    QString Hours;
    QString Minutes;
    QString Seconds;
    int32_t TimeType = 0; // 0 at Time, 1 at the Hours/Minutes/Seconds lists
    bool TaskNameAsTitle = false;
    double IntTimeToStart = 0;
    int32_t ItemImageIndex = 0;
    bool WasStartedLast = false;
    TColor FontColor = clWindowText;
    TColor BackColor = clWindow;
    QString GroupName;
    bool DTMFOn = false;
    QString DTMFString;
    bool DTMFOnly = false;
    bool DTMFExitOn = false;
    QString DTMFExitString;
    bool MaxTimeWaitOn = false;
    int32_t MaxTimeWaitSec = 60;
    int32_t MaxTimeWaitAction = 0; // 0 delete, 1 play
    QString LastRndPlaylist;
    bool SkipNextRun = false;
    bool UseFillers = false;
    QString FillersSource;
    bool FillersRecurse = false;
    int32_t FillerMaxAmount = 90; // seconds
};

class TSchedule : public TScheduleFields {
public:
    // Defaults, and a new identifier of 20 random letters.
    TSchedule();
    // Copies would share the identifier; use CloneTo.
    TSchedule(const TSchedule&) = delete;
    TSchedule& operator=(const TSchedule&) = delete;
    TSchedule(TSchedule&&) = default;
    TSchedule& operator=(TSchedule&&) = default;

    bool StartedByDtmf = false;
    QStringList RndPlaylist; // playlists for a random choice
    double Cooldown = 0;
    TFillerData FillerData;
    bool Minimized = false;
    QString Id;

    // Copies every field into dest except StartedByDtmf, Cooldown,
    // FillerData, Minimized, Id and RndPlaylist: a clone keeps its identity.
    void CloneTo(TSchedule& dest) const;

    // Whether the weekday (0 = Sunday .. 6 = Saturday) is on in Days.
    bool IsDayEnabled(int weekday) const;
    // The same for the weekday of a date.
    bool IsDayEnabledOn(TDateTime date) const { return IsDayEnabled(WeekdayOf(date)); }

    QString DaysText() const { return QString::fromLatin1(Days.data(), qsizetype(Days.size())); }
    QString WeeksText() const { return QString::fromLatin1(Weeks.data(), qsizetype(Weeks.size())); }
    // Stored texts: missing characters are taken as '0'.
    void SetDaysText(const QString& text);
    void SetWeeksText(const QString& text);

    // 0 = Sunday .. 6 = Saturday.
    static int WeekdayOf(TDateTime date);
};

// count random letters "A".."Z" from the process-wide generator; events use 20,
// stream outputs 4.
QString MakeRandomId(int count);

} // namespace kx
