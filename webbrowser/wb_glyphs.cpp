/*
 * Rebuilds each button's icon from its normal picture plus a grey copy, so that enabling or
 * disabling the button is enough to switch pictures.
 */
#include "webbrowser/wb_glyphs.h"

#include "webbrowser/wb_rules.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace kx::web {

void MakeDisabledGlyphs(const QList<QAbstractButton*>& buttons) {
    for (QAbstractButton* b : buttons) {
        if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QToolButton*>(b)) return;
        const QIcon icon = b->icon();
        const QSize size = b->iconSize();
        if (icon.isNull() || size.width() != size.height()) return;
        const QPixmap normal = icon.pixmap(size, 1.0, QIcon::Normal, QIcon::Off);
        // An icon may deliver a smaller pixmap than asked for, so the real picture is checked as
        // well as the requested size.
        if (normal.isNull() || normal.width() != normal.height()) return;
        QIcon twoStates;
        twoStates.addPixmap(normal, QIcon::Normal);
        twoStates.addPixmap(QPixmap::fromImage(DisabledImage(normal.toImage())), QIcon::Disabled);
        b->setIcon(twoStates);
    }
}

} // namespace kx::web
