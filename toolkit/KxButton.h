#pragma once
// Image buttons: TKxButton, drawn from PNG pictures (normal, mouse over,
// pressed, pressed under the mouse, and a disabled picture made from them),
// with an optional caption or centred bitmap, acting as a push button or a
// toggle (the transport and loop/break/shuffle buttons); and TKxButton2, a
// flat colour button whose fill follows the hover and down states.
//
// TKxButtonLogic holds the button's rules (which events fire, which picture
// shows where) and needs no display; TKxButton forwards its input to it and
// paints what it chooses. Main thread only.

#include "toolkit/kx_controls.h"

#include <QtCore/QPoint>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace kx {

// The disabled look: each colour channel c becomes (40 c + 30 × 255) div 70
// (the picture mixed 4 : 3 with white); alpha is unchanged.
QImage MakeDisabledPicture(const QImage& source);

class TKxButtonLogic {
public:
    TKxButtonLogic() = default;
    virtual ~TKxButtonLogic() = default;
    TKxButtonLogic(const TKxButtonLogic&) = delete;
    TKxButtonLogic& operator=(const TKxButtonLogic&) = delete;

    // ---- Pictures, copied on assignment. A new normal picture also drops
    // the disabled picture made from the old one.
    const QImage& Img_Normal() const { return FImgNormal; }
    void SetImg_Normal(const QImage& image);
    const QImage& Img_Over() const { return FImgMouse; }
    void SetImg_Over(const QImage& image) { FImgMouse = image; }
    const QImage& Img_Down() const { return FImgDown; }
    void SetImg_Down(const QImage& image) { FImgDown = image; }
    const QImage& Img_DownAndOver() const { return FImgDownOver; }
    void SetImg_DownAndOver(const QImage& image) { FImgDownOver = image; }
    // The bitmap drawn centred when there is no caption.
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image) { FImage = image; }

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& caption);

    // The toggled-in state. Setting it repaints when it changes and fires
    // OnDownChange in every case.
    bool Down() const { return FDown; }
    virtual void SetDown(bool down);

    bool CheckButton = false;   // a left click toggles Down
    bool ShiftCaption = true;   // the caption moves by a pixel while down
    bool AllowUserClick = true; // false: presses and releases do nothing (clicks still fire)

    bool MouseOver() const { return FMouseOver; }
    bool Pressed() const { return FPressed; }

    TKxNotify OnClick;
    TKxNotify OnDblClick;
    TKxNotify OnMouseEnter;
    TKxNotify OnMouseLeave;
    TKxNotify OnDownChange;
    TKxMouseEvent OnMouseDown;
    TKxMouseEvent OnMouseUp;

    // ---- Input (client coordinates)
    void MouseEnter();
    void MouseLeave();
    void MouseMove(int x, int y, QSize client);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    // A press and release inside the button (also with AllowUserClick off).
    void Click();
    // Space acts as a left press and release at (0, 0), the release followed
    // by a click. True when the key was handled.
    bool KeyDown(int key);
    bool KeyUp(int key);
    // Sets whether the pointer is over the button; repaints when it changed.
    void SetMouseOver(bool over);

    // ---- What is drawn
    struct TPicture {
        const QImage* Image = nullptr; // null: nothing
        QPoint At;
    };
    TPicture ChoosePicture(bool enabled);
    // The disabled picture, made on first use from the down picture (when it
    // exists and Down is set) or else the normal one; kept until
    // SetImg_Normal.
    const QImage& DisabledPicture();
    bool DisabledPictureMade() const { return FImgDisabledCreated; }
    // Where the caption of this text size starts, and where the bitmap goes.
    QPoint CaptionPos(QSize client, QSize text) const;
    QPoint ImagePos(QSize client) const;
    void Paint(QPainter& painter, QSize client, bool enabled, bool focused, const QFont& font,
               const QWidget* widget = nullptr);

protected:
    // Asks the display to repaint (now: at once).
    virtual void DoRepaint(bool /*now*/) {}

private:
    bool FPressed = false;
    QImage FImgDown, FImgMouse, FImgNormal, FImgDownOver, FImgDisabled;
    bool FImgDisabledCreated = false;
    bool FMouseOver = false;
    bool FDown = false;
    QString FCaption;
    QImage FImage;
};

class TKxButton : public QWidget, public TKxButtonLogic {
    Q_OBJECT
public:
    explicit TKxButton(QWidget* parent = nullptr);

    QString Hint() const { return toolTip(); }
    void SetHint(const QString& hint) { setToolTip(hint); }
    // Whether the button takes the focus by Tab (default false).
    void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }
    // Asks where the pointer is and shows the hover picture when it is over
    // the button (the main window calls it after showing buttons).
    void UpdateState();

protected:
    void DoRepaint(bool now) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TKxClickTracker FClick;
};

// A flat colour button: a filled, framed rectangle with a bitmap and a
// caption. Clicks never change Down; the owner sets it.
class TKxButton2 : public QWidget {
    Q_OBJECT
public:
    explicit TKxButton2(QWidget* parent = nullptr);

    bool Down() const { return FDown; }
    void SetDown(bool down);
    // The colours take effect at the next repaint.
    QColor ColorNormal, ColorDown, ColorHover, ColorHoverDown, FrameColor;
    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image) { FImage = image; }
    QString Caption;
    bool MouseHover() const { return FMouseHover; }
    // The fill for the current state.
    QColor FillColor() const;

    TKxNotify OnClick;
    TKxNotify OnDblClick;
    TKxMouseEvent OnMouseDown;
    TKxMouseEvent OnMouseUp;

    void Paint(QPainter& painter, bool focused);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool FDown = false;
    bool FMouseHover = false;
    TKxClickTracker FClick;
    QImage FImage;
};

} // namespace kx
