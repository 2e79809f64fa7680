#pragma once
// TKxListView: the list control of every playlist, search result, scheduler,
// history and statistics list. It is a TKxListModel (rows, marks, selection,
// undo, clipboard, drag moves, groups) shown by a scroll area that paints only
// the rows in view, fetching their texts at paint time. Adds the column
// header with sort arrows, owner-drawn rows (kx_listdraw.h), hover, cell
// hints, internal drag-reordering, drags between lists, file drops
// ("text/uri-list") and auto-scroll while something is dragged over it.
// Main thread only.

#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QAbstractScrollArea>

#include <functional>
#include <memory>
#include <vector>

class QHeaderView;
class QKeyEvent;

namespace kx {

class TKxListView;
class TKxHeaderModel;

// One column of the view (also the record of the layout kept while the
// view's window is re-created).
struct TColumnRec {
    Qt::Alignment Alignment = Qt::AlignLeft;
    bool AutoSize = false;
    QString Caption;
    int ImageIndex = -1;
    int MaxWidth = 0;
    int MinWidth = 0;
    int Width = 50;
    int Tag = 0;
    int ID = 0;
    bool operator==(const TColumnRec&) const = default;
};

using TKxDropFileEvent = std::function<void(TKxListView* sender, const QStringList& files)>;
using TKxGetItemColors = std::function<void(TKxListView* sender, int index, TKxItemColors& colors)>;
using TKxViewNotify = std::function<void(TKxListView* sender)>;
// The row as shown: starts as a copy of the stored row; the owner rewrites
// the texts it computes (the stored row is left alone).
using TKxDisplayItem = std::function<void(TKxListView* sender, int index, TVirtualItem& shown)>;
using TKxColumnClick = std::function<void(TKxListView* sender, int column)>;
// A drag of rows from another control (source) over / onto the view at pos
// (viewport coordinates). DragOver returns whether the drop is accepted.
using TKxDragOver = std::function<bool(TKxListView* sender, QObject* source, QPoint pos)>;
using TKxDragDrop = std::function<void(TKxListView* sender, QObject* source, QPoint pos)>;
// Returns true when the handler consumed the key.
using TKxKeyDown = std::function<bool(TKxListView* sender, QKeyEvent* event)>;

// Scrolls the list view while something is dragged over it from outside:
// every tick, above the band from 80 px below the top to 50 px above the
// bottom it scrolls a row up, below it a row down, and speeds up; inside the
// band it slows down again. When the drag has ended it asks the view to
// free it.
class TAutoScrollTimer : public TTimer {
public:
    explicit TAutoScrollTimer(TKxListView& owner);
    int FCount = 0; // steps made
    void Tick();

private:
    TKxListView& FOwner;
};

class TKxListView : public QAbstractScrollArea, public TKxListModel {
    Q_OBJECT
public:
    // Mime type of rows dragged from a list view to another control.
    static constexpr const char* RowsMimeType = "application/x-kx-listview-rows";

    explicit TKxListView(QWidget* parent = nullptr);
    ~TKxListView() override;

    // ---- Columns (logical index = position in this list; column 0 shows
    // Caption, column n shows SubItems[n-1]).
    int ColumnCount() const { return int(FColumns.size()); }
    // The columns with their current widths.
    std::vector<TColumnRec> Columns() const;
    void SetColumns(const std::vector<TColumnRec>& columns);
    void AddColumn(const TColumnRec& column);
    void SetColumnWidth(int column, int width);
    // Displayed order: logical indices from left to right.
    std::vector<int> ColumnOrder() const;
    void SetColumnOrder(const std::vector<int>& order);
    QHeaderView* Header() const { return FHeader; }
    // The column layout kept while the view is re-parented (its window
    // re-created): saved, then rebuilt and dropped.
    void SaveColumnLayout();
    void RestoreColumnLayout();
    bool FColumnsSaved = false;

    // ---- Appearance
    const QFont& MarkedFont() const { return FMarkedFont; }
    void SetMarkedFont(const QFont& font, const QColor& color = {});
    bool FullCustomDraw() const { return FFullCustomDraw; }
    void SetFullCustomDraw(bool on);
    bool CustomGridLines = false;
    bool CustomGridHorizontalOnly = false;
    QColor ColorGridCustom;
    bool DrawHoverRect = true;
    int ExpandIconIdx = -1;
    QColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(const QColor& c);
    bool ShowExHint = true;
    void SetDisableHeader(bool hide);
    TKxImageList LargeImages;
    TKxImageList SmallImages;
    int FFirstColWidth = 0;
    // Re-reads the row height from the font: its height plus RowSpacing
    // pixels, at least 17.
    void UpdateLineHeight();
    int RowSpacing = 4;

    // ---- Events
    TKxGetItemColors OnGetItemColors;
    TKxDisplayItem OnGetDisplayItem;
    TKxViewNotify OnColumnEndResize;
    TKxColumnClick OnColumnClick;
    TKxViewNotify OnClick;
    TKxViewNotify OnDblClick;
    TKxKeyDown OnKeyDown;
    TKxDragOver OnDragOver;
    TKxDragDrop OnDragDrop;
    const TKxDropFileEvent& OnDropFiles() const { return FOnDropFiles; }
    void SetOnDropFiles(TKxDropFileEvent handler);
    // Where and with which keys the last left press was (viewport coordinates).
    QPoint PressPos() const { return FPressPos; }
    Qt::KeyboardModifiers PressModifiers() const { return FPressModifiers; }
    // Row under the point of the last drop, -1 below the last row.
    int DropIndex() const { return FDropIndex; }

    // ---- Geometry (viewport coordinates)
    int ItemAt(QPoint pos) const;
    QRect ItemRect(int index) const;
    // Logical column at x, -1 none; its cell rectangle in row index.
    int ColumnAt(int x) const;
    QRect CellRect(int index, int column) const;
    // Rows painted and OnData requests since the view was created.
    int64_t FRowsPainted = 0;

    void StopDrag() override;
    // Gives other this view's appearance, columns and handlers (not its rows).
    void AssignTo(TKxListView& other) const;
    TAutoScrollTimer* AutoScrollTimer() const { return FAutoScrollTimer.get(); }
    // Frees the auto-scroll timer (posted by the timer when the drag ended).
    void FreeAutoScrollTimer();
    // Where something dragged from outside is, in widget coordinates, and
    // whether such a drag is over the view.
    QPoint DragCursor() const { return FDragCursor; }
    bool OutsideDragActive() const { return FOutsideDrag; }
    // One row up (-1) or down (1).
    void ScrollLines(int delta) { SetTopIndex(TopIndex() + delta); }

protected:
    void DoRowsChanged() override;
    void DoRowsAppended(int from) override;
    void DoRowChanged(int index) override;
    void DoTopChanged() override;
    void DoSortIndicatorChanged() override;
    bool DoHasFocus() const override;
    void DoUpdateLineHeight() override { UpdateLineHeight(); }

    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    TKxRowPaintSetup PaintSetup() const;
    void UpdateScrollBars();
    void LayoutHeader();
    void RebuildHeader();
    int TotalColumnsWidth() const;
    void StartRowDrag();
    void BeginOutsideDrag(QPoint widgetPos);

    std::vector<TColumnRec> FColumns;
    std::vector<TColumnRec> FSavedCols;
    std::vector<int> FSavedColOrder;
    QHeaderView* FHeader = nullptr;
    TKxHeaderModel* FHeaderModel = nullptr;
    bool FHeaderHidden = false;
    bool FResizingColumn = false;

    QFont FMarkedFont;
    QColor FMarkedFontColor;
    QColor FSelectionColor;
    bool FFullCustomDraw = false;
    bool FSyncingScroll = false;

    TKxDropFileEvent FOnDropFiles;
    int FDropIndex = -1;
    std::unique_ptr<TAutoScrollTimer> FAutoScrollTimer;
    QPoint FDragCursor;
    bool FOutsideDrag = false;

    QPoint FPressPos;
    Qt::KeyboardModifiers FPressModifiers;
    int FPressRow = -1;
    bool FPressOnSelected = false;
    bool FRowDragPending = false;
};

} // namespace kx
