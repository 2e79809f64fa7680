/*
 * Implements a status bar made of panels, from the stored properties down to painting and mouse
 * handling. A setter that changes a value reports through the panel to its collection, which
 * measures the panel again and calls the bar's hook, and a visible bar then repaints at once.
 * Panel rectangles are not kept up to date in between: painting and hit testing each lay the
 * panels out first. The layout itself is a plain function of sizes and flags and needs no widget.
 */
#include "toolkit/zebStatusBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QHelpEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSizeGrip>
#include <QtWidgets/QToolTip>

#include <stdexcept>
#include <string>

namespace kx {

namespace {

// Side of the square in which a panel's picture is drawn, and also the width reserved for it when
// a panel fits its content.
constexpr int kImageSize = 16;

// The fallback lets panel colours be constructed before a QApplication exists.
QColor PaletteColor(QPalette::ColorRole role, const QColor& fallback) {
    return qApp ? QApplication::palette().color(role) : fallback;
}

} // namespace

// ---- TzebPanelColors -------------------------------------------------------

TzebPanelColors::TzebPanelColors(TzebStatusPanel* owner)
    : FBackColor(PaletteColor(QPalette::Button, QColor(240, 240, 240))),
      FBorderShadowColor(PaletteColor(QPalette::Dark, QColor(160, 160, 160))),
      FBorderHighLightColor(PaletteColor(QPalette::Light, QColor(255, 255, 255))),
      FFlatBorderColor(FBorderHighLightColor), FOwner(owner) {}

// Setting the same colour again returns early, which spares a repaint. The constructor fills the
// fields directly, so building a panel sends no notice.
void TzebPanelColors::Set(QColor& field, const QColor& c) {
    if (field == c) return;
    field = c;
    if (FOwner) FOwner->Changed();
}

void TzebPanelColors::SetBackColor(const QColor& c) {
    Set(FBackColor, c);
}
void TzebPanelColors::SetBorderShadowColor(const QColor& c) {
    Set(FBorderShadowColor, c);
}
void TzebPanelColors::SetBorderHighLightColor(const QColor& c) {
    Set(FBorderHighLightColor, c);
}
void TzebPanelColors::SetFlatBorderColor(const QColor& c) {
    Set(FFlatBorderColor, c);
}

// Goes through the setters, so each colour that differs notifies this object's own owner; the
// owner itself is not copied.
void TzebPanelColors::Assign(const TzebPanelColors& other) {
    SetBackColor(other.FBackColor);
    SetBorderShadowColor(other.FBorderShadowColor);
    SetBorderHighLightColor(other.FBorderHighLightColor);
    SetFlatBorderColor(other.FFlatBorderColor);
}

// ---- TzebStatusPanel ---------------------------------------------------------

TzebStatusPanel::TzebStatusPanel(TzebStatusPanels* collection) : FColors(this), FCollection(collection) {}

// A panel without a collection has nobody to tell, so its setters then just store the value.
void TzebStatusPanel::Changed() {
    if (FCollection) FCollection->Update(this);
}

void TzebStatusPanel::SetAlignment(Qt::Alignment a) {
    if (a == FAlignment) return;
    FAlignment = a;
    Changed();
}

void TzebStatusPanel::SetBevel(TzebPanelBevelStyle b) {
    if (b == FBevel) return;
    FBevel = b;
    Changed();
}

void TzebStatusPanel::SetImageIndex(int i) {
    if (i == FImageIndex) return;
    FImageIndex = i;
    Changed();
}

void TzebStatusPanel::SetStyle(TzebPanelDrawStyle s) {
    if (s == FStyle) return;
    FStyle = s;
    Changed();
}

void TzebStatusPanel::SetVisible(bool v) {
    if (v == FVisible) return;
    FVisible = v;
    Changed();
}

// This width counts only while the panel does not fit its content; otherwise the layout uses the
// measured FMinWidth.
void TzebStatusPanel::SetWidth(int w) {
    if (w == FIdealWidth) return;
    FIdealWidth = w;
    Changed();
}

void TzebStatusPanel::SetText(const QString& t) {
    if (t == FText) return;
    FText = t;
    Changed();
}

void TzebStatusPanel::SetFitToContent(bool on) {
    if (on == FFitToContent) return;
    FFitToContent = on;
    if (FCollection) FCollection->EvaluateIdealSize(*this);
    Changed();
}

// Within a collection at most one panel is left springing by this call. Switching one on clears
// the others, and their fields are written directly so that the whole change causes a single
// notice.
void TzebStatusPanel::SetSpring(bool on) {
    if (on == FSpring) return;
    if (FCollection) {
        for (const auto& p : FCollection->FItems)
            p->FSpring = p.get() == this ? on : false;
    } else {
        FSpring = on;
    }
    Changed();
}

// Compares addresses, not contents, so two panels with equal text are told apart.
int TzebStatusPanel::Index() const {
    if (!FCollection) return -1;
    for (int i = 0; i < FCollection->Count(); ++i)
        if (&FCollection->GetItem(i) == this) return i;
    return -1;
}

QString TzebStatusPanel::DisplayName() const {
    return FText.isEmpty() ? QStringLiteral("TzebStatusPanel") : FText;
}

// Membership of a collection and FMinWidth are not copied. Most fields are written past their
// setters, so the closing Changed is needed to measure the new text and to repaint.
void TzebStatusPanel::Assign(const TzebStatusPanel& o) {
    FAlignment = o.FAlignment;
    FBevel = o.FBevel;
    FColors.Assign(o.FColors);
    FFitToContent = o.FFitToContent;
    Hint = o.Hint;
    FImageIndex = o.FImageIndex;
    FText = o.FText;
    FSpring = o.FSpring;
    FStyle = o.FStyle;
    Tag = o.Tag;
    FVisible = o.FVisible;
    FIdealWidth = o.FIdealWidth;
    OnClick = o.OnClick;
    OnDblClick = o.OnDblClick;
    OnHint = o.OnHint;
    Changed();
}

// ---- TzebStatusPanels --------------------------------------------------------

TzebStatusPanel& TzebStatusPanels::Add() {
    // Panels are held by pointer, so the returned reference stays valid when the vector grows,
    // until that panel is deleted.
    FItems.push_back(std::make_unique<TzebStatusPanel>(this));
    Update(nullptr);
    return *FItems.back();
}

void TzebStatusPanels::Delete(int index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    // This destroys the panel, so references and pointers to it end here, and the panels after it
    // move down by one index.
    FItems.erase(FItems.begin() + index);
    Update(nullptr);
}

TzebStatusPanel& TzebStatusPanels::GetItem(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *FItems[size_t(index)];
}

void TzebStatusPanels::SetItem(int index, const TzebStatusPanel& value) {
    GetItem(index).Assign(value);
}

// The width is the text plus 12 pixels, and 16 more for a picture: a 40-pixel text with a picture
// needs 40 + 12 + 16 = 68. A non-negative image index reserves the room even if the list has no
// such picture.
void TzebStatusPanels::EvaluateIdealSize(TzebStatusPanel& item) {
    if (!MeasureText) return;
    item.FMinWidth = MeasureText(item.FText) + 12 + (item.FImageIndex >= 0 ? kImageSize : 0);
}

// A null item means that the set of panels changed, not one panel, so there is nothing to measure.
void TzebStatusPanels::Update(TzebStatusPanel* item) {
    if (item) EvaluateIdealSize(*item);
    if (OnChanged) OnChanged();
}

// ---- layout ------------------------------------------------------------------

std::vector<TzebRect> LayoutStatusPanels(const std::vector<TzebLayoutPanel>& panels, TzebRect client,
                                         int scrollBarWidth) {
    // Returns one rectangle per panel, in the same order, hidden panels included, so callers can
    // index both lists alike. Example: widths 50, 60 and 70, a client 300 wide and a scroll bar of
    // 16 first give right edges 50, 110 and 196. If the middle panel springs, it takes the spare
    // 104, and the edges become 50, 214 and 300.
    std::vector<TzebRect> rects;
    const int n = int(panels.size());
    if (n == 0) return rects;
    TzebRect r = client;
    r.Top += 2;
    auto width = [&](int i) {
        const TzebLayoutPanel& p = panels[size_t(i)];
        return !p.Visible ? 0 : p.FitToContent ? p.MinWidth : p.Width;
    };
    std::vector<int> rights(static_cast<size_t>(n));
    auto layoutFrom = [&](int from) {
        for (int i = from; i < n; ++i) {
            rights[size_t(i)] = (i == 0 ? 0 : rights[size_t(i) - 1]) + width(i);
            // The last of several panels gets extra room for the size grip. A single panel does
            // not.
            if (i > 0 && i == n - 1 && panels[size_t(i)].Visible) rights[size_t(i)] += scrollBarWidth;
        }
    };
    layoutFrom(0);
    // Panels are only ever stretched. A row wider than the client keeps its widths and runs past
    // the right edge.
    if (rights[size_t(n) - 1] <= r.Right) {
        int spring = -1;
        // If several visible panels are marked, the last one springs; with none marked, the last
        // panel takes the spare width.
        for (int i = 0; i < n; ++i)
            if (panels[size_t(i)].Spring && panels[size_t(i)].Visible) spring = i;
        if (spring < 0) spring = n - 1;
        rights[size_t(spring)] += r.Right - rights[size_t(n) - 1];
        // Starts after the springing panel, because computing that panel's edge again would throw
        // away the width just added.
        layoutFrom(spring + 1);
    }
    for (int i = 0; i < n; ++i) {
        TzebRect p;
        p.Left = i == 0 ? r.Left : rights[size_t(i) - 1];
        // Leaves a gap of 2 pixels before the next panel. A hidden panel that isn't last therefore
        // ends 2 pixels left of its start.
        p.Right = i == n - 1 ? rights[size_t(i)] : rights[size_t(i)] - 2;
        p.Top = r.Top;
        p.Bottom = r.Bottom;
        rects.push_back(p);
    }
    return rects;
}

// ---- TzebStatusBar -----------------------------------------------------------

TzebStatusBar::TzebStatusBar(QWidget* parent) : QWidget(parent) {
    Color = palette().color(QPalette::Button);
    resize(width(), 19);
    FMinHeight = 0;
    // Measures with the font that PaintTo draws with, so that a fitted panel's width suits its
    // text.
    FPanels.MeasureText = [this](const QString& text) {
        return QFontMetrics(DrawFont()).horizontalAdvance(text);
    };
    FPanels.OnChanged = [this] { Changed(); };
    // Qt does not clear the background for an opaque widget, so PaintTo must cover the whole bar,
    // which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TzebStatusBar::~TzebStatusBar() {
    // Both hooks capture this bar, so they are dropped before the panels and the widget base are
    // torn down.
    FPanels.OnChanged = nullptr;
    FPanels.MeasureText = nullptr;
}

void TzebStatusBar::Changed() {
    // Painted at once, not deferred, as the panels change.
    if (isVisible()) repaint();
}

// Keeps the pointer for later painting, so the list must live as long as it is set here; null
// means no pictures.
void TzebStatusBar::SetImages(const TKxImageList* images) {
    FImages = images;
    update();
}

QFont TzebStatusBar::DrawFont() const {
    return FUseSystemFont && qApp ? QApplication::font("QMenu") : font();
}

int TzebStatusBar::ScrollBarWidth() const {
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QRect TzebStatusBar::GripRect() const {
    const int s = ScrollBarWidth();
    return QRect(width() - s, height() - s, s, s);
}

bool TzebStatusBar::InSizeGrip(QPoint p) const {
    if (!FSizeGrip || !rect().contains(p)) return false;
    const QRect g = GripRect();
    // The comparisons are strict, so the first column and row of the square don't count: in a bar
    // 200 wide with a 16-pixel grip, the grip starts at x = 185.
    return p.x() > g.left() && p.y() > g.top();
}

void TzebStatusBar::LayoutPanels() {
    std::vector<TzebLayoutPanel> in;
    for (int i = 0; i < FPanels.Count(); ++i) {
        const TzebStatusPanel& p = FPanels[i];
        in.push_back({p.FVisible, p.FFitToContent, p.FSpring, p.FIdealWidth, p.FMinWidth});
    }
    const std::vector<TzebRect> rects = LayoutStatusPanels(in, {0, 0, width(), height()}, ScrollBarWidth());
    for (int i = 0; i < FPanels.Count(); ++i)
        FPanels[i].FPanelRect = rects[size_t(i)];
}

TzebStatusPanel* TzebStatusBar::PanelAt(QPoint p) {
    // Panels or the bar's size may have changed since the last paint, so the rectangles are
    // computed anew before the search.
    LayoutPanels();
    for (int i = 0; i < FPanels.Count(); ++i)
        if (FPanels[i].FPanelRect.Contains(p)) return &FPanels[i];
    return nullptr;
}

void TzebStatusBar::DrawBevel(QPainter& p, const TzebRect& r, const TzebStatusPanel& panel) const {
    const TzebPanelColors& c = panel.Colors();
    // The first colour draws the left and top edges, the second the right and bottom ones. Shadow
    // first makes the panel look sunken, and swapping the two makes it look raised. Right and
    // Bottom lie just outside the panel, hence the - 1.
    auto twoLines = [&](const QColor& first, const QColor& second) {
        p.setPen(first);
        p.drawLine(r.Left, r.Bottom - 1, r.Left, r.Top);
        p.drawLine(r.Left, r.Top, r.Right - 1, r.Top);
        p.setPen(second);
        p.drawLine(r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
        p.drawLine(r.Right - 1, r.Bottom - 1, r.Left, r.Bottom - 1);
    };
    switch (panel.Bevel()) {
    case TzebPanelBevelStyle::pbsSunkenBorder:
        twoLines(c.BorderShadowColor(), c.BorderHighLightColor());
        break;
    case TzebPanelBevelStyle::pbsRaisedBorder:
        twoLines(c.BorderHighLightColor(), c.BorderShadowColor());
        break;
    case TzebPanelBevelStyle::pbsFlatBorder:
        p.setPen(c.FlatBorderColor());
        p.setBrush(Qt::NoBrush);
        // Qt outlines a rectangle one pixel wider and taller than its size, so both are reduced by
        // one.
        p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
        break;
    case TzebPanelBevelStyle::pbsNoBorder:
        break;
    }
}

void TzebStatusBar::DrawTextPanel(QPainter& p, TzebRect r, TzebStatusPanel& panel, bool last) {
    DrawBevel(p, r, panel);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    if (r.Width() > 0 && r.Height() > 0) p.fillRect(r.ToQRect(), panel.Colors().BackColor());
    r.Left += 1;
    r.Right -= 1;
    // Only the text and picture area gives way to the grip; the background was filled before and
    // runs on beneath it.
    if (last && FSizeGrip) r.Right -= ScrollBarWidth();
    p.setPen(palette().color(QPalette::WindowText));
    const int vflags = Qt::AlignVCenter | Qt::TextSingleLine;
    const QPixmap* image = FImages && panel.ImageIndex() >= 0 && panel.ImageIndex() < FImages->size()
                               ? &(*FImages)[panel.ImageIndex()]
                               : nullptr;
    if (!image) {
        // An alignment without a horizontal part would leave the text's side open, so left is
        // used.
        const Qt::Alignment h = panel.Alignment() & Qt::AlignHorizontal_Mask;
        p.drawText(r.ToQRect(), vflags | int(h ? h : Qt::AlignLeft), panel.Text());
        return;
    }
    p.save();
    // Keeps a picture or long text from spilling into the neighbouring panel; restore removes the
    // clip again.
    p.setClipRect(r.ToQRect());
    // At the bar's initial height of 19 the area runs from 3 to 18, so y is 3 + (15 - 16) / 2 = 3,
    // and the clip cuts off the picture's bottom row.
    const int y = r.Top + (r.Height() - kImageSize) / 2;
    const QFontMetrics fm(p.font());
    if (panel.Alignment() & Qt::AlignRight) {
        p.drawPixmap(QRect(r.Right - kImageSize, y, kImageSize, kImageSize), *image);
        if (!panel.Text().isEmpty()) {
            r.Right -= 18;
            p.drawText(r.ToQRect(), vflags | Qt::AlignRight, panel.Text());
        }
    } else if (panel.Alignment() & Qt::AlignHCenter) {
        // Picture, a gap of 4 and text are centred as one block. In an area from 0 to 100 with a
        // 40-pixel text, w is 60, the picture starts at 20 and the text at 40.
        const int w = fm.horizontalAdvance(panel.Text()) + 20;
        const int x = r.Left + (r.Width() - w) / 2;
        p.drawPixmap(QRect(x, y, kImageSize, kImageSize), *image);
        r.Left = x + 20;
        p.drawText(r.ToQRect(), vflags | Qt::AlignLeft, panel.Text());
    } else {
        p.drawPixmap(QRect(r.Left, y, kImageSize, kImageSize), *image);
        if (!panel.Text().isEmpty()) {
            r.Left += 17;
            p.drawText(r.ToQRect(), vflags | Qt::AlignLeft, panel.Text());
        }
    }
    p.restore();
}

// Draws the whole bar with a given painter, back to front: background, panels, then the grip on
// top of the last panel.
void TzebStatusBar::PaintTo(QPainter& p) {
    p.fillRect(rect(), Color);
    LayoutPanels();
    p.setFont(DrawFont());
    const int n = FPanels.Count();
    for (int i = 0; i < n; ++i) {
        TzebStatusPanel& panel = FPanels[i];
        TzebRect r = panel.FPanelRect;
        bool stop = false;
        // The first panel to cross the bar's edge is cut there and ends the loop, as those after
        // it would lie outside.
        if (r.Right > width()) {
            r.Right = width();
            stop = true;
        }
        if (panel.Visible()) {
            if (panel.Style() == TzebPanelDrawStyle::pdsOwnerDraw) {
                // The handler gets the uncut rectangle, which may reach past the bar's right edge.
                if (OnDrawPanel) OnDrawPanel(*this, p, panel, panel.FPanelRect);
            } else {
                DrawTextPanel(p, r, panel, i == n - 1);
            }
        }
        if (stop) break;
    }
    const Qt::WindowStates state = window()->windowState();
    // A window in one of these states can't be resized by its corner, so no grip is shown.
    if (FSizeGrip && !(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        QStyleOptionSizeGrip opt;
        opt.initFrom(this);
        opt.rect = GripRect();
        opt.corner = Qt::BottomRightCorner;
        style()->drawControl(QStyle::CE_SizeGrip, &opt, &p, this);
    }
}

void TzebStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintTo(p);
}

void TzebStatusBar::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton && InSizeGrip(pos)) {
        // The window system takes over the drag from here. The pending click is cancelled so that
        // this press can't end as a click on the panel beneath.
        if (QWindow* w = window()->windowHandle()) w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        FClick.Cancel();
        return;
    }
    FClick.Press(e);
    QWidget::mousePressEvent(e);
}

void TzebStatusBar::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    const QPoint pos = e->position().toPoint();
    if (!FClick.Release(e, this)) return;
    // The panel under the point of release gets the click.
    if (TzebStatusPanel* panel = PanelAt(pos)) {
        if (panel->OnClick) panel->OnClick(*panel);
    }
}

void TzebStatusBar::mouseDoubleClickEvent(QMouseEvent* e) {
    // Drops the pending click, so that the release that ends a double click isn't also reported as
    // a click.
    FClick.Cancel();
    const QPoint pos = e->position().toPoint();
    if (e->button() != Qt::LeftButton) return;
    if (TzebStatusPanel* panel = PanelAt(pos)) {
        if (panel->OnDblClick) panel->OnDblClick(*panel);
    }
}

void TzebStatusBar::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // "Xy" has both a capital and a descender, so its box spans a typical line; a box 13 high
        // gives a minimum of 19.
        FMinHeight = QFontMetrics(font()).boundingRect(QStringLiteral("Xy")).height() + 6;
        setMinimumHeight(FMinHeight);
        update();
    } else if (e->type() == QEvent::PaletteChange) {
        update();
    }
}

bool TzebStatusBar::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (TzebStatusPanel* panel = PanelAt(help->pos())) {
            // Runs before Hint is read, so the handler can set the text for this very showing. If
            // Hint is empty, Qt hides the tooltip.
            if (panel->OnHint) panel->OnHint(*panel);
            // The panel's rectangle is the hint's area, so another panel asks again.
            QToolTip::showText(help->globalPos(), panel->Hint, this, panel->FPanelRect.ToQRect());
            return true;
        }
    }
    return QWidget::event(e);
}

} // namespace kx
