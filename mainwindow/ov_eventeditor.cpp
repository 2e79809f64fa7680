/*
 * Keeps the event editor's values and rules apart from its display. LoadFromEvent copies an event
 * into C, limiting numbers to the controls' ranges, and ends in SetActionText, which tells one
 * action from several and runs Update. Update derives FStates from C and may clear C.Above, so it
 * has to run after a change to C. OkRefusal checks the values, and SaveToEvent writes them back. A
 * non-empty C.TmpFilename means several actions and takes precedence over C.File.
 */
#include "mainwindow/ov_eventeditor.h"

#include "foundation/ov_commands.h"
#include "mainwindow/frm_eventactions.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kx {

// The trailing blank is part of some words, so code that compares against them must allow for it.
// The list is built once, at the first call, and the returned reference stays valid afterwards.
const QStringList& EventCommandWords() {
    static const QStringList words{QStringLiteral("play "),
                                   QStringLiteral("stop"),
                                   QStringLiteral("next"),
                                   QStringLiteral("prev"),
                                   QStringLiteral("pause"),
                                   QStringLiteral("generate "),
                                   QStringLiteral("setvol "),
                                   QStringLiteral("fadeout "),
                                   QStringLiteral("profile "),
                                   QStringLiteral("playfile "),
                                   QStringLiteral("load "),
                                   QStringLiteral("read_folder "),
                                   QStringLiteral("getrandomplaylist "),
                                   QStringLiteral("clearplaylist"),
                                   QStringLiteral("poweroff"),
                                   QStringLiteral("reboot"),
                                   QStringLiteral("set "),
                                   QStringLiteral("clr "),
                                   QStringLiteral("connect "),
                                   QStringLiteral("disconnect "),
                                   QStringLiteral("scheduler on"),
                                   QStringLiteral("scheduler off"),
                                   QStringLiteral("streamarchive on"),
                                   QStringLiteral("streamarchive off"),
                                   QStringLiteral("makelibrary "),
                                   QStringLiteral("adsupdate"),
                                   QStringLiteral("adsremote"),
                                   QStringLiteral("createbackup "),
                                   QStringLiteral("setencodersource "),
                                   QStringLiteral("silencedetector "),
                                   QStringLiteral("playrequestedsong "),
                                   QStringLiteral("download "),
                                   QStringLiteral("eqpreset "),
                                   QStringLiteral("relaystart "),
                                   QStringLiteral("relaystop"),
                                   QStringLiteral("weather "),
                                   QStringLiteral("stopoverlays"),
                                   QStringLiteral("enablegroup "),
                                   QStringLiteral("disablegroup "),
                                   QStringLiteral("resetplayedstate")};
    return words;
}

bool ActionMayPlayOverAir(const QString& action) {
    // A command not listed here falls to the default and may not play over the air; a new one that
    // puts items into the playlist has to be added.
    switch (ClassifyCommand(action)) {
    case cmdNone:
    case cmdStop:
    case cmdGetRandomPlaylist:
    case cmdGenerate:
    case cmdPlayRequestedSong:
    case cmdGetFile:
        return true;
    default:
        return false;
    }
}

QString EveryYearDateFormat(const QString& shortFormat) {
    QString f = shortFormat;
    static const QRegularExpression yy(QStringLiteral("yy"), QRegularExpression::CaseInsensitiveOption);
    return f.replace(yy, QStringLiteral("**"));
}

namespace {

// "\r\n" comes first in the pattern so that it counts as one break, not two. Empty parts are kept:
// an empty text gives one line, and "stop" with a break after it gives two.
QStringList ActionLines(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

// The time of day within a day number, whatever its sign: 45000.75 gives 0.75, which is 18:00, and
// -1.25 gives 0.25.
double AbsDayFraction(double t) {
    const double a = std::fabs(t);
    return a - std::floor(a);
}

} // namespace

void TEventEditorLogic::LoadFromEvent(TSchedule& e, QString* pending) {
    C.EnabledEvent = e.EnabledEvent;
    // The pending action is written into the event itself, not just the controls, and cleared so
    // that it is used only once.
    if (pending && !pending->isEmpty()) {
        e.FileName = *pending;
        pending->clear();
    }
    C.File = e.FileName;
    // The whole part of the number is the day and the fraction is the time; SaveToEvent adds the
    // two again.
    C.Date = DateOf(std::floor(std::fabs(e.Time)));
    C.Time = TimeOf(AbsDayFraction(e.Time));
    C.UseDate = e.UseDate;
    C.Imm = e.Imm;
    C.Above = e.Above;
    C.Gain = std::clamp(int(e.MuteLev), 0, 100);
    C.DelPrev = e.DelPrev;
    C.DoNotRunIfStopped = e.DoNotRunIfStopped;
    C.PausePlaylist = e.PausePlaylist;
    C.Shuffle = e.Shuffle;
    C.RepeatPer = std::clamp(int(e.nRepeatPer), 1, 50000);
    C.RepeatCnt = std::clamp(int(e.nRepeat), 1, 1440);
    C.RepeatLimit = e.RepeatLimit;
    C.Repeat = e.bRepeat;
    C.Queue = e.Enqueue;
    C.Expires = std::clamp(int(e.DelTaskAction), 0, 2);
    C.DelDate = DateOf(std::floor(std::fabs(e.DelTaskTime)));
    C.DelTime = TimeOf(AbsDayFraction(e.DelTaskTime));
    C.DelUseDate = e.DelTaskUseDate;
    C.DelEveryYear = e.DelTaskEveryYear;
    C.TaskName = e.TaskName;
    C.ClearPlaylist = e.ClearMainPlaylist;
    C.UseDaysOfWeek = e.UseDaysOfWeek;
    // Any type other than 1 is read as time of day and is saved back as 0.
    C.HoursMode = e.TimeType == 1;
    C.DoNotDelete = e.DoNotMarkAsScheduled;
    C.MaxWaitOn = e.MaxTimeWaitOn;
    // The wait is split for two boxes: 125 seconds show as 2 and 5. Minutes above 1440 are cut, so
    // 90000 seconds (1500 minutes) load as 1440.
    C.WaitMin = std::clamp(int(e.MaxTimeWaitSec / 60), 0, 1440);
    C.WaitSec = std::clamp(int(e.MaxTimeWaitSec % 60), 0, 60);
    C.TaskNameIsTitle = e.TaskNameAsTitle;
    C.DTMFOn = e.DTMFOn;
    C.DTMFString = e.DTMFString;
    C.DTMFExitOn = e.DTMFExitOn;
    C.DTMFExitString = e.DTMFExitString;
    C.DTMFOnly = e.DTMFOnly;
    C.FontColor = e.FontColor;
    C.BackColor = e.BackColor;
    C.GroupName = e.GroupName;
    C.WaitAction = std::clamp(int(e.MaxTimeWaitAction), 0, 1);
    C.Fillers = e.UseFillers;
    C.EveryYear = e.EveryYear;
    // Only '0' means off; any other character counts as on and is saved back as '1'.
    for (int i = 0; i < 7; ++i)
        C.Days[size_t(i)] = e.Days[size_t(i)] != '0';
    C.UseWeeks = e.UseWeeks;
    for (int i = 0; i < 5; ++i)
        C.Weeks[size_t(i)] = e.Weeks[size_t(i)] != '0';
    // This comes last because it runs Update, which reads the values loaded above. It also trims
    // C.File when there is one action.
    SetActionText(e.FileName);
}

void TEventEditorLogic::SaveToEvent(TSchedule& e) const {
    // The marks of the event's earlier countdown are dropped here, and IntTimeToStart is reset at
    // the end, since the edit may have changed the time.
    e.StartFlag = false;
    e.TimeToStart.clear();
    e.Flashing = false;
    e.EnabledEvent = C.EnabledEvent;
    // The inverse of the split in LoadFromEvent: day 45000 and 18:00 give 45000.75.
    e.Time = std::fabs(EncodeDate(C.Date)) + std::fabs(EncodeTime(C.Time));
    e.UseDate = C.UseDate;
    e.Imm = C.Imm;
    e.FileName = ActionText();
    e.Above = C.Above;
    e.MuteLev = C.Gain;
    e.DelPrev = C.DelPrev;
    e.DoNotRunIfStopped = C.DoNotRunIfStopped;
    e.PausePlaylist = C.PausePlaylist;
    e.Shuffle = C.Shuffle;
    e.bRepeat = C.Repeat;
    e.nRepeatPer = C.RepeatPer;
    e.nRepeat = C.RepeatCnt;
    e.RepeatLimit = C.RepeatLimit;
    e.Enqueue = C.Queue;
    e.DelTaskAction = C.Expires;
    e.DoNotMarkAsScheduled = C.DoNotDelete;
    e.DelTaskTime = std::fabs(EncodeDate(C.DelDate)) + std::fabs(EncodeTime(C.DelTime));
    e.DelTaskUseDate = C.DelUseDate;
    e.DelTaskEveryYear = C.DelEveryYear;
    e.TaskName = C.TaskName;
    e.ClearMainPlaylist = C.ClearPlaylist;
    e.UseDaysOfWeek = C.UseDaysOfWeek;
    e.TimeType = C.HoursMode ? 1 : 0;
    e.TaskNameAsTitle = C.TaskNameIsTitle;
    e.GroupName = C.GroupName;
    // The hours are not among the controls but live in the event. A plan of 24 characters is left
    // alone; any other length becomes 24 zeros, one for each hour.
    if (C.HoursMode && e.Hours.size() != 24) e.Hours = QString(24, u'0');
    e.MaxTimeWaitOn = C.MaxWaitOn;
    // 60 is allowed in the seconds box, so 1 minute and 60 seconds are saved as 120 and load again
    // as 2 and 0.
    e.MaxTimeWaitSec = C.WaitMin * 60 + C.WaitSec;
    e.DTMFOn = C.DTMFOn;
    e.DTMFString = C.DTMFString;
    e.DTMFOnly = C.DTMFOnly;
    e.DTMFExitOn = C.DTMFExitOn;
    e.DTMFExitString = C.DTMFExitString;
    e.FontColor = C.FontColor;
    e.BackColor = C.BackColor;
    e.MaxTimeWaitAction = C.WaitAction;
    e.UseFillers = C.Fillers;
    e.EveryYear = C.EveryYear;
    for (int i = 0; i < 7; ++i)
        e.Days[size_t(i)] = C.Days[size_t(i)] ? '1' : '0';
    e.UseWeeks = C.UseWeeks;
    for (int i = 0; i < 5; ++i)
        e.Weeks[size_t(i)] = C.Weeks[size_t(i)] ? '1' : '0';
    e.IntTimeToStart = 2147483647.0;
}

void TEventEditorLogic::SetActionText(const QString& text) {
    const QStringList lines = ActionLines(text);
    // With several lines C.File keeps its former value. With one, TmpFilename must be emptied, or
    // ActionText would go on returning the old actions.
    if (lines.size() < 2) {
        C.TmpFilename.clear();
        C.File = text.trimmed();
    } else {
        C.TmpFilename = text;
    }
    Update();
}

QStringList TEventEditorLogic::ActionRows() const {
    if (!C.TmpFilename.isEmpty()) return SplitEventActions(C.TmpFilename);
    return C.File.isEmpty() ? QStringList() : QStringList{C.File};
}

QString TEventEditorLogic::JoinActionRows(const QStringList& rows) {
    return JoinEventActions(rows);
}

// Call it after C.Queue has its new value. Clearing Queue does not bring Imm or DelPrev back.
void TEventEditorLogic::QueueClicked() {
    if (C.Queue) {
        C.Imm = false;
        C.DelPrev = false;
    }
}

// Imm and DelPrev may be on together; each excludes only Queue.
void TEventEditorLogic::ImmOrDelPrevClicked() {
    if (C.Imm || C.DelPrev) C.Queue = false;
}

void TEventEditorLogic::Update() {
    TEventControlStates& s = FStates;
    s.SingleAction = C.TmpFilename.isEmpty();
    // Several actions always allow over the air and the insertion options;
    // one action allows them when it puts items into the playlist.
    const bool air = !s.SingleAction || ActionMayPlayOverAir(C.File);
    // Above is corrected before the states below are derived from it; in the other order they
    // would show details for an option that is off.
    if (!air) C.Above = false;
    s.AboveEnabled = air;
    s.InsertionEnabled = air && !C.Above;
    s.AirDetailsEnabled = C.Above;
    s.TaskNameIsTitleEnabled = !C.Above;
    // Without an IsSpecialItem callback the edit button stays disabled.
    s.EditActionEnabled = s.SingleAction && IsSpecialItem && IsSpecialItem(C.File);

    s.HoursButtonEnabled = C.HoursMode;
    s.TimeOfDayEnabled = !C.HoursMode;

    // Minutes from the first run to the last: n runs have n - 1 gaps. 64 bits are needed because
    // the largest span, 50000 * 1439 minutes, exceeds 32 bits once turned into seconds below.
    const int64_t p = C.RepeatPer;
    const int64_t span = p * (C.RepeatCnt - 1);
    const bool counts = C.Repeat && s.TimeOfDayEnabled && C.RepeatLimit;
    // Every 60 minutes, 25 runs span 1440 and give a warning, while 49 runs span 2880 and give an
    // error. A period above 1440 is an error even with a single run.
    s.RepeatError = counts && (span >= 2880 || p > 1440);
    s.RepeatWarning = counts && !s.RepeatError && span >= 1440 && span < 2880;
    s.LastRepeatVisible = C.Repeat && C.RepeatLimit;
    // Whole days are removed, as only a time of day is shown: 20 runs every 90 minutes span 1710
    // minutes, leaving 4:30, so a start at 08:00 gives 12:30.
    s.LastRepeat = C.Repeat ? C.Time.addSecs(int((span * 60) % 86400)) : C.Time;
}

QString TEventEditorLogic::OkRefusal(const QString& errorText, const QString& repeatText) const {
    // A blank action box is refused only when there are no several actions to run instead.
    if (C.File.trimmed().isEmpty() && C.TmpFilename.isEmpty()) return errorText;
    // A period longer than a day with no limit of runs never fires as the
    // operator expects: the next run would fall beyond the day's plan.
    if (C.Repeat && !C.HoursMode && !C.RepeatLimit && C.RepeatPer > 1440) return repeatText;
    return {};
}

} // namespace kx
