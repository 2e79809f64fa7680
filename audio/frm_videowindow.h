#pragma once
// The "Video" window every video is drawn into: black, letter-boxed
// pictures that follow its size, full screen on a chosen monitor (Enter, F4
// or a double click toggle it), a mouse cursor that hides after 2 s without
// movement, its place kept under "OV.VideoWindow" in "windowpos.ini".
//
// TVideoWindowLogic holds the rules without a display (monitors are plain
// rectangles); TVideoWindowFrm applies them to a widget. Main thread only.

#include "audio/ov_videosurface.h"

#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace kx {

class TKxPosSave;
class TTimer;

class TVideoWindowLogic {
public:
    // The monitor full screen uses: monitor when it is a valid number, else
    // the one the window lies on most (the nearest one when it lies on none).
    static int ChooseMonitor(const std::vector<QRect>& monitors, int monitor, const QRect& window);

    // Cursor: hidden at creation; the eleventh mouse move in a row shows it
    // and restarts the count; idle checks hide it when more than 2000 ms
    // passed since it was shown. Each returns true when the cursor changes.
    bool MouseMove(int64_t nowMs);
    bool Idle(int64_t nowMs);
    bool CursorShown() const { return FCursorShown; }

    // Full screen: the bounds before it are kept for the way back.
    bool IsFullscreen = false;
    QRect FOldRect;

private:
    int FSkip = 0;
    int64_t FLastCursorMove = 0;
    bool FCursorShown = false;
};

class TVideoWindowFrm : public QWidget, public IVideoWindow, public IVideoSurface {
public:
    // iniFile: where the place is kept (empty: not kept).
    explicit TVideoWindowFrm(const QString& iniFile = {});
    ~TVideoWindowFrm() override;

    void SetFullscreen(int monitor) override;
    void ExitFullscreen();
    void ToggleFullScreenMode();
    bool IsFullscreen() const { return FLogic.IsFullscreen; }
    const TVideoWindowLogic& Logic() const { return FLogic; }

    // IVideoWindow
    IVideoSurface* Surface() override { return this; }
    void ShowVideoWindow() override;
    void HideVideoWindow() override;
    void MakeTopMost() override;
    // IVideoSurface
    QSize ClientSize() const override { return size(); }
    void ShowPicture(const QImage& picture) override;
    void SetPictureRect(const QRect& dest) override;
    const QImage& Picture() const { return FPicture; }
    QRect PictureRect() const { return FDest; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ApplyCursor();
    void SetWindowFlagsKeepingShown(Qt::WindowFlags flags);

    TVideoWindowLogic FLogic;
    QImage FPicture;
    QRect FDest;
    Qt::WindowFlags FOldFlags;
    TKxPosSave* FPosSave = nullptr;
    bool FPlaced = false;
    std::unique_ptr<TTimer> FIdle;
};

// Creates the program's video window and makes it the one the engine uses
// (SetVideoWindow); the window goes, and is unset, with the returned object.
std::unique_ptr<TVideoWindowFrm> MakeVideoWindow(const QString& iniFile);

} // namespace kx
