// Event start: the refusals, multi-action events, commands, overlays and the
// scheduled rows inserted into the playing list, started at once or queued.
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TrackList.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "scheduler/ov_schedulelist.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <exception>

namespace kx {

namespace {

// Lines of a text as a string list sees them: CR LF, LF or CR end a line;
// a final line break adds no empty line.
QStringList SplitLines(const QString& text) {
    QString t = text;
    // Pairs are reduced before single CRs; the other way round, CR LF would give an extra empty
    // line. An empty text gives an empty list.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

// A null list and the index -1 both give false, so FMarked can be passed without a test of its
// own.
bool InRange(const TKxListModel* lv, int i) {
    return lv && i >= 0 && i < lv->Count();
}

QString ActionFileNamePart(const QString& text) {
    return EntryFileNamePart(text);
}

// The file name without folder and extension; an address unchanged.
QString TitleOfFile(const QString& fileName) {
    if (IsURL(fileName)) return fileName;
    const QString name = EntryFileNamePart(fileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the very beginning does not count as an extension: ".abc" stays whole, while
    // "a.b.mp3" gives "a.b".
    return dot > 0 ? name.left(dot) : name;
}

// Turns an exception into a result with the error text. Code is still the command's class, so
// ScheduleStart treats the action as a command that failed and does not go on to play its text as
// a file.
TScheduleCmdRes RunCommand(ICommandInterpreter& commands, const QString& text, int index) {
    try {
        return commands.ExecCmd(text, index);
    } catch (const std::exception& e) {
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(text);
        r.ErrMsg = QString::fromUtf8(e.what());
        return r;
    }
}

} // namespace

// These commands run in manual mode too; ScheduleStart asks this before it refuses an event.
bool TSchedulerEngine::IsManualModeExempt(const TSchedule& e) const {
    const int code = ClassifyCommand(e.FileName);
    return code == cmdMakeLibrary || code == cmdCreateBackup || code == cmdDownload || code == cmdWeather;
}

// The queue is updated before it is counted. True only for a single entry that has a row with the
// scheduled icon; an entry without a row gives false.
bool TSchedulerEngine::IsOnlyScheduledQueueItem() const {
    TPlaybackQueue::Update();
    if (TPlaybackQueue::Count() != 1) return false;
    const TPlaybackQueue::TQueueItem& head = TPlaybackQueue::Items().front();
    return head.Item && head.Item->ImageIndex == kImageScheduled;
}

bool TSchedulerEngine::NoScheduledItemsInPlaylist() const {
    return !FPL.CheckScheduledItems();
}

void TSchedulerEngine::MarkStarted(TSchedule& e) const {
    e.StartFlag = true;
    e.StartTime = StationNow();
    e.Flashing = false;
    e.TimeToStart.clear();
    e.IntTimeToStart = kNoNextRun;
}

// Marks the event as started, applies the refusals, then runs its commands or passes a playable
// action to ScheduleStartPlayback. The result is 1 when rows were inserted or a load command ran,
// and 0 for refusals, overlays, other commands and an unknown index.
int TSchedulerEngine::ScheduleStart(int index, bool runNow) {
    TSchedule* ep = Event(index);
    if (!ep) return 0;
    TSchedule& ev = *ep;
    for (const auto& e : FEvents)
        e->WasStartedLast = false;
    // Comes before the refusals, so a refused event also counts as started and has its next run
    // cleared.
    MarkStarted(ev);
    ev.WasStartedLast = true;

    auto refuse = [&](const QString& why) {
        UpdateScheduleIcons();
        const int row = FindScheduleListItem(index);
        if (row >= 0) FHost.ScrollScheduleRowIntoView(row);
        Log(why, lkScheduler);
        return 0;
    };
    // runNow overrides only the manual mode; the test for a stopped player below applies to it as
    // well.
    if (FHost.ManualScheduleMode() && !IsManualModeExempt(ev) && !runNow)
        return refuse(QStringLiteral("Event was not started because \"Manual\" option is enabled"));
    // With the legacy setting this test is left out, so commands still run while the player is
    // stopped. ScheduleStartPlayback tests DoNotRunIfStopped again for overlays and for the start
    // of rows.
    const bool legacy = SettingsModuleReady() && PlayerIni().DoNotActionWhenStoppedLegacy;
    if (!legacy && ev.DoNotRunIfStopped && !FPlayer.IsPlaying())
        return refuse(
            QStringLiteral("Event was not started because the \"Do not action event when the playlist "
                           "is stopped\" flag is enabled"));

    // Commands may change the event list: from here the event is found again
    // by its identifier.
    const QString id = ev.Id;
    // A copy, because ev must not be used once a command has run: the command may have removed the
    // event.
    const QString stored = ev.FileName;
    QStringList lines = SplitLines(stored);
    QString action = stored;
    bool commandsOnly = false;
    if (lines.size() > 1) {
        int commands = 0;
        bool trackCommand = false;
        for (int i = 0; i < lines.size();) {
            QString line = lines[i];
            // Addresses keep their text unchanged, here and for the single action below.
            if (!IsURL(line)) line = ExpandDateMacros(line, true);
            const int code = ClassifyCommand(line);
            if (code > 0) {
                if (line.toLower().startsWith(QLatin1String("playlist "))) {
                    const TScheduleCmdRes r = RunCommand(FCommands, line, -1);
                    if (!r.ErrMsg.isEmpty()) ReportError(r.ErrMsg);
                    lines.removeAt(i);
                    continue;
                }
                // The suffix marks the line as a command inside the list file, which otherwise
                // holds files and addresses.
                line += QStringLiteral(".command");
                ++commands;
                if (IsTrackCommandCode(code)) trackCommand = true;
            }
            lines[i] = line;
            ++i;
        }
        // A track command rules this out, because its result is something to play. Two commands
        // and one file give commands 2 against 3 lines, so the temporary list is inserted as rows
        // and keeps the order of the lines.
        commandsOnly = commands == lines.size() && !trackCommand;
        action = DataFolder() + QStringLiteral("Temp/tmpevent.m3u8");
        try {
            QDir().mkpath(QFileInfo(action).absolutePath());
            WriteFileAtomic(action, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        } catch (const EFileStreamError& e) {
            ReportError(e.Message());
        }
    }
    if (!IsURL(action)) action = ExpandDateMacros(action, true);

    if (commandsOnly) {
        bool load = false;
        // Goes through the stored text, since the entries in lines now carry the suffix and
        // expanded macros.
        for (const QString& line : SplitLines(stored)) {
            if (ClassifyCommand(line) <= 0) continue;
            if (!FN.SongRequests || FN.SongRequests->RequestedSongReady(line))
                Log(QStringLiteral("Command \"%1\"").arg(line), lkScheduler);
            // The index is looked up for each command, because the one before it may have moved or
            // removed the event.
            const TScheduleCmdRes r = RunCommand(FCommands, line, IndexOfId(id));
            UpdateScheduleIcons();
            if (!r.ErrMsg.isEmpty()) ReportError(r.ErrMsg);
            if (r.Code == cmdLoad) load = true;
        }
        return load ? 1 : 0;
    }

    const int code = ClassifyCommand(action);
    // A code below 2 is not run here; the action goes on as an item for the list.
    if (code >= 2) {
        if (!FN.SongRequests || FN.SongRequests->RequestedSongReady(action))
            Log(QStringLiteral("Command \"%1\"").arg(stored), lkScheduler);
        const TScheduleCmdRes r = RunCommand(FCommands, action, index);
        if (r.Code >= 1) {
            UpdateScheduleIcons();
            if (!r.ErrMsg.isEmpty()) ReportError(r.ErrMsg);
            if (r.Code == cmdLoad) return 1;
            // A track command's result text replaces the action and is played like a file. Without
            // such a text the command was the whole action. A result code below 1 skips this block
            // and leaves the action as it was.
            if (!IsTrackCommandCode(r.Code) || r.StrRes.isEmpty()) return 0;
            action = r.StrRes;
        }
    }

    const QString low = action.toLower();
    // Only the name at the beginning is replaced by its path in the data folder; 7 and 8 are the
    // lengths of the two names, and whatever follows them is kept.
    if (low.startsWith(QLatin1String("line.in")))
        action = DataFolder() + QStringLiteral("line.in") + action.mid(7);
    else if (low.startsWith(QLatin1String("line2.in")))
        action = DataFolder() + QStringLiteral("line2.in") + action.mid(8);
    // A stop action becomes a row of the list and so takes its turn there.
    if (ClassifyCommand(action) == cmdStop) action = QStringLiteral("stop.command");
    // If one of the commands removed the event, nothing is played.
    const int now = IndexOfId(id);
    if (now < 0) return 0;
    return ScheduleStartPlayback(*FEvents[size_t(now)], action, now);
}

// Finds the index at which the event's rows go in. The base is the playing row, or the row after
// the last played one when no row is marked. It also changes the list, as it carries out DelPrev
// and ClearMainPlaylist, so it may be called only once per start. The caller has checked that the
// list exists.
int TSchedulerEngine::InsertionPosition(const TSchedule& ev, bool& voiceTrack) {
    TKxListModel* lvm = FPL.LVM();
    voiceTrack = false;
    int p = lvm->FMarked;
    const bool marked = InRange(lvm, lvm->FMarked);
    if (FPL.LastPlayedTrackIdx() != -1 && !marked) p = FPL.LastPlayedTrackIdx() + 1;
    if (NoScheduledItemsInPlaylist() && FPlayer.Shuffle()) {
        FPL.SavedNextTrackTitle = FPL.NextTrackTitle();
        FHost.SetNowPlayingMixMarker(int32_t(FPlayer.HandOverMs()));
    }
    if (ev.DelPrev) {
        const int last = FPL.LastPlayedTrackIdx();
        const int removed = FPL.ClearScheduledItems(stAll);
        FCurrentEventTitle.clear();
        FHost.UpdateStatusDisplay();
        if (removed > 0)
            p -= removed;
        else if (InRange(lvm, lvm->FMarked))
            p = lvm->FMarked;
        else if (FPL.LastPlayedTrackIdx() != last && FPL.LastPlayedTrackIdx() != -1)
            p = FPL.LastPlayedTrackIdx() + 1;
    }
    if (ev.ClearMainPlaylist) {
        FPL.ClearPlaylistWindow(lvm);
        TPlaybackQueue::Update();
    }
    // Read only now: the clearings above may have shortened the list, and an older count would let
    // the row accesses below run past its end.
    const int count = lvm->Count();
    // When p is the playing row itself, the rows go in one below it. With no marked row both can
    // be -1, which the test for p < 0 turns into position 0.
    bool after = p == lvm->FMarked;
    p = std::min(p, count);
    if (p < 0) {
        p = 0;
        after = false;
    }
    // Queues behind scheduled rows that already wait. With row 3 playing and rows 4 and 5
    // scheduled, c stops at 6 and after is cleared, so the result is 6. If row 4 is an ordinary
    // row, c goes back to 3 and the result is 4.
    if (ev.Enqueue && !ev.DelPrev && !ev.Imm) {
        int c = p + 1;
        while (c < count && (lvm->_items[c]->ImageIndex == kImageScheduled ||
                             lvm->_items[c]->ImageIndex == kImagePlayedScheduled)) {
            after = false;
            ++c;
        }
        if (c == p + 1 && c < count) c = p;
        p = std::clamp(c, 0, count);
    }
    // An event that is not immediate does not part a voice track from what follows it. If row 3
    // plays and is a voice track, p becomes 4 and the result 5, so row 4 still comes before the
    // event.
    if (!ev.Imm) {
        if (p < count) {
            const TVirtualItem& row = *lvm->_items[p];
            const int category = GetListItemFileType(row);
            if (IsVoiceTrack(row.SubItems[5], category >= 0 ? &category : nullptr)) {
                ++p;
                voiceTrack = true;
            }
        }
        p = std::clamp(p, 0, count);
    }
    return p + (after ? 1 : 0);
}

// Either asks for an overlay player or inserts rows into the playing list and starts or queues
// them. An overlay gives 0 even when it was created; 1 means that the path for rows ran to its
// end.
int TSchedulerEngine::ScheduleStartPlayback(TSchedule& ev, const QString& fileName, int index) {
    (void)index;
    QString file = fileName;
    const QString apiTemp = QStringLiteral("*api_temp*");
    // An event is recognised by its address in the event list. One that is not there is accepted
    // only with the prefix, which is removed before the name is used.
    const bool temporary = IndexOfEvent(&ev) < 0; // the generator's own event lives through this call
    if (temporary && !file.startsWith(apiTemp)) {
        Log(QStringLiteral("Unable to load generated playlist: Event does not exist"), lkError);
        return 0;
    }
    if (file.startsWith(apiTemp)) file.remove(0, apiTemp.size());

    const bool micBlocked =
        SettingsModuleReady() && Profile().DoNotStartEventsWhenMicOn && FHost.MicButtonDown();
    // A blocked overlay is dropped, whereas blocked rows are still inserted and only their
    // immediate start is withheld.
    const bool blocked = micBlocked || (ev.DoNotRunIfStopped && !FPlayer.IsPlaying());

    if (ev.Above) {
        if (blocked) {
            Log(QStringLiteral("Event skipped: ") + ActionFileNamePart(file), lkScheduler);
            return 0;
        }
        QString text = file;
        if (HasTrackListOptions(text)) text = ResolveTrackListEntry(text);
        // The text file is loaded before the macros are expanded, so macros in its text are
        // replaced too.
        if (IsTtsEntry(text)) {
            LoadTtsTextFile(text);
            text = ExpandTitleMacros(text, FPL.CurTrackInfo, 0);
        }
        TOverlayRequest req;
        req.Text = text;
        req.Caption = QStringLiteral("Schedule: ") + ActionFileNamePart(file);
        req.MuteLev = ev.MuteLev;
        req.EventIndex = IndexOfEvent(&ev);
        req.EventId = ev.Id;
        req.SlideMs = SettingsModuleReady() ? int(Profile().ScheduleFadeTime) : 600;
        if (ev.DTMFExitOn) req.DtmfOut = ev.DTMFExitString;
        // Ticks are milliseconds. A wait of 30 s with action 1 and 45,000 ms left of the current
        // item expires at once; with 20,000 ms left it expires 30,000 ms from now.
        if (ev.MaxTimeWaitOn) {
            req.WaitTimer = true;
            req.ExpireAction = ev.MaxTimeWaitAction;
            req.ExpiresTick = GetTicks64() + int64_t(ev.MaxTimeWaitSec) * 1000;
            // Played at expiry, and the wait is shorter than what is left of
            // the current item: it has expired already.
            if (ev.MaxTimeWaitAction == 1 && int64_t(ev.MaxTimeWaitSec) * 1000 < FPlayer.RemainingMs())
                req.ExpiresTick = GetTicks64();
        }
        if (FN.Overlays) FN.Overlays->CreateOverlayPlayer(req);
        return 0;
    }

    TKxListModel* lvm = FPL.LVM();
    if (!lvm) {
        Log(QStringLiteral("Event skipped: no playing playlist: ") + ActionFileNamePart(file), lkScheduler);
        return 0;
    }
    if (file.compare(DataFolder() + QStringLiteral("Temp/Stack.m3u8"), Qt::CaseInsensitive) == 0)
        Log(QStringLiteral("Loading generated playlist"), lkScheduler, file);
    else
        Log(QStringLiteral("Schedule: ") + EventActionDisplayText(file), lkScheduler, file);

    bool voiceTrack = false;
    // From here the list may already have been cleared for this event, so leaving before the
    // insertion below could leave it without rows.
    const int insIdx = InsertionPosition(ev, voiceTrack);
    // An event that waits for the playing item starts now when that item is
    // past its hand-over with nothing to follow: the advance it waits for has
    // already happened, and the list would fall silent at the item's end.
    const bool startNow =
        (ev.Imm || !FPlayer.IsPlaying() || FPlayer.ListRanOut()) &&
        !(FPlayer.IsPaused() && SettingsModuleReady() && Profile().DonotStartEventsWhenPaused) && !blocked;

    // A folder is added the same way as a list file, but has no state file to restore.
    const bool folder = !IsURL(file) && QFileInfo(file).isDir();
    const bool list = !IsURL(file) && (IsM3UFile(file) || folder);
    TAddFileParams prm;
    InitAddFileParams(prm);
    prm.LV = lvm;
    prm.ImageIndex = ev.DoNotMarkAsScheduled ? kImageNormal : kImageScheduled;
    // The rows carry the end codes only when the event ends by DTMF: another
    // event's same code must not end them.
    prm.DTMFExit = ev.DTMFExitOn ? ev.DTMFExitString : QString();
    // The expiry is a UTC moment, so a wait lasts its real time also over a
    // change of the clock for daylight saving.
    prm.Expires = ev.MaxTimeWaitOn ? UtcNowDays() + double(ev.MaxTimeWaitSec) / 86400 : 0;
    // Takes effect only with a wait: Expires 0 means that SchedulerCheckQueueTimer never finds the
    // row expired. A wait of 90 s adds 90 / 86400, about 0.00104 days.
    prm.PlayOnExpire = ev.MaxTimeWaitAction == 1;
    prm.ShuffleList = ev.Shuffle;
    prm.InsPos = insIdx;
    prm.EventObj = &ev;
    // A new number for each start, not the event's own identifier, so rows from two starts of one
    // event can be told apart. FStartEvents leads from the number back to the event.
    prm.EventId = NextEventId();
    if (ev.TaskNameAsTitle) prm.OverrideTitle = ev.TaskName;
    prm.Folder = folder;
    FStartEvents[prm.EventId] = ev.Id;
    if (list) {
        const int added = AddFilesToListView(file, prm);
        MarkGetfileForDeletion(file);
        // The saved state belongs to exactly the rows just added: with insIdx 6 and 3 added, rows
        // 6 to 8.
        if (!folder && added > 0) LoadPlaylistState(file + QStringLiteral(".state"), *lvm, insIdx, added);
    } else {
        // AddFile takes its position from AddMode, which is set back to -1 so that later additions
        // do not land here.
        FPL.AddMode = insIdx;
        FPL.AddFile(file, prm);
        FPL.AddMode = -1;
    }
    // Must come before FMarked is read below, as rows inserted above the playing one move its
    // index.
    lvm->UpdateMarkedIndexes();
    FPL.CenterPlaylistView();
    FPL.UpdateNum();

    int p = insIdx;
    const bool marked = InRange(lvm, lvm->FMarked);
    // With a marked row the player moves on from it. Without one, the first new row is selected,
    // because the play action takes the selected row, or row 0 if none is.
    if (startNow) {
        if (!marked) {
            if (InRange(lvm, p)) {
                lvm->ClearSelectionFast();
                lvm->SetSelected(p, true);
            }
            FPlayer.ActionPlay();
        } else {
            FPlayer.ActionNext();
        }
    } else if (marked) {
        // Nothing starts now, so only the times are worked out again: behind the playing row, or
        // for the whole list when none is marked.
        FPL.CalculateOutTime(lvm, lvm->FMarked + 1, -1, false, 0);
    } else {
        FPL.CalculateOutTime(lvm, 0, 0, false, 0);
    }

    // The playing list may have changed during the start: the event is
    // looked up again.
    TSchedule* evNow = temporary ? &ev : Event(IndexOfId(FStartEvents[prm.EventId]));
    // Puts the waiting event into the playback queue when its clearing options may have changed
    // what comes next, or when no row is marked. In the second case a single scheduled entry
    // already queued keeps its turn.
    if (InRange(lvm, p) && !startNow && evNow &&
        (evNow->DelPrev || evNow->ClearMainPlaylist ||
         (!InRange(lvm, lvm->FMarked) && !IsOnlyScheduledQueueItem()))) {
        // The insertion point was moved one row for a voice track, so the row before the new ones
        // is queued and plays first.
        if (voiceTrack && p > 0) --p;
        TPlaybackQueue::AddScheduled(lvm, lvm->_items.Get(p));
        FPL.SetLastPlayedTrackIdx(p);
        if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
    }
    const QString title = evNow && !evNow->TaskName.isEmpty() ? evNow->TaskName : TitleOfFile(file);
    FCurrentEventTitle = title;
    FPL.PlaylistChanged();
    FHost.UpdateStatusDisplay();
    UpdateScheduleIcons();
    return 1;
}

// The identifier is copied first, since the start may move or remove the event. The skip flag is
// set on the event found afterwards, also when the start was refused.
void TSchedulerEngine::RunNowEvent(int index) {
    TSchedule* e = Event(index);
    if (!e) return;
    const QString id = e->Id;
    ScheduleStart(index, true);
    if (FHost.SkipNextRunAfterRunNow())
        if (TSchedule* again = Event(IndexOfId(id))) again->SkipNextRun = true;
}

void TSchedulerEngine::GeneratedPlaylistReady(const QString& eventId, const QString& playlist) {
    if (eventId.isEmpty()) {
        // A generator run without an event: a temporary event plays it.
        TSchedule temporary;
        // The prefix lets an event that is not in the list through the existence check. The object
        // must live until the call returns, as the rows' parameters point to it.
        ScheduleStartPlayback(temporary, QStringLiteral("*api_temp*") + playlist, -1);
        return;
    }
    const int index = IndexOfId(eventId);
    if (index < 0) {
        Log(QStringLiteral("Unable to load generated playlist: Event does not exist"), lkError);
        return;
    }
    ScheduleStartPlayback(*FEvents[size_t(index)], playlist, -1);
}

} // namespace kx
