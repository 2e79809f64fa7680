#pragma once
// TKxTabStrip: the tab strip above the page controls of the main window and
// the zone window. A QTabBar that keeps its captions in step with a page
// control owned by someone else: it never reorders tabs by itself, and it
// raises its tab-change event only for changes the owner did not ask to
// skip.
//
// What it adds to QTabBar:
// - ActiveTab (the shown tab) and ActiveTab2, a second marker drawn on one
//   tab (bold caption and a coloured bar; -1 = none), e.g. the playing list.
// - RightClickTabIdx: the tab under the last right press (-1 when the press
//   hit no tab). A right press raises OnMouseDown first, then sets the index
//   and, over a tab, opens TabMenu.
// - SkipTabChangeEvent: a one-shot flag that swallows the next tab change.
// - An add button right of the last tab (OnAddClick, after OnMouseDown) and
//   its screen position AddBtnPos; close buttons on the tabs (OnCloseTab,
//   whose answer decides whether the strip drops the tab).
// - TabWidth: the width the strip gives one tab (between TabMinWidth and
//   TabMaxWidth, shared out over the strip's width).
// - OnGetTabFont, OnHint (the hint of a tab, empty = none), OnGetImageIndex
//   with Images, OnDragOver (accepting drags and showing the tab under the
//   point is the owner's choice), and colours.
// Main thread only.

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QTabBar>

#include <functional>

class QMenu;
class QToolButton;

namespace kx {

// Colours of a strip; an invalid colour draws the desktop style's own.
struct TKxTabColors {
    QColor Background;  // behind the tabs
    QColor TabActive;   // the shown tab
    QColor TabInactive; // every other tab
    QColor Text;        // captions
    QColor Marker;      // the bar under the ActiveTab2 tab
    bool operator==(const TKxTabColors&) const = default;
};

class TKxTabStrip : public QTabBar {
    Q_OBJECT
public:
    explicit TKxTabStrip(QWidget* parent = nullptr);
    ~TKxTabStrip() override;

    // ---- Tabs (captions); editing them raises no tab-change event
    int TabCount() const { return count(); }
    QStringList Tabs() const;
    QString Caption(int index) const { return tabText(index); }
    void SetCaption(int index, const QString& caption);
    int AddTab(const QString& caption);
    void DeleteTab(int index);
    void ClearTabs();
    // Swaps captions i and j (the shown tab stays at its index).
    void ExchangeTabs(int i, int j);
    // Repaints the strip (after captions or markers changed).
    void Invalidate() { update(); }

    // ---- Shown tab and markers
    int ActiveTab() const { return currentIndex(); }
    // Shows tab index; raises OnTabChange unless SkipTabChangeEvent was set
    // (which this call clears either way). An index outside the strip is
    // ignored.
    void SetActiveTab(int index);
    int ActiveTab2() const { return FActiveTab2; }
    void SetActiveTab2(int index);
    int RightClickTabIdx() const { return FRightClickTabIdx; }
    void SetRightClickTabIdx(int index) { FRightClickTabIdx = index; }
    bool SkipTabChangeEvent = false;

    // ---- Buttons
    void SetShowAddButton(bool show);
    bool ShowAddButton() const { return FShowAdd; }
    void SetShowCloseButtons(bool show) { setTabsClosable(show); }
    // The add button's bottom-left corner on the screen (where its menu opens).
    QPoint AddBtnPos() const;
    QToolButton* AddButton() const { return FAddButton; }
    // Clicks the add button as a user would (mouse-down event first).
    void ClickAddButton();

    // ---- Sizes
    int TabWidth() const;
    int TabMaxWidth = 180;
    int TabMinWidth = 48;
    // Sets the strip's height (the profile's TabSize).
    void SetStripHeight(int height);

    // ---- Look
    void SetColors(const TKxTabColors& colors);
    const TKxTabColors& Colors() const { return FColors; }
    QList<QIcon> Images;
    // The menu opened by a right press over a tab.
    QMenu* TabMenu = nullptr;

    // ---- Events
    std::function<void()> OnTabChange;
    std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseDown;
    std::function<void()> OnAddClick;
    // close: in true (the strip drops the tab); the handler may say false.
    std::function<void(int index, bool& close)> OnCloseTab;
    std::function<void(int index, QFont& font)> OnGetTabFont;
    // hint: in the caption; the handler may change or empty it.
    std::function<void(int index, QString& hint)> OnHint;
    std::function<int(int index)> OnGetImageIndex;
    // source: the widget the drag started from (null from another program);
    // accept: in false.
    std::function<void(QObject* source, QPoint pos, bool& accept)> OnDragOver;

    // The font a tab's caption is drawn in (strip font, OnGetTabFont, bold
    // for the ActiveTab2 tab).
    QFont TabFont(int index) const;
    // The hint a tab shows (empty: none).
    QString TabHint(int index) const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void tabLayoutChange() override;
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class TEditScope;
    void CurrentChanged();
    void DragOver(QDragMoveEvent* e);
    void PlaceAddButton();
    int FreeWidth() const;

    int FActiveTab2 = -1;
    int FRightClickTabIdx = -1;
    int FEditing = 0;
    int FLastCurrent = -1;
    bool FShowAdd = false;
    QToolButton* FAddButton = nullptr; // child
    TKxTabColors FColors;
};

} // namespace kx
