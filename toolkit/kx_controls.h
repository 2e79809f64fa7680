#pragma once
// Pieces shared by the toolkit's own controls (buttons, bars, meters, status
// bar, chart): mouse event types, ARGB colours as the drawing code gives
// them, the focus rectangle, and font fallbacks.
// Main thread only, except ArgbColor (any thread).

#include <cstdint>
#include <functional>

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>

class QFont;
class QMouseEvent;
class QPainter;
class QWidget;

namespace kx {

// A mouse button event: button, shift state, client x and y.
using TKxMouseEvent = std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
// A pointer move: shift state, client x and y.
using TKxMouseMoveEvent = std::function<void(Qt::KeyboardModifiers shift, int x, int y)>;
using TKxNotify = std::function<void()>;

// A colour given as $AARRGGBB (alpha in the high byte).
inline QColor ArgbColor(uint32_t argb) {
    return QColor::fromRgba(argb);
}

// A click as the desktop counts it: the left button pressed and released
// inside the control. Press() on every press; Release() on every release,
// true when it completes a click; Cancel() when the press must not end in
// one (the second press of a double click).
class TKxClickTracker {
public:
    void Press(const QMouseEvent* e);
    bool Release(const QMouseEvent* e, const QWidget* widget);
    void Cancel() { FArmed = false; }

private:
    bool FArmed = false;
};

// Calls the handler, when set, with the event's button, modifiers and position.
void FireMouse(const TKxMouseEvent& handler, const QMouseEvent* e);

// The style's focus rectangle around r (a dotted frame without a style).
void DrawFocusRect(QPainter& painter, const QRect& r, const QWidget* widget = nullptr);

// True when the font family is installed.
bool IsFontFamilyInstalled(const QString& family);
// The desktop's default sans-serif family.
QString DefaultSansFamily();
// Replaces the font's family by the desktop's default sans-serif family when
// it is not installed; true when it did.
bool ReplaceMissingFontFamily(QFont& font);

} // namespace kx
