/*
 * Keeps a position and a maximum, and turns them into a painted bar. GotoMax starts a timer whose
 * Tick recomputes the position from the process clock, less the time spent paused, and passes it
 * to SetPos. SetPos limits it, notifies OnPosChange and asks for a repaint through DoRepaint,
 * which the widget maps to update(). Paint then reads the same fields, so the logic draws on any
 * painter.
 */
#include "toolkit/KxProgressBar.h"

#include "toolkit/kx_threads.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>

namespace kx {

void TKxProgressLogic::SetPos(int64_t v) {
    const int64_t old = FPos;
    FPos = v >= FMax ? FMax : v;
    // FPos is stored before the callback runs, so a handler that calls Pos() reads the new value.
    if (FPos != old && OnPosChange) OnPosChange();
    DoRepaint();
}

void TKxProgressLogic::SetMax(int64_t v) {
    FMax = v == 0 ? 1 : v;
    if (FMax == 1) FTimer.reset();
    DoRepaint();
}

void TKxProgressLogic::GotoMax() {
    FTimer = std::make_unique<TTimer>(TimerIntervalMs);
    FTimer->OnTimer = [this] { Tick(); };
    FTimer->Start();
    GTC_Start = GetTicks64();
    FPauseAmt = 0;
    FPaused = false;
    FPauseSt = 0;
}

void TKxProgressLogic::Pause() {
    FPaused = true;
    FPauseSt = GetTicks64();
}

void TKxProgressLogic::Unpause() {
    FPaused = false;
    if (FPauseSt != 0) FPauseAmt += GetTicks64() - FPauseSt;
    FPauseSt = 0;
}

void TKxProgressLogic::Tick() {
    if (FPaused) return;
    // Time is measured rather than counted in ticks, so late ticks add no drift: 1040 ms after the
    // start with 200 ms paused gives 840.
    SetPos(std::max<int64_t>(0, GetTicks64() - GTC_Start - FPauseAmt));
    if (FPos >= FMax && FTimer) FTimer->Stop();
}

void TKxProgressLogic::SetColors(const QColor& progress, const QColor& back, const QColor& frame) {
    ProgressColor = progress;
    BackColor = back;
    FrameColor = frame;
    DoRepaint();
}

void TKxProgressLogic::SetFrameSize(int size) {
    FrameSize = size;
    DoRepaint();
}

int TKxProgressLogic::FillWidth(int clientWidth) const {
    const int span = clientWidth - 1 - FrameSize;
    if (FMax == 0 || span == 0) return 0;
    // With FMax 200, FPos 50, FrameSize 2 and a client 101 wide, span is 98 and 24.5 truncates to
    // 24. Paint then fills 22 columns from x = 2.
    return int(double(FPos) / double(FMax) * span);
}

void TKxProgressLogic::Paint(QPainter& painter, QSize client) const {
    const int w = client.width() - 1, h = client.height() - 1, fs = FrameSize;
    if (w <= 0 || h <= 0) return;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(BackColor.rgb()));
    {
        // This painter must end before img is drawn below, hence the inner scope.
        QPainter p(&img);
        p.setPen(QPen(QColor(FrameColor.rgb()), fs));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(0, 0, w - fs, h - fs));
        const int fill = FillWidth(client.width());
        if (fill - fs > 0 && h - 2 * fs > 0)
            p.fillRect(QRect(fs, fs, fill - fs, h - 2 * fs), QColor(ProgressColor.rgb()));
    }
    painter.drawImage(0, 0, img);
}

TKxProgressBar::TKxProgressBar(QWidget* parent) : QWidget(parent) {}

void TKxProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, size());
}

void TKxProgressBar::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    FClick.Press(e);
}

void TKxProgressBar::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (FClick.Release(e, this) && OnClick) OnClick();
}

} // namespace kx
