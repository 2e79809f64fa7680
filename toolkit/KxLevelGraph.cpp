/*
 * Turns two levels into a painted stereo meter. The setters scale a level to 32768 and call
 * DoRepaint, which the widget maps to update(); Paint then computes the geometry, converts each
 * level to a bar height, moves the held heights FLL and FRL one step and composes the picture from
 * two cached images. Geometry is derived from the size on each call, so the helpers take it as an
 * argument and must all get the same one. Falling repeats the height calculation for the last
 * painted size, without moving anything.
 */
#include "toolkit/KxLevelGraph.h"

#include "toolkit/kx_text.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>
#include <cstdlib>

namespace kx {

namespace {

// Share of the bottom colour at positions i / 9 (i = 0 … 9).
constexpr double kBlend[10] = {0, 0.7, 0.7, 0.8, 0.9, 0.9, 0.9, 1.0, 1.0, 1.0};

QLinearGradient BlendGradient(const QColor& top, const QColor& bottom, qreal y0, qreal y1) {
    // Ten stops mix the two colours by kBlend. For the lit bars at i = 3 the share is 0.8, so red
    // is 255 × 0.2 = 51 and green 50 × 0.2 + 255 × 0.8 = 214.
    QLinearGradient g(0, y0, 0, y1);
    for (int i = 0; i < 10; ++i) {
        const double f = kBlend[i];
        g.setColorAt(i / 9.0, QColor(int(std::lround(top.red() * (1 - f) + bottom.red() * f)),
                                     int(std::lround(top.green() * (1 - f) + bottom.green() * f)),
                                     int(std::lround(top.blue() * (1 - f) + bottom.blue() * f))));
    }
    g.setSpread(QGradient::ReflectSpread);
    return g;
}

} // namespace

TKxLevelGraphLogic::TKxLevelGraphLogic() {
    Font.setPointSize(7);
}

void TKxLevelGraphLogic::SetLevelL(float v) {
    FLevelL = v;
    // Not clamped: 1.5 becomes 49152, and Paint needs the excess over FullScale to detect
    // clipping.
    FLeftLev = int(RoundHalfEven(double(v) * FullScale));
    DoRepaint();
}

void TKxLevelGraphLogic::SetLevelR(float v) {
    FLevelR = v;
    FRightLev = int(RoundHalfEven(double(v) * FullScale));
    DoRepaint();
}

void TKxLevelGraphLogic::SetMax_dB(int dB) {
    FMax_dB = dB;
    DoRepaint();
}

void TKxLevelGraphLogic::Reset() {
    // The held heights are cleared along with the levels, so the bars drop at once instead of
    // sinking.
    FLeftLev = FRightLev = FLL = FRL = 0;
    DoRepaint();
}

TLevelGraphGeometry TKxLevelGraphLogic::Geometry(int w, int h) const {
    TLevelGraphGeometry g;
    // Height 100 gives S = 90 − 1 = 89 and a fall of 89 / 15, rounded to 6. S is one short of a
    // multiple of 3, which fits the segment lines drawn every third pixel.
    g.S = (h - 10) / 3 * 3 - 1;
    g.fall = int(RoundHalfEven(g.S / 15.0));
    g.barW = int(RoundHalfEven((w - 10) / 4.0));
    g.range = FBottom_dB - FMax_dB;
    g.LeftBar = QRect(5, 5, g.barW, g.S);
    g.RightBar = QRect(w - 5 - g.barW, 5, g.barW, g.S);
    return g;
}

int TKxLevelGraphLogic::LevelHeight(int level, const TLevelGraphGeometry& g) const {
    // Zero has no logarithm, so a level of 0 or less counts as 1 dB below the scale's bottom. With
    // S = 89 and a scale of 0 to −30, level 16384 is −6.02 dB and yields 89 − 18 = 71.
    const double dB = level > 0 ? 20.0 * std::log10(double(level) / FullScale) : double(FBottom_dB - 1);
    // A scale without extent would divide by zero; the bar is then either full or empty.
    if (g.range == 0) return dB >= FMax_dB ? g.S : 0;
    return g.S - int(RoundHalfEven(g.S * (dB - FMax_dB) / g.range));
}

int TKxLevelGraphLogic::StepHeld(int& held, int wanted, const TLevelGraphGeometry& g) {
    if (held <= wanted)
        held = wanted;
    else
        held -= g.fall;
    // Held 89 with wanted 71 and fall 6 becomes 83, so top is 6. A level above the scale makes
    // held exceed S, and top is cut to 0.
    int top = g.S - held;
    if (top < 0) top = 0;
    return top / 3 * 3;
}

std::vector<TKxLevelGraphLogic::TLabel> TKxLevelGraphLogic::ScaleLabels(int h, int textHeight) const {
    std::vector<TLabel> labels;
    const int range = std::abs(FBottom_dB - FMax_dB);
    double lastY = -100;
    for (int i = FMax_dB; i >= FBottom_dB; --i) {
        // Above 0 dB only the scale's top value gets a label.
        if (i != FMax_dB && i > 0) continue;
        const double y = range == 0 ? 3.0 : double(std::abs(i - FMax_dB)) * (h - textHeight) / range + 3;
        // A label needs more than 1.5 text heights of distance from the previous one, except 0,
        // which is always shown. With h = 100, text height 10 and a scale of 0 to −30, the labels
        // are 0, 6, 12, 18, 24 and 30.
        if (y - lastY > 1.5 * textHeight || i == 0) {
            labels.push_back({int(y), QString::number(std::abs(i))});
            lastY = y;
        }
    }
    return labels;
}

int TKxLevelGraphLogic::ZeroMarkY(const TLevelGraphGeometry& g) const {
    // The mark exists only when the scale reaches above 0 dB. For 6 to −30 and S = 89, 14.83
    // rounds to 15 and y becomes 18.
    if (FMax_dB <= 0 || FBottom_dB > 0 || g.range == 0) return -1;
    return int(RoundHalfEven(-double(FMax_dB) * g.S / g.range)) / 3 * 3 + 3;
}

bool TKxLevelGraphLogic::Falling() const {
    // Before the first paint there is no size to compute a geometry from.
    if (FPaintedW <= 0 || FPaintedH <= 0) return false;
    const TLevelGraphGeometry g = Geometry(FPaintedW, FPaintedH);
    return FLL > LevelHeight(FLeftLev, g) || FRL > LevelHeight(FRightLev, g);
}

// The whole meter with each bar lit from its top (S: not lit) down, drawn
// as one pass: the lit gradient, then the segment lines, the frames, the
// scale and the 0 dB mark over it.
QImage TKxLevelGraphLogic::Layer(const TLevelGraphGeometry& g, int w, int h, int topL, int topR) const {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // rgb() drops any transparency of the chosen colours, so the image is opaque, as the widget's
    // WA_OpaquePaintEvent demands.
    img.fill(QColor(BackColor.rgb()));
    QPainter p(&img);
    p.setPen(QPen(QColor(FrameColor.rgb()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, 0, w - 1, h - 1));

    const int intensity = BackgroundLevelIntensity & 0xFF;
    const QLinearGradient dim = BlendGradient(QColor(intensity, 0, 0), QColor(0, intensity, 0), 5, 5 + g.S);
    p.fillRect(g.LeftBar, dim);
    p.fillRect(g.RightBar, dim);
    const QLinearGradient lit = BlendGradient(ArgbColor(0xFFFF3232), ArgbColor(0xFF00FF00), 4, 4 + g.S);
    p.fillRect(LitRect(g, w, topL, false), lit);
    p.fillRect(LitRect(g, w, topR, true), lit);

    p.setPen(QPen(QColor(LevelFrameColor.rgb()), 1));
    // The count is generous and the test in the loop sets the real limits: for S = 89, k runs to
    // 33 but only y = 7 to 91 is drawn.
    const int lines = int(RoundHalfEven(g.S / 3.0)) + 3;
    for (int k = 0; k <= lines; ++k) {
        const int y = 3 * k + 1;
        if (y > 5 && y <= g.S + 3) {
            p.drawLine(5, y, g.barW + 5, y);
            p.drawLine(w - 5, y, w - g.barW - 5, y);
        }
    }
    p.drawRect(QRect(4, 4, g.barW + 1, g.S + 1));
    p.drawRect(QRect(w - 6 - g.barW, 4, g.barW + 1, g.S + 1));

    // Only family and size are taken over; bold or italic in Font has no effect on the labels.
    QFont font(Font.family());
    if (Font.pointSizeF() > 0)
        font.setPointSizeF(Font.pointSizeF());
    else if (Font.pixelSize() > 0)
        font.setPixelSize(Font.pixelSize());
    p.setFont(font);
    const int n = int(QFontMetricsF(font).height()) + 2; // the height of "1"
    p.setPen(QColor(FontColor.rgb()));
    const int labelX = g.barW + 1, labelW = w - 2 * g.barW - 2;
    for (const TLabel& l : ScaleLabels(h, n))
        p.drawText(QRect(labelX, l.Y, labelW, 10), Qt::AlignCenter | Qt::TextDontClip, l.Text);
    const int y0 = ZeroMarkY(g);
    if (y0 >= 0) {
        p.setPen(QPen(HitTopLevel ? QColor(255, 0, 0) : QColor(0, 255, 0), 1));
        p.drawLine(4, y0, g.barW + 5, y0);
        p.drawLine(w - 5, y0, w - 6 - g.barW, y0);
    }
    return img;
}

QRect TKxLevelGraphLogic::LitRect(const TLevelGraphGeometry& g, int w, int top, bool right) {
    // top is a multiple of 3, so the lit part starts just below a segment line: top 6 starts at y
    // = 11, under the line at 10. A top of S or more gives an empty rectangle, which Paint skips.
    return QRect(right ? w - 5 - g.barW : 5, top + 5, g.barW, g.S - top);
}

// Everything but the bars' lit parts changes only with the size, the
// colours, the scale and the clip mark: the meter is drawn twice, unlit and
// fully lit, when one of them changes, and each repaint copies the unlit
// meter and the lit parts of the bars. Every later stroke of a pass lies
// over the lit gradient in both, so the copy is the pass pixel for pixel.
void TKxLevelGraphLogic::Paint(QPainter& painter, int w, int h) {
    if (w <= 0 || h <= 0) return;
    FPaintedW = w;
    FPaintedH = h;
    const TLevelGraphGeometry g = Geometry(w, h);
    // Must precede the key, so that the mark turns red in the same paint. Exactly full scale does
    // not count as clipping.
    if (FLeftLev > FullScale || FRightLev > FullScale) HitTopLevel = true;
    // Each call sinks the held heights further, so the speed of the fall depends on how often the
    // meter is painted.
    const int topL = StepHeld(FLL, LevelHeight(FLeftLev, g), g);
    const int topR = StepHeld(FRL, LevelHeight(FRightLev, g), g);
    const TLayerKey key{w,         h,       BackColor, FrameColor, LevelFrameColor, FontColor, Font,
                        FMax_dB, FBottom_dB, BackgroundLevelIntensity, HitTopLevel};
    if (!FLayers || !(FLayers->Key == key))
        FLayers = std::make_unique<TLayers>(TLayers{key, Layer(g, w, h, g.S, g.S), Layer(g, w, h, 0, 0)});
    painter.drawImage(0, 0, FLayers->Unlit);
    for (const QRect& r : {LitRect(g, w, topL, false), LitRect(g, w, topR, true)})
        if (!r.isEmpty()) painter.drawImage(r.topLeft(), FLayers->Lit, r);
}

TKxLevelGraph2::TKxLevelGraph2(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TKxLevelGraph2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, width(), height());
}

void TKxLevelGraph2::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    FClick.Press(e);
}

void TKxLevelGraph2::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    if (FClick.Release(e, this) && OnClick) OnClick();
}

} // namespace kx
