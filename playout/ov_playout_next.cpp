// The play-next engine, first half: the frame of a call, choosing the next
// row, expanding playlist and folder rows, and command items.
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TrackList.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playout.h"
#include "playout/ov_playout_call.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <exception>

namespace kx {

namespace {

bool InRange(const TKxListModel* lv, int i) {
    return lv && i >= 0 && i < lv->Count();
}

// A playlist file that is not an address, or an existing folder.
bool IsExpandable(const QString& text) {
    if (text.isEmpty()) return false;
    return (IsM3UFile(text) && !IsURL(text)) || QFileInfo(text).isDir();
}

bool TabQueueMode(int tab) {
    if (!SettingsModuleReady() || tab < 0) return false;
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    return tab < tabs.Count() && tabs.GetItem(tab).QueueMode;
}

} // namespace

void TPlayoutEngine::PlayTrack(int Delta) {
    FSilenceTimer = true;
    FHost.SetSilenceDetectorTimer(true);
    FPL.SetPlaylistPlaying(true);
    if (Delta != 1) FSilentItems = 0; // the operator chose: a new pass
    ++FPlayCalls;
    TCallState s;
    s.Delta = Delta;
    try {
        ChooseAndStart(s);
    } catch (const std::exception& e) {
        ClosingStep(s);
        // what the application's exception handler would show
        ReportError(QString::fromUtf8(e.what()));
        return;
    } catch (...) {
        ClosingStep(s);
        throw;
    }
    ClosingStep(s);
}

void TPlayoutEngine::ClosingStep(TCallState& s) {
    if (IPlaylistHost* h = FPL.Host()) h->RepaintList(FPL.LV());
    if (s.Skip) {
        if (!s.SkipReason.isEmpty()) AddLogEntry(s.SkipReason, lkPlayback);
        if (!FPL.StopFlag) CountSilentItem();
    }
    if (FSvc.Scheduler) FSvc.Scheduler->SetCheckQueueEnabled(true);
}

void TPlayoutEngine::ChooseAndStart(TCallState& s) {
    FRanOut = false;
    if (FSvc.Scheduler) FSvc.Scheduler->SetCheckQueueEnabled(false);
    if (s.Delta == 0) FPL.DelayNextTrack = 0;
    FPL.StopVTBed();
    TKxListModel* lvm = FPL.LVM();
    if (lvm) lvm->StopDrag();
    FPL.StopFlag = false;
    s.FileToPlay.clear();
    if (s.Delta != 1) FPL.PrevTrackInfo = EmptyPlaylistEntry();

    if (s.Delta == 1 && lvm && InRange(lvm, lvm->FMarked)) {
        const int img = lvm->_items.Get(lvm->FMarked)->ImageIndex;
        s.PrevWasScheduled = img == kImageScheduled || img == kImagePlayedScheduled;
    }
    if (FShuffle && lvm && InRange(lvm, lvm->FMarked) && !FPL.CheckScheduledItems())
        FPL.ClearScheduledItems(stPlayed);

    // Choosing the next row.
    int nextTab = -1;
    if (s.Delta != 0) nextTab = FPL.GetNextPlaylistIdx();
    const int queued = TPlaybackQueue::Count();
    TKxListModel* nextList = nullptr;
    bool headDecided = false;
    const int next = FPL.GetNextTrackIndex(s.Delta, false, nextList, headDecided);
    // A head whose row is gone is dropped without deciding: the index then
    // belongs to the playing list, and the tab that held the stale head must
    // not become the playing one.
    if (!headDecided) nextTab = -1;
    s.FromQueue = headDecided || (s.Delta == 0 && TPlaybackQueue::Count() == queued - 1);

    const int playingTab = FPL.GetMasterPlaylistIdx();
    // (the same row plays again only when the index is one of the playing list)
    if (lvm && TabQueueMode(playingTab) && !FRepeatList && (nextList != lvm || next != lvm->FMarked)) {
        s.PendingLV = lvm;
        s.PendingIdx = lvm->FMarked;
    }
    FLastPlayedTag = lvm ? lvm->FMarked : -1;
    FPrevItemTabIdx = FCurItemTabIdx;
    if (nextTab != -1 && nextTab != playingTab) {
        if (lvm && InRange(lvm, lvm->FMarked) && s.PendingLV != lvm) lvm->SetiMarked(-1);
        FPL.SetLVM(FPL.GetPlaylist(nextTab));
        FHost.SetActivePlaylistTab(nextTab);
        lvm = FPL.LVM();
    }
    if (!lvm) return;
    lvm->SetiMarked(next);
    DeletePlayedItem(s.PendingLV, s.PendingIdx);
    if (!InRange(lvm, lvm->FMarked)) {
        // The list ran out: the place to continue from is past its last row
        // (where rows added later, or an event's rows, come), so the
        // next-track display (refreshed below) and the next advance do not
        // take the last played row for the one that follows.
        if (s.Delta == 1 && FLastPlayedTag >= 0) FPL.SetLastPlayedTrackIdx(lvm->Count());
        FRanOut = true;
        FSilentItems = 0;
        ClearNowPlaying();
        FPL.ClearScheduledItems(stPlayed);
        if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
        return;
    }

    if (!ExpandPlaylistItems(s)) return;
    FPL.ResetExpiresMark(lvm->FMarked);

    PVItem row = lvm->_items.Get(lvm->FMarked);
    if (IsCommandFile(row->SubItems[5]) && !RunCommandItem(s)) return;
    // A command may have made another list the playing one.
    lvm = FPL.LVM();
    row = lvm->_items.Get(lvm->FMarked);
    const QString rowText = row->SubItems[5];

    if (HasTrackListOptions(rowText)) s.FileToPlay = TTrackList::GetNextTrack(rowText, true, false);
    if (SelectionFollowsPlayback) {
        lvm->ClearSelectionFast();
        lvm->SetSelected(lvm->FMarked, true);
    }
    const bool fromRow = s.FileToPlay.isEmpty();
    if (fromRow) s.FileToPlay = rowText;
    // A speech item reads its text file and takes the date whichever way it
    // came: its row, a command's choice or a track list. A file chosen for a
    // row keeps its own name, whatever characters it holds.
    const bool speech = IsTtsEntry(s.FileToPlay);
    if (speech) LoadTtsTextFile(s.FileToPlay);
    if ((fromRow || speech) && !IsURL(s.FileToPlay)) s.FileToPlay = ExpandDateMacros(s.FileToPlay, false);
    StartItem(s);
}

// Returns false when the call is to be left (nothing to start).
bool TPlayoutEngine::ExpandPlaylistItems(TCallState& s) {
    TKxListModel* lvm = FPL.LVM();
    QString exp = lvm->_items.Get(lvm->FMarked)->SubItems[5];
    while (IsExpandable(exp) && s.Expansions < kMaxExpansions) {
        if (FSvc.Scheduler) FSvc.Scheduler->MarkGetfileForDeletion(exp);
        int index = lvm->FMarked;
        PVItem row = lvm->_items.Get(index);
        TAddFileParams p;
        InitAddFileParams(p);
        p.OverrideTitle = row->BroadcastTitle;
        p.ImageIndex = row->ImageIndex;
        const bool folder = QFileInfo(exp).isDir();
        // Other queue entries of the row go with it, before it is freed: a
        // change notification must never show an entry whose row is gone.
        TPlaybackQueue::Delete(lvm, row);
        lvm->_delete(index);
        p.LV = lvm;
        p.Folder = folder;
        p.InsPos = index;
        const int added = AddFilesToListView(exp, p);
        if (!folder && added > 0) LoadPlaylistState(exp + QStringLiteral(".state"), *lvm, index, added);
        if (!folder && !QFileInfo::exists(exp))
            ReportError(QStringLiteral("Playlist does not exist: %1").arg(exp));
        // An expanded queue head plays whole before the rest of the queue.
        if (s.FromQueue && added > 0 && TPlaybackQueue::Count() > 0) {
            for (int k = 1; k < added; ++k)
                TPlaybackQueue::InsertAt(k - 1, lvm, lvm->_items.Get(index + k), false);
            TPlaybackQueue::DoChange();
        }
        if (added == 0 && index == lvm->Count() && FRepeatList) index = 0;
        if (InRange(lvm, index)) {
            lvm->SetiMarked(index);
            exp = lvm->_items.Get(index)->SubItems[5];
            s.FileToPlay.clear();
        } else {
            lvm->SetiMarked(-1);
            FHost.ClearNowPlayingBar();
            FPL.ClearScheduledItems(stPlayed);
            if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
            return false;
        }
        FPL.UpdateNum(0);
        if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
        ++s.Expansions;
    }
    if (s.Expansions >= kMaxExpansions) {
        ReportError(QStringLiteral("Possible circular playlist reference detected."));
        s.Skip = true;
    }
    return true;
}

// Returns false when the call is to be left after the commands.
bool TPlayoutEngine::RunCommandItem(TCallState& s) {
    TKxListModel* lvm = FPL.LVM();
    PVItem row = lvm->_items.Get(lvm->FMarked);
    const QString rowText = row->SubItems[5];
    s.Skip = true;
    if (row->ImageIndex == kImageScheduled) row->ImageIndex = kImagePlayedScheduled;
    const int callsBefore = FPlayCalls;
    try {
        QStringList commands;
        if (QFileInfo(rowText).isFile()) {
            QFile f(rowText);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("Cannot open file \"%1\"").arg(rowText).toStdString());
            commands = DecodeTextBytes(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            if (!commands.isEmpty() && commands.last().isEmpty()) commands.removeLast();
        } else {
            commands << rowText.left(rowText.size() - 8);
        }
        for (const QString& line : commands) {
            const int code = ClassifyCommand(line);
            if (code == cmdNone) continue;
            AddLogEntry(QStringLiteral("Command: ") + line, lkNone);
            const int noted = lvm->FMarked;
            TScheduleCmdRes res;
            res.Code = code;
            if (FSvc.Commands) res = FSvc.Commands->ExecCmd(line, -1);
            if (!res.ErrMsg.isEmpty()) ReportError(res.ErrMsg);
            switch (code) {
            case cmdStop: {
                const bool autoRemove = SettingsModuleReady() && Profile().AutoRemoveStop;
                if (commands.size() == 1 && (s.PendingLV != nullptr || autoRemove))
                    DeletePlayedItem(FPL.LVM(), noted);
                s.Skip = false;
                s.LeaveAfterCommands = true;
                break;
            }
            case cmdReadFolder:
                s.LeaveAfterCommands = true;
                break;
            case cmdPlayRequestedSong:
            case cmdGetFile:
                s.FileToPlay = res.StrRes;
                s.LeaveAfterCommands = false;
                s.Skip = false;
                break;
            default:
                break;
            }
        }
    } catch (const std::exception& e) {
        AddLogEntry(QStringLiteral("Command exec error (PlayTrack): ") + QString::fromUtf8(e.what()),
                    lkError);
    }
    // A command ran the engine again ("next", "play", ...): that call has
    // settled what plays, so this one neither starts nor skips anything.
    if (FPlayCalls != callsBefore) {
        s.Skip = false;
        return false;
    }
    if (s.FileToPlay.isEmpty()) s.Delta = 1;
    lvm = FPL.LVM();
    if (s.LeaveAfterCommands || !lvm || !InRange(lvm, lvm->FMarked)) return false;
    if (s.FileToPlay.isEmpty()) s.Skip = true;
    return true;
}

} // namespace kx
