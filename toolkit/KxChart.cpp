/*
 * Computes the geometry of a line chart from values, labels and colours that it asks its owner
 * for, and paints it through an off-screen image. Each paint works out the axis levels, category
 * ticks and series again, and leaves the tick positions in FTicksX. Pointer moves are matched
 * against those stored ticks, so a hint can appear only after a paint with data to plot. Setters
 * and pointer moves lead back to Paint through a repaint of the widget.
 */
#include "toolkit/KxChart.h"

#include "toolkit/kx_text.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace kx {

namespace {
constexpr int kHintWidth = 30;
constexpr int kHintHeight = 15;
constexpr int kHintReach = 5; // pixels from a tick
} // namespace

// Like the other setters, this ignores an unchanged value, because DoRepaint paints synchronously
// in TKxChart and asks the owner for its data again.
void TKxChartLogic::SetLineCount(int n) {
    if (n == FLineCount) return;
    FLineCount = n;
    DoRepaint();
}

void TKxChartLogic::SetBackColor(const QColor& c) {
    if (c == FBackColor) return;
    FBackColor = c;
    DoRepaint();
}

void TKxChartLogic::SetFrameColor(const QColor& c) {
    if (c == FFrameColor) return;
    FFrameColor = c;
    DoRepaint();
}

void TKxChartLogic::SetLineColor(const QColor& c) {
    if (c == FLineColor) return;
    FLineColor = c;
    DoRepaint();
}

void TKxChartLogic::SetMaxY(int maxY) {
    if (maxY == FMaxY) return;
    FMaxY = maxY;
    DoRepaint();
}

void TKxChartLogic::SetLineWidth(int w) {
    if (w == FLineWidth) return;
    FLineWidth = w;
    DoRepaint();
}

void TKxChartLogic::SetFirstLineWidth(int w) {
    if (w == FFirstLineWidth) return;
    FFirstLineWidth = w;
    DoRepaint();
}

void TKxChartLogic::SetLastLineWidth(int w) {
    if (w == FLastLineWidth) return;
    FLastLineWidth = w;
    DoRepaint();
}

int TKxChartLogic::Level(int i) const {
    // With MaxY 12 the levels are 0, 2.4, 4.8, 7.2 and 9.6, shown as 0, 2, 5, 7 and 10. The top
    // level is four fifths of MaxY, which leaves room above it.
    return int(RoundHalfEven(FMaxY / 5.0 * i));
}

double TKxChartLogic::LevelY(int i, int h) const {
    const double base = h - BottomMargin;
    // Uses the rounded level, so the grid line sits exactly at the number printed beside it. FMaxY
    // must not be 0; Paint checks this first.
    return base - double(Level(i)) / FMaxY * base;
}

int TKxChartLogic::TickX(int i, int w) const {
    // Avoids a division by zero below. With w 236 and 5 positions, position 2 is at 200 × 2 / 4 +
    // 35 = 135.
    if (ValueCount < 2) return LeftMargin;
    return int(double(w - 36) * i / (ValueCount - 1)) + LeftMargin;
}

int TKxChartLogic::Value(int li, int i) const {
    // Preset to missing, so an absent handler, or one that leaves the value alone, makes a gap.
    int v = -1;
    if (OnGetData) OnGetData(li, i, v);
    return v;
}

QFont TKxChartLogic::TextFont() const {
    QFont f(Font.family());
    // The font's size is taken as pixels.
    const int size = Font.pointSize() > 0 ? Font.pointSize() : Font.pixelSize();
    f.setPixelSize(size > 0 ? size : 11);
    return f;
}

std::vector<TKxChartLogic::TCategoryLabel> TKxChartLogic::CategoryLabels(int w, int h,
                                                                         const QFontMetricsF& metrics) {
    std::vector<TCategoryLabel> shown;
    FTicksX.assign(size_t(std::max(0, ValueCount)), 0);
    if (ValueCount < 2) return shown;
    const double base = h - BottomMargin;
    const int last = ValueCount - 1;
    double rightLimit = w;
    if (OnGetLabel) {
        QString lastText;
        OnGetLabel(last, lastText);
        // Keeps room for the last label, which is always shown. With w 236 and a last label 30
        // wide the limit is 206, and that label starts at 235 − 30 + 2 = 207.
        rightLimit = w - metrics.horizontalAdvance(lastText);
    }
    double lastRight = 0;
    QString text;
    for (int i = 0; i < ValueCount; ++i) {
        if (OnGetLabel) OnGetLabel(i, text);
        const int x = TickX(i, w);
        const double tw = metrics.horizontalAdvance(text);
        const double left = i == 0 ? x - 4 : i == last ? x - tw + 2 : x - tw / 2;
        // Stored even when the label is dropped, so the hint also works at unlabelled positions.
        FTicksX[size_t(i)] = x;
        if ((left > lastRight && left + tw < rightLimit) || i == last) {
            shown.push_back({i, QRectF(left, base + 6, tw, 10), text});
            lastRight = left + tw;
        }
    }
    return shown;
}

int TKxChartLogic::PenWidth(int li) const {
    // Tested first, so a chart with a single line uses the last line's width.
    if (li == FLineCount - 1) return FLastLineWidth;
    if (li == 0) return FFirstLineWidth;
    return FLineWidth;
}

TKxChartLogic::TSeries TKxChartLogic::Series(int li, int w, int h) const {
    TSeries s;
    if (!CanPlot()) return s;
    const double base = h - BottomMargin;
    std::vector<QPointF> run;
    for (int i = 0; i < ValueCount; ++i) {
        const int v = Value(li, i);
        double x = double(w - LeftMargin) * i / (ValueCount - 1) + LeftMargin;
        double y = base - double(v) / FMaxY * base;
        if (x >= w - 1) x = w - 2;
        // Zero would fall on the axis at h − 20, outside the clip that Paint sets; h − 22 is the
        // last row inside it. In the same way x is held to w − 2, the last column.
        if (y >= base) y = h - 22;
        // A gap closes the current run. Values 3, 5, −1, 4 give the runs (3, 5) and (4), with
        // three markers. The clear makes the moved-from vector usable again.
        if (v == -1) {
            if (!run.empty()) s.Runs.push_back(std::move(run));
            run.clear();
            continue;
        }
        s.Points.emplace_back(x, y);
        run.emplace_back(x, y);
    }
    if (!run.empty()) s.Runs.push_back(std::move(run));
    return s;
}

bool TKxChartLogic::MouseMove(int x, int y) {
    const bool was = FHint.Visible;
    FHint.Visible = false;
    // Returning the old visibility asks for a repaint exactly when a shown hint has to disappear.
    if (!OnGetData) return was;
    int at = -1;
    for (size_t i = 0; i < FTicksX.size(); ++i)
        if (std::abs(FTicksX[i] - x) < kHintReach) {
            at = int(i);
            break;
        }
    if (at >= 0) {
        const int v = Value(0, at);
        if (v >= 0) {
            FHint = {x, y, QString::number(v), true};
            return true;
        }
    }
    return FHint.Visible != was;
}

void TKxChartLogic::Paint(QPainter& painter, int w, int h) {
    if (h <= BottomMargin || w <= LeftMargin) return;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Color);
    {
        // The inner block destroys this painter, and so finishes the drawing, before img is copied
        // to the widget.
        QPainter p(&img);
        const QRect plot(LeftMargin, 0, w - 36, h - 21);
        p.fillRect(plot, FBackColor);
        p.setPen(QPen(FFrameColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        const QFont font = TextFont();
        const QFontMetricsF fm(font);
        p.setFont(font);
        const double base = h - BottomMargin;
        if (FMaxY > 0) {
            for (int i = 0; i <= 4; ++i) {
                const double y = LevelY(i, h);
                p.setPen(QPen(FFrameColor, 1));
                p.drawLine(QPointF(31, y), QPointF(35, y));
                const QString label = QString::number(Level(i));
                p.setPen(FontColor);
                p.drawText(QRectF(0, y - fm.height() / 2, 31, 12),
                           Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, label);
                p.setPen(QPen(FLineColor, 1));
                p.drawLine(QPointF(36, y), QPointF(w - 2, y));
            }
        }
        if (CanPlot()) {
            // This call also refills FTicksX, which the loop body and later MouseMove calls read.
            for (const TCategoryLabel& l : CategoryLabels(w, h, fm)) {
                const int x = FTicksX[size_t(l.Index)];
                p.setPen(QPen(FFrameColor, 1));
                p.drawLine(QPointF(x, base), QPointF(x, base + 4));
                p.setPen(FontColor);
                p.drawText(l.Box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, l.Text);
            }
            p.setPen(QPen(FLineColor, 1));
            for (int i = 1; i <= ValueCount - 2; ++i) {
                const int x = TickX(i, w);
                p.drawLine(x, 1, x, h - 22);
            }
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setClipRect(QRect(36, 1, w - 37, h - 22));
            for (int li = FLineCount - 1; li >= 0; --li) {
                QColor c(255, 0, 0);
                if (OnGetSeriesColor) OnGetSeriesColor(li, c);
                p.setPen(QPen(c, PenWidth(li)));
                p.setBrush(Qt::NoBrush);
                const TSeries s = Series(li, w, h);
                for (const QPointF& pt : s.Points)
                    p.drawRect(QRectF(pt.x() - 1, pt.y() - 1, 2, 2));
                for (const auto& run : s.Runs)
                    if (run.size() > 1) p.drawPolyline(run.data(), int(run.size()));
            }
            p.setClipping(false);
            p.setRenderHint(QPainter::Antialiasing, false);
        } else {
            // Without ticks MouseMove finds no position, so no new hint appears over an empty
            // plot.
            FTicksX.clear();
        }
        if (FHint.Visible) {
            int x = FHint.X;
            // Keeps the box inside the right edge: with w 236, a pointer at 220 gives 236 − 30 =
            // 206.
            if (x + kHintWidth > w) x = w - kHintWidth;
            const QRect box(x, FHint.Y - kHintHeight, kHintWidth, kHintHeight);
            p.fillRect(box, Qt::white);
            p.setPen(QPen(QColor(128, 128, 128), 1));
            p.drawRect(box);
            p.setPen(Qt::black);
            p.drawText(box, Qt::AlignCenter, FHint.Text);
        }
    }
    painter.drawImage(0, 0, img);
}

TKxChart::TKxChart(QWidget* parent) : QWidget(parent) {
    // Needed for the hint to follow the pointer with no mouse button held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKxChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, width(), height());
}

void TKxChart::mouseMoveEvent(QMouseEvent* e) {
    QWidget::mouseMoveEvent(e);
    const QPoint pos = e->position().toPoint();
    if (MouseMove(pos.x(), pos.y())) repaint();
}

} // namespace kx
