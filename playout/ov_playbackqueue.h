#pragma once
// The playback queue: rows, possibly of different playlist tabs, that must
// play next, ahead of the playlist's own order. The operator queues rows,
// the scheduler queues the rows of a started event as scheduled entries, the
// play-next engine takes the head. Scheduled entries always form one unbroken
// run at the head, in the order they were added; the others follow.
//
// An entry names its row by the row's record, so it stays valid while the row
// moves; entries whose list or row is gone are dropped by Update, which the
// playlist controller runs after every playlist change. A list is known to
// the queue only through the lists the registered list source reports as
// playlist tabs, and a row only through its list's rows, so an entry of a
// closed tab or a deleted row is never followed.
// Main thread only; no lock.

#include "toolkit/kx_listitems.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <vector>

namespace kx {

class TKxListModel;

class TPlaybackQueue {
public:
    TPlaybackQueue() = delete;

    struct TQueueItem {
        TKxListModel* LV = nullptr;
        PVItem Item = nullptr;
        bool Scheduled = false;
        // The row's item text when it was queued: a row freed and replaced by
        // another at the same address is not taken for the queued one.
        QString ItemText;
        bool operator==(const TQueueItem& o) const { return LV == o.LV && Item == o.Item; }
    };

    // Appends (LV, Item, not scheduled).
    static void Add(TKxListModel* LV, PVItem Item);
    // Inserts (LV, Item, scheduled) after the scheduled run at the head.
    static void AddScheduled(TKxListModel* LV, PVItem Item);
    // Inserts an entry at position index among the entries of its kind: a
    // scheduled one within the scheduled run, another one among the entries
    // behind it (0 = right after the run); index is clamped to that part.
    // Used by the play-next engine to put the rest of an expanded queue head
    // first, in list order (0, 1, 2, ...). Notifies nothing (call DoChange).
    static void InsertAt(int index, TKxListModel* LV, PVItem Item, bool Scheduled = false);
    // Removes every entry of LV whose row is Item, or every entry of LV when
    // Item is null; one change notification when any was removed.
    static void Delete(TKxListModel* LV, PVItem Item);
    // Removes the entry at index (window's Delete); false when out of range.
    static bool DeleteAt(int index);
    // Moves the entry at from to position to (window's drag and drop). A
    // scheduled entry stays within the scheduled run and an other entry
    // stays behind it; false when nothing moved.
    static bool Move(int from, int to);
    // Empties the queue (window's Clear); notifies when it had entries.
    static void Clear();
    // The head; with Delete it is removed (and a change notified). Empty
    // queue: an entry with no list and no row, no notification.
    static TQueueItem Get(bool Delete);
    static bool Queued(TKxListModel* LV, PVItem Item);
    // Drops entries whose list is no playlist tab any more or whose row is no
    // longer in it; notifies when one was dropped or entries remain.
    static void Update();
    // Whether an entry's row is still in its list, and its list one of the
    // playlist tabs (an entry for which this fails must not be read through).
    static bool IsLive(const TQueueItem& e);
    // Fires OnQueueChange when set.
    static void DoChange();

    static int Count();
    static const QList<TQueueItem>& Items();

    // The change notification (the queue window's refresh while it is shown).
    static std::function<void()> OnQueueChange;
    // The lists of all playlist tabs (set by the playlist controller). While
    // none is set no list counts as a playlist tab.
    static std::function<std::vector<TKxListModel*>()> PlaylistLists;
};

// The process-wide queue, head first.
QList<TPlaybackQueue::TQueueItem>& QueueList();

} // namespace kx
