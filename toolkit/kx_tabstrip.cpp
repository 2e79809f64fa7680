/*
 * Paints and lays out a row of tabs whose content belongs to another object, and passes clicks,
 * tab changes, hints and drags on through optional callbacks. Adding, deleting, clearing and
 * exchanging tabs run inside a TEditScope, which mutes the current-tab signal and brings the add
 * button and the picture up to date at its end. A change of tab by the user or by SetActiveTab
 * goes through QTabBar's signal to CurrentChanged, which decides whether the owner is told.
 */
#include "toolkit/kx_tabstrip.h"

#include <QtGui/QDragEnterEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QStylePainter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace kx {

// Structural edits of the captions move QTabBar's current index by
// themselves; they are no tab change of the owner's.
class TKxTabStrip::TEditScope {
public:
    // A count rather than a flag, so that one edit may run inside another without ending the
    // silence early.
    explicit TEditScope(TKxTabStrip& s) : FS(s) { ++FS.FEditing; }
    // Runs after the tabs and markers have reached their final state, so the button is placed by
    // the new last tab.
    ~TEditScope() {
        --FS.FEditing;
        FS.FLastCurrent = FS.currentIndex();
        FS.PlaceAddButton();
        FS.update();
    }

private:
    TKxTabStrip& FS;
};

TKxTabStrip::TKxTabStrip(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    // No dragging of tabs: their order is the pages' and the profile's.
    setMovable(false);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(true);
    setDrawBase(false);
    setAcceptDrops(true);
    setMouseTracking(true);
    FAddButton = new QToolButton(this);
    FAddButton->setObjectName(QStringLiteral("AddButton"));
    FAddButton->setText(QStringLiteral("+"));
    FAddButton->setAutoRaise(true);
    FAddButton->setToolTip(QStringLiteral("Add tab"));
    FAddButton->hide();
    connect(FAddButton, &QToolButton::clicked, this, [this] { ClickAddButton(); });
    connect(this, &QTabBar::currentChanged, this, [this] { CurrentChanged(); });
    connect(this, &QTabBar::tabCloseRequested, this, [this](int index) {
        bool close = true;
        if (OnCloseTab) OnCloseTab(index, close);
        // The range is tested after the handler, which may itself have changed the tabs.
        if (close && index >= 0 && index < count()) DeleteTab(index);
    });
}

TKxTabStrip::~TKxTabStrip() = default;

// ---------------------------------------------------------------- captions

QStringList TKxTabStrip::Tabs() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << tabText(i);
    return out;
}

void TKxTabStrip::SetCaption(int index, const QString& caption) {
    if (index < 0 || index >= count()) return;
    setTabText(index, caption);
    update();
}

int TKxTabStrip::AddTab(const QString& caption) {
    // QTabBar makes the first tab of an empty bar current and signals it; the scope keeps that
    // from the owner.
    TEditScope scope(*this);
    return addTab(caption);
}

void TKxTabStrip::DeleteTab(int index) {
    if (index < 0 || index >= count()) return;
    TEditScope scope(*this);
    removeTab(index);
    // The second marker stays with its tab, not its number: with the marker on 3, deleting tab 1
    // moves it to 2, and deleting tab 3 itself removes it.
    if (FActiveTab2 == index)
        FActiveTab2 = -1;
    else if (FActiveTab2 > index)
        --FActiveTab2;
    if (FActiveTab2 >= count()) FActiveTab2 = -1;
}

void TKxTabStrip::ClearTabs() {
    TEditScope scope(*this);
    while (count() > 0)
        removeTab(count() - 1);
    FActiveTab2 = -1;
    FRightClickTabIdx = -1;
}

void TKxTabStrip::ExchangeTabs(int i, int j) {
    if (i < 0 || j < 0 || i >= count() || j >= count() || i == j) return;
    // Only the captions swap. The second marker keeps its index, so a marker on i afterwards shows
    // on the caption that came from j.
    TEditScope scope(*this);
    const QString a = tabText(i);
    setTabText(i, tabText(j));
    setTabText(j, a);
}

// ---------------------------------------------------------------- shown tab

void TKxTabStrip::SetActiveTab(int index) {
    if (index < 0 || index >= count()) return;
    if (index == currentIndex()) {
        // Nothing changes, so nothing is raised; the skip was meant for
        // this change and must not swallow a later one.
        SkipTabChangeEvent = false;
        return;
    }
    // Emits currentChanged before returning, so CurrentChanged has already used up
    // SkipTabChangeEvent when the caller goes on.
    setCurrentIndex(index);
}

void TKxTabStrip::CurrentChanged() {
    // An edit leaves SkipTabChangeEvent as it is; the skip waits for a real change.
    if (FEditing > 0) return;
    FLastCurrent = currentIndex();
    update();
    if (SkipTabChangeEvent) {
        SkipTabChangeEvent = false;
        return;
    }
    if (OnTabChange) OnTabChange();
}

void TKxTabStrip::SetActiveTab2(int index) {
    FActiveTab2 = index >= 0 && index < count() ? index : -1;
    update();
}

// ---------------------------------------------------------------- add button

void TKxTabStrip::SetShowAddButton(bool show) {
    FShowAdd = show;
    FAddButton->setVisible(show);
    PlaceAddButton();
    updateGeometry();
}

void TKxTabStrip::PlaceAddButton() {
    if (!FShowAdd) return;
    // The button is square, two pixels clear of the strip's top and bottom: a height of 22 gives
    // 18. FreeWidth uses the same formula, and the two must change together.
    const int side = std::max(16, height() - 4);
    int x = 2;
    if (count() > 0) x = tabRect(count() - 1).right() + 3;
    // When the tabs fill the strip, the button is held inside the right edge; at width 300 and
    // side 18 its left is at most 281.
    x = std::min(x, std::max(0, width() - side - 1));
    FAddButton->setGeometry(x, (height() - side) / 2, side, side);
    FAddButton->raise();
}

QPoint TKxTabStrip::AddBtnPos() const {
    return FAddButton->mapToGlobal(QPoint(0, FAddButton->height()));
}

void TKxTabStrip::ClickAddButton() {
    // The strip's mouse-down event is raised by hand here, at the button's centre in strip
    // coordinates.
    if (OnMouseDown) OnMouseDown(Qt::LeftButton, Qt::NoModifier, FAddButton->geometry().center());
    if (OnAddClick) OnAddClick();
}

// ---------------------------------------------------------------- sizes

int TKxTabStrip::FreeWidth() const {
    int w = width() - 4;
    if (FShowAdd) w -= std::max(16, height() - 4) + 4;
    return std::max(0, w);
}

int TKxTabStrip::TabWidth() const {
    const int n = std::max(1, count());
    // With the default limits and 374 free pixels, three tabs get 124 each, one tab is cut to 180
    // and ten are raised from 37 to 48, after which QTabBar scrolls. The upper bound is lifted to
    // TabMinWidth because std::clamp needs its bounds in order.
    return std::clamp(FreeWidth() / n, TabMinWidth, std::max(TabMinWidth, TabMaxWidth));
}

QSize TKxTabStrip::tabSizeHint(int index) const {
    (void)index;
    return {TabWidth(), std::max(height(), 18)};
}

QSize TKxTabStrip::minimumTabSizeHint(int index) const {
    // Equal to the normal size, so QTabBar scrolls instead of squeezing tabs below TabWidth.
    return tabSizeHint(index);
}

QSize TKxTabStrip::sizeHint() const {
    return {TabMaxWidth * std::max(1, count()) + 32, std::max(QTabBar::sizeHint().height(), 22)};
}

QSize TKxTabStrip::minimumSizeHint() const {
    return {32, sizeHint().height()};
}

void TKxTabStrip::SetStripHeight(int height) {
    setFixedHeight(std::max(8, height));
    PlaceAddButton();
}

void TKxTabStrip::resizeEvent(QResizeEvent* e) {
    QTabBar::resizeEvent(e);
    PlaceAddButton();
}

// QTabBar calls this after a new layout, when tabRect gives the new end of the last tab.
void TKxTabStrip::tabLayoutChange() {
    QTabBar::tabLayoutChange();
    PlaceAddButton();
}

// ---------------------------------------------------------------- look

void TKxTabStrip::SetColors(const TKxTabColors& colors) {
    FColors = colors;
    update();
}

QFont TKxTabStrip::TabFont(int index) const {
    QFont f = font();
    if (OnGetTabFont && index >= 0 && index < count()) OnGetTabFont(index, f);
    // Set after the handler, so the marked tab is bold whatever font the owner chose.
    if (index == FActiveTab2) f.setBold(true);
    return f;
}

QString TKxTabStrip::TabHint(int index) const {
    if (index < 0 || index >= count()) return {};
    QString hint = tabText(index);
    if (OnHint) OnHint(index, hint);
    return hint;
}

// Replaces QTabBar's painting altogether, taking only the tab shape from the style when no fill
// colour is set. Caption, image and marker are drawn here in either case.
void TKxTabStrip::paintEvent(QPaintEvent* e) {
    (void)e;
    QStylePainter p(this);
    if (FColors.Background.isValid()) p.fillRect(rect(), FColors.Background);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab opt;
        initStyleOption(&opt, i);
        const QRect r = tabRect(i);
        if (!r.intersects(rect())) continue;
        const bool shown = i == currentIndex();
        const QColor fill = shown ? FColors.TabActive : FColors.TabInactive;
        if (fill.isValid()) {
            p.fillRect(r.adjusted(0, shown ? 0 : 2, -1, 0), fill);
            p.setPen(fill.darker(130));
            p.drawRect(r.adjusted(0, shown ? 0 : 2, -1, -1));
        } else {
            opt.text.clear();
            opt.icon = QIcon();
            p.drawControl(QStyle::CE_TabBarTabShape, opt);
        }
        QRect text = r.adjusted(6, 0, -6, 0);
        // Room for the close button, taken off before the caption is shortened to the width that
        // is left.
        if (tabsClosable()) text.setRight(text.right() - 16);
        const int image = OnGetImageIndex ? OnGetImageIndex(i) : -1;
        if (image >= 0 && image < Images.size()) {
            const int side = std::min(16, r.height() - 4);
            Images[image].paint(&p, QRect(text.left(), r.center().y() - side / 2, side, side));
            text.setLeft(text.left() + side + 4);
        }
        const QFont f = TabFont(i);
        p.setFont(f);
        p.setPen(FColors.Text.isValid() ? FColors.Text : palette().color(QPalette::WindowText));
        const QString caption = QFontMetrics(f).elidedText(tabText(i), Qt::ElideRight, text.width());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, caption);
        if (i == FActiveTab2) {
            const QColor marker =
                FColors.Marker.isValid() ? FColors.Marker : palette().color(QPalette::Highlight);
            p.fillRect(QRect(r.left() + 2, r.bottom() - 2, r.width() - 5, 3), marker);
        }
    }
}

// ---------------------------------------------------------------- mouse, hints, drags

void TKxTabStrip::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (OnMouseDown) OnMouseDown(e->button(), e->modifiers(), pos);
    if (e->button() == Qt::RightButton) {
        // Stored before the menu opens, so its actions can ask which tab was hit.
        FRightClickTabIdx = tabAt(pos);
        if (FRightClickTabIdx >= 0 && TabMenu) TabMenu->popup(mapToGlobal(pos));
        e->accept();
        return;
    }
    QTabBar::mousePressEvent(e);
}

bool TKxTabStrip::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* he = static_cast<QHelpEvent*>(e);
        const int index = tabAt(he->pos());
        const QString hint = TabHint(index);
        if (hint.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            // The tab's rectangle makes Qt hide the tip once the mouse leaves that tab.
            QToolTip::showText(he->globalPos(), hint, this, tabRect(index));
        }
        return true;
    }
    return QTabBar::event(e);
}

void TKxTabStrip::dragEnterEvent(QDragEnterEvent* e) {
    DragOver(e);
}

void TKxTabStrip::dragMoveEvent(QDragMoveEvent* e) {
    DragOver(e);
}

// Serves both events, as QDragEnterEvent derives from QDragMoveEvent. Without a handler every drag
// is refused.
void TKxTabStrip::DragOver(QDragMoveEvent* e) {
    bool accept = false;
    if (OnDragOver) OnDragOver(e->source(), e->position().toPoint(), accept);
    if (accept) e->acceptProposedAction();
    else e->ignore();
}

void TKxTabStrip::dropEvent(QDropEvent* e) {
    // The strip only shows the tab under a drag; the drop belongs to a page.
    e->ignore();
}

} // namespace kx
