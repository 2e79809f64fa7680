#pragma once
// What the audio engine and the video streams need of the one video window,
// without depending on the window layer: a surface to draw pictures into and
// the window operations the player settings ask for. The program supplies
// the real window (SetVideoWindow); with none, video items still play their
// sound and the stream module reports that it has no window to draw into.
// Main thread only.

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QImage>

namespace kx {

class IVideoSurface {
public:
    virtual ~IVideoSurface() = default;
    // The client area pictures are fitted into.
    virtual QSize ClientSize() const = 0;
    // The picture to show from now on (an empty image clears it to black).
    virtual void ShowPicture(const QImage& picture) = 0;
    // Where in the client area the picture is drawn; outside it is black.
    virtual void SetPictureRect(const QRect& dest) = 0;
};

class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    virtual IVideoSurface* Surface() = 0;
    // Shows the window without taking the focus from the main window.
    virtual void ShowVideoWindow() = 0;
    virtual void HideVideoWindow() = 0;
    // Full screen on monitor number monitor (out of range: the window's own).
    virtual void SetFullscreen(int monitor) = 0;
    // Keeps the window above the others without activating it.
    virtual void MakeTopMost() = 0;
};

// The program's video window (nullptr: none). The caller keeps it alive
// until it sets nullptr again.
void SetVideoWindow(IVideoWindow* window);
IVideoWindow* VideoWindow();

} // namespace kx
