#pragma once
// A borderless window with a track's cover at full size (at most the work
// area's height - 50, width scaled alike). It closes on a click, on losing
// the focus and on the usual close; opening again within 300 ms of the last
// close (the click that closed it) is ignored.

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>

namespace kx {

class TCoverViewFrm : public QWidget {
    Q_OBJECT
public:
    static constexpr int64_t kReopenGuardMs = 300;

    // The picture's size limited to the work area (height - 50 when lower).
    static QSize ViewSize(QSize picture, int workAreaHeight);
    // Opens a view of picture (closing the open one) unless a view closed
    // less than 300 ms ago; null then. The view deletes itself when closed.
    static TCoverViewFrm* Open(const QImage& picture, QWidget* owner);
    // The open view, or null.
    static TCoverViewFrm* Current();

    const QImage& Bitmap() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TCoverViewFrm(const QImage& picture, QWidget* owner);
    QImage FBitmap;
    bool FWasActive = false;
};

} // namespace kx
