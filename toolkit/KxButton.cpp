/*
 * Turns mouse, keyboard and screen reader input into button states and callbacks, and paints the
 * result. For TKxButton, Qt events go to the inherited TKxButtonLogic, which updates the down,
 * pressed and hover flags, asks for a repaint through the virtual DoRepaint and calls the owner's
 * handlers; the paint event then picks a picture from those same flags. TKxButton2 keeps its own
 * down and hover flags and derives its fill from them. In both, FClick follows presses and
 * releases to decide whether a click happened.
 */
#include "toolkit/KxButton.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QAccessible>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QAccessibleWidget>

namespace kx {

namespace {

// What a screen reader (through AT-SPI) meets of the picture buttons: a
// push button named by its accessible name (else its hint, else its
// caption), latching ones checkable with their state, and a press action
// that clicks as the mouse does.
class TButtonAccessible : public QAccessibleWidget {
public:
    explicit TButtonAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

    // The base class answers first, so a name set on the widget wins. Both focusInEvent methods
    // set one, so the hint or caption serves until the button first gets the focus.
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            if (const auto* b = qobject_cast<const TKxButton*>(widget()))
                s = b->Hint().isEmpty() ? b->Caption() : b->Hint();
            else if (const auto* b2 = qobject_cast<const TKxButton2*>(widget()))
                s = b2->toolTip().isEmpty() ? b2->Caption : b2->toolTip();
        }
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State st = QAccessibleWidget::state();
        if (const auto* b = qobject_cast<const TKxButton*>(widget())) {
            // Down is reported in two ways: a latched check button is checked, while a plain
            // button that its owner holds down is pressed. The two are never set together.
            st.checkable = b->CheckButton;
            st.checked = b->CheckButton && b->Down();
            st.pressed = !b->CheckButton && b->Down();
        } else if (const auto* b2 = qobject_cast<const TKxButton2*>(widget())) {
            st.pressed = b2->Down();
        }
        return st;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != pressAction() || !widget()->isEnabled()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (auto* b = qobject_cast<TKxButton*>(widget())) {
            // The toggle comes before the click, as in a mouse release, so OnClick already sees
            // the new Down. With AllowUserClick off the toggle is skipped but the click still
            // fires.
            if (b->CheckButton && b->AllowUserClick) b->SetDown(!b->Down());
            b->Click();
        } else if (auto* b2 = qobject_cast<TKxButton2*>(widget())) {
            if (b2->OnClick) b2->OnClick();
        }
    }
};

QAccessibleInterface* ButtonAccessible(const QString&, QObject* o) {
    if (qobject_cast<TKxButton*>(o) || qobject_cast<TKxButton2*>(o))
        return new TButtonAccessible(static_cast<QWidget*>(o));
    return nullptr;
}

void InstallButtonAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(ButtonAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace

QImage MakeDisabledPicture(const QImage& source) {
    // This format matches the QRgb layout used below and is not premultiplied, so colours can be
    // mixed without regard to alpha. Writing through scanLine detaches img, so source keeps its
    // pixels.
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            // The weights sum to 70, so results stay within 0 to 255: 0 gives 7650 / 70 = 109, 120
            // gives 12450 / 70 = 177 after truncation, and 255 stays 255.
            auto mix = [](int v) { return (40 * v + 30 * 255) / 70; };
            line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
        }
    }
    return img;
}

// ---- TKxButtonLogic --------------------------------------------------------

void TKxButtonLogic::SetImg_Normal(const QImage& image) {
    FImgNormal = image;
    FImgDisabledCreated = false;
}

void TKxButtonLogic::SetCaption(const QString& caption) {
    FCaption = caption;
    DoRepaint(false);
}

void TKxButtonLogic::SetDown(bool down) {
    if (down != FDown) {
        FDown = down;
        DoRepaint(false);
    }
    // The state is already stored, so the handler reads the new value. A handler may call SetDown
    // only under a condition, since even an unchanged value fires again.
    if (OnDownChange) OnDownChange();
}

void TKxButtonLogic::MouseEnter() {
    FMouseOver = true;
    DoRepaint(false);
    if (OnMouseEnter) OnMouseEnter();
}

void TKxButtonLogic::MouseLeave() {
    FMouseOver = false;
    DoRepaint(false);
    if (OnMouseLeave) OnMouseLeave();
}

// Restores the hover state from pointer movement, for example after SetMouseOver(false). It
// repaints at once and does not fire OnMouseEnter; while Down is set it does nothing.
void TKxButtonLogic::MouseMove(int x, int y, QSize client) {
    if (x >= 0 && x < client.width() && y >= 0 && y <= client.height() && !FMouseOver && !FDown) {
        FMouseOver = true;
        DoRepaint(true);
    }
}

void TKxButtonLogic::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (!AllowUserClick) return;
    if (OnMouseDown) OnMouseDown(button, shift, x, y);
    if (button == Qt::LeftButton) FPressed = true;
    DoRepaint(false);
}

void TKxButtonLogic::MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    if (!AllowUserClick) return;
    if (button == Qt::LeftButton) {
        if (CheckButton) SetDown(!FDown);
        FPressed = false;
    }
    if (OnMouseUp) OnMouseUp(button, shift, x, y);
    DoRepaint(false);
}

void TKxButtonLogic::Click() {
    // MouseUp returns early with AllowUserClick off, so a press begun before it was switched off
    // is cleared here.
    FPressed = false;
    if (OnClick) OnClick();
}

bool TKxButtonLogic::KeyDown(int key) {
    if (key != Qt::Key_Space) return false;
    MouseDown(Qt::LeftButton, Qt::NoModifier, 0, 0);
    return true;
}

bool TKxButtonLogic::KeyUp(int key) {
    if (key != Qt::Key_Space) return false;
    MouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0);
    Click();
    return true;
}

void TKxButtonLogic::SetMouseOver(bool over) {
    if (over == FMouseOver) return;
    FMouseOver = over;
    DoRepaint(false);
}

// The order of the tests is the priority: disabled, then down or pressed, then hover. Under the
// pointer, a down button without its own pictures uses the hover picture moved by (1, 1). The
// result may point to a null image, which Paint handles, and it points into this object, so use it
// before changing pictures.
TKxButtonLogic::TPicture TKxButtonLogic::ChoosePicture(bool enabled) {
    if (!enabled) return {&DisabledPicture(), {0, 0}};
    if (FDown || FPressed) {
        if (!FMouseOver) return {&FImgDown, {0, 0}};
        if (!FImgDownOver.isNull()) return {&FImgDownOver, {0, 0}};
        if (!FImgDown.isNull()) return {&FImgDown, {0, 0}};
        return {&FImgMouse, {1, 1}};
    }
    return {FMouseOver ? &FImgMouse : &FImgNormal, {0, 0}};
}

const QImage& TKxButtonLogic::DisabledPicture() {
    // A flag rather than a null test marks the picture as made; otherwise a button without
    // pictures would repeat the conversion at each paint while disabled.
    if (!FImgDisabledCreated) {
        FImgDisabled = MakeDisabledPicture(!FImgDown.isNull() && FDown ? FImgDown : FImgNormal);
        FImgDisabledCreated = true;
    }
    return FImgDisabled;
}

// Right-aligned with a 2 pixel margin, one pixel above the middle. For an 80 × 25 button and 40 ×
// 14 text, x = 80 − 40 − 2 = 38 and y = int(12.5 − 7) − 1 = 4; while down with ShiftCaption on,
// (39, 5). Text wider than the button runs out on the left.
QPoint TKxButtonLogic::CaptionPos(QSize client, QSize text) const {
    int x = client.width() - text.width() - 2;
    int y = int(client.height() / 2.0 - text.height() / 2.0) - 1;
    if ((FDown || FPressed) && ShiftCaption) {
        ++x;
        ++y;
    }
    return {x, y};
}

QPoint TKxButtonLogic::ImagePos(QSize client) const {
    // A bitmap made for a high-density screen is placed by its logical size.
    const QSizeF image = FImage.deviceIndependentSize();
    // A 32 × 32 pixel image with device pixel ratio 2 counts as 16 × 16, so in a 40 × 40 button it
    // goes to (12, 11), or to (13, 12) while down or pressed. ShiftCaption plays no part.
    int x = int(client.width() / 2.0 - image.width() / 2.0);
    int y = int(client.height() / 2.0 - image.height() / 2.0) - 1;
    if (FDown || FPressed) {
        ++x;
        ++y;
    }
    return {x, y};
}

void TKxButtonLogic::Paint(QPainter& painter, QSize client, bool enabled, bool focused, const QFont& font,
                           const QWidget* widget) {
    const TPicture pic = ChoosePicture(enabled);
    if (pic.Image && !pic.Image->isNull()) {
        painter.drawImage(pic.At, *pic.Image);
    } else if (enabled && (FDown || FPressed || FMouseOver)) {
        // Without pictures the state still shows: a lit panel while down or
        // pressed, a frame under the mouse.
        const QColor mark = widget ? widget->palette().color(QPalette::Highlight) : QColor(51, 153, 255);
        // Half a pixel inwards puts the one pixel pen on pixel centres, so the antialiased frame
        // stays sharp and inside the button.
        const QRectF r = QRectF(QPoint(0, 0), client).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = mark;
        fill.setAlpha(FDown || FPressed ? 90 : 0);
        painter.setBrush(fill);
        painter.setPen(mark);
        painter.drawRoundedRect(r, 3, 3);
        painter.restore();
    }
    if (!FCaption.isEmpty()) {
        painter.setFont(font);
        const QFontMetrics fm(font);
        const QSize text(fm.horizontalAdvance(FCaption), fm.height());
        if (!enabled)
            painter.setPen(QColor(128, 128, 128));
        else if (widget)
            painter.setPen(widget->palette().color(QPalette::ButtonText));
        else
            painter.setPen(Qt::black);
        painter.drawText(QRect(CaptionPos(client, text), text),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, FCaption);
    } else if (!FImage.isNull()) {
        // A disabled button's bitmap fades into any background, light or dark.
        painter.save();
        if (!enabled) painter.setOpacity(0.35);
        painter.drawImage(ImagePos(client), FImage);
        painter.restore();
    }
    if (focused) DrawFocusRect(painter, QRect(QPoint(0, 0), client), widget);
}

// ---- TKxButton ---------------------------------------------------------------

TKxButton::TKxButton(QWidget* parent) : QWidget(parent) {
    InstallButtonAccessible();
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a mouse button is held, and MouseMove could
    // not restore the hover state.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void TKxButton::UpdateState() {
    SetMouseOver(rect().contains(mapFromGlobal(QCursor::pos())));
}

void TKxButton::DoRepaint(bool now) {
    if (now)
        repaint();
    else
        update();
}

void TKxButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, size(), isEnabled(), hasFocus(), font(), this);
}

void TKxButton::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    MouseEnter();
}

void TKxButton::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    MouseLeave();
}

void TKxButton::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    MouseMove(pos.x(), pos.y(), size());
}

void TKxButton::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    FClick.Press(e);
    MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

void TKxButton::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // MouseUp runs before Click, so a check button has toggled and OnMouseUp has fired by the time
    // OnClick runs.
    MouseUp(e->button(), e->modifiers(), pos.x(), pos.y());
    if (FClick.Release(e, this)) Click();
}

void TKxButton::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click: no click follows its release.
    FClick.Cancel();
    if (OnDblClick) OnDblClick();
    const QPoint pos = e->position().toPoint();
    // Qt sends press, release, double click, release. This call stands for the second press, so a
    // left double click toggles a check button at both releases and leaves it as it was, with
    // OnClick fired once.
    MouseDown(e->button(), e->modifiers(), pos.x(), pos.y());
}

void TKxButton::keyPressEvent(QKeyEvent* e) {
    if (e->isAutoRepeat() && e->key() == Qt::Key_Space) return;
    if (!KeyDown(e->key())) QWidget::keyPressEvent(e);
}

void TKxButton::keyReleaseEvent(QKeyEvent* e) {
    // Key repeat can also deliver releases, and each one would toggle and click if it reached
    // KeyUp.
    if (e->isAutoRepeat() && e->key() == Qt::Key_Space) return;
    if (!KeyUp(e->key())) QWidget::keyReleaseEvent(e);
}

void TKxButton::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // Rebuilt at each focus: the hint Play gives the name Play Button, and a changed hint is
    // picked up the next time.
    setAccessibleName(toolTip() + QStringLiteral(" Button"));
    repaint();
}

void TKxButton::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    repaint();
}

// ---- TKxButton2 --------------------------------------------------------------

TKxButton2::TKxButton2(QWidget* parent) : QWidget(parent) {
    InstallButtonAccessible();
    setFocusPolicy(Qt::TabFocus);
    // Qt then does not clear the background first, so Paint has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKxButton2::SetDown(bool down) {
    FDown = down;
    update();
}

QColor TKxButton2::FillColor() const {
    if (FDown && FMouseHover) return ColorHoverDown;
    if (FDown) return ColorDown;
    if (FMouseHover) return ColorHover;
    return ColorNormal;
}

void TKxButton2::Paint(QPainter& p, bool focused) {
    const QColor fill = FillColor().isValid() ? FillColor() : QColor(Qt::black);
    p.setFont(font());
    p.fillRect(rect(), fill);
    p.setPen(FrameColor.isValid() ? FrameColor : QColor(Qt::black));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!FImage.isNull()) p.drawImage(4, (height() - FImage.height()) / 2, FImage);
    const QFontMetrics fm(font());
    // A null image has width 0, so the caption starts at 8 without a bitmap and at 24 with one 16
    // pixels wide.
    const int x = 4 + FImage.width() + 4;
    const int y = (height() - fm.height()) / 2;
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(QRect(x, y, fm.horizontalAdvance(Caption), fm.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, Caption);
    if (focused) DrawFocusRect(p, rect().adjusted(1, 1, -1, -1), this);
}

void TKxButton2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, hasFocus());
}

void TKxButton2::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    FMouseHover = true;
    update();
}

void TKxButton2::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    FMouseHover = false;
    update();
}

void TKxButton2::mousePressEvent(QMouseEvent* e) {
    FClick.Press(e);
    FireMouse(OnMouseDown, e);
}

void TKxButton2::mouseReleaseEvent(QMouseEvent* e) {
    // Here OnClick comes before OnMouseUp, the reverse of TKxButton, which matters to handlers
    // that share state.
    if (FClick.Release(e, this) && OnClick) OnClick();
    FireMouse(OnMouseUp, e);
}

void TKxButton2::mouseDoubleClickEvent(QMouseEvent* e) {
    FClick.Cancel();
    if (OnDblClick) OnDblClick();
    FireMouse(OnMouseDown, e);
}

void TKxButton2::keyReleaseEvent(QKeyEvent* e) {
    // The click comes on the release, without OnMouseDown or OnMouseUp. Repeats are left out so
    // that a held Space clicks once.
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        if (OnClick) OnClick();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TKxButton2::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    setAccessibleName(Caption + QStringLiteral(" Button"));
    repaint();
}

void TKxButton2::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    repaint();
}

} // namespace kx
