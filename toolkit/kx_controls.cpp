#include "toolkit/kx_controls.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFocusRect>
#include <QtWidgets/QWidget>

namespace kx {

void TKxClickTracker::Press(const QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) FArmed = true;
}

bool TKxClickTracker::Release(const QMouseEvent* e, const QWidget* widget) {
    if (e->button() != Qt::LeftButton) return false;
    const bool click = FArmed && widget->rect().contains(e->position().toPoint());
    FArmed = false;
    return click;
}

void FireMouse(const TKxMouseEvent& handler, const QMouseEvent* e) {
    if (!handler) return;
    const QPoint pos = e->position().toPoint();
    handler(e->button(), e->modifiers(), pos.x(), pos.y());
}

void DrawFocusRect(QPainter& painter, const QRect& r, const QWidget* widget) {
    QStyle* style = widget ? widget->style() : (qApp ? QApplication::style() : nullptr);
    if (style) {
        QStyleOptionFocusRect opt;
        if (widget) opt.initFrom(widget);
        opt.rect = r;
        opt.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &painter, widget);
        return;
    }
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.restore();
}

bool IsFontFamilyInstalled(const QString& family) {
    if (family.isEmpty()) return false;
    return QFontDatabase::hasFamily(family);
}

QString DefaultSansFamily() {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setFamilies({QStringLiteral("sans-serif")});
    const QString resolved = QFontInfo(f).family();
    return resolved.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() : resolved;
}

bool ReplaceMissingFontFamily(QFont& font) {
    if (IsFontFamilyInstalled(font.family())) return false;
    font.setFamily(DefaultSansFamily());
    return true;
}

} // namespace kx
