/*
 * Edits a list of owned rows and keeps the state beside it in step: selection flags and their
 * count, focus, marked index and top row. Edits change _items, repair that state and end in
 * Changed, which calls the view's hook or, under Lock, leaves it to the last Unlock. Selection
 * flags go by position, so code that reorders rows must move them too, as sorting and dragging do.
 * The mark also lives in the row's Mark1, from which UpdateMarkedIndexes finds the index again.
 * Deleting, cropping and pasting take an undo snapshot before they touch a row.
 */
#include "toolkit/kx_listmodel.h"

#include "toolkit/kx_clock.h"

#include <algorithm>
#include <unordered_set>

namespace kx {

namespace {
// Unlocks on scope exit, so an exception inside an edit never leaves the
// view frozen.
class TLockGuard {
public:
    explicit TLockGuard(TKxListModel& m) : FModel(m) { FModel.Lock(); }
    ~TLockGuard() { FModel.Unlock(); }

private:
    TKxListModel& FModel;
};
} // namespace

TKxListModel::TKxListModel() = default;

TKxListModel::~TKxListModel() {
    // The list's own destructor drops only the pointers, so the rows have to be disposed of here.
    _items.FullClear();
}

// ---- change notification

// Inside Lock the view waits for the last Unlock, which always refreshes.
void TKxListModel::Changed() {
    if (FIntLockCnt == 0) DoRowsChanged();
}

void TKxListModel::RowChanged(int index) {
    // Callers may pass -1 or an old index that is now out of range; both are ignored. Under Lock
    // nothing is lost, since the last Unlock refreshes all rows.
    if (FIntLockCnt == 0 && index >= 0 && index < Count()) DoRowChanged(index);
}

void TKxListModel::Lock() {
    ++FIntLockCnt;
}

void TKxListModel::Unlock() {
    // An Unlock without a matching Lock does nothing, so the count cannot fall below 0.
    if (FIntLockCnt == 0) return;
    if (--FIntLockCnt == 0) DoRowsChanged();
}

// ---- rows

void TKxListModel::_insert(int index, const TVirtualItemData& rec) {
    InsertRows(index, {&rec});
}

void TKxListModel::InsertRows(int index, const std::vector<const TVirtualItemData*>& recs) {
    StopDrag();
    if (index < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    if (index > Count()) index = Count();
    const int n = int(recs.size());
    if (n == 0) return;
    std::vector<PVItem> rows;
    rows.reserve(recs.size());
    // The copies are made before the list changes, so recs may point at rows of this same list.
    for (const TVirtualItemData* r : recs)
        rows.push_back(new TVirtualItem(*r));
    _items.InsertRange(index, rows);
    // Direct changes to _items can leave fewer flags than rows; filling up to index makes the
    // insert position exist.
    if (FSel.size() < size_t(index)) FSel.resize(size_t(index), 0);
    FSel.insert(FSel.begin() + index, size_t(n), 0);
    if (FFocused >= index) FFocused += n;
    // The marked row has already moved by n, while FMarked still holds its old index. With the
    // mark on 3 and 2 rows inserted at 1, SetiMarked(5) clears Mark1 at 3, where another row now
    // stands, and sets it on the marked row at 5.
    if (FMarked >= index) SetiMarked(FMarked + n);
    Changed();
}

// Takes over the pointers instead of copying the rows, so the caller must not delete them
// afterwards. Mark1 of the new rows is not looked at, and FMarked stays as it is.
void TKxListModel::AppendOwnedRows(const std::vector<PVItem>& rows) {
    if (rows.empty()) return;
    StopDrag();
    auto& raw = _items.Raw();
    raw.insert(raw.end(), rows.begin(), rows.end());
    const int from = int(raw.size() - rows.size());
    FSel.resize(raw.size(), 0); // the selection count stays: new rows are not selected
    if (FIntLockCnt == 0) DoRowsAppended(from);
}

void TKxListModel::_delete(int index, bool keepMark) {
    PVItem row = _items.Get(index); // throws when out of range
    _items.Delete(index);
    delete row;
    if (size_t(index) < FSel.size()) {
        if (FSel[size_t(index)]) --FSelCount;
        FSel.erase(FSel.begin() + index);
    }
    // A focus below the deleted row moves up with its row. A focus on the deleted row passes to
    // the row that follows, or to the new last one: deleting index 4 of 5 rows gives 3, and
    // deleting the only row gives -1.
    if (FFocused > index || FFocused >= Count()) --FFocused;
    // With keepMark, FMarked keeps its old number even when the rows below have moved up, so the
    // mark is then up to the caller.
    if (!keepMark) UpdateMarkedIndexes();
    Changed();
}

void TKxListModel::_ClearList() {
    StopDrag();
    _items.FullClear();
    FMarked = -1;
    ResetSelection();
    FTop = 0;
    Changed();
}

void TKxListModel::UpdateCount() {
    FSel.resize(size_t(Count()), 0);
    // Rows cut off the end may have been selected, so the count is taken anew. The flags stay at
    // their positions, and FMarked is not updated here.
    FSelCount = int(std::count(FSel.begin(), FSel.end(), uint8_t(1)));
    if (FFocused >= Count()) FFocused = -1;
    SetTopIndex(FTop);
    Changed();
}

// Compares StrmID, not ItemID, and returns the first match from the top.
int TKxListModel::GetItemIndexByID(int32_t strmId) const {
    const auto& raw = _items.Raw();
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i]->StrmID == strmId) return int(i);
    return -1;
}

void TKxListModel::UpdateMarkedIndexes() {
    const auto& raw = _items.Raw();
    // The first row with Mark1 wins; flags on later rows are left set.
    FMarked = -1;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i]->Mark1) {
            FMarked = int(i);
            break;
        }
}

void TKxListModel::SetiMarked(int index) {
    const int old = FMarked;
    // Clearing comes before setting, so marking the row that is already marked leaves it marked.
    // An index outside the list is stored as given but flags no row.
    if (old >= 0 && old < Count()) _items.Get(old)->Mark1 = false;
    if (index >= 0 && index < Count()) _items.Get(index)->Mark1 = true;
    FMarked = index;
    RowChanged(old);
    RowChanged(index);
}

TVirtualItem TKxListModel::Hilited() const {
    return TVirtualItem(*_items.Get(FMarked));
}

// ---- undo ring

void TKxListModel::AddUndo() {
    // FUndoPos is the number of slots in use, with the newest at FUndoPos - 1. When all are full,
    // the rotation brings the oldest to the back, where it is emptied and reused: the eleventh
    // snapshot drops the first.
    if (FUndoPos == UndoSlots) {
        std::rotate(FUndoList.begin(), FUndoList.begin() + 1, FUndoList.end());
        FUndoList.back() = TUndoSlot{};
    } else {
        ++FUndoPos;
    }
    TUndoSlot& slot = FUndoList[size_t(FUndoPos - 1)];
    slot.Rows.clear();
    slot.Rows.reserve(size_t(Count()));
    // A row whose value still equals the copy it handed to an earlier
    // snapshot shares that copy: an edit of a long list copies only the rows
    // that changed since the last snapshot.
    for (PVItem p : _items.Raw()) {
        const TVirtualItemData& value = *p;
        if (!p->FUndoCopy || !(*p->FUndoCopy == value))
            p->FUndoCopy = std::make_shared<const TVirtualItemData>(value);
        slot.Rows.push_back(p->FUndoCopy);
    }
    slot.Marked = FMarked;
}

void TKxListModel::Undo() {
    if (FUndoPos == 0) return;
    StopDrag();
    TUndoSlot& slot = FUndoList[size_t(FUndoPos - 1)];
    // The replacement rows are complete before the current ones are disposed of, so a failed
    // allocation leaves the current rows in place.
    std::vector<PVItem> rows;
    rows.reserve(slot.Rows.size());
    for (const auto& copy : slot.Rows) {
        auto* row = new TVirtualItem(*copy);
        // Links the row to the copy it came from, so the next AddUndo shares that copy if the row
        // is still unchanged.
        row->FUndoCopy = copy;
        rows.push_back(row);
    }
    _items.FullClear();
    _items.Raw() = std::move(rows);
    ResetSelection();
    FMarked = slot.Marked >= 0 && slot.Marked < Count() ? slot.Marked : -1;
    // The snapshot is used up and gives back its references; there is no redo.
    slot = TUndoSlot{};
    --FUndoPos;
    SetTopIndex(FTop);
    Changed();
}

size_t TKxListModel::UndoRecordCount() const {
    std::unordered_set<const TVirtualItemData*> seen;
    for (int i = 0; i < FUndoPos; ++i)
        for (const auto& r : FUndoList[size_t(i)].Rows)
            seen.insert(r.get());
    return seen.size();
}

// ---- editing

void TKxListModel::_edit_copy() {
    // Emptying comes first, so copying with nothing selected leaves the clipboard empty. Selected
    // rows are then added from the top down, whatever order they were selected in.
    ClearItemClipboard();
    TPVItemList& clip = ItemClipboard();
    for (int i = FirstSelected(); i >= 0 && i < Count(); i = NextSelected(i))
        clip.Add(new TVirtualItem(ClipboardCopyOf(*_items.Get(i))));
}

void TKxListModel::_edit_cut() {
    StopDrag();
    // The copy must come first, because _edit_delete disposes of the rows.
    _edit_copy();
    _edit_delete();
}

void TKxListModel::_edit_delete() {
    StopDrag();
    // Holds back the row refresh of DeleteSelected until the mark is right as well.
    TLockGuard lock(*this);
    AddUndo();
    DeleteSelected(false);
    UpdateMarkedIndexes();
}

void TKxListModel::_edit_crop() {
    StopDrag();
    TLockGuard lock(*this);
    AddUndo();
    auto& raw = _items.Raw();
    std::vector<PVItem> kept;
    kept.reserve(size_t(FSelCount));
    for (size_t i = 0; i < raw.size(); ++i) {
        // A row without a flag is disposed of, so cropping with nothing selected empties the list;
        // the snapshot taken above can bring it back.
        if (i < FSel.size() && FSel[i])
            kept.push_back(raw[i]);
        else
            delete raw[i];
    }
    raw = std::move(kept);
    FSel.assign(raw.size(), 1);
    FSelCount = int(raw.size());
    if (FFocused >= Count()) FFocused = -1;
    UpdateMarkedIndexes();
    SetTopIndex(FTop);
    Changed();
}

void TKxListModel::_edit_paste() {
    StopDrag();
    AddUndo();
    const int sel = FirstSelected();
    // Pastes below the first selected row: with rows 4 and 7 selected, the copies start at 5.
    const int at = sel >= 0 ? sel + 1 : Count();
    const TPVItemList& clip = ItemClipboard();
    // InsertRows copies these rows, so the clipboard keeps its own and can be pasted again.
    std::vector<const TVirtualItemData*> recs;
    recs.reserve(size_t(clip.Count()));
    for (PVItem p : clip.Raw())
        recs.push_back(p);
    TLockGuard lock(*this);
    InsertRows(at, recs);
}

std::vector<PVItem> TKxListModel::DeleteSelected(bool keep) {
    auto& raw = _items.Raw();
    const int n = Count();
    std::vector<PVItem> removed;
    // With every row selected the whole vector changes hands, and no flag has to be looked at.
    if (n > 0 && FSelCount == n && int(FSel.size()) == n) {
        removed.swap(raw);
    } else {
        const size_t limit = std::min(FSel.size(), raw.size());
        const int collected = int(std::count(FSel.begin(), FSel.begin() + ptrdiff_t(limit), uint8_t(1)));
        // Checked before any row moves, so a throw leaves the rows and the selection as they were.
        if (collected != FSelCount) throw EKxListError("Selection count mismatch.");
        std::vector<PVItem> kept;
        kept.reserve(raw.size() - size_t(collected));
        removed.reserve(size_t(collected));
        for (size_t i = 0; i < raw.size(); ++i)
            (i < limit && FSel[i] ? removed : kept).push_back(raw[i]);
        raw = std::move(kept);
    }
    // Selection, focus and top row are repaired here, but not FMarked: the caller has to run
    // UpdateMarkedIndexes, as _edit_delete does.
    FSel.assign(raw.size(), 0);
    FSelCount = 0;
    if (FFocused >= Count()) FFocused = -1;
    if (!keep) {
        for (PVItem p : removed)
            delete p;
        removed.clear();
    }
    SetTopIndex(FTop);
    Changed();
    return removed;
}

// ---- selection

void TKxListModel::NotifySelect(int index, bool selected) {
    // This is a counter, not a flag, so that detached sections can nest.
    if (FNotifyDetached > 0) return;
    if (OnChange) OnChange(this, index, TKxItemChange::ctState);
    if (OnSelectItem) OnSelectItem(this, index, selected);
}

void TKxListModel::SetSelected(int index, bool selected) {
    if (index < 0 || index >= Count()) return;
    if (FSel.size() < size_t(Count())) FSel.resize(size_t(Count()), 0);
    uint8_t& s = FSel[size_t(index)];
    // Stopping here when nothing changes keeps FSelCount equal to the number of flags set and
    // spares the handlers a needless call.
    if (bool(s) == selected) return;
    s = selected ? 1 : 0;
    FSelCount += selected ? 1 : -1;
    RowChanged(index);
    NotifySelect(index, selected);
}

int TKxListModel::NextSelected(int after) const {
    const size_t from = size_t(std::max(after + 1, 0));
    if (from >= FSel.size()) return -1;
    auto it = std::find(FSel.begin() + ptrdiff_t(from), FSel.end(), uint8_t(1));
    return it == FSel.end() ? -1 : int(it - FSel.begin());
}

std::vector<int> TKxListModel::SelectedIndexes() const {
    std::vector<int> out;
    out.reserve(size_t(FSelCount));
    for (int i = FirstSelected(); i >= 0; i = NextSelected(i))
        out.push_back(i);
    return out;
}

void TKxListModel::SetItemFocused(int index) {
    if (index < -1 || index >= Count()) return;
    const int old = FFocused;
    FFocused = index;
    RowChanged(old);
    RowChanged(index);
}

void TKxListModel::SelectOnly(int index) {
    // The other rows are deselected one by one, each with its own notification. An index of -1
    // matches no row, so all are deselected, and SetSelected then ignores it.
    for (int i = FirstSelected(); i >= 0; i = NextSelected(i))
        if (i != index) SetSelected(i, false);
    SetSelected(index, true);
    SetItemFocused(index);
}

void TKxListModel::SelectRange(int from, int to) {
    // Ordered first, then cut to the list: 8 to -2 with 5 rows becomes 0 to 4.
    if (from > to) std::swap(from, to);
    from = std::max(from, 0);
    to = std::min(to, Count() - 1);
    for (int i = from; i <= to; ++i)
        SetSelected(i, true);
}

void TKxListModel::ResetSelection() {
    FSel.assign(size_t(Count()), 0);
    FSelCount = 0;
    FFocused = -1;
}

void TKxListModel::ClearSelectionFast() {
    ++FNotifyDetached;
    // The earlier value is put back at the end, so an owner that had already switched fetching off
    // finds it still off.
    const bool fetch = FDisableDataFetch;
    FDisableDataFetch = true;
    std::fill(FSel.begin(), FSel.end(), uint8_t(0));
    FSelCount = 0;
    FDisableDataFetch = fetch;
    --FNotifyDetached;
    Changed();
    if (OnChange) OnChange(this, -1, TKxItemChange::ctState);
    if (OnSelectItem) OnSelectItem(this, -1, true);
}

void TKxListModel::SelectAll() {
    ++FNotifyDetached;
    const bool fetch = FDisableDataFetch;
    FDisableDataFetch = true;
    // Without the input focus the selection stays as it is, yet the view and the handlers below
    // are still told.
    if (DoHasFocus()) {
        FSel.assign(size_t(Count()), 1);
        FSelCount = Count();
    }
    FDisableDataFetch = fetch;
    --FNotifyDetached;
    Changed();
    if (OnChange) OnChange(this, -1, TKxItemChange::ctState);
    if (OnSelectItem) OnSelectItem(this, -1, true);
}

// ---- vertical position

int TKxListModel::RowsPerPage() const {
    // Counts whole rows only, and at least 1: 340 pixels at 17 per row give 20. A row height of 0
    // is taken as 1 to avoid dividing by zero.
    return std::max(1, FClientHeight / std::max(1, I_H));
}

void TKxListModel::SetClientHeight(int pixels) {
    FClientHeight = std::max(0, pixels);
    // A taller view lowers the highest possible top: with 100 rows, going from 20 to 30 per page
    // moves a top of 80 to 70.
    SetTopIndex(FTop);
}

void TKxListModel::SetTopIndex(int top) {
    // Keeps the last page full: 100 rows at 20 per page allow 0 to 80, and a list shorter than a
    // page allows only 0.
    top = std::clamp(top, 0, std::max(0, Count() - RowsPerPage()));
    if (top == FTop) return;
    FTop = top;
    DoTopChanged();
}

int TKxListModel::RowAtY(int y) const {
    if (y < 0) return -1;
    const int row = FTop + y / std::max(1, I_H);
    return row < Count() ? row : -1;
}

void TKxListModel::ScrollToItem(int index) {
    if (F_drag) return;
    // Puts the row in the middle of the page: row 50 at 20 per page gives top 40.
    SetTopIndex(index - RowsPerPage() / 2);
}

void TKxListModel::MakeVisible(int index) {
    if (index < 0 || index >= Count()) return;
    // Scrolls just far enough: from top 0 with 20 rows per page, row 25 gives top 6, so rows 6 to
    // 25 show.
    if (index < FTop)
        SetTopIndex(index);
    else if (index >= FTop + RowsPerPage())
        SetTopIndex(index - RowsPerPage() + 1);
}

void TKxListModel::RestoreScrollPos() {
    if (FTopIndex < 0) return;
    // SetTopIndex does nothing when the top is unchanged. Going through 0 first makes DoTopChanged
    // fire even if the view already stands at a remembered top other than 0.
    SetTopIndex(0);
    SetTopIndex(FTopIndex);
}

void TKxListModel::GetVisibleItemIndexes(int& firstRow, int& lastRow) const {
    const int count = Count();
    // With top 10 and 17-pixel rows, y 50 falls on row 12, so the range starts at 7 and, at 340
    // pixels, ends at 7 + 20 + 2 = 29. At top 0 the start would be 2 - 5 and becomes 0. An empty
    // list gives 0 and -1, so a loop from first to last does nothing.
    firstRow = RowAtY(50);
    firstRow = firstRow < 0 ? 0 : firstRow - 5;
    if (firstRow < 0 || firstRow >= count) firstRow = 0;
    lastRow = firstRow + FClientHeight / std::max(1, I_H) + 2;
    lastRow = std::max(std::min(lastRow, count - 1), -1);
}

// ---- sorting and groups

void TKxListModel::SetShowGroups(bool on) {
    if (FShowGroups == on) return;
    FShowGroups = on;
    Changed();
}

int TKxListModel::CompareGroupNames(const TVirtualItemData& a, const TVirtualItemData& b) {
    if (int c = QString::compare(a.GroupName, b.GroupName, Qt::CaseInsensitive)) return c;
    if (a.IsGroupHeader != b.IsGroupHeader) return a.IsGroupHeader ? -1 : 1;
    return 0;
}

void TKxListModel::BeginSort() {
    StopDrag();
    FSortSelected.clear();
    // Rows are remembered by pointer because sorting changes their indices. A null entry divides
    // the selection from the focused row: A and B selected with the focus on C gives A, B, null,
    // C.
    for (int i = FirstSelected(); i >= 0 && i < Count(); i = NextSelected(i))
        FSortSelected.push_back(_items.Get(i));
    if (FFocused >= 0 && FFocused < Count())
        FSortSelected.push_back(nullptr), FSortSelected.push_back(_items.Get(FFocused));
}

void TKxListModel::EndSort() {
    PVItem focused = nullptr;
    if (FSortSelected.size() >= 2 && FSortSelected[FSortSelected.size() - 2] == nullptr) {
        focused = FSortSelected.back();
        FSortSelected.resize(FSortSelected.size() - 2);
    }
    FSel.assign(size_t(Count()), 0);
    FSelCount = 0;
    FFocused = -1;
    if (!FSortSelected.empty() || focused) {
        std::unordered_set<PVItem> sel(FSortSelected.begin(), FSortSelected.end());
        const auto& raw = _items.Raw();
        for (size_t i = 0; i < raw.size(); ++i) {
            // The flags are written directly, so a sort fires neither OnChange nor OnSelectItem.
            if (sel.count(raw[i])) FSel[i] = 1, ++FSelCount;
            if (raw[i] == focused) FFocused = int(i);
        }
    }
    FSortSelected.clear();
    UpdateMarkedIndexes();
    Changed();
}

void TKxListModel::SetSortColumn(int column) {
    FSortColumn = column;
    // While the indicator is off the column is only stored; SetSortIndication calls the hook when
    // it is switched on.
    if (FSortIndication) DoSortIndicatorChanged();
}

void TKxListModel::SetSortDirection(int direction) {
    FSortDirection = direction < 0 ? -1 : direction > 0 ? 1 : 0;
    if (FSortIndication) DoSortIndicatorChanged();
}

void TKxListModel::SetSortIndication(bool on) {
    FSortIndication = on;
    DoSortIndicatorChanged();
}

// ---- internal drag

bool TKxListModel::InternalDragBegin() {
    if (!DragInsideList) return false;
    const int sel = FirstSelected();
    // Only the first selected row is looked at: a group header there prevents the drag.
    if (sel < 0 || sel >= Count() || _items.Get(sel)->IsGroupHeader) return false;
    F_drag = true;
    _index = sel;
    first = TopIndex();
    // One past the last full row of the drag's window: top 10 with 20 rows per page gives 10 and
    // 30.
    last = first + RowsPerPage();
    canupdate = true;
    WasDragged = false;
    FDragScrollNext = 0;
    DoUpdateLineHeight();
    return true;
}

void TKxListModel::InternalDragMove(int target) {
    // If something other than the drag has scrolled the view, the top no longer equals first and
    // the move is ignored.
    if (!F_drag || GetSelCount() >= MaxDragRows || TopIndex() != first) return;
    if (target < 0 || target >= Count() || target == _index) return;
    auto& raw = _items.Raw();
    const int n = Count();
    FSel.resize(size_t(n), 0);

    // The selected rows from _index on, with their offsets from the first.
    std::vector<PVItem> block;
    std::vector<int> offsets;
    for (int i = std::max(_index, 0); i < n; ++i)
        if (FSel[size_t(i)]) {
            offsets.push_back(i);
            block.push_back(raw[size_t(i)]);
        }
    if (block.empty()) return;
    const int origin = offsets.front();
    // Gaps inside the selection are kept: rows 2, 3 and 6 give offsets 0, 1 and 4 and a span of 5.
    // In a list of 10, target 5 puts them on 5, 6 and 9, while target 6 would need a row 10 and is
    // refused.
    for (int& o : offsets)
        o -= origin;
    const int span = offsets.back() + 1; // first to last selected row, both counted
    if (target + span > n) return;

    // Rebuild in one pass: block rows land on target + offset, the others
    // keep their order around them.
    std::unordered_set<PVItem> moving(block.begin(), block.end());
    std::vector<PVItem> rest;
    rest.reserve(size_t(n));
    for (PVItem p : raw)
        if (!moving.count(p)) rest.push_back(p);
    std::vector<PVItem> result;
    result.reserve(size_t(n));
    size_t b = 0, r = 0;
    for (int j = 0; j < n; ++j) {
        // Because target + span fits in the list, each block row finds its place, and rest holds
        // exactly enough rows for the other places.
        if (b < block.size() && j == target + offsets[b])
            result.push_back(block[b++]);
        else
            result.push_back(rest[r++]);
    }
    raw = std::move(result);
    ++FNotifyDetached;
    FSel.assign(size_t(n), 0);
    for (int o : offsets)
        FSel[size_t(target + o)] = 1;
    FSelCount = int(block.size());
    FFocused = target;
    --FNotifyDetached;
    _index = target;

    // Scroll one row when the target nears the edge of the drag's window; at
    // most one step per pause, so a fast mouse does not race to the end.
    const int64_t now = Clock().Ticks();
    if (now >= FDragScrollNext) {
        bool stepped = false;
        // For a window of 10 to 30, a target of 29 or more moves it to 11 to 31, and a target of
        // 11 or less to 9 to 29, as long as rows remain on that side.
        if (target >= last - 1 && canupdate && last < n) {
            ++first;
            ++last;
            stepped = true;
        } else if (first + 1 >= target && canupdate && first > 0) {
            --first;
            --last;
            stepped = true;
        }
        if (stepped) FDragScrollNext = now + DragScrollPauseMs;
    }
    // The way through 0 forces DoTopChanged as in RestoreScrollPos. The top must end up equal to
    // first, or the next move would be ignored.
    SetTopIndex(0);
    SetTopIndex(first);
    UpdateMarkedIndexes();
    Changed();
    WasDragged = true;
}

void TKxListModel::InternalDragEnd() {
    if (!F_drag) return;
    F_drag = false;
    // A drag that moved nothing ends without a notification. WasDragged stays set until the next
    // drag begins, so DragMoved still answers after the end.
    if (!WasDragged) return;
    UpdateGroupNamesFromHeaders();
    Changed();
    if (OnMyEndDrag) OnMyEndDrag(this);
}

void TKxListModel::StopDrag() {
    // Rows the drag has already moved stay where they are, and a later InternalDragEnd does
    // nothing.
    F_drag = false;
}

void TKxListModel::UpdateGroupNamesFromHeaders() {
    // Rows above the first header get an empty group name.
    QString current;
    for (PVItem p : _items.Raw()) {
        if (p->IsGroupHeader)
            current = p->GroupName;
        else
            p->GroupName = current;
    }
}

bool TKxListModel::KeyMoveSelection(int delta) {
    const int sel = FirstSelected();
    if (sel < 0) return false;
    const int to = sel + delta;
    // At either end of the list nothing moves, but the key still counts as consumed.
    if (to < 0 || to >= Count()) return true;
    // Only the pointers are swapped; the selection flag stays at sel until SelectOnly moves it to
    // the new place, which also deselects any other rows.
    _items.Exchange(sel, to);
    UpdateMarkedIndexes();
    SelectOnly(to);
    RowChanged(sel);
    RowChanged(to);
    MakeVisible(to);
    return true;
}

// ---- hover and data

void TKxListModel::SetHoverItem(int index) {
    if (index == FHoverItemIdx) return;
    FPrevHoverItemIdx = FHoverItemIdx;
    FHoverItemIdx = index;
    // The row left behind needs a redraw as well, since it loses the hover.
    RowChanged(FPrevHoverItemIdx);
    RowChanged(index);
}

void TKxListModel::FetchRowData(int index) {
    if (FDisableDataFetch || index < 0 || index >= Count()) return;
    if (OnData) OnData(this, index);
}

} // namespace kx
