/*
 * Implements the Qt side of a scrollable report-style list: header, scroll bars, row painting,
 * mouse and keyboard input, and drag and drop. The row model underneath holds the rows, selection,
 * focus, hover and top index, and calls back through the Do... hooks, which turn its changes into
 * scroll bar updates and repaints. In the other direction, Qt events are translated here into
 * model calls such as SelectOnly, SetTopIndex and InternalDragMove. The scroll bar and the model's
 * top index mirror one another, with FSyncingScroll stopping an update from echoing back. FColumns
 * holds the columns by logical index, while the header owns their visual order. A drag coming in
 * from outside runs a helper timer that scrolls the list near its top and bottom edges.
 */
#include "toolkit/kx_listview.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Drags of this program's own controls (rows, folder-tree nodes, cart
// buttons) carry a mime type with this prefix; they go to OnDragOver and
// OnDragDrop with their source.
bool IsControlDrag(const QMimeData* mime) {
    for (const QString& format : mime->formats())
        if (format.startsWith(QLatin1String("application/x-kx-"))) return true;
    return false;
}

} // namespace

// The header's sections: captions and alignment of the columns.
class TKxHeaderModel final : public QAbstractTableModel {
public:
    explicit TKxHeaderModel(TKxListView& view) : QAbstractTableModel(&view), FView(view) {}
    // The model exists to feed the QHeaderView alone, so it has no rows and data() returns
    // nothing; the list's rows are painted from the view itself.
    int rowCount(const QModelIndex& = {}) const override { return 0; }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(FColumns.size());
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= int(FColumns.size())) return {};
        if (role == Qt::DisplayRole) return FColumns[size_t(section)].Caption;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(FColumns[size_t(section)].Alignment | Qt::AlignVCenter));
        if (role == Qt::DecorationRole) {
            // An index outside SmallImages, such as -1, gives a header without an icon. The image
            // list is read from the view at query time, not copied with the columns.
            const int img = FColumns[size_t(section)].ImageIndex;
            if (img >= 0 && img < FView.SmallImages.size()) return FView.SmallImages.at(img);
        }
        return {};
    }
    void Reset(const std::vector<TColumnRec>& columns) {
        // The begin/end pair makes the attached header drop its old sections and ask for the new
        // count. FColumns must change between the two calls, or the header would work from a stale
        // count.
        beginResetModel();
        FColumns = columns;
        endResetModel();
    }

private:
    TKxListView& FView;
    std::vector<TColumnRec> FColumns;
};

// ---- TAutoScrollTimer

TAutoScrollTimer::TAutoScrollTimer(TKxListView& owner) : TTimer(200), FOwner(owner) {
    OnTimer = [this] { Tick(); };
    Start();
}

void TAutoScrollTimer::Tick() {
    // The timer learns here that the drag is over: a leave or a drop merely clears the view's
    // flag, and the next tick arranges the release.
    if (!FOwner.OutsideDragActive()) {
        // Freed through the owner's queue, never inside our own tick.
        QMetaObject::invokeMethod(
            &FOwner,
            [v = QPointer<TKxListView>(&FOwner)] {
                // The view can be destroyed while this call waits in the queue; the QPointer is
                // null by then and nothing is touched.
                if (v) v->FreeAutoScrollTimer();
            },
            Qt::QueuedConnection);
        // Without stopping, further ticks could post the same release again before the queue is
        // served.
        Stop();
        return;
    }
    const QPoint pt = FOwner.DragCursor();
    // A cursor left or right of the view scrolls nothing, and the speed reached so far is kept.
    if (pt.x() < 0 || pt.x() >= FOwner.width()) return;
    const int height = FOwner.height();
    // The cursor is in widget coordinates, so the upper zone of 80 pixels includes the header. In
    // a view 300 high, y from 80 to 250 is the resting zone, which resets the speed; y = 79
    // scrolls up and y = 251 scrolls down.
    if (pt.y() >= 80 && pt.y() <= height - 50) {
        if (Interval() != 200) SetInterval(200);
        FCount = 0;
        return;
    }
    FOwner.ScrollLines(pt.y() < 80 ? -1 : 1);
    // Scrolling speeds up the longer the cursor stays in a zone: after three ticks the interval
    // drops from 200 to 150, after six to 113 (112.5 rounded), after nine to 85. The count stops
    // at 50, so the interval stops shrinking instead of running down to zero.
    if (FCount < 50) {
        ++FCount;
        if (FCount % 3 == 0) SetInterval(std::llround(double(Interval()) * 0.75));
    }
}

// ---- construction

TKxListView::TKxListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("TKxListView"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before painting, so paintEvent has to fill the whole
    // background itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Hover needs move events while no button is held.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    FHeader = new QHeaderView(Qt::Horizontal, this);
    FHeaderModel = new TKxHeaderModel(*this);
    FHeader->setModel(FHeaderModel);
    FHeader->setSectionsMovable(true);
    FHeader->setSectionsClickable(true);
    FHeader->setStretchLastSection(false);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Mouse events of a header go to its viewport, so the filter that detects the end of a column
    // resize must sit there and not on FHeader.
    FHeader->viewport()->installEventFilter(this);
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Keeps the stored width equal to what the user sees, so that a later RebuildHeader does
        // not bring back an old width.
        if (section >= 0 && section < ColumnCount()) FColumns[size_t(section)].Width = size;
        // The signal also comes from resizeSection calls in code. The mouse button tells a user's
        // drag apart, and eventFilter uses the flag to report the end of that drag once.
        FResizingColumn = QApplication::mouseButtons() & Qt::LeftButton;
        UpdateScrollBars();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
    connect(FHeader, &QHeaderView::sectionClicked, this, [this](int section) {
        if (OnColumnClick) OnColumnClick(this, section);
    });
    // These defaults are taken from the palette and font once, at construction. The ordinary text
    // font and colours, by contrast, are read afresh in PaintSetup.
    FSelectionColor = palette().color(QPalette::Highlight);
    ColorGridCustom = palette().color(QPalette::Button);
    FMarkedFont = font();
    FMarkedFont.setBold(true);
    // The vertical bar counts rows and the horizontal one counts pixels, hence the different
    // steps.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    // Both calls reach FHeader through UpdateScrollBars, so they must come after the header and
    // its model exist.
    UpdateLineHeight();
    LayoutHeader();
}

TKxListView::~TKxListView() {
    // The timer keeps a reference to this view and reads its drag state on each tick, so it goes
    // first.
    FAutoScrollTimer.reset();
    StopDrag();
}

// ---- columns

std::vector<TColumnRec> TKxListView::Columns() const {
    return FColumns;
}

void TKxListView::RebuildHeader() {
    // The header must know the new sections before widths can be set on them. Each resizeSection
    // that changes a size comes back through the sectionResized handler, which writes the same
    // width into FColumns.
    FHeaderModel->Reset(FColumns);
    for (int i = 0; i < ColumnCount(); ++i)
        FHeader->resizeSection(i, FColumns[size_t(i)].Width);
    DoSortIndicatorChanged();
    UpdateScrollBars();
    viewport()->update();
}

void TKxListView::SetColumns(const std::vector<TColumnRec>& columns) {
    FColumns = columns;
    RebuildHeader();
}

void TKxListView::AddColumn(const TColumnRec& column) {
    FColumns.push_back(column);
    RebuildHeader();
}

void TKxListView::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= ColumnCount()) return;
    // Stored before the header is told, so FColumns is already right when the sectionResized
    // handler updates the scroll bars.
    FColumns[size_t(column)].Width = width;
    FHeader->resizeSection(column, width);
}

// Entry v of the result is the logical index of the column shown at position v, the same form that
// SetColumnOrder takes.
std::vector<int> TKxListView::ColumnOrder() const {
    std::vector<int> order;
    for (int v = 0; v < ColumnCount(); ++v)
        order.push_back(FHeader->logicalIndex(v));
    return order;
}

void TKxListView::SetColumnOrder(const std::vector<int>& order) {
    // Works from left to right, so positions before v are already final and a move never disturbs
    // them. With three columns in natural order and an order of {2, 0, 1}, column 2 moves from
    // position 2 to 0, which leaves 0 and 1 already in place. Logical indexes the header does not
    // know give -1 and are skipped.
    for (int v = 0; v < int(order.size()) && v < ColumnCount(); ++v) {
        const int from = FHeader->visualIndex(order[size_t(v)]);
        if (from >= 0 && from != v) FHeader->moveSection(from, v);
    }
    viewport()->update();
}

// Pairs with RestoreColumnLayout around a change of parent; see event(). The snapshot is used
// once: restoring clears it along with the flag.
void TKxListView::SaveColumnLayout() {
    FSavedColOrder = ColumnOrder();
    FSavedCols = Columns();
    std::stable_sort(FSavedCols.begin(), FSavedCols.end(),
                     [](const TColumnRec& a, const TColumnRec& b) { return a.ID < b.ID; });
    FColumnsSaved = true;
}

void TKxListView::RestoreColumnLayout() {
    if (!FColumnsSaved) return;
    Lock();
    // Columns come before their order, because moving sections requires that they exist.
    SetColumns(FSavedCols);
    SetColumnOrder(FSavedColOrder);
    Unlock();
    FSavedCols.clear();
    FSavedColOrder.clear();
    FColumnsSaved = false;
}

int TKxListView::TotalColumnsWidth() const {
    int w = 0;
    for (int i = 0; i < ColumnCount(); ++i)
        if (!FHeader->isSectionHidden(i)) w += FHeader->sectionSize(i);
    return w;
}

// ---- appearance

void TKxListView::SetMarkedFont(const QFont& font, const QColor& color) {
    FMarkedFont = font;
    FMarkedFontColor = color;
    viewport()->update();
}

void TKxListView::SetFullCustomDraw(bool on) {
    FFullCustomDraw = on;
    viewport()->update();
}

void TKxListView::SetSelectionColor(const QColor& c) {
    FSelectionColor = c;
    viewport()->update();
}

void TKxListView::SetDisableHeader(bool hide) {
    FHeaderHidden = hide;
    FHeader->setVisible(!hide);
    LayoutHeader();
}

void TKxListView::UpdateLineHeight() {
    const QFontMetrics fm(font());
    const int was = I_H;
    // Rows never get lower than 17 pixels: a font height of 12 with a spacing of 2 gives 14, which
    // is raised to 17. The client height is passed on again because the number of rows per page
    // depends on I_H.
    I_H = std::max(17, fm.height() + RowSpacing);
    SetClientHeight(viewport()->height());
    UpdateScrollBars();
    // Every row moves with a new height: the rows painted at the old one
    // must not stay under rows updated one by one afterwards.
    if (I_H != was) viewport()->update();
}

void TKxListView::SetOnDropFiles(TKxDropFileEvent handler) {
    FOnDropFiles = std::move(handler);
}

// ---- geometry

void TKxListView::LayoutHeader() {
    // The top margin shrinks the viewport and leaves a gap in which the header is placed. A hidden
    // header takes height 0, so the rows move up to the frame. The viewport is measured after the
    // margin is set, since its size changes with it.
    const int h = FHeaderHidden ? 0 : FHeader->sizeHint().height();
    setViewportMargins(0, h, 0, 0);
    const QRect cr = contentsRect();
    FHeader->setGeometry(cr.left(), cr.top(), viewport()->width(), h);
    SetClientHeight(viewport()->height());
    UpdateScrollBars();
}

void TKxListView::UpdateScrollBars() {
    // Changing range or value makes Qt call scrollContentsBy. The flag keeps that call from
    // feeding a half-updated bar position back into SetTopIndex.
    FSyncingScroll = true;
    QScrollBar* v = verticalScrollBar();
    // The largest value is the top row of the last full page: 100 rows with 20 per page give 0 to
    // 80. A list that fits on one page gives 0 to 0.
    v->setRange(0, std::max(0, Count() - RowsPerPage()));
    v->setPageStep(RowsPerPage());
    v->setValue(TopIndex());
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, TotalColumnsWidth() - viewport()->width()));
    h->setPageStep(viewport()->width());
    // A narrower total width can clamp the horizontal position, so the header is realigned with
    // it.
    FHeader->setOffset(h->value());
    FSyncingScroll = false;
}

int TKxListView::ItemAt(QPoint pos) const {
    // RowAtY looks at y alone, so x is tested here. mouseMoveEvent calls RowAtY directly, which
    // lets a drag continue past the side edges.
    if (pos.x() < 0 || pos.x() >= viewport()->width()) return -1;
    return RowAtY(pos.y());
}

// The result is in viewport coordinates and may lie outside the view. With top index 10, row
// height 17 and a horizontal scroll of 30, row 12 starts at x = -30, y = 34, and row 9 at y = -17.
// The width covers at least the viewport, so a repaint reaches past the last column.
QRect TKxListView::ItemRect(int index) const {
    const int width = std::max(TotalColumnsWidth(), viewport()->width());
    return QRect(-horizontalScrollBar()->value(), (index - TopIndex()) * I_H, width, I_H);
}

int TKxListView::ColumnAt(int x) const {
    return FHeader->logicalIndexAt(x);
}

// The column is a logical index. sectionViewportPosition already accounts for moved sections and
// for the horizontal scroll set through setOffset.
QRect TKxListView::CellRect(int index, int column) const {
    const QRect row = ItemRect(index);
    if (column < 0 || column >= ColumnCount()) return {};
    return QRect(FHeader->sectionViewportPosition(column), row.top(), FHeader->sectionSize(column),
                 row.height());
}

// ---- model hooks

void TKxListView::DoRowsChanged() {
    UpdateScrollBars();
    viewport()->update();
}

void TKxListView::DoRowsAppended(int from) {
    UpdateScrollBars();
    // Rows below the view change nothing on screen but the scroll range.
    const QRect r = ItemRect(from);
    // Repaints from the first new row to the bottom edge. If that row lies above the view its top
    // is negative and is raised to 0, which repaints the whole viewport.
    if (r.top() < viewport()->height()) viewport()->update(0, std::max(0, r.top()), viewport()->width(),
                                                           viewport()->height() - std::max(0, r.top()));
}

void TKxListView::DoRowChanged(int index) {
    const QRect r = ItemRect(index);
    if (r.bottom() >= 0 && r.top() < viewport()->height()) viewport()->update(r);
}

// This is the model-to-scroll-bar direction; scrollContentsBy is the other. When the change began
// at the scroll bar the flag is already set, the bar is right, and only the repaint remains.
void TKxListView::DoTopChanged() {
    if (!FSyncingScroll) {
        FSyncingScroll = true;
        verticalScrollBar()->setValue(TopIndex());
        FSyncingScroll = false;
    }
    viewport()->update();
}

void TKxListView::DoSortIndicatorChanged() {
    if (!SortIndication()) return;
    // A direction of 0 or a column that does not exist hides the arrow. While SortIndication() is
    // off, the header is left as it is.
    if (SortColumn() >= 0 && SortColumn() < ColumnCount() && SortDirection() != 0) {
        // Qt draws its up arrow for a descending indicator: direction -1 shows
        // the up arrow, 1 the down arrow.
        FHeader->setSortIndicatorShown(true);
        FHeader->setSortIndicator(SortColumn(),
                                  SortDirection() < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        FHeader->setSortIndicatorShown(false);
    }
}

bool TKxListView::DoHasFocus() const {
    return hasFocus();
}

void TKxListView::StopDrag() {
    TKxListModel::StopDrag();
    // A press still waiting to become a row drag is dropped too; otherwise the next move with the
    // button held would start one.
    FRowDragPending = false;
}

// ---- painting

TKxRowPaintSetup TKxListView::PaintSetup() const {
    TKxRowPaintSetup s;
    s.Font = font();
    s.FontColor = palette().color(QPalette::Text);
    s.MarkedFont = FMarkedFont;
    s.MarkedFontColor = FMarkedFontColor;
    s.SelectionColor = FSelectionColor;
    s.HighlightTextColor = palette().color(QPalette::HighlightedText);
    s.WindowTextColor = palette().color(QPalette::Text);
    s.ColorGridCustom = ColorGridCustom;
    s.CustomGridLines = CustomGridLines;
    s.CustomGridHorizontalOnly = CustomGridHorizontalOnly;
    s.DrawHoverRect = DrawHoverRect;
    s.ShowGroups = ShowGroups();
    s.FullCustomDraw = FFullCustomDraw;
    // A pointer into this view, not a copy: the setup must not outlive it or be kept across
    // changes to LargeImages.
    s.LargeImages = LargeImages.isEmpty() ? nullptr : &LargeImages;
    s.ExpandIconIdx = ExpandIconIdx;
    s.ClientWidth = viewport()->width();
    // Columns are listed in visual order, left to right, each with its logical index so that the
    // painter can find the matching text. Hidden sections are left out.
    for (int v = 0; v < ColumnCount(); ++v) {
        const int logical = FHeader->logicalIndex(v);
        if (FHeader->isSectionHidden(logical)) continue;
        s.Columns.push_back({logical, FHeader->sectionSize(logical)});
    }
    return s;
}

void TKxListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (Count() == 0 || ColumnCount() == 0) return;
    const TKxRowPaintSetup setup = PaintSetup();
    const int top = TopIndex();
    // The extra row covers the one cut off at the bottom: a viewport 100 high with 17-pixel rows
    // holds 5 whole rows, and the sixth starts at y = 85.
    const int end = std::min(Count(), top + viewport()->height() / std::max(1, I_H) + 1);
    for (int i = top; i < end; ++i) {
        FetchRowData(i);
        if (i >= Count()) break; // the owner's data handler may remove rows
        TKxRowPaintState st;
        st.Bounds = ItemRect(i);
        st.Selected = Selected(i);
        st.Hovered = i == HoverItem();
        st.Marked = i == FMarked;
        if (OnGetItemColors) OnGetItemColors(this, i, st.Colors);
        if (OnGetDisplayItem) {
            // The handler gets a copy to alter for display, so its changes do not reach the stored
            // row.
            TVirtualItem shown(*_items.Get(i));
            OnGetDisplayItem(this, i, shown);
            // The width returned for the row painted last is kept; mousePressEvent uses it to
            // decide which kind of drag a press may start.
            FFirstColWidth = PaintListRow(p, setup, shown, st);
        } else {
            FFirstColWidth = PaintListRow(p, setup, *_items.Get(i), st);
        }
        ++FRowsPainted;
    }
}

void TKxListView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    LayoutHeader();
}

// The base class would do nothing here, and the deltas are ignored because the vertical one counts
// rows, not pixels. The new position is read from the bars and the viewport is painted anew.
void TKxListView::scrollContentsBy(int, int) {
    FHeader->setOffset(horizontalScrollBar()->value());
    if (!FSyncingScroll) {
        FSyncingScroll = true;
        // The flag is set around this call so that DoTopChanged does not write the value back to
        // the bar that is just reporting it.
        SetTopIndex(verticalScrollBar()->value());
        FSyncingScroll = false;
    }
    viewport()->update();
}

// ---- events

bool TKxListView::event(QEvent* e) {
    switch (e->type()) {
    // Qt sends this before the change and ParentChange after it, so the column layout is carried
    // across the move to another parent.
    case QEvent::ParentAboutToChange:
        SaveColumnLayout();
        break;
    case QEvent::ParentChange:
        RestoreColumnLayout();
        break;
    case QEvent::FontChange:
        UpdateLineHeight();
        LayoutHeader();
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(e);
}

bool TKxListView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip && ShowExHint) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int row = ItemAt(he->pos());
        const int col = ColumnAt(he->pos().x());
        if (row >= 0 && col >= 0) {
            // Column 0 is the caption and the sub-items follow, shifted by one: column 3 shows
            // SubItems[2]. Columns past the last sub-item have empty text.
            const TVirtualItem& item = *_items.Get(row);
            const QString text = col == 0                     ? item.Caption
                                 : col - 1 < KX_SUBITEM_COUNT ? item.SubItems[col - 1]
                                                              : QString();
            const QRect cell = CellRect(row, col);
            const auto hint = CellHintText(text, cell.width(), col > 0, QFontMetrics(font()));
            if (hint && !hint->isEmpty()) {
                // Passing the cell's rectangle makes Qt hide the hint once the cursor leaves that
                // cell.
                QToolTip::showText(viewport()->mapToGlobal(cell.topLeft()), *hint, viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        // The event counts as handled even without a hint, so the widget's own tool tip does not
        // appear in its place while ShowExHint is on.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

bool TKxListView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == FHeader->viewport() && e->type() == QEvent::MouseButtonRelease && FResizingColumn) {
        FResizingColumn = false;
        if (OnColumnEndResize) OnColumnEndResize(this);
    }
    // The release is passed on after the report, as the header needs it to finish its own resize.
    return QAbstractScrollArea::eventFilter(watched, e);
}

void TKxListView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        // A right click selects the row under it, as the context menus expect.
        const int row = ItemAt(e->position().toPoint());
        // A row that is already selected keeps the whole selection, so a context menu can act on
        // several rows.
        if (e->button() == Qt::RightButton && row >= 0 && !Selected(row)) SelectOnly(row);
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    const int row = ItemAt(pos);
    FPressPos = pos;
    FPressModifiers = e->modifiers();
    FPressRow = row;
    FPressOnSelected = false;
    const auto mods = e->modifiers();
    if (row < 0) {
        if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier))) ClearSelectionFast();
    } else if (mods & Qt::ControlModifier) {
        SetSelected(row, !Selected(row));
        SetItemFocused(row);
    } else if (mods & Qt::ShiftModifier) {
        // The range runs from the focused row, or from the clicked row if none has focus. With
        // focus on 3 and a click on 7, selected rows outside 3 to 7 are cleared and 3 to 7 are
        // selected.
        const int anchor = ItemFocused() >= 0 ? ItemFocused() : row;
        for (int i = FirstSelected(); i >= 0; i = NextSelected(i))
            if (i < std::min(anchor, row) || i > std::max(anchor, row)) SetSelected(i, false);
        SelectRange(anchor, row);
    } else if (Selected(row)) {
        FPressOnSelected = true; // a drag takes the whole selection; a click selects the row alone
        SetItemFocused(row);
    } else {
        SelectOnly(row);
    }
    // A press right of the first column (when rows may go to other
    // controls) drags inside the list; inside it, it drags to other controls.
    const int testWidth = DragAllowBetweenLists ? std::max(FFirstColWidth, 40) : 0;
    if (row >= 0 && pos.x() > testWidth) {
        if (DragInsideList) InternalDragBegin();
    } else if (row >= 0 && DragAllowBetweenLists) {
        // Nothing starts yet; mouseMoveEvent begins the drag once the pointer has travelled far
        // enough, so a plain click stays a click.
        FRowDragPending = true;
    }
    // Reported on the press, after the selection has been updated, so the handler sees the new
    // state.
    if (OnClick) OnClick(this);
}

void TKxListView::mouseMoveEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    // Holds y inside the viewport, so dragging above or below the list keeps addressing the first
    // or last visible line.
    pos.setY(std::clamp(pos.y(), 1, std::max(1, viewport()->height() - 2)));
    SetHoverItem(RowAtY(pos.y()));
    if (InternalDragging()) {
        FPressOnSelected = false;
        InternalDragMove(RowAtY(pos.y()));
        return;
    }
    if (FRowDragPending && (e->buttons() & Qt::LeftButton) &&
        (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, because StartRowDrag does not return until the drag is
        // over and events can arrive meanwhile.
        FRowDragPending = false;
        FPressOnSelected = false;
        StartRowDrag();
    }
}

void TKxListView::StartRowDrag() {
    // Qt deletes the drag object after exec, and the drag owns its mime data, so neither is freed
    // here. The receiving control gets this list as the event's source.
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(RowsMimeType), QByteArray::number(qulonglong(quintptr(this))));
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

void TKxListView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    FRowDragPending = false;
    // DragMoved has to be read before InternalDragEnd closes the drag.
    const bool moved = InternalDragging() && DragMoved();
    InternalDragEnd();
    // Completes the click on an already selected row that the press left open: with no drag, that
    // row alone stays selected. The row is checked against Count() because rows may have been
    // removed since the press.
    if (FPressOnSelected && !moved && FPressRow >= 0 && FPressRow < Count()) SelectOnly(FPressRow);
    FPressOnSelected = false;
}

// Qt sends this event in place of the second press, so a double click reports OnClick once, for
// the first press.
void TKxListView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

void TKxListView::leaveEvent(QEvent* e) {
    SetHoverItem(-1);
    QAbstractScrollArea::leaveEvent(e);
}

void TKxListView::keyPressEvent(QKeyEvent* e) {
    if (OnKeyDown && OnKeyDown(this, e)) return;
    const auto mods = e->modifiers();
    const int key = e->key();
    if ((mods & Qt::ControlModifier) && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // If the model declines to move the selected rows, the key falls through and moves the
        // focus like a plain arrow key.
        if (KeyMoveSelection(key == Qt::Key_Up ? -1 : 1)) {
            e->accept();
            return;
        }
    }
    if (mods & Qt::ControlModifier && key == Qt::Key_A) {
        SelectAll();
        return;
    }
    // With neither focus nor selection this is -1, so Down goes to row 0, and Up gives -2, which
    // is clamped to 0.
    int focus = ItemFocused() >= 0 ? ItemFocused() : FirstSelected();
    int to = -2;
    switch (key) {
    case Qt::Key_Up:
        to = focus - 1;
        break;
    case Qt::Key_Down:
        to = focus + 1;
        break;
    case Qt::Key_PageUp:
        to = focus - RowsPerPage();
        break;
    case Qt::Key_PageDown:
        to = focus + RowsPerPage();
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = Count() - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Must precede the clamp, whose upper bound would be -1 in an empty list, below its lower
    // bound.
    if (Count() == 0) return;
    // With 5 rows, focus on 3 and 10 rows per page, PageDown gives 13 and ends on row 4.
    to = std::clamp(to, 0, Count() - 1);
    if (mods & Qt::ShiftModifier) {
        SelectRange(std::max(focus, 0), to);
        SetItemFocused(to);
    } else {
        SelectOnly(to);
    }
    MakeVisible(to);
}

// ---- drops and outside drags

void TKxListView::BeginOutsideDrag(QPoint widgetPos) {
    FOutsideDrag = true;
    FDragCursor = widgetPos;
    if (!FAutoScrollTimer) FAutoScrollTimer = std::make_unique<TAutoScrollTimer>(*this);
}

void TKxListView::FreeAutoScrollTimer() {
    FAutoScrollTimer.reset();
}

// Drag events arrive through the viewport: positions are viewport coordinates.
void TKxListView::dragEnterEvent(QDragEnterEvent* e) {
    const QMimeData* mime = e->mimeData();
    const QPoint pos = e->position().toPoint();
    // A drag from a control of this program (rows, folder-tree nodes, cart
    // buttons) is the owner's to judge; only other drags may bring files.
    const bool control = IsControlDrag(mime) && OnDragDrop;
    const bool files = !control && mime->hasFormat(QStringLiteral("text/uri-list")) && FOnDropFiles;
    // Without an OnDragOver handler such a drag is accepted anywhere, provided OnDragDrop is set.
    const bool rows = control && (!OnDragOver || OnDragOver(this, e->source(), pos));
    if (!files && !rows) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    BeginOutsideDrag(viewport()->mapTo(this, pos));
}

void TKxListView::dragMoveEvent(QDragMoveEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Updated before the position is judged, so the list keeps scrolling while the cursor is over
    // a place that the owner refuses.
    FDragCursor = viewport()->mapTo(this, pos);
    FOutsideDrag = true;
    const QMimeData* mime = e->mimeData();
    if (IsControlDrag(mime) && OnDragOver && !OnDragOver(this, e->source(), pos)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
}

void TKxListView::dragLeaveEvent(QDragLeaveEvent*) {
    // The timer is not touched here; its next tick sees the flag and arranges its own release.
    FOutsideDrag = false;
}

void TKxListView::dropEvent(QDropEvent* e) {
    FOutsideDrag = false;
    const QPoint pos = e->position().toPoint();
    // Set before the handlers run, so the row under the drop is already known to them.
    FDropIndex = RowAtY(pos.y());
    const QMimeData* mime = e->mimeData();
    if (IsControlDrag(mime) && OnDragDrop) {
        OnDragDrop(this, e->source(), pos);
        e->acceptProposedAction();
        return;
    }
    if (mime->hasUrls() && FOnDropFiles) {
        // Only local files: a dropped web address is no file of the list.
        QStringList files;
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile()) files << url.toLocalFile();
        e->acceptProposedAction();
        // A drop holding nothing but web addresses is still accepted, but the handler is not
        // called with an empty list.
        if (!files.isEmpty()) FOnDropFiles(this, files);
        return;
    }
    e->ignore();
}

// ---- copying the appearance

void TKxListView::AssignTo(TKxListView& o) const {
    o.setAutoFillBackground(autoFillBackground());
    o.setGeometry(o.x(), y(), width(), height());
    o.setPalette(palette());
    o.setFont(font());
    o.setFrameShape(frameShape());
    o.setContextMenuPolicy(contextMenuPolicy());
    o.setFocusPolicy(focusPolicy());
    o.setVisible(isVisible());
    o.setToolTip(toolTip());
    o.SetColumns(Columns());
    // Follows SetColumns, since the order can be applied only to sections that exist.
    o.SetColumnOrder(ColumnOrder());
    o.DragInsideList = DragInsideList;
    o.DragAllowBetweenLists = DragAllowBetweenLists;
    o.CustomGridLines = CustomGridLines;
    o.CustomGridHorizontalOnly = CustomGridHorizontalOnly;
    o.ColorGridCustom = ColorGridCustom;
    o.DrawHoverRect = DrawHoverRect;
    o.ExpandIconIdx = ExpandIconIdx;
    o.ShowExHint = ShowExHint;
    o.LargeImages = LargeImages;
    o.SmallImages = SmallImages;
    o.SetFullCustomDraw(FFullCustomDraw);
    o.SetMarkedFont(FMarkedFont, FMarkedFontColor);
    o.SetSelectionColor(FSelectionColor);
    o.SetDisableHeader(FHeaderHidden);
    o.SetShowGroups(ShowGroups());
    o.OnGetItemColors = OnGetItemColors;
    o.OnColumnEndResize = OnColumnEndResize;
    o.OnColumnClick = OnColumnClick;
    o.OnClick = OnClick;
    o.OnGetDisplayItem = OnGetDisplayItem;
    o.OnDblClick = OnDblClick;
    o.OnKeyDown = OnKeyDown;
    o.OnDragOver = OnDragOver;
    o.OnDragDrop = OnDragDrop;
    o.SetOnDropFiles(FOnDropFiles);
    o.OnMyEndDrag = OnMyEndDrag;
    o.OnChange = OnChange;
    o.OnSelectItem = OnSelectItem;
    o.OnData = OnData;
}

} // namespace kx
