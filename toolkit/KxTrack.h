#pragma once
// TKxTrack: an image slider with positions 0 … 999, drawn from a background
// picture and a slider picture (the volume sliders of the main window and
// the auxiliary players). TKxTrackLogic holds the position rules and renders
// the control into an image without a display. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace kx {

class TKxTrackLogic {
public:
    TKxTrackLogic() = default;
    virtual ~TKxTrackLogic() = default;
    TKxTrackLogic(const TKxTrackLogic&) = delete;
    TKxTrackLogic& operator=(const TKxTrackLogic&) = delete;

    static constexpr int MaxPosition = 999;

    int Position() const { return FPos; }
    // Nothing happens when v is the current position; otherwise the position
    // becomes v limited to 0 … 999 and OnPosChange fires. The comparison is
    // made before limiting: 1500 at 999 fires with the position still 999.
    void SetPosition(int v);
    // The position a press at x asks for: (x − slider width div 2) /
    // (width − slider width) × 1000, truncated (not yet limited).
    static int PositionAt(int x, int width, int sliderWidth);

    QColor BackColor() const { return FBColor; }
    void SetBackColor(const QColor& color);
    // Pictures, copied; they show at the next render.
    const QImage& Img_Back() const { return FImgBack; }
    void SetImg_Back(const QImage& image) { FImgBack = image; }
    const QImage& Img_Slider() const { return FImgSlider; }
    void SetImg_Slider(const QImage& image) { FImgSlider = image; }

    // True: the user cannot move the slider (mouse events still fire).
    bool LockPos = false;
    bool Dragging() const { return F_down; }

    TKxNotify OnPosChange;
    TKxMouseEvent OnMouseDown;
    TKxMouseEvent OnMouseUp;
    TKxMouseMoveEvent OnMouseMove;

    // Input in client coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    // The control's size (the widget's own; set here when there is none).
    virtual QSize ClientSize() const { return FClient; }
    void SetClientSize(QSize size) { FClient = size; }
    // Draws the control into the image BM: back colour, the back picture
    // stretched across, the slider at its position.
    void Render();
    const QImage& Rendered() const { return BM; }
    // Renders first when the image's size differs from the control's.
    void Paint(QPainter& painter);

protected:
    virtual void DoRepaint() {}

private:
    int FPos = 0;
    QColor FBColor{0xC0, 0xC0, 0xC0};
    bool F_down = false;
    QImage BM;
    QImage FImgBack, FImgSlider;
    QSize FClient{100, 16};
};

class TKxTrack : public QWidget, public TKxTrackLogic {
    Q_OBJECT
public:
    explicit TKxTrack(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 16}; }

    QSize ClientSize() const override { return size(); }

protected:
    void DoRepaint() override { update(); }
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

} // namespace kx
