#pragma once
// The event editor's rules without a display: the values of its controls,
// which controls are enabled or shown, loading them from an event and saving
// them back, the action, over-the-air, mode and repeat rules, and the checks
// of "OK". TEventFrm (frm_event.h) shows it. Main thread only.

#include "foundation/ov_schedule.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QTime>

#include <array>
#include <functional>

namespace kx {

// The editor's command words, in the order of the action box's list.
const QStringList& EventCommandWords();

// Whether an action may play over the air: it is no command, or a command
// that puts items into the playlist (stop, getrandomplaylist, generate,
// playrequestedsong, getfile).
bool ActionMayPlayOverAir(const QString& action);

// The date display format with every "yy" (any case) as "**" for a yearly
// date.
QString EveryYearDateFormat(const QString& shortFormat);

// The controls' values.
struct TEventControls {
    bool EnabledEvent = true;
    QString File;        // the action box (_file), one action
    QString TmpFilename; // several actions, CR LF joined; empty with one
    QString TaskName, GroupName;
    uint32_t FontColor = 0, BackColor = 0;
    bool HoursMode = false; // rbHours
    QTime Time{0, 0, 0};
    bool UseDate = false; // Label1
    QDate Date;
    bool EveryYear = false;
    bool UseDaysOfWeek = true; // GroupBox1
    std::array<bool, 7> Days{true, true, true, true, true, true, true};
    bool UseWeeks = false;
    std::array<bool, 5> Weeks{};
    bool DTMFOn = false, DTMFOnly = false, DTMFExitOn = false;
    QString DTMFString, DTMFExitString;
    bool Repeat = false;      // cbRepeat
    int RepeatPer = 1;        // 1..50000 min
    bool RepeatLimit = false; // Label7
    int RepeatCnt = 1;        // 1..1440
    int Expires = 0;          // cbExpires
    QTime DelTime{0, 0, 0};
    QDate DelDate;
    bool DelUseDate = false, DelEveryYear = false;
    bool MaxWaitOn = true;
    int WaitMin = 1, WaitSec = 1;
    int WaitAction = 0;
    bool DoNotRunIfStopped = false, TaskNameIsTitle = false, Imm = false, Fillers = false;
    bool Queue = false, DelPrev = true, ClearPlaylist = false, Shuffle = false, DoNotDelete = false;
    bool Above = false;
    int Gain = 100;
    bool PausePlaylist = false;
};

// What the rules make of them.
struct TEventControlStates {
    bool AboveEnabled = true;
    bool InsertionEnabled = true;   // rightnow, cbQueue, cbDelPrev, cbClearPlaylist, cbShuffle, cbDoNotDelete
    bool AirDetailsEnabled = false; // level label, tbgain, Label13, chPausePlaylist, lbAboveAirDetails
    bool TaskNameIsTitleEnabled = true;
    bool EditActionEnabled = false;  // btEdit
    bool SingleAction = true;        // wizard and "Select file" enabled, edMultipleActns hidden
    bool HoursButtonEnabled = false; // Button5
    bool TimeOfDayEnabled = true;    // _time and the repeat group
    bool RepeatWarning = false, RepeatError = false;
    bool LastRepeatVisible = false;
    QTime LastRepeat;
};

class TEventEditorLogic {
public:
    // Whether a text is a special item the item editors know (classify only).
    std::function<bool(const QString&)> IsSpecialItem;

    TEventControls C;
    const TEventControlStates& States() const { return FStates; }

    // The controls from an event; a pending action (another program's
    // new-event record) becomes its action first and is cleared.
    void LoadFromEvent(TSchedule& event, QString* pendingFileName = nullptr);
    // The controls into the event.
    void SaveToEvent(TSchedule& event) const;
    // One action in the action box, or several in TmpFilename.
    void SetActionText(const QString& text);
    // The whole action text: TmpFilename, else the action box untrimmed.
    QString ActionText() const { return C.TmpFilename.isEmpty() ? C.File : C.TmpFilename; }
    // The rows of the multiple-actions dialog, and the text its rows make.
    QStringList ActionRows() const;
    static QString JoinActionRows(const QStringList& rows);

    // Runs every rule after a change of the controls.
    void Update();
    // The exclusions of the insertion options: the box just checked wins.
    void QueueClicked();
    void ImmOrDelPrevClicked();

    // The reason "OK" is refused (empty when it may close); errorText is
    // the message of a blank action, repeatText that of a too long period.
    QString OkRefusal(const QString& errorText, const QString& repeatText) const;

private:
    TEventControlStates FStates;
};

} // namespace kx
