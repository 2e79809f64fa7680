// Scheduled rows after their start: the maximum wait (rows that have not
// started in time are deleted or played at once) and the end of an event by
// a DTMF code.
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_listmodel.h"

#include <algorithm>

namespace kx {

namespace {

// Resets a flag when the scope ends, also by an exception.
class TRunningFlag {
public:
    // Holds only a reference, so the flag must outlive the scope that guards it.
    explicit TRunningFlag(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TRunningFlag() { FFlag = false; }
    // A copy would clear the flag when it died, while the guarded work was still going on.
    TRunningFlag(const TRunningFlag&) = delete;
    TRunningFlag& operator=(const TRunningFlag&) = delete;

private:
    bool& FFlag;
};

} // namespace

void TSchedulerEngine::SchedulerCheckQueueTimer() {
    // A call that arrives during a running pass returns here, so rows are not deleted under the
    // outer loop's index.
    if (FCheckQueueRunning) return;
    TRunningFlag running(FCheckQueueRunning);
    TKxListModel* lvm = FPL.LVM();
    if (!lvm) return;
    FPL.CheckScheduledItems();
    if (!FPL.ScheduleCheckData().HasExpirationTracks) return;

    const int count = lvm->Count();
    // Each pass looks at one window of rows and the next continues behind it. With a window of 100
    // and 250 rows, passes begin at 0, 100, 200 and then 0 again.
    int start = std::max(FScheduleCheckPos, 0);
    const int last = std::min(start + kCheckQueueWindow, count - 1);
    FScheduleCheckPos += kCheckQueueWindow;
    if (FScheduleCheckPos >= count) FScheduleCheckPos = 0;

    // Row expiry moments are UTC moments (see ScheduleStartPlayback).
    const double now = UtcNowDays();
    auto expired = [&](const TVirtualItem* row) { return row->Expires != 0 && row->Expires < now; };
    if (start < count && expired(lvm->_items[start])) start = 0;

    int deleted = 0;
    // After a deletion the next row has moved to i, so i advances only past rows that stay; the
    // live Count() guards the shrinking end.
    for (int i = start; i <= last && i < lvm->Count();) {
        const PVItem row = lvm->_items[i];
        if (!expired(row)) {
            ++i;
            continue;
        }
        // This row stays in the list, so its mark is reset first; with the mark kept, a later pass
        // would take it again. Only one row is played in a pass, and deletions made before it are
        // still completed below.
        if (row->PlayOnExpire) {
            lvm->ClearSelectionFast();
            FPL.ResetExpiresMark(i);
            TPlaybackQueue::Delete(lvm, row);
            lvm->SetSelected(i, true);
            FPlayer.ActionPlay();
            Log(QStringLiteral("Starting event playback according to the \"maximum time wait\" option."));
            break;
        }
        TPlaybackQueue::Delete(lvm, row);
        lvm->_delete(i);
        ++deleted;
    }
    if (deleted > 0) {
        lvm->Lock();
        Log(QStringLiteral(
            "Deleting event from the playlist according to the \"maximum time wait\" option."));
        lvm->UpdateMarkedIndexes();
        FPL.PlaylistChanged();
        lvm->Unlock();
        if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);
    }
}

// Overlays are stopped first, whatever the list holds. If the marked row belongs to the event, its
// unbroken run is marked as played and the row behind it starts: with rows 2 to 4 matching and 2
// marked, row 5 plays. Then matching rows are deleted throughout the list.
void TSchedulerEngine::ProcessDTMFExit(const QString& codes) {
    if (FN.Overlays) FN.Overlays->StopOverlaysByDtmf(codes);
    TKxListModel* lvm = FPL.LVM();
    // Empty codes must stop here: rows without an end code hold an empty string and would all
    // match.
    if (!lvm || codes.isEmpty() || lvm->FMarked < 0 || lvm->FMarked >= lvm->Count()) return;
    auto ofEvent = [&](int i) { return lvm->_items[i]->DTMFExit.compare(codes, Qt::CaseInsensitive) == 0; };

    int marked = 0;
    bool started = false;
    if (ofEvent(lvm->FMarked)) {
        int i = lvm->FMarked;
        for (; i < lvm->Count() && ofEvent(i); ++i) {
            lvm->_items[i]->ImageIndex = kImagePlayedScheduled;
            ++marked;
        }
        FPL.InvalidateScheduledCheck();
        // The next row is started before the deletions, while i still points at it.
        if (i < lvm->Count()) {
            lvm->ClearSelectionFast();
            lvm->SetSelected(i, true);
            FPlayer.ActionPlay();
            started = true;
        }
    }
    int deleted = 0;
    for (int i = 0; i < lvm->Count();) {
        if (!ofEvent(i)) {
            ++i;
            continue;
        }
        TPlaybackQueue::Delete(lvm, lvm->_items[i]);
        lvm->_delete(i);
        ++deleted;
    }
    if (deleted > 0) {
        lvm->UpdateMarkedIndexes();
        FPL.PlaylistChanged();
        // The event's run reached the end of the list, so no row could be selected above; the
        // player is moved on after the rows are gone.
        if (marked > 0 && !started) FPlayer.ActionNext();
    }
    if (marked > 0 || deleted > 0) Log(QStringLiteral("Event ended by DTMF [%1]").arg(codes));
}

} // namespace kx
