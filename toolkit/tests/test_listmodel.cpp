// The list item model and the list view's display-free operations: row
// ownership, marks, the undo ring, the clipboard, drag moves, groups, sorting.
#include "toolkit/kx_listmodel.h"

#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kx;

namespace {

TVirtualItemData Row(const QString& caption, int id = 0) {
    TVirtualItemData r;
    r.Caption = caption;
    r.ItemID = id;
    return r;
}

// A model with rows "0".."n-1".
void Fill(TKxListModel& m, int n) {
    for (int i = 0; i < n; ++i)
        m._insert(m.Count(), Row(QString::number(i), i));
}

std::string Captions(const TKxListModel& m) {
    std::string s;
    for (PVItem p : m._items.Raw())
        s += (s.empty() ? "" : ",") + p->Caption.toStdString();
    return s;
}

std::vector<int> Sel(const TKxListModel& m) {
    return m.SelectedIndexes();
}

} // namespace

TEST(PVItemList, DeleteAndClearKeepRowsFullClearDisposes) {
    const QString text = QString::fromUtf8("shared caption text"); // on the heap, counted
    auto* a = new TVirtualItem;
    a->Caption = text;
    auto* b = new TVirtualItem;
    TPVItemList list;
    EXPECT_EQ(list.Add(a), 0);
    list.Insert(1, b); // index == Count is allowed
    EXPECT_EQ(list.IndexOf(b), 1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    list.Exchange(0, 1);
    EXPECT_EQ(list.Get(0), b);

    list.Delete(1); // a leaves the list but lives
    EXPECT_FALSE(text.isDetached()) << "the row still holds the text";
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(text.isDetached());

    list.Add(a);
    list.Add(b);
    list.FullClear(); // disposes of both
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(text.isDetached()) << "FullClear released the row";
}

TEST(PVItemList, IndicesOutsideTheListThrow) {
    TPVItemList list;
    auto* a = new TVirtualItem;
    list.Add(a);
    EXPECT_THROW(list.Get(1), std::out_of_range);
    EXPECT_THROW(list.Get(-1), std::out_of_range);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.Insert(2, a), std::out_of_range);
    EXPECT_THROW(list.Exchange(0, 5), std::out_of_range);
    list.FullClear();
}

TEST(PVItemList, SortListOrdersByTheComparison) {
    TPVItemList list;
    for (int v : {5, 3, 9, 1, 3}) {
        auto* p = new TVirtualItem;
        p->ItemID = v;
        list.Add(p);
    }
    list.SortList([](const TVirtualItem* a, const TVirtualItem* b) { return a->ItemID - b->ItemID; });
    std::vector<int> got;
    for (PVItem p : list.Raw())
        got.push_back(p->ItemID);
    EXPECT_EQ(got, (std::vector<int>{1, 3, 3, 5, 9}));
    list.FullClear();
}

TEST(VirtualItem, SubItemsAreSharedUntilChangedAndReadEmptyWhenUnset) {
    TVirtualItem a;
    EXPECT_EQ(std::as_const(a).SubItems[25], "");
    EXPECT_EQ(a.SubItems.Stored(), 0) << "reading through a const row stores nothing";
    EXPECT_THROW(a.SubItems[26], std::out_of_range);
    EXPECT_THROW(a.SubItems[-1], std::out_of_range);
    a.SubItems[3] = "three";
    EXPECT_EQ(a.SubItems.Stored(), 4);
    TVirtualItem b = a;
    b.SubItems[3] = "changed";
    EXPECT_EQ(a.SubItems[3], "three") << "the copy's change stays in the copy";
    TVirtualItem c;
    c.SubItems[3] = "three";
    c.SubItems[20] = ""; // stored but empty
    EXPECT_TRUE(a.SubItems == c.SubItems);
    EXPECT_FALSE(a.SubItems == b.SubItems);
}

TEST(ItemClipboardCopy, ClearsMarksOwnerDataAndEventLinkOnly) {
    TVirtualItemData r;
    r.Caption = "c";
    r.SubItems[25] = "last";
    r.ImageIndex = 7;
    r.Mark1 = r.Mark3 = true;
    r.Flags = {TKxItemFlag::ifNonExistent};
    r.ItemID = 4;
    r.GroupName = "g";
    r.StrmID = 12;
    int owner = 0;
    r.PData = &owner;
    r.EventObj = &owner;
    r.EventId = 33;
    r.CueIn = 1, r.FadeIn = 2, r.FadeOut = 3, r.CueOut = 4, r.Mix = 5;
    r.Level = 0.5;
    r.Duration = 123456789012;
    r.Listeners = 9;
    r.BroadcastTitle = "bt";

    TVirtualItemData want = r;
    want.Mark1 = want.Mark3 = false;
    want.PData = nullptr;
    want.EventObj = nullptr;
    want.EventId = -1;

    TKxListModel m;
    m._insert(0, r);
    m._insert(1, Row("other"));
    m.SetSelected(0, true);
    m._edit_copy();
    ASSERT_EQ(ItemClipboard().Count(), 1);
    EXPECT_TRUE(static_cast<const TVirtualItemData&>(*ItemClipboard().Get(0)) == want);
    ClearItemClipboard();
}

TEST(ListMarks, ShiftOnInsertDeleteAndFollowTheirRows) {
    TKxListModel m;
    Fill(m, 6);
    m.SetiMarked(3);
    EXPECT_TRUE(m._items[3]->Mark1);

    m._insert(3, Row("new at mark"));
    EXPECT_EQ(m.FMarked, 4);
    EXPECT_EQ(m._items[4]->Caption, "3");
    EXPECT_FALSE(m._items[3]->Mark1);

    m._insert(5, Row("after mark")); // after the mark: stays
    EXPECT_EQ(m.FMarked, 4);
    m._insert(100, Row("appended")); // beyond the end: appends
    EXPECT_EQ(m._items[m.Count() - 1]->Caption, "appended");

    m._delete(0); // before the mark
    EXPECT_EQ(m.FMarked, 3);
    EXPECT_EQ(m._items[3]->Caption, "3");
    m._delete(0, true); // keep-mark: the index is left as it was
    EXPECT_EQ(m.FMarked, 3);
    m.UpdateMarkedIndexes();
    EXPECT_EQ(m.FMarked, 2);
    m._delete(2); // the marked row itself
    EXPECT_EQ(m.FMarked, -1);
    EXPECT_THROW(m._delete(99), std::out_of_range);
    EXPECT_THROW(m.Hilited(), std::out_of_range);
}

TEST(ListMarks, HilitedAndFindByStreamId) {
    TKxListModel m;
    Fill(m, 4);
    m._items[2]->StrmID = 77;
    m._items[3]->StrmID = 77;
    EXPECT_EQ(m.GetItemIndexByID(77), 2);
    EXPECT_EQ(m.GetItemIndexByID(5), -1);
    m.SetiMarked(1);
    EXPECT_EQ(m.Hilited().Caption, "1");
    m.SetiMarked(-1);
    EXPECT_FALSE(m._items[1]->Mark1);
}

TEST(ListUndo, TenSlotsOldestDroppedFirst) {
    TKxListModel m;
    // Snapshot k is taken with k+1 rows; 11 snapshots, the first is lost.
    for (int k = 0; k <= 10; ++k) {
        m._insert(m.Count(), Row(QString::number(k)));
        m.SetiMarked(k);
        m.AddUndo();
    }
    EXPECT_EQ(m.UndoPos(), 10);
    EXPECT_EQ(m.UndoSlotCount(0), 2) << "the one-row snapshot was dropped";
    m._ClearList();
    for (int step = 10; step >= 1; --step) {
        ASSERT_TRUE(m.CanUndo());
        m.Undo();
        EXPECT_EQ(m.Count(), step + 1);
        EXPECT_EQ(m.FMarked, step);
        EXPECT_TRUE(m._items[step]->Mark1);
    }
    EXPECT_FALSE(m.CanUndo());
    m.Undo(); // the eleventh does nothing
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(m.UndoPos(), 0);
}

TEST(ListUndo, SnapshotsShareUnchangedRows) {
    TKxListModel m;
    Fill(m, 100);
    m.AddUndo();
    m.AddUndo();
    EXPECT_EQ(m.UndoRecordCount(), 100u) << "nothing changed: the second snapshot shares every row";
    m._items[5]->SubItems[3] = "edited";
    m._items[6]->Mark3 = true;
    m.AddUndo();
    EXPECT_EQ(m.UndoRecordCount(), 102u);
    m._items[5]->SubItems[3] = "edited again";
    m.Undo(); // back to the snapshot with "edited"
    EXPECT_EQ(m._items[5]->SubItems[3], "edited");
    m.Undo();
    EXPECT_EQ(m._items[5]->SubItems[3], "");
    EXPECT_FALSE(m._items[6]->Mark3);
    EXPECT_EQ(m.Count(), 100);
}

TEST(ListEditing, PastePositionsAndTheClipboardStays) {
    struct TCase {
        std::vector<int> selected;
        std::string want;
    } cases[] = {
        {{}, "0,1,2,3,a,b"},     // nothing selected: appends
        {{1, 3}, "0,1,a,b,2,3"}, // after the first selected row
        {{3}, "0,1,2,3,a,b"},
    };
    ClearItemClipboard();
    ItemClipboard().Add(new TVirtualItem(Row("a")));
    ItemClipboard().Add(new TVirtualItem(Row("b")));
    for (const auto& c : cases) {
        TKxListModel m;
        Fill(m, 4);
        for (int i : c.selected)
            m.SetSelected(i, true);
        m._edit_paste();
        EXPECT_EQ(Captions(m), c.want);
        EXPECT_EQ(m.UndoPos(), 1);
        m.Undo();
        EXPECT_EQ(Captions(m), "0,1,2,3");
    }
    EXPECT_EQ(ItemClipboard().Count(), 2) << "paste leaves the clipboard as it was";
    ClearItemClipboard();
}

TEST(ListEditing, CutDeleteCropAndPasteIntoAnotherList) {
    TKxListModel a, b;
    Fill(a, 6);
    Fill(b, 2);
    a.SetiMarked(4);
    a.SetSelected(1, true);
    a.SetSelected(4, true);
    a._edit_cut();
    EXPECT_EQ(Captions(a), "0,2,3,5");
    EXPECT_EQ(a.FMarked, -1) << "the marked row was cut";
    b._edit_paste();
    b._edit_paste();
    EXPECT_EQ(Captions(b), "0,1,1,4,1,4");
    for (PVItem p : b._items.Raw())
        EXPECT_FALSE(p->Mark1);

    a.SetiMarked(3);
    a.SetSelected(0, true);
    a.SetSelected(3, true);
    a._edit_crop();
    EXPECT_EQ(Captions(a), "0,5");
    EXPECT_EQ(a.FMarked, 1);
    a.SelectAll();
    a._edit_delete(); // all selected: removed at once
    EXPECT_EQ(a.Count(), 0);
    a.Undo();
    a.Undo();
    EXPECT_EQ(Captions(a), "0,2,3,5");
    EXPECT_EQ(a.FMarked, 3);
    ClearItemClipboard();
}

TEST(ListEditing, SelectionMismatchRaisesAndKeepsRows) {
    TKxListModel m;
    Fill(m, 4);
    m.SetSelected(1, true);
    m.SetSelected(3, true);
    // An owner removed the last row directly and has not told the view.
    delete m._items[3];
    m._items.Delete(3);
    EXPECT_THROW(m._edit_delete(), EKxListError);
    EXPECT_EQ(Captions(m), "0,1,2");
    EXPECT_EQ(m.LockCount(), 0);
    m.UpdateCount();
    m._edit_delete();
    EXPECT_EQ(Captions(m), "0,2");
}

TEST(ListDrag, BlockMovesOnlyWhenItFitsTheSpanInclusive) {
    struct TCase {
        int target;
        std::string want;
        std::vector<int> sel;
    } cases[] = {
        {6, "0,1,4,6,7,8,2,3,9,5", {6, 7, 9}},
        {7, "0,1,2,3,4,5,6,7,8,9", {2, 3, 5}}, // would pass the end
        {9, "0,1,2,3,4,5,6,7,8,9", {2, 3, 5}},
        {0, "2,3,0,5,1,4,6,7,8,9", {0, 1, 3}},
    };
    for (const auto& c : cases) {
        TKxListModel m;
        m.DragInsideList = true;
        Fill(m, 10);
        m.SetiMarked(5);
        for (int i : {2, 3, 5})
            m.SetSelected(i, true);
        ASSERT_TRUE(m.InternalDragBegin());
        m.InternalDragMove(c.target);
        m.InternalDragEnd();
        EXPECT_EQ(Captions(m), c.want) << "target " << c.target;
        EXPECT_EQ(Sel(m), c.sel) << "target " << c.target;
        EXPECT_EQ(m._items[m.FMarked]->Caption, "5") << "the mark follows its row";
    }
}

TEST(ListDrag, RefusedCasesAndGroupNamesAfterTheDrag) {
    TKxListModel m;
    Fill(m, 6);
    m.SetSelected(1, true);
    EXPECT_FALSE(m.InternalDragBegin()) << "DragInsideList off";
    m.DragInsideList = true;
    m._items[1]->IsGroupHeader = true;
    EXPECT_FALSE(m.InternalDragBegin()) << "a group header does not start a drag";
    m._items[1]->IsGroupHeader = false;

    m._items[0]->IsGroupHeader = true;
    m._items[0]->GroupName = "A";
    m._items[3]->IsGroupHeader = true;
    m._items[3]->GroupName = "B";
    int ended = 0;
    m.OnMyEndDrag = [&](TKxListModel*) { ++ended; };
    ASSERT_TRUE(m.InternalDragBegin());
    m.InternalDragMove(4); // row 1 now below header B
    m.InternalDragEnd();
    EXPECT_EQ(Captions(m), "0,2,3,4,1,5");
    EXPECT_EQ(m._items[4]->GroupName, "B");
    EXPECT_EQ(m._items[1]->GroupName, "A");
    EXPECT_EQ(ended, 1);

    ASSERT_TRUE(m.InternalDragBegin());
    m.InternalDragEnd(); // nothing moved: no event
    EXPECT_EQ(ended, 1);
}

TEST(ListDrag, HugeSelectionsAreNotDragged) {
    TKxListModel m;
    m.DragInsideList = true;
    Fill(m, TKxListModel::MaxDragRows + 5);
    m.SelectRange(1, TKxListModel::MaxDragRows);
    ASSERT_TRUE(m.InternalDragBegin());
    m.InternalDragMove(3);
    EXPECT_EQ(m._items[1]->Caption, "1");
    EXPECT_FALSE(m.DragMoved());
}

TEST(ListDrag, ScrollsOneRowPerPauseNearTheEdge) {
    test::TTimeHarness h;
    TKxListModel m;
    m.DragInsideList = true;
    Fill(m, 100);
    m.SetClientHeight(10 * m.I_H); // ten rows per page
    m.SetSelected(5, true);
    ASSERT_TRUE(m.InternalDragBegin());
    for (int i = 0; i < 5; ++i) {
        m.InternalDragMove(m.TopIndex() + 8);
        m.InternalDragMove(m.TopIndex() + 9); // the bottom row: one step down
        const int top = m.TopIndex();
        EXPECT_EQ(top, i + 1);
        m.InternalDragMove(top + 8);
        m.InternalDragMove(top + 9); // within the pause: no second step
        EXPECT_EQ(m.TopIndex(), top);
        h.Advance(TKxListModel::DragScrollPauseMs);
    }
    const int target = m.TopIndex() + 9;
    EXPECT_EQ(m.TopIndex(), 5);
    EXPECT_EQ(m._items[target]->Caption, "5");
    m.InternalDragEnd();
}

TEST(ListKeys, CtrlUpDownMovesTheSelectedRow) {
    TKxListModel m;
    Fill(m, 4);
    m.SetiMarked(1);
    m.SetSelected(1, true);
    EXPECT_TRUE(m.KeyMoveSelection(+1));
    EXPECT_EQ(Captions(m), "0,2,1,3");
    EXPECT_EQ(m.FMarked, 2);
    EXPECT_EQ(Sel(m), std::vector<int>{2});
    EXPECT_EQ(m.ItemFocused(), 2);
    m.KeyMoveSelection(-1);
    m.KeyMoveSelection(-1);
    EXPECT_TRUE(m.KeyMoveSelection(-1)); // not past the top, key still consumed
    EXPECT_EQ(Captions(m), "1,0,2,3");
    m.ClearSelectionFast();
    EXPECT_FALSE(m.KeyMoveSelection(1));
}

TEST(ListGroups, CustomSortKeepsGroupsAndSelection) {
    TKxListModel m;
    Fill(m, 6);
    for (int i = 0; i < 6; ++i)
        m._items[i]->GroupName = i % 2 ? "B" : "a";
    m.SetSelected(4, true);
    auto byCaptionDesc = [](const TVirtualItem* a, const TVirtualItem* b) {
        return QString::compare(b->Caption, a->Caption);
    };
    m.CustomSort(byCaptionDesc);
    EXPECT_EQ(Captions(m), "5,4,3,2,1,0");
    EXPECT_EQ(Sel(m), std::vector<int>{1});
    m.SetShowGroups(true);
    m.CustomSort(byCaptionDesc);
    EXPECT_EQ(Captions(m), "4,2,0,5,3,1");
    EXPECT_EQ(Sel(m), std::vector<int>{0});
}

TEST(ListView, ScrollPositionsAndVisibleRange) {
    TKxListModel m;
    Fill(m, 200);
    m.SetClientHeight(20 * m.I_H);
    m.SetTopIndex(40);
    m.RestoreScrollPos(); // before any save: to the top
    EXPECT_EQ(m.TopIndex(), 0);
    m.ScrollToItem(100);
    EXPECT_EQ(m.TopIndex(), 90);
    m.SaveScrollPos();
    m.SetTopIndex(7);
    m.RestoreScrollPos();
    EXPECT_EQ(m.TopIndex(), 90);
    m.ScrollToItem(199);
    EXPECT_EQ(m.TopIndex(), 180) << "limited to the last page";
    int first = 0, last = 0;
    m.SetTopIndex(50);
    m.GetVisibleItemIndexes(first, last);
    EXPECT_EQ(first, 50 + 50 / 17 - 5);
    EXPECT_EQ(last, first + 22);
    m.SetTopIndex(0);
    m.GetVisibleItemIndexes(first, last);
    EXPECT_EQ(first, 0);
    TKxListModel empty;
    empty.GetVisibleItemIndexes(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, -1);
}

TEST(ListSelection, BulkChangesNotifyOnce) {
    TKxListModel m;
    Fill(m, 50);
    std::vector<std::pair<int, bool>> selects;
    int changes = 0;
    m.OnSelectItem = [&](TKxListModel*, int i, bool s) { selects.push_back({i, s}); };
    m.OnChange = [&](TKxListModel*, int, TKxItemChange) { ++changes; };
    m.SelectAll();
    EXPECT_EQ(m.GetSelCount(), 50);
    EXPECT_EQ(changes, 1);
    m.ClearSelectionFast();
    EXPECT_EQ(m.GetSelCount(), 0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(selects, (std::vector<std::pair<int, bool>>{{-1, true}, {-1, true}}));
    m.SetSelected(3, true);
    EXPECT_EQ(selects.back(), (std::pair<int, bool>{3, true}));
}
