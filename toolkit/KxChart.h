#pragma once
// TKxChart: a small line chart: several series over equally spaced
// positions, a value axis with five labelled levels and grid lines, owner
// labels on the category axis (thinned where they would overlap, the last
// always shown), gaps where a value is missing (−1), a 2 × 2 marker on every
// point and a value hint near a position. The owner supplies all data
// through events at paint time; the chart stores none. The listener
// statistics draw their counts with it.
//
// TKxChartLogic computes the levels, ticks, labels, runs and hint and draws
// without a display; TKxChart shows it. Main thread only.

#include "toolkit/kx_controls.h"

#include <functional>
#include <vector>

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class QFontMetricsF;

namespace kx {

class TKxChartLogic {
public:
    TKxChartLogic() = default;
    virtual ~TKxChartLogic() = default;
    TKxChartLogic(const TKxChartLogic&) = delete;
    TKxChartLogic& operator=(const TKxChartLogic&) = delete;

    static constexpr int LeftMargin = 35;
    static constexpr int BottomMargin = 20;

    // value of line lineIdx at position valIdx; −1: no value there.
    std::function<void(int lineIdx, int valIdx, int& value)> OnGetData;
    std::function<void(int lineIdx, QColor& color)> OnGetSeriesColor;
    std::function<void(int valIdx, QString& text)> OnGetLabel;

    // Settings; each change repaints at once.
    int LineCount() const { return FLineCount; }
    void SetLineCount(int n);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& c);
    QColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(const QColor& c);
    QColor LineColor() const { return FLineColor; }
    void SetLineColor(const QColor& c);
    int MaxY() const { return FMaxY; }
    void SetMaxY(int maxY);
    int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int w);
    int FirstLineWidth() const { return FFirstLineWidth; }
    void SetFirstLineWidth(int w);
    int LastLineWidth() const { return FLastLineWidth; }
    void SetLastLineWidth(int w);
    // Plain: the owner repaints after changing it (0, or at least 2).
    int ValueCount = 0;
    QColor Color{240, 240, 240}; // around the plot
    QFont Font;                  // family; its size is used in pixels
    QColor FontColor{0, 0, 0};

    // ---- Geometry (W × H)
    // The value of level i (0 … 4): MaxY / 5 × i rounded half to even.
    int Level(int i) const;
    // Its y: base − v / MaxY × base.
    double LevelY(int i, int h) const;
    // The x of position i's tick: ((W − 36) × i / (ValueCount − 1)) truncated + 35.
    int TickX(int i, int w) const;
    struct TCategoryLabel {
        int Index = 0;
        QRectF Box; // the label's box (top base + 6, height 10)
        QString Text;
    };
    // The category labels that are shown (asking OnGetLabel), and each
    // position's tick in TicksX.
    std::vector<TCategoryLabel> CategoryLabels(int w, int h, const QFontMetricsF& metrics);
    const std::vector<int>& TicksX() const { return FTicksX; }
    // Line li's runs of present values as points, and its markers.
    struct TSeries {
        std::vector<std::vector<QPointF>> Runs; // each drawn as one line; single points only marked
        std::vector<QPointF> Points;            // every marker
    };
    TSeries Series(int li, int w, int h) const;
    // The pen width of line li.
    int PenWidth(int li) const;
    // True when the chart has a scale and positions to draw: ValueCount ≥ 2
    // and MaxY > 0 (otherwise only the axes are drawn).
    bool CanPlot() const { return ValueCount >= 2 && FMaxY > 0; }

    // ---- Hint
    struct THint {
        int X = 0, Y = 0;
        QString Text;
        bool Visible = false;
    };
    const THint& Hint() const { return FHint; }
    // Pointer moves to (x, y): the hint shows the value of line 0 at the
    // first position whose tick is less than 5 pixels away (not for −1).
    // Returns true when the chart must repaint.
    bool MouseMove(int x, int y);

    void Paint(QPainter& painter, int w, int h);

protected:
    virtual void DoRepaint() {}

private:
    QFont TextFont() const;
    int Value(int li, int i) const;

    THint FHint;
    QColor FBackColor{0, 0, 0}, FFrameColor{0, 0, 0};
    int FMaxY = 0;
    QColor FLineColor{0, 0, 0};
    int FLineCount = 0;
    int FLineWidth = 0, FFirstLineWidth = 0, FLastLineWidth = 0;
    std::vector<int> FTicksX;
};

class TKxChart : public QWidget, public TKxChartLogic {
    Q_OBJECT
public:
    explicit TKxChart(QWidget* parent = nullptr);

protected:
    void DoRepaint() override { repaint(); }
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

} // namespace kx
