/*
 * Keeps one process-wide list of rows to play next, with the scheduled entries as an unbroken run
 * at the head. Every insertion and move works out the end of that run afresh and clamps its
 * position to the right side of it. Entries hold raw list and row pointers, so they are checked
 * against the current playlist tabs before being followed. Changes are announced through one
 * optional callback, except by InsertAt, whose caller does that.
 */
#include "playout/ov_playbackqueue.h"

#include "toolkit/kx_listmodel.h"

#include <algorithm>

namespace kx {

std::function<void()> TPlaybackQueue::OnQueueChange;
std::function<std::vector<TKxListModel*>()> TPlaybackQueue::PlaylistLists;

QList<TPlaybackQueue::TQueueItem>& QueueList() {
    static QList<TPlaybackQueue::TQueueItem> list;
    return list;
}

namespace {

// Index of the first entry that is not scheduled (the end of the head run).
int ScheduledRunEnd() {
    const auto& q = QueueList();
    int i = 0;
    while (i < q.size() && q[i].Scheduled)
        ++i;
    return i;
}

TPlaybackQueue::TQueueItem MakeItem(TKxListModel* lv, PVItem item, bool scheduled) {
    TPlaybackQueue::TQueueItem e;
    e.LV = lv;
    e.Item = item;
    e.Scheduled = scheduled;
    if (item) e.ItemText = std::as_const(*item).SubItems[5];
    return e;
}

} // namespace

void TPlaybackQueue::Add(TKxListModel* LV, PVItem Item) {
    QueueList().append(MakeItem(LV, Item, false));
    DoChange();
}

void TPlaybackQueue::AddScheduled(TKxListModel* LV, PVItem Item) {
    QueueList().insert(ScheduledRunEnd(), MakeItem(LV, Item, true));
    DoChange();
}

void TPlaybackQueue::InsertAt(int index, TKxListModel* LV, PVItem Item, bool Scheduled) {
    auto& q = QueueList();
    const int runEnd = ScheduledRunEnd();
    // With 2 scheduled entries among 5, an ordinary index 1 becomes 2 + 1 = 3, and a scheduled
    // index 9 is cut to 2, the end of the run.
    index = Scheduled ? std::clamp(index, 0, runEnd) : runEnd + std::clamp(index, 0, int(q.size()) - runEnd);
    q.insert(index, MakeItem(LV, Item, Scheduled));
}

void TPlaybackQueue::Delete(TKxListModel* LV, PVItem Item) {
    auto& q = QueueList();
    bool removed = false;
    // Going backwards, a removal shifts only entries that were already visited.
    for (int i = int(q.size()) - 1; i >= 0; --i) {
        if (q[i].LV == LV && (Item == nullptr || q[i].Item == Item)) {
            q.removeAt(i);
            removed = true;
        }
    }
    if (removed) DoChange();
}

bool TPlaybackQueue::DeleteAt(int index) {
    auto& q = QueueList();
    if (index < 0 || index >= q.size()) return false;
    q.removeAt(index);
    DoChange();
    return true;
}

bool TPlaybackQueue::Move(int from, int to) {
    auto& q = QueueList();
    if (from < 0 || from >= q.size() || to < 0 || to >= q.size() || from == to) return false;
    const TQueueItem e = q.takeAt(from);
    // Keep the scheduled run whole: a scheduled entry moves within the run, another behind it.
    const int runEnd = ScheduledRunEnd();
    // The run is measured after the entry was taken out. With two scheduled and two ordinary
    // entries, moving 0 to 3 leaves a run of 1, so the entry lands at 1.
    to = e.Scheduled ? std::min(to, runEnd) : std::max(to, runEnd);
    q.insert(to, e);
    // Clamping can lead back to the start: the first ordinary entry behind a run of 2, moved from
    // 2 to 0, returns to 2 and nothing is announced.
    if (to == from) return false;
    DoChange();
    return true;
}

void TPlaybackQueue::Clear() {
    auto& q = QueueList();
    if (q.isEmpty()) return;
    q.clear();
    DoChange();
}

TPlaybackQueue::TQueueItem TPlaybackQueue::Get(bool Delete) {
    auto& q = QueueList();
    if (q.isEmpty()) return {};
    // The head is copied before removal, because the callback runs before this method returns.
    TQueueItem head = q.first();
    if (Delete) {
        q.removeFirst();
        DoChange();
    }
    return head;
}

bool TPlaybackQueue::Queued(TKxListModel* LV, PVItem Item) {
    const auto& q = QueueList();
    return std::any_of(q.begin(), q.end(), [&](const TQueueItem& e) { return e.LV == LV && e.Item == Item; });
}

namespace {

bool IsLiveIn(const TPlaybackQueue::TQueueItem& e, const std::vector<TKxListModel*>& lists) {
    // The order of the tests matters: the list pointer is only compared until it is found among
    // the current lists, and the row is read only after its list is known to hold it.
    if (std::find(lists.begin(), lists.end(), e.LV) == lists.end() || e.LV->_items.IndexOf(e.Item) < 0)
        return false;
    // A row freed and another allocated at its address is not the queued row.
    return std::as_const(*e.Item).SubItems[5] == e.ItemText;
}

std::vector<TKxListModel*> CurrentLists() {
    return TPlaybackQueue::PlaylistLists ? TPlaybackQueue::PlaylistLists() : std::vector<TKxListModel*>{};
}

} // namespace

bool TPlaybackQueue::IsLive(const TQueueItem& e) {
    return IsLiveIn(e, CurrentLists());
}

void TPlaybackQueue::Update() {
    auto& q = QueueList();
    if (q.isEmpty()) return;
    const std::vector<TKxListModel*> lists = CurrentLists();
    bool removed = false;
    for (int i = int(q.size()) - 1; i >= 0; --i) {
        if (!IsLiveIn(q[i], lists)) {
            q.removeAt(i);
            removed = true;
        }
    }
    // Surviving entries are announced too, even when none was dropped; only a queue that was empty
    // at the start stays silent.
    if (removed || !q.isEmpty()) DoChange();
}

void TPlaybackQueue::DoChange() {
    if (OnQueueChange) OnQueueChange();
}

int TPlaybackQueue::Count() {
    return int(QueueList().size());
}

const QList<TPlaybackQueue::TQueueItem>& TPlaybackQueue::Items() {
    return QueueList();
}

} // namespace kx
