#pragma once
// TKxListModel: everything a list view knows and does that needs no display:
// its rows, the marked (playing) row, the selection and focus, the ten-step
// undo ring, cut/copy/paste/crop through the item clipboard, groups and
// sorting, the internal drag-move of the selection and the keyboard move, and
// the view's vertical position in rows. The playlist controller drives it
// headless; TKxListView (kx_listview.h) is one and shows it.
// Main thread only.

#include "toolkit/kx_listitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kx {

class TKxListModel;

// What changed, for OnChange (the list view's state/text change kinds).
enum class TKxItemChange { ctText, ctImage, ctState };

using TKxListNotify = std::function<void(TKxListModel* sender)>;
using TKxListChange = std::function<void(TKxListModel* sender, int index, TKxItemChange change)>;
using TKxListSelect = std::function<void(TKxListModel* sender, int index, bool selected)>;
using TKxListData = std::function<void(TKxListModel* sender, int index)>;

// Raised when the selection the view reports does not match the rows.
class EKxListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKxListModel {
public:
    static constexpr int UndoSlots = 10;
    // Internal drags of this many selected rows or more are not performed.
    static constexpr int MaxDragRows = 10000;
    // Least time between two scroll steps of an internal drag.
    static constexpr int64_t DragScrollPauseMs = 30;

    TKxListModel();
    virtual ~TKxListModel();
    TKxListModel(const TKxListModel&) = delete;
    TKxListModel& operator=(const TKxListModel&) = delete;

    // ---- Rows. Every record in _items is owned by the list. Owners that
    // change _items directly call UpdateCount() afterwards.
    TPVItemList _items;
    int32_t I_H = 17;                  // row height in pixels
    int32_t FMarked = -1;              // marked row, -1 none
    int64_t LastColumnButtonClick = 0; // for the owners' use

    int Count() const { return _items.Count(); }
    // Inserts a copy of rec at index (appends at or beyond the end). A mark
    // at or after index moves one on.
    void _insert(int index, const TVirtualItemData& rec);
    // Inserts copies of recs from index on, in order, in one step.
    void InsertRows(int index, const std::vector<const TVirtualItemData*>& recs);
    // Appends rows made with new, unselected; the list owns them from now.
    // Outside Lock() only the new rows (and the scroll range) are redrawn.
    void AppendOwnedRows(const std::vector<PVItem>& rows);
    // Disposes of the row and removes it; recomputes the mark unless keepMark.
    void _delete(int index, bool keepMark = false);
    // Disposes of all rows; mark -1.
    void _ClearList();
    void ClearList() { _ClearList(); }
    // Brings the selection and the view in step with _items after direct changes.
    void UpdateCount();

    int GetItemIndexByID(int32_t strmId) const;
    void UpdateMarkedIndexes();
    int iMarked() const { return FMarked; }
    // Clears Mark1 of the old marked row, sets it on the new one, stores index.
    void SetiMarked(int index);
    // A copy of the marked row; throws std::out_of_range when none.
    TVirtualItem Hilited() const;

    // Nested update hold: the view repaints once at the last Unlock.
    void Lock();
    void Unlock();
    int LockCount() const { return FIntLockCnt; }

    // ---- Undo ring
    void AddUndo();
    bool CanUndo() const { return FUndoPos > 0; }
    void Undo();
    int UndoPos() const { return FUndoPos; }
    // Rows of snapshot slot (0 oldest) and the marked index it holds.
    int UndoSlotCount(int slot) const { return int(FUndoList.at(size_t(slot)).Rows.size()); }
    int UndoSlotMarked(int slot) const { return FUndoList.at(size_t(slot)).Marked; }
    // Number of distinct records held by all snapshots (shared ones once).
    size_t UndoRecordCount() const;

    // ---- Editing through the item clipboard
    void _edit_copy();
    void _edit_cut();
    void _edit_delete();
    void _edit_crop();
    void _edit_paste();

    // ---- Selection and focus (indices of rows)
    int GetSelCount() const { return FSelCount; }
    bool Selected(int index) const { return index >= 0 && index < int(FSel.size()) && FSel[size_t(index)]; }
    void SetSelected(int index, bool selected);
    // The first selected row, -1 none (the list view's "Selected").
    int FirstSelected() const { return NextSelected(-1); }
    int NextSelected(int after) const;
    std::vector<int> SelectedIndexes() const;
    int ItemFocused() const { return FFocused; }
    void SetItemFocused(int index);
    // Selects only index (none when -1) and focuses it.
    void SelectOnly(int index);
    // Selects from..to inclusive (in either order) in addition.
    void SelectRange(int from, int to);
    // Clears the selection with the notifications detached, then fires
    // OnChange(-1, ctState) and OnSelectItem(-1, true) once.
    void ClearSelectionFast();
    // Selects every row when the control has the input focus; notifications
    // as ClearSelectionFast.
    void SelectAll();

    // ---- Vertical position, in rows
    int TopIndex() const { return FTop; }
    void SetTopIndex(int top);
    int ClientHeight() const { return FClientHeight; }
    void SetClientHeight(int pixels);
    int RowsPerPage() const;
    // Index of the row at y pixels below the top of the rows, -1 none.
    int RowAtY(int y) const;
    void ScrollToItem(int index);
    void MakeVisible(int index);
    void SaveScrollPos() { FTopIndex = TopIndex(); }
    void RestoreScrollPos();
    void GetVisibleItemIndexes(int& first, int& last) const;

    // ---- Sorting and groups
    bool ShowGroups() const { return FShowGroups; }
    void SetShowGroups(bool on);
    // Sorts the rows: the same row compares equal; with ShowGroups rows are
    // ordered by group name (case-insensitive), a header first; then by cmp.
    // The mark and the selection follow their rows.
    template <class Compare> void CustomSort(Compare cmp) {
        BeginSort();
        const bool groups = FShowGroups;
        _items.SortList([&](const TVirtualItem* a, const TVirtualItem* b) -> int {
            if (a == b) return 0;
            if (groups) {
                if (int c = CompareGroupNames(*a, *b)) return c;
            }
            return cmp(a, b);
        });
        EndSort();
    }
    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int column);
    int SortDirection() const { return FSortDirection; }
    void SetSortDirection(int direction);
    bool SortIndication() const { return FSortIndication; }
    void SetSortIndication(bool on);

    // ---- Internal drag-reordering of the selection
    bool DragInsideList = false;
    bool DragAllowBetweenLists = false;
    // Starts a drag of the selection when allowed; false when not started.
    bool InternalDragBegin();
    // The mouse is over row target (-1 none).
    void InternalDragMove(int target);
    // Mouse up: ends the drag; when rows moved, group names are brought up to
    // date and OnMyEndDrag fires.
    void InternalDragEnd();
    // Ends an internal drag without the end-of-drag work.
    virtual void StopDrag();
    bool InternalDragging() const { return F_drag; }
    bool DragMoved() const { return WasDragged; }

    // Ctrl+Up / Ctrl+Down: moves the first selected row by delta (-1 or 1).
    // Returns true (the key is consumed) when a row is selected.
    bool KeyMoveSelection(int delta);

    // ---- Hover
    int HoverItem() const { return FHoverItemIdx; }
    void SetHoverItem(int index);

    // Row data is not fetched (OnData) while set.
    bool FDisableDataFetch = false;
    // Asks the owner for the row's data before it is shown (owner-data request).
    void FetchRowData(int index);

    // ---- Notifications
    TKxListNotify OnMyEndDrag;
    TKxListChange OnChange;
    TKxListSelect OnSelectItem;
    TKxListData OnData;

protected:
    // Hooks for a view. Rows: count or many rows changed; Row: one row.
    virtual void DoRowsChanged() {}
    // Rows were appended from index from on, nothing else changed.
    virtual void DoRowsAppended(int /*from*/) { DoRowsChanged(); }
    virtual void DoRowChanged(int /*index*/) {}
    virtual void DoTopChanged() {}
    virtual void DoSortIndicatorChanged() {}
    virtual bool DoHasFocus() const { return true; }
    virtual void DoUpdateLineHeight() {}

    void Changed();
    void RowChanged(int index);

    // Drag state (see InternalDragMove).
    bool F_drag = false;
    int _index = -1;
    int first = 0;
    int last = 0;
    bool canupdate = false;
    bool WasDragged = false;

private:
    struct TUndoSlot {
        std::vector<std::shared_ptr<const TVirtualItemData>> Rows;
        int Marked = -1;
    };

    static int CompareGroupNames(const TVirtualItemData& a, const TVirtualItemData& b);
    void BeginSort();
    void EndSort();
    // Removes the selected rows (all at once when all are selected); returns
    // them when keep, else disposes of them. Throws on a selection mismatch.
    std::vector<PVItem> DeleteSelected(bool keep);
    void ResetSelection();
    void NotifySelect(int index, bool selected);
    void UpdateGroupNamesFromHeaders();

    std::array<TUndoSlot, UndoSlots> FUndoList;
    int FUndoPos = 0;
    int FIntLockCnt = 0;

    std::vector<uint8_t> FSel;
    int FSelCount = 0;
    int FFocused = -1;
    int FNotifyDetached = 0;

    int FTop = 0;
    int FClientHeight = 17 * 20;
    int FTopIndex = 0; // remembered by SaveScrollPos

    int FHoverItemIdx = -1;
    int FPrevHoverItemIdx = -1;

    bool FShowGroups = false;
    int FSortColumn = -1;
    int FSortDirection = 1;
    bool FSortIndication = false;

    int64_t FDragScrollNext = 0;
    std::vector<PVItem> FSortSelected;
};

} // namespace kx
