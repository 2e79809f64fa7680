// The playback queue: the scheduled run at its head, deletion, the head,
// the clean-up after playlist changes, and its window.
#include "playout/frm_playbackqueue.h"
#include "playout/tests/playout_fixture.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

using namespace kx;
using namespace kx::test;

namespace {

// Drives the static TPlaybackQueue with the rows of one playlist and reads back its order, its
// change signals and what its window shows. Most tests load the queue with Fill, perform one
// operation and compare Shape(), which flattens the queue into a string, while the OnQueueChange
// hook counts signals in Changes. The queue and its hook are static, so they do not belong to a
// single test object. In the last two tests the window logic and then the real window follow the
// queue, and both must leave the hook empty when they go.
class Queue_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        Rows(M(), {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"s1", 24}, {"s2", 24}, {"s3", 24}});
        TPlaybackQueue::OnQueueChange = [this] { ++Changes; };
    }
    // Finds a row by its text in column 5. An unknown name gives nullptr, which
    // TPlaybackQueue::Delete takes as "all entries of this list", so a misspelt name there would
    // empty the queue instead of failing.
    PVItem Row(const char* text) {
        for (PVItem r : M()->_items.Raw())
            if (std::as_const(*r).SubItems[5] == QLatin1String(text)) return r;
        return nullptr;
    }
    // The queue as "text" or "text*" (scheduled), head first.
    QString Shape() const {
        QStringList out;
        for (const auto& e : TPlaybackQueue::Items())
            out << std::as_const(*e.Item).SubItems[5] + (e.Scheduled ? "*" : "");
        return out.join(' ');
    }
    // Replaces the queue, with a trailing * marking a scheduled entry. The counter is zeroed last,
    // so the signals of the filling itself do not count and a test can expect exact numbers
    // afterwards.
    void Fill(std::initializer_list<const char*> entries) {
        QueueList().clear();
        for (const char* e : entries) {
            std::string s(e);
            if (s.back() == '*')
                TPlaybackQueue::AddScheduled(M(), Row(s.substr(0, s.size() - 1).c_str()));
            else
                TPlaybackQueue::Add(M(), Row(e));
        }
        Changes = 0;
    }
    int Changes = 0;
};

TEST_F(Queue_, ScheduledEntriesStayAtTheHead) {
    struct {
        std::initializer_list<const char*> Before;
        const char* Expected;
    } cases[] = {
        {{"s1*", "s2*", "a", "b"}, "s1* s2* s3* a b"},
        {{}, "s3*"},
        {{"a", "b"}, "s3* a b"},
    };
    for (const auto& c : cases) {
        Fill(c.Before);
        // The new entry goes behind the last scheduled one: index 2 after s1* s2*, index 0 when
        // none is scheduled.
        TPlaybackQueue::AddScheduled(M(), Row("s3"));
        EXPECT_EQ(Shape(), c.Expected);
        EXPECT_EQ(Changes, 1);
    }
    // The engine's insertions keep the run whole.
    Fill({"s1*", "s2*", "a"});
    // The index of an unscheduled entry counts from the end of the run: with two scheduled
    // entries, 0 puts b at position 2 and 1 puts c at position 3. A scheduled entry given 9 is
    // held back to the end of the run, position 2.
    TPlaybackQueue::InsertAt(0, M(), Row("b"));
    TPlaybackQueue::InsertAt(1, M(), Row("c"));
    EXPECT_EQ(Shape(), "s1* s2* b c a");
    TPlaybackQueue::InsertAt(9, M(), Row("s3"), true);
    EXPECT_EQ(Shape(), "s1* s2* s3* b c a");
    // Dragging moves an entry, but not into or out of the run.
    EXPECT_TRUE(TPlaybackQueue::Move(5, 0));
    EXPECT_EQ(Shape(), "s1* s2* s3* a b c");
    // A target outside the entry's own part is clamped to its edge: a, sent to 0, stopped at 3,
    // the first place after the run, and s1, sent to 5, stops at 2, the run's last place.
    EXPECT_TRUE(TPlaybackQueue::Move(0, 5));
    EXPECT_EQ(Shape(), "s2* s3* s1* a b c");
}

TEST_F(Queue_, DeleteGetAndQueued) {
    Fill({"a", "b", "a", "c"});
    TPlaybackQueue::Delete(M(), Row("d"));
    EXPECT_EQ(Changes, 0) << "a row that is not queued: no signal";
    // Both entries of a go in one call, with a single signal.
    TPlaybackQueue::Delete(M(), Row("a"));
    EXPECT_EQ(Shape(), "b c");
    EXPECT_EQ(Changes, 1);
    EXPECT_TRUE(TPlaybackQueue::Queued(M(), Row("b")));
    EXPECT_FALSE(TPlaybackQueue::Queued(M(), Row("a")));
    TPlaybackQueue::Delete(M(), nullptr);
    EXPECT_EQ(Shape(), "");
    EXPECT_EQ(Changes, 2) << "all entries of the list, one signal";

    Changes = 0;
    const auto none = TPlaybackQueue::Get(false);
    EXPECT_EQ(none.LV, nullptr);
    EXPECT_EQ(none.Item, nullptr);
    EXPECT_EQ(Changes, 0);
    Fill({"c", "d"});
    // Get(false) only looks at the head; Get(true) also removes it, and only that signals.
    EXPECT_EQ(TPlaybackQueue::Get(false).Item, Row("c"));
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(TPlaybackQueue::Get(true).Item, Row("c"));
    EXPECT_EQ(Shape(), "d");
    EXPECT_EQ(Changes, 1);
}

TEST_F(Queue_, UpdateDropsDeletedRowsAndClosedTabs) {
    TKxListModel* other = AddTab();
    NRows(other, 2);
    Fill({"a", "b"});
    TPlaybackQueue::Add(other, other->_items[1]);
    M()->_delete(1); // "b"
    Pl->UpdateNum();
    EXPECT_EQ(Shape(), "a /m/1.mp3");
    // A row freed and another made at its address is not the queued one.
    QueueList()[0].ItemText = "not a";
    // The entry keeps the text its row had when queued; a mismatch drops it although the row
    // pointer still fits.
    Pl->PlaylistChanged();
    EXPECT_EQ(Shape(), "/m/1.mp3");
    // The tab is no playlist any more: its entries go.
    Changes = 0;
    Profile().PlaylistTabs->GetItem(1).TabType = 7;
    TPlaybackQueue::Update();
    EXPECT_EQ(Shape(), "");
    EXPECT_EQ(Changes, 1);
    // Entries that remain refresh an open window at every update.
    Fill({"a"});
    // Nothing is dropped here, yet one signal is sent.
    TPlaybackQueue::Update();
    EXPECT_EQ(Changes, 1);
}

TEST_F(Queue_, WindowLogic) {
    TPlaybackQueueLogic w(Pl.get());
    int refreshes = 0;
    w.Attach([&] { ++refreshes; });
    QueueList().clear();
    for (const char* e : {"a", "b", "c", "d"})
        TPlaybackQueue::Add(M(), Row(e));
    EXPECT_EQ(refreshes, 4);
    w.Refresh();
    ASSERT_EQ(w.Rows().size(), 4u);
    EXPECT_EQ(w.Rows()[2].Position, "3");
    EXPECT_EQ(w.Rows()[2].Title, "C");

    // Dragging entry 0 onto C, and D onto B.
    w.SetSelected(0);
    // The dragged entry takes the target's index: moving down it lands behind C, moving up (3 to
    // 1) it lands before B. The selection follows it.
    EXPECT_TRUE(w.DragDrop(2));
    EXPECT_EQ(Shape(), "b c a d");
    EXPECT_EQ(w.Selected(), 2);
    QueueList().clear();
    for (const char* e : {"a", "b", "c", "d"})
        TPlaybackQueue::Add(M(), Row(e));
    w.SetSelected(3);
    EXPECT_TRUE(w.DragDrop(1));
    EXPECT_EQ(Shape(), "a d b c");
    EXPECT_GE(Host.CountPosted(WM_NEXT_TRACK_CHANGED), 2);

    // The Delete key removes the selected entry; with Shift it does nothing.
    w.SetSelected(1);
    EXPECT_FALSE(w.KeyDown(Qt::Key_Delete, Qt::ShiftModifier));
    EXPECT_TRUE(w.KeyDown(Qt::Key_Delete, Qt::NoModifier));
    EXPECT_EQ(Shape(), "a b c");
    // A selection beyond the queue (after an outside change) does nothing.
    w.SetSelected(5);
    EXPECT_FALSE(w.DeleteSelected());
    EXPECT_EQ(Shape(), "a b c");

    // Clear asks first.
    EXPECT_FALSE(w.Clear([] { return false; }));
    EXPECT_EQ(Shape(), "a b c");
    EXPECT_TRUE(w.Clear([] { return true; }));
    EXPECT_EQ(Shape(), "");
    EXPECT_TRUE(w.Rows().empty());
    EXPECT_FALSE(w.Clear([] { return true; })) << "nothing to clear";
    w.Detach();
    EXPECT_FALSE(TPlaybackQueue::OnQueueChange);
}

TEST_F(Queue_, Window) {
    TPlaybackQueueFrm* f = ShowPlaybackQueue(Pl.get(), nullptr);
    ASSERT_TRUE(f);
    EXPECT_EQ(ShowPlaybackQueue(Pl.get(), nullptr), f) << "one window at a time";
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 0);
    TPlaybackQueue::Add(M(), Row("a"));
    TPlaybackQueue::Add(M(), Row("b"));
    EXPECT_EQ(f->ListView1->topLevelItemCount(), 2) << "a queue change refreshes the shown window";
    EXPECT_EQ(f->ListView1->topLevelItem(1)->text(1), "B");
    f->ListView1->setCurrentItem(f->ListView1->topLevelItem(0));
    f->btDelete->click();
    EXPECT_EQ(Shape(), "b");
    f->ConfirmClear = [] { return true; };
    f->btClear->click();
    EXPECT_EQ(Shape(), "");
    f->close();
    QApplication::processEvents();
    // processEvents() alone does not run a deferred deletion requested outside a running event
    // loop, so it is delivered explicitly before the checks.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PlaybackQueueFrm(), nullptr);
    EXPECT_FALSE(TPlaybackQueue::OnQueueChange) << "a closed window no longer follows the queue";
}

} // namespace
