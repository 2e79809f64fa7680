#pragma once
// TKxProgressBar: a flat progress bar with 64-bit position and maximum that
// can also run by itself: GotoMax counts milliseconds from 0 up to the
// maximum on the process clock, with Pause and Unpause (the cart wall's
// cart progress, the main window's intro countdown). TKxProgressLogic holds
// the rules and draws without a display. Main thread only.

#include "toolkit/kx_controls.h"
#include "toolkit/kx_timer.h"

#include <cstdint>
#include <memory>

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

namespace kx {

class TKxProgressLogic {
public:
    TKxProgressLogic() = default;
    virtual ~TKxProgressLogic() = default;
    TKxProgressLogic(const TKxProgressLogic&) = delete;
    TKxProgressLogic& operator=(const TKxProgressLogic&) = delete;

    static constexpr int64_t TimerIntervalMs = 50;

    int64_t Pos() const { return FPos; }
    // Stored, limited to Max from above (no lower limit); OnPosChange fires
    // when the stored value changed; a repaint is asked for in every case.
    void SetPos(int64_t v);
    int64_t Max() const { return FMax; }
    // Stored; 0 becomes 1; a maximum of 1 ends a running timed run.
    void SetMax(int64_t v);

    // Starts a timed run from 0, replacing any running one.
    void GotoMax();
    void Pause();
    void Unpause();
    bool Running() const { return FTimer && FTimer->Enabled(); }
    bool Paused() const { return FPaused; }

    QColor ProgressColor{0, 128, 0};
    QColor BackColor{255, 255, 255};
    QColor FrameColor{0, 0, 0};
    QColor ProgressColorEnd{255, 0, 0}; // kept for forms; not drawn
    int FrameSize = 0;                  // frame pen width
    void SetColors(const QColor& progress, const QColor& back, const QColor& frame);
    void SetFrameSize(int size);

    TKxNotify OnPosChange;

    // Width of the filled part for a client of width w: Pos / Max × (w − 1 −
    // FrameSize) truncated (0 when that product has a zero factor).
    int FillWidth(int clientWidth) const;
    // Draws the bar for a client of this size; the last column and row stay
    // unpainted.
    void Paint(QPainter& painter, QSize client) const;

protected:
    virtual void DoRepaint() {}

private:
    void Tick();

    int64_t FMax = 0, FPos = 0;
    int64_t GTC_Start = 0, FPauseSt = 0, FPauseAmt = 0; // 64-bit ticks
    bool FPaused = false;
    std::unique_ptr<TTimer> FTimer; // exists from the first GotoMax to a maximum of 1
};

class TKxProgressBar : public QWidget, public TKxProgressLogic {
    Q_OBJECT
public:
    explicit TKxProgressBar(QWidget* parent = nullptr);

    TKxNotify OnClick;

protected:
    void DoRepaint() override { update(); }
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TKxClickTracker FClick;
};

} // namespace kx
