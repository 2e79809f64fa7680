#pragma once
// A top-level window's place as the operator sees it: the window manager's
// frame, title bar included. Main thread only.

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>

#include <vector>

class QWidget;

namespace kx {

// The frame's top-left corner moved, when needed, so that the title bar
// (the top titleHeight pixels of a frame width wide) lies on one of the
// screens: onto the screen nearest to it when it lies on none. screens:
// their available areas.
QPoint KeepTitleBarOnAScreen(QPoint frameTopLeft, int width, int titleHeight,
                             const std::vector<QRect>& screens);

// Places the window's frame at a point and keeps it there once the window
// manager has framed the window: a window moved before it is shown is placed
// by its client area on X11 (the manager then puts the frame above it),
// which would move it up by its title bar at every start. The placer also
// remembers where the frame last was while shown: once the window is hidden
// at the end, the manager has let go of it and its position no longer says
// where the frame was. It goes with the window.
class TFramePlacer : public QObject {
public:
    static void Place(QWidget& window, QPoint frameTopLeft);
    friend QPoint WindowFramePos(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFramePlacer(QWidget& window, QPoint at);
    void CheckSoon();
    void Check();
    QWidget& FWindow;
    QPoint FAt;
    bool FPlaced = false;
    bool FSeen = false;
    QPoint FLast;
};

// Where the window's frame is, or was when last shown in a frame.
QPoint WindowFramePos(const QWidget& window);

} // namespace kx
