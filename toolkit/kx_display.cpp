#include "toolkit/kx_display.h"

#include "toolkit/kx_clock.h"
#include "toolkit/kx_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

namespace kx {

int ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96;
}

namespace {
// Windows MulDiv: a x b / c rounded, halves away from zero.
int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    return int(std::llround(double(int64_t(a) * b) / double(c)));
}
} // namespace

int ScaleToDpi(int pixels) {
    return ScaleToDpi(pixels, ScreenDpi());
}
int ScaleToDpi(int pixels, int dpi) {
    return MulDiv(pixels, dpi, 96);
}

void RescaleFonts(const QList<QFont*>& fonts, int storedDpi) {
    RescaleFonts(fonts, storedDpi, ScreenDpi());
}

void RescaleFonts(const QList<QFont*>& fonts, int storedDpi, int screenDpi) {
    if (storedDpi == screenDpi || storedDpi <= 0) return;
    for (QFont* f : fonts) {
        if (!f) continue;
        if (f->pixelSize() > 0)
            f->setPixelSize(MulDiv(f->pixelSize(), screenDpi, storedDpi));
        else if (f->pointSizeF() > 0)
            f->setPointSizeF(f->pointSizeF() * screenDpi / storedDpi);
    }
}

void ApplyFormFont(QWidget* form, const QFont& font) {
    struct TRecorded {
        QWidget* control;
        double sizeDiff;
        bool bold, italic, underline, strikeOut;
    };
    const QFont old = form->font();
    QList<TRecorded> recorded;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (w->inherits("kx::TKxLevelGraph2")) continue; // the meter keeps its own font
        if (!w->testAttribute(Qt::WA_SetFont)) continue;
        const QFont f = w->font();
        if (f.family() != old.family()) continue;
        recorded.append({w, f.pointSizeF() - old.pointSizeF(), f.bold() && !old.bold(),
                         f.italic() && !old.italic(), f.underline() && !old.underline(),
                         f.strikeOut() && !old.strikeOut()});
    }
    form->setFont(font);
    for (const TRecorded& r : recorded) {
        QFont f = font;
        if (font.pointSizeF() > 0) f.setPointSizeF(std::max(1.0, font.pointSizeF() + r.sizeDiff));
        if (r.bold) f.setBold(true);
        if (r.italic) f.setItalic(true);
        if (r.underline) f.setUnderline(true);
        if (r.strikeOut) f.setStrikeOut(true);
        r.control->setFont(f);
    }
}

void ApplySystemUIFont(QWidget* form) {
    ApplyFormFont(form, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

int LabelRightEdge(const QLabel* label, int gap) {
    return label->x() + label->fontMetrics().horizontalAdvance(label->text()) + ScaleToDpi(gap);
}

void MoveControlGroup(const QList<QWidget*>& controls, int newLeft) {
    int prevOldLeft = 0, prevNewLeft = newLeft;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* c = controls[i];
        const int oldLeft = c->x();
        const int left = i == 0 ? newLeft : prevNewLeft + (oldLeft - prevOldLeft);
        c->move(left, c->y());
        prevOldLeft = oldLeft;
        prevNewLeft = left;
    }
}

void SetControlsEnabled(const QList<QWidget*>& controls, bool enabled) {
    for (QWidget* c : controls)
        if (c) c->setEnabled(enabled);
}

void BitBtnHintsToCaptions(QWidget* form) {
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (!b->icon().isNull() && !b->toolTip().isEmpty()) b->setText(b->toolTip());
}

void EnsureFormOnScreen(QWidget* form) {
    const QRect frame = form->frameGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(frame)) return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    const QRect g = primary->geometry();
    form->move(g.x() + (g.width() - form->width()) / 2, g.y() + (g.height() - form->height()) / 2);
}

void KeepFormWithinScreen(QWidget* form) {
    const QScreen* screen = QGuiApplication::screenAt(form->frameGeometry().center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // Before the window manager has framed the window its frame is its own
    // rectangle: a title bar's height is kept free above it then.
    QMargins frame(form->geometry().left() - form->frameGeometry().left(),
                   form->geometry().top() - form->frameGeometry().top(),
                   form->frameGeometry().right() - form->geometry().right(),
                   form->frameGeometry().bottom() - form->geometry().bottom());
    if (frame.top() <= 0)
        frame.setTop(form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form) + 8);
    const QRect inner = room.marginsRemoved(frame);
    const QSize size(std::min(form->width(), inner.width()), std::min(form->height(), inner.height()));
    if (size != form->size()) form->resize(size.expandedTo(form->minimumSize()).boundedTo(inner.size()));
    QRect g(form->pos() + QPoint(frame.left(), frame.top()), form->size());
    g.moveLeft(std::clamp(g.left(), inner.left(), std::max(inner.left(), inner.right() + 1 - g.width())));
    g.moveTop(std::clamp(g.top(), inner.top(), std::max(inner.top(), inner.bottom() + 1 - g.height())));
    form->move(g.topLeft() - QPoint(frame.left(), frame.top()));
}

int WholeCaptionWidth(const QWidget* form, const QString& caption) {
    QFont title = form->font();
    title.setBold(true);
    const int buttons = 4 * form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form);
    return QFontMetrics(title).horizontalAdvance(caption) * 5 / 4 + buttons;
}

namespace {
std::atomic<int64_t> gLastPopupClosed{INT64_MIN / 2};
} // namespace

void PopupMenuBelow(QWidget* control, QMenu* menu) {
    if (Clock().Ticks() - gLastPopupClosed.load() <= 100) return;
    const QWidget* parent = control->parentWidget();
    const QPoint local(control->x(), control->y() + control->height());
    const QPoint at =
        parent ? parent->mapToGlobal(local) : control->mapToGlobal(QPoint(0, control->height()));
    menu->exec(at);
    gLastPopupClosed = Clock().Ticks();
}

TColor ScaleColor(TColor colour, double factor) {
    const uint32_t color = uint32_t(colour);
    auto channel = [factor](uint32_t c) {
        return uint32_t(std::clamp<int64_t>(RoundHalfEven(double(c) + double(c) * factor), 0, 255));
    };
    const uint32_t r = channel(color & 0xFF), g = channel((color >> 8) & 0xFF),
                   b = channel((color >> 16) & 0xFF);
    return TColor(r | (g << 8) | (b << 16));
}

double ColorLuminance(TColor colour) {
    const uint32_t color = uint32_t(colour);
    return 0.2126 * double(color & 0xFF) + 0.7152 * double((color >> 8) & 0xFF) +
           0.0722 * double((color >> 16) & 0xFF);
}

} // namespace kx
