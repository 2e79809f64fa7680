// The list view widget under offscreen Qt (and a screenshot under Xvfb):
// painting only what is in view, keys, a scripted drag with auto-scroll,
// drags from outside, file drops, sort arrows and the column layout.
#include "toolkit/kx_listview.h"

#include "tests/support/kx_harness.h"
#include "tests/support/kx_xvfb.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include <iostream>
#include <set>
#include <string>

using namespace kx;

namespace {

TVirtualItemData Row(const QString& caption) {
    TVirtualItemData r;
    r.Caption = caption;
    r.SubItems[0] = "Title " + caption;
    return r;
}

void Fill(TKxListView& v, int n) {
    std::vector<TVirtualItemData> rows{size_t(n)};
    std::vector<const TVirtualItemData*> ptrs;
    for (int i = 0; i < n; ++i) {
        rows[size_t(i)] = Row(QString::number(i));
        ptrs.push_back(&rows[size_t(i)]);
    }
    v.InsertRows(0, ptrs);
}

// A view with two columns showing `rows` rows of 17 px.
void Prepare(TKxListView& v, int rows) {
    v.SetColumns({{Qt::AlignLeft, false, "No", -1, 0, 0, 60, 0, 0},
                  {Qt::AlignLeft, false, "Title", -1, 0, 0, 200, 0, 1}});
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(12);
    v.setFont(f);
    v.I_H = 17;
    v.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.setFrameShape(QFrame::NoFrame);
    v.resize(300, v.Header()->sizeHint().height() + rows * 17);
    v.show();
    v.I_H = 17;
    v.SetClientHeight(v.viewport()->height());
}

void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &e);
}

std::string Captions(const TKxListModel& m, int n = -1) {
    std::string s;
    for (int i = 0; i < (n < 0 ? m.Count() : n); ++i)
        s += (i ? "," : "") + m._items[i]->Caption.toStdString();
    return s;
}

QPoint RowPoint(const TKxListView& v, int row, int x = 120) {
    return {x, (row - v.TopIndex()) * v.I_H + v.I_H / 2};
}

} // namespace

TEST(ListViewWidget, PaintsAndFetchesOnlyTheRowsInView) {
    TKxListView v;
    Prepare(v, 20);
    Fill(v, 100000);
    std::set<int> fetched;
    v.OnData = [&](TKxListModel*, int i) { fetched.insert(i); };
    v.SetFullCustomDraw(true);
    (void)v.grab();
    EXPECT_LE(fetched.size(), 21u);
    EXPECT_EQ(*fetched.begin(), 0);
    fetched.clear();
    v.ScrollToItem(50000);
    (void)v.grab();
    ASSERT_FALSE(fetched.empty());
    EXPECT_GE(*fetched.begin(), 49990);
    EXPECT_LE(*fetched.rbegin(), 50011);
    EXPECT_LE(v.FRowsPainted, 42);
}

TEST(ListViewWidget, CtrlUpDownMovesTheRowAndArrowsMoveTheSelection) {
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 5);
    v.SetiMarked(1);
    v.SelectOnly(1);
    Key(&v, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Captions(v), "0,2,1,3,4");
    EXPECT_EQ(v.FMarked, 2);
    EXPECT_TRUE(v.Selected(2));
    Key(&v, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    Key(&v, Qt::Key_Up, Qt::ControlModifier);
    Key(&v, Qt::Key_Up, Qt::ControlModifier); // already at the top
    EXPECT_EQ(Captions(v), "1,0,2,3,4");
    EXPECT_EQ(v.FMarked, 0);
    Key(&v, Qt::Key_Down);
    EXPECT_EQ(v.SelectedIndexes(), std::vector<int>{1});
    Key(&v, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(v.GetSelCount(), 4);
}

TEST(ListViewWidget, ScriptedDragReorderScrollsAtTheBottom) {
    test::TTimeHarness h;
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 100);
    v.DragInsideList = true;
    int ended = 0;
    v.OnMyEndDrag = [&](TKxListModel*) { ++ended; };
    QWidget* vp = v.viewport();

    Mouse(vp, QEvent::MouseButtonPress, RowPoint(v, 2));
    EXPECT_TRUE(v.InternalDragging());
    for (int row = 3; row <= 9; ++row)
        Mouse(vp, QEvent::MouseMove, RowPoint(v, row));
    EXPECT_EQ(v.TopIndex(), 1) << "reaching the bottom row scrolls one row";
    // Wiggle at the bottom edge; each pause lets the view move one row on.
    for (int i = 0; i < 6; ++i) {
        h.Advance(TKxListModel::DragScrollPauseMs);
        Mouse(vp, QEvent::MouseMove, QPoint(120, vp->height() - 20));
        Mouse(vp, QEvent::MouseMove,
              QPoint(120, vp->height() + 40)); // below the view: limited to the last row
    }
    Mouse(vp, QEvent::MouseButtonRelease, RowPoint(v, v.TopIndex() + 9));
    EXPECT_FALSE(v.InternalDragging());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(v.TopIndex(), 7);
    const int at = v.FirstSelected();
    EXPECT_EQ(v._items[at]->Caption, "2");
    EXPECT_EQ(at, v.TopIndex() + 8) << "the last step scrolled under the block";
    EXPECT_EQ(v._items[2]->Caption, "3");

    // A click on one row of a selection (no drag) selects it alone.
    v.SelectRange(20, 22);
    v.SetTopIndex(15);
    Mouse(vp, QEvent::MouseButtonPress, RowPoint(v, 21));
    Mouse(vp, QEvent::MouseButtonRelease, RowPoint(v, 21));
    EXPECT_EQ(v.SelectedIndexes(), std::vector<int>{21});
}

TEST(ListViewWidget, OutsideDragAutoScrollsSpeedsUpAndFreesItsTimer) {
    test::TTimeHarness h;
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 200);
    QStringList dropped;
    v.SetOnDropFiles([&](TKxListView*, const QStringList& f) { dropped = f; });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.mp3")});
    QWidget* vp = v.viewport();
    const QPoint bottom(100, vp->height() - 10);

    QDragEnterEvent enter(bottom, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &enter);
    ASSERT_TRUE(enter.isAccepted());
    ASSERT_NE(v.AutoScrollTimer(), nullptr);
    h.Advance(200);
    EXPECT_EQ(v.TopIndex(), 1);
    h.Advance(400);
    EXPECT_EQ(v.TopIndex(), 3);
    EXPECT_EQ(v.AutoScrollTimer()->Interval(), 150) << "every third step is quicker";
    h.Advance(150);
    EXPECT_EQ(v.TopIndex(), 4);

    QDragMoveEvent middle(QPoint(100, vp->height() / 2 + 20), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &middle);
    h.Advance(150);
    EXPECT_EQ(v.TopIndex(), 4);
    EXPECT_EQ(v.AutoScrollTimer()->Interval(), 200) << "the middle band slows it down again";

    QDragMoveEvent top(QPoint(100, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &top);
    h.Advance(200);
    EXPECT_EQ(v.TopIndex(), 3);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(vp, &leave);
    h.Advance(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(v.AutoScrollTimer(), nullptr);
    EXPECT_TRUE(dropped.isEmpty());
}

TEST(ListViewWidget, FileDropInsertsAtTheDropRow) {
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 6);
    v.SetOnDropFiles([](TKxListView* lv, const QStringList& files) {
        int at = lv->DropIndex() < 0 ? lv->Count() : lv->DropIndex();
        for (const QString& f : files)
            lv->_insert(at++, Row(f));
    });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/music/a b.mp3"), QUrl("http://example.com/stream"),
                  QUrl::fromLocalFile("/music/c.flac")});
    // Qt delivers a drop only to a widget that accepted the drag's entry.
    auto dropAt = [&](QPoint pos) {
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &enter);
        QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &drop);
    };
    dropAt(RowPoint(v, 3));
    EXPECT_EQ(Captions(v), "0,1,2,/music/a b.mp3,/music/c.flac,3,4,5");

    dropAt(QPoint(100, 17 * 9 + 5));
    EXPECT_EQ(v._items[v.Count() - 1]->Caption, "/music/c.flac") << "below the last row: appended";
}

// A drag of one of the program's own controls (here folder-tree nodes, which
// also carry their files' addresses for other programs) is the owner's to
// judge through OnDragOver and OnDragDrop; it never arrives as dropped files.
TEST(ListViewWidget, ControlDragsGoToTheOwnerNotToTheFileDrop) {
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 3);
    QStringList files;
    v.SetOnDropFiles([&](TKxListView*, const QStringList& f) { files << f; });
    bool accept = true;
    int asked = 0, dropped = 0;
    v.OnDragOver = [&](TKxListView*, QObject*, QPoint) {
        ++asked;
        return accept;
    };
    v.OnDragDrop = [&](TKxListView*, QObject*, QPoint) { ++dropped; };
    QMimeData nodes;
    nodes.setUrls({QUrl::fromLocalFile("/music/a.mp3")});
    nodes.setData("application/x-kx-shelltree-nodes", {});
    QMimeData desktop;
    desktop.setUrls({QUrl::fromLocalFile("/music/b.mp3")});
    const auto enter = [&](QMimeData& mime) {
        QDragEnterEvent e(RowPoint(v, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &e);
        return e.isAccepted();
    };
    const auto drop = [&](QMimeData& mime) {
        QDropEvent e(QPointF(RowPoint(v, 1)), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(v.viewport(), &e);
    };
    ASSERT_TRUE(enter(nodes));
    drop(nodes);
    EXPECT_EQ(dropped, 1);
    EXPECT_TRUE(files.isEmpty());
    EXPECT_GE(asked, 1);

    accept = false;
    EXPECT_FALSE(enter(nodes)) << "refused by the owner, not taken as files";

    ASSERT_TRUE(enter(desktop));
    drop(desktop);
    EXPECT_EQ(files, QStringList({"/music/b.mp3"}));
    EXPECT_EQ(dropped, 1);
}

TEST(ListViewWidget, SortArrowAndColumnLayoutAcrossReparenting) {
    QWidget a, b;
    auto* v = new TKxListView(&a);
    Prepare(*v, 5);
    v->AddColumn({Qt::AlignRight, false, "Len", -1, 0, 0, 70, 5, 2});
    v->SetSortIndication(true);
    v->SetSortColumn(2);
    v->SetSortDirection(-1);
    EXPECT_TRUE(v->Header()->isSortIndicatorShown());
    EXPECT_EQ(v->Header()->sortIndicatorSection(), 2);
    EXPECT_EQ(v->Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    v->SetSortIndication(false);
    v->SetSortDirection(1); // indication off: the arrow is left alone
    EXPECT_EQ(v->Header()->sortIndicatorOrder(), Qt::DescendingOrder);

    v->SetColumnOrder({2, 0, 1});
    v->SetColumnWidth(1, 321);
    const auto cols = v->Columns();
    v->setParent(&b);
    EXPECT_EQ(v->Columns(), cols);
    EXPECT_EQ(v->ColumnOrder(), (std::vector<int>{2, 0, 1}));
    EXPECT_FALSE(v->FColumnsSaved);

    v->SaveColumnLayout();
    v->SetColumns({});
    v->RestoreColumnLayout();
    EXPECT_EQ(v->Columns(), cols);
    EXPECT_EQ(v->ColumnOrder(), (std::vector<int>{2, 0, 1}));
}

TEST(ListViewWidget, AssignToCopiesLookAndHandlersNotRows) {
    TKxListView a, b;
    Prepare(a, 5);
    Fill(a, 3);
    a.DragInsideList = true;
    a.SetFullCustomDraw(true);
    int clicks = 0;
    a.OnDblClick = [&](TKxListView*) { ++clicks; };
    a.AssignTo(b);
    EXPECT_EQ(b.Columns(), a.Columns());
    EXPECT_TRUE(b.DragInsideList);
    EXPECT_TRUE(b.FullCustomDraw());
    EXPECT_EQ(b.Count(), 0);
    b.OnDblClick(&b);
    EXPECT_EQ(clicks, 1);
}

// The list as X draws it, fonts and all (an X11 suite: runs under Xvfb).
TEST(ListViewWidgetX11, Screenshot) {
    KX_NEED_X11();
    TKxListView v;
    Prepare(v, 9);
    v.resize(460, v.height());
    v.SetColumns({{Qt::AlignLeft, false, "No", -1, 0, 0, 50, 0, 0},
                  {Qt::AlignLeft, false, "Title", -1, 0, 0, 220, 0, 1},
                  {Qt::AlignLeft, false, "Rating", -1, 0, 0, 110, 0, 2},
                  {Qt::AlignLeft, false, "Icon", -1, 0, 0, 60, 0, 3}});
    v.SetFullCustomDraw(true);
    v.SetShowGroups(true);
    v.CustomGridLines = true;
    QPixmap icon(12, 12);
    icon.fill(QColor(0, 150, 0));
    v.LargeImages = {icon};
    const char* groups[] = {"Rock[#Red]", "Jazz[##FF0000]"};
    for (int g = 0; g < 2; ++g) {
        TVirtualItemData h;
        h.IsGroupHeader = true;
        h.GroupName = groups[g];
        v._insert(v.Count(), h);
        for (int i = 0; i < 3; ++i) {
            TVirtualItemData r = Row(QString::number(g * 3 + i + 1));
            r.SubItems[0] = QString("Song %1 with a long title that does not fit").arg(g * 3 + i + 1);
            r.SubItems[1] = QString("[~rating]%1").arg(7 - i * 2);
            r.SubItems[2] = "[~icon]0";
            r.ImageIndex = -1;
            if (i == 1 && g == 0) r.Flags = {TKxItemFlag::ifDuplicate};
            if (i == 2 && g == 1) r.Flags = {TKxItemFlag::ifNonExistent};
            v._insert(v.Count(), r);
        }
    }
    v.SetiMarked(1);
    v.SelectOnly(6);
    v.show();
    const QImage shot = v.grab().toImage();
    const QDir dir(qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()) + "/screenshots");
    ASSERT_TRUE(dir.mkpath("."));
    const QString path = dir.filePath("listview.png");
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4u) << "a blank picture";
    std::cout << "screenshot: " << path.toStdString() << "\n";
}

TEST(ListViewWidget, FirstColumnPressDragsToOtherControlsElsewhereInside) {
    TKxListView v;
    Prepare(v, 10);
    Fill(v, 20);
    v.DragInsideList = true;
    v.DragAllowBetweenLists = true;
    (void)v.grab(); // paints, so the first column's width is known
    EXPECT_GT(v.FFirstColWidth, 0);
    Mouse(v.viewport(), QEvent::MouseButtonPress, RowPoint(v, 3, 20)); // inside the first column
    EXPECT_FALSE(v.InternalDragging());
    Mouse(v.viewport(), QEvent::MouseButtonRelease, RowPoint(v, 3, 20));
    Mouse(v.viewport(), QEvent::MouseButtonPress, RowPoint(v, 3, 150));
    EXPECT_TRUE(v.InternalDragging());
    Mouse(v.viewport(), QEvent::MouseButtonRelease, RowPoint(v, 3, 150));
    v.DragAllowBetweenLists = false; // then the whole row drags inside the list
    Mouse(v.viewport(), QEvent::MouseButtonPress, RowPoint(v, 3, 20));
    EXPECT_TRUE(v.InternalDragging());
    Mouse(v.viewport(), QEvent::MouseButtonRelease, RowPoint(v, 3, 20));
}

TEST(ListViewWidget, CellHintShowsTheTruncatedText) {
    TKxListView v;
    Prepare(v, 5);
    Fill(v, 3);
    const QString longTitle = QString("A very long title ").repeated(8);
    v._items[1]->SubItems[0] = longTitle;
    const QPoint at = RowPoint(v, 1, 100);
    QHelpEvent help(QEvent::ToolTip, at, v.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(v.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), longTitle);
    QToolTip::hideText();
}
