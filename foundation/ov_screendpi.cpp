// The display's dots per inch and size for the settings objects. Kept apart
// because the display helpers and the settings declare their own colour
// types.
#include "toolkit/kx_display.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace kx {

int DisplayDpi();
int DisplaySize(bool width);

int DisplayDpi() {
    return ScreenDpi();
}

int DisplaySize(bool width) {
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (!screen) return width ? 1024 : 768;
    return width ? screen->size().width() : screen->size().height();
}

} // namespace kx
