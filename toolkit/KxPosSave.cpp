/*
 * Carries a window's geometry to and from an INI section. RestorePos captures the present geometry
 * as the fallback, lets the logic overlay the stored values and applies the result; SavePos
 * captures and writes. Restore must run first, because it sets the flag without which Save returns
 * false.
 */
#include "toolkit/KxPosSave.h"

#include "toolkit/kx_ini.h"
#include "toolkit/kx_safefile.h"

#include <stdexcept>

#include <QtWidgets/QWidget>

namespace kx {

TWindowGeometry TKxPosSaveLogic::Restore(const TWindowGeometry& current) {
    TWindowGeometry g = current;
    g.Maximized = false;
    if (!IniFileName.isEmpty()) {
        const TKxIniFile ini(IniFileName);
        g.X = ini.ReadInteger(Key, QStringLiteral("X"), current.X);
        g.Y = ini.ReadInteger(Key, QStringLiteral("Y"), current.Y);
        g.W = ini.ReadInteger(Key, QStringLiteral("W"), current.W);
        g.H = ini.ReadInteger(Key, QStringLiteral("H"), current.H);
        g.Maximized = ini.ReadInteger(Key, QStringLiteral("S"), 0) == 1;
        // A hand-edited or damaged size would make the window vanish.
        if (g.W <= 0) g.W = current.W;
        if (g.H <= 0) g.H = current.H;
    }
    // Set even when IniFileName is empty; Save checks the name itself.
    FMayWrite = true;
    return g;
}

bool TKxPosSaveLogic::Save(const TWindowGeometry& geometry) const {
    if (!FMayWrite || IniFileName.isEmpty()) return false;
    try {
        TKxIniFile ini(IniFileName);
        ini.WriteInteger(Key, QStringLiteral("X"), geometry.X);
        ini.WriteInteger(Key, QStringLiteral("Y"), geometry.Y);
        // The zero size of a maximised window is read back as unusable, so Restore puts the
        // current size in its place.
        ini.WriteInteger(Key, QStringLiteral("W"), geometry.Maximized ? 0 : geometry.W);
        ini.WriteInteger(Key, QStringLiteral("H"), geometry.Maximized ? 0 : geometry.H);
        ini.WriteInteger(Key, QStringLiteral("S"), geometry.Maximized ? 1 : 0);
        ini.UpdateFile();
        return true;
    } catch (const EFileStreamError&) {
        return false; // a window position is not worth an error message
    }
}

TKxPosSave::TKxPosSave(QWidget* owner) : QObject(owner), FOwner(owner) {
    // Only for a top-level window are x(), y() and move() screen positions. As QObject parent the
    // owner deletes this object, so FOwner is used unchecked.
    if (!owner || !owner->isWindow()) throw std::invalid_argument("TKxPosSave needs a window as its owner");
}

TWindowGeometry TKxPosSave::Capture(const QWidget& window) {
    const bool max = window.windowState() & Qt::WindowMaximized;
    // x() and y() include the window frame, width() and height() do not, which matches move() and
    // resize() in Apply.
    return TWindowGeometry{window.x(), window.y(), window.width(), window.height(), max};
}

void TKxPosSave::Apply(QWidget& window, const TWindowGeometry& g) {
    window.move(g.X, g.Y);
    if (g.Maximized) {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else {
        window.setWindowState(window.windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        // Leaving the maximised state can bring back an earlier normal geometry, so position and
        // size are set after it.
        window.move(g.X, g.Y);
        window.resize(g.W, g.H);
    }
}

void TKxPosSave::RestorePos() {
    Apply(*FOwner, FLogic.Restore(Capture(*FOwner)));
}

void TKxPosSave::SavePos() {
    FLogic.Save(Capture(*FOwner));
}

} // namespace kx
