/*
 * Draws the bar of the playing title: marker zones, waveform or spectrum, title text and a moving
 * cursor. The costly parts are painted once into a stored image, with a lightened copy for the
 * played part; Paint joins the two at the cursor and adds cursor, pause sign and focus frame on
 * top. Setters that change something inside the stored image set FRedrawRequired, while a new
 * position or pause state needs just a repaint. The widget at the end passes painting, focus and
 * mouse events to this logic.
 */
#include "toolkit/NowPlayingBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>

#include <algorithm>

namespace kx {

namespace {

// Colours of the layers ($AARRGGBB).
constexpr uint32_t kZoneIntroOutro = 0xFFFFAAAA;
constexpr uint32_t kZoneFadeOut = 0x964848FF;
constexpr uint32_t kMixLine = 0xFFFF0000;
constexpr uint32_t kZoneVoiceOver = 0x78C600C6;
constexpr uint32_t kPlayed = 0x96FFFFFF;
constexpr uint32_t kCursor = 0xFF4D4D4D;
constexpr uint32_t kWaveform = 0x2800A2E8;
constexpr uint32_t kSpectrum = 0x803232B4;
constexpr int kSegmentsPerColumn = 30;
// Spectrum motion, counted in StepSpectrum calls and pixels: a peak mark waits 8 calls and then
// sinks 2 per call, a bar sinks 7 per call.
constexpr int kPeakHold = 8;
constexpr int kPeakFall = 2;
constexpr int kBarFall = 7;

// Zones and spectrum bars can come out with a size of 0 or less, which means there is nothing to
// fill.
void FillIfAny(QPainter& p, const QRect& r, const QColor& c) {
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, c);
}

} // namespace

TNowPlayingBarLogic::TNowPlayingBarLogic() {
    Font.setPointSize(9);
}

void TNowPlayingBarLogic::SetLen(int64_t len) {
    if (len == FLen) return;
    // Col divides by the length, so 0 becomes 1.
    FLen = len == 0 ? 1 : len;
    DoRepaint(false);
}

void TNowPlayingBarLogic::SetPos(int64_t pos) {
    // A position in the same column is dropped, not stored, which saves repaints that would show
    // no change. With a length of 200000 on 400 pixels a column spans 500, so going from 1000 to
    // 1499 does nothing.
    if (Col(pos) == Col(FPos)) return;
    FPos = pos;
    DoRepaint(false);
}

void TNowPlayingBarLogic::SetMaxD(float maxD) {
    FMaxD = maxD;
    DoRepaint(false);
}

void TNowPlayingBarLogic::SetTitle(const QString& title) {
    if (title == FTitle) return;
    FTitle = title;
    // The title is part of the stored layers, so they have to be drawn again.
    FRedrawRequired = true;
    DoRepaint(false);
    DoTitleChanged();
}

void TNowPlayingBarLogic::SetVisMode(TNPVisMode mode) {
    FVisMode = mode;
    FRedrawRequired = true;
    DoRepaint(false);
}

void TNowPlayingBarLogic::SetPaused(bool paused) {
    if (paused == FPaused) return;
    FPaused = paused;
    DoPausedChanged();
    // Paint draws the pause sign over the stored layers, so these stay valid.
    DoRepaint(false);
}

void TNowPlayingBarLogic::Clear() {
    FadeOut = MixPoint = Intro = Outro = VOLen = 0;
    VOPos = 0;
    SetTitle(QString());
    DoCleared();
    // Set here as well because SetTitle returns early when the title was already empty, while the
    // markers in the layers have changed.
    FRedrawRequired = true;
    DoRepaint(true);
}

void TNowPlayingBarLogic::Reset() {
    Clear();
    std::fill(WF.begin(), WF.end(), int8_t(0));
    std::fill(FFT.begin(), FFT.end(), 0.0f);
    std::fill(FFTPeaks.begin(), FFTPeaks.end(), 0);
    std::fill(FFTFallOff.begin(), FFTFallOff.end(), 0);
    std::fill(FFTPeakStay.begin(), FFTPeakStay.end(), 0);
}

int TNowPlayingBarLogic::Col(int64_t t) const {
    return int(double(t) / double(Len()) * Size().width());
}

// Intro and VOPos count from the start, Outro, FadeOut and MixPoint back from the end. With length
// 200000 and width 400, an Outro of 50000 starts at column 300 and is 99 wide. A marker of 0 shows
// nothing: its rectangle has no width, or it begins at column w, outside the image. The fade-out
// rectangle may reach past the right edge, where the painter clips it.
TNowPlayingBarLogic::TZones TNowPlayingBarLogic::Zones() const {
    const int w = Size().width(), h = Size().height();
    TZones z;
    z.Intro = QRect(1, 1, Col(Intro), h - 2);
    const int d = Col(Len() - Outro);
    z.Outro = QRect(d, 1, w - d - 1, h - 2);
    const int a = Col(FadeOut);
    z.FadeOut = QRect(w - a, 1, w - 1, h - 1);
    z.MixX = w - Col(MixPoint);
    z.VoiceOver = QRect(Col(VOPos), 1, Col(VOLen) - 1, h - 1);
    return z;
}

// Walks the samples at a fractional step so that each column after the first gets 30 joined
// segments. For 24001 samples on 400 pixels the step is 24000 / 400 / 30 = 2, so every second
// sample is used; a step below 1 uses samples repeatedly.
std::vector<QLineF> TNowPlayingBarLogic::WaveformSegments() const {
    std::vector<QLineF> lines;
    const int64_t n = int64_t(WF.size());
    const int w = Size().width(), h = Size().height();
    if (n == 0 || w <= 0) return lines;
    double step = double(n - 1) / w / kSegmentsPerColumn;
    // A single sample gives a step of 0, and the loop would never end.
    if (step == 0) step = 1;
    const double mid = h / 2.0;
    const double maxD = MaxD();
    lines.reserve(size_t(std::min<int64_t>(n, int64_t(w) * kSegmentsPerColumn + 2)));
    QPointF prev(0, mid);
    int x = 0;
    int64_t k = 0, i = 0;
    double acc = 0;
    while (i >= 0 && i <= n - 1) {
        // Positive samples go up from the middle. At height 40 and a maxD of 1, 127 gives 20 − 20
        // = 0, the top row; a smaller maxD enlarges the curve, and what passes the top is held at
        // 0.
        int y = int(mid - h * (WF[size_t(i)] / 127.0 / maxD) / 2.0);
        if (y < 0) y = 0;
        const QPointF next(x, y);
        lines.emplace_back(prev, next);
        prev = next;
        acc += step;
        i = int64_t(acc);
        if (k % kSegmentsPerColumn == 0) ++x;
        ++k;
    }
    return lines;
}

// Each call moves the animation on by one step, so call it once per drawn frame. A bar rises at
// once but sinks slowly: when the value drops from 30 to 10, successive calls give 23, 16, 9 and
// then 10. A bar may dip below 0 for one call, as from 3 to −4, and is then not filled.
std::vector<TNowPlayingBarLogic::TSpectrumBar> TNowPlayingBarLogic::StepSpectrum() {
    std::vector<TSpectrumBar> bars;
    const int h1 = Size().height() - 1;
    // Stop at the shortest array: a feeder that sized them apart must not
    // make the bar read or write out of bounds.
    const size_t n = std::min({FFT.size(), FFTPeaks.size(), FFTFallOff.size(), FFTPeakStay.size()});
    for (size_t i = 0; i < n; ++i) {
        const int x = 5 * int(i) + 1;
        if (x > Size().width() - 2) break;
        // At height 41, h1 is 40: a value of 0.025 gives 20, and 0.05 gives 40, limited to 39.
        int v = int(h1 * double(FFT[i]) * 20.0);
        if (v > h1 - 1) v = h1 - 1;
        int& peak = FFTPeaks[i];
        int& stay = FFTPeakStay[i];
        int& fall = FFTFallOff[i];
        if (peak <= v) {
            peak = v;
            stay = kPeakHold;
        } else if (stay > 0) {
            --stay;
        } else {
            peak -= kPeakFall;
        }
        if (fall <= v)
            fall = v;
        else
            fall -= kBarFall;
        bars.push_back({x, fall, peak});
    }
    return bars;
}

void TNowPlayingBarLogic::DrawFrame(QPainter& p) const {
    const qreal w = Size().width(), h = Size().height();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Four quarter circles in 1 × 1 boxes at the corners, closed on the left.
    QPainterPath path;
    // A sweep of −90 runs clockwise, and arcTo joins each arc to the previous one with a straight
    // line, which makes the sides of the frame.
    path.arcMoveTo(QRectF(0, 0, 1, 1), 180);
    path.arcTo(QRectF(0, 0, 1, 1), 180, -90);
    path.arcTo(QRectF(w - 2, 0, 1, 1), 90, -90);
    path.arcTo(QRectF(w - 2, h - 2, 1, 1), 0, -90);
    path.arcTo(QRectF(0, h - 2, 1, 1), 270, -90);
    path.lineTo(0, 0.5);
    p.setPen(QPen(QColor(FrameColor.rgb()), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setRenderHint(QPainter::Antialiasing, false);
}

void TNowPlayingBarLogic::DrawTitle(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    ReplaceMissingFontFamily(Font); // once: the family then stays replaced
    // Takes over just family and size. A QFont holds its size either in points or in pixels and
    // reports −1 for the other, hence the two cases.
    QFont bold(Font.family());
    if (Font.pointSizeF() > 0)
        bold.setPointSizeF(Font.pointSizeF());
    else if (Font.pixelSize() > 0)
        bold.setPixelSize(Font.pixelSize());
    bold.setBold(true);
    p.setFont(bold);
    const int w = Size().width() - 12, h = Size().height() - 8;
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    // A title wider than the bar keeps its beginning and ends in "…" (the
    // hint holds it whole); centred whole, it would lose both ends.
    const QString shown = p.fontMetrics().elidedText(FTitle, Qt::ElideRight, std::max(0, w));
    p.setPen(QColor(255, 255, 255, TextWhiteAlpha & 0xFF));
    // Four whitish copies, each one pixel off diagonally from the final text at (6, 4), form a
    // halo that keeps the title readable over the waveform.
    for (const QPoint at : {QPoint(5, 3), QPoint(7, 5), QPoint(5, 5), QPoint(7, 3)})
        p.drawText(QRect(at, QSize(w, h)), flags, shown);
    p.setPen(QColor(FontColor.rgb()));
    p.drawText(QRect(QPoint(6, 4), QSize(w, h)), flags, shown);
    p.setRenderHint(QPainter::Antialiasing, false);
}

// Later layers cover earlier ones, so the title comes last. In spectrum mode every redraw also
// advances the bars by one step.
void TNowPlayingBarLogic::DrawStatic() {
    const int w = Size().width(), h = Size().height();
    FBufferBmp = QImage(Size(), QImage::Format_ARGB32_Premultiplied);
    FBufferBmp.fill(Qt::transparent);
    ++FStaticRedraws;
    QPainter p(&FBufferBmp);
    DrawFrame(p);
    p.fillRect(QRect(1, 1, w - 2, h - 2), QColor(BackColor.rgb()));
    DrawFrame(p);
    if (!LabelMode) {
        const TZones z = Zones();
        FillIfAny(p, z.Intro, ArgbColor(kZoneIntroOutro));
        FillIfAny(p, z.Outro, ArgbColor(kZoneIntroOutro));
        if (FVisMode == TNPVisMode::visWave) {
            const std::vector<QLineF> lines = WaveformSegments();
            p.setPen(QPen(ArgbColor(kWaveform), 1));
            // One line at a time, so overlapping segments add up and dense
            // parts of a column show darker, as the envelope should.
            for (const QLineF& l : lines)
                p.drawLine(l);
        } else if (FVisMode == TNPVisMode::visSpectrum) {
            const int h1 = h - 1;
            const QColor c = ArgbColor(kSpectrum);
            p.setPen(QPen(c, 1));
            for (const TSpectrumBar& b : StepSpectrum()) {
                FillIfAny(p, QRect(b.X, h1 - b.Height, 4, b.Height), c);
                p.drawLine(b.X, h1 - b.Peak, b.X + 3, h1 - b.Peak);
            }
        }
        FillIfAny(p, z.FadeOut, ArgbColor(kZoneFadeOut));
        p.setPen(QPen(ArgbColor(kMixLine), 1));
        p.drawLine(z.MixX, h, z.MixX, 0);
        FillIfAny(p, z.VoiceOver, ArgbColor(kZoneVoiceOver));
    }
    DrawTitle(p);
}

// Returns the stored layers, redrawn first if needed. New markers, samples or spectrum values show
// only once FRedrawRequired is set or the size changes. The reference is to the member image,
// which the next redraw replaces.
const QImage& TNowPlayingBarLogic::StaticLayers() {
    if (FRedrawRequired || FBufferBmp.size() != Size()) { // a new size redraws too
        DrawStatic();
        // The played part is the layers lightened: kept ready as a second
        // image, so moving the cursor costs two blits of half the bar each.
        if (LabelMode) {
            // A label has no cursor and so needs no lightened copy.
            FPlayedBmp = QImage();
        } else {
            FPlayedBmp = FBufferBmp.copy();
            QPainter p(&FPlayedBmp);
            FillIfAny(p, QRect(1, 1, Size().width() - 1, Size().height() - 2), ArgbColor(kPlayed));
        }
        FRedrawRequired = false;
    }
    return FBufferBmp;
}

void TNowPlayingBarLogic::Paint(QPainter& painter, bool focused, const QWidget* widget) {
    const int w = Size().width(), h = Size().height();
    if (w <= 0 || h <= 0) return;
    const QImage& layers = StaticLayers();
    if (LabelMode) {
        painter.drawImage(0, 0, layers);
    } else {
        // Columns up to the cursor from the lightened copy, the rest as drawn.
        const int x = CursorX();
        // The cursor's own column counts as played: with x 50 and width 100, columns 0 to 50 come
        // from the lightened copy and 51 to 99 from the plain layers.
        const int split = std::clamp(x + 1, 0, w);
        if (split > 0) painter.drawImage(QPoint(0, 0), FPlayedBmp, QRect(0, 0, split, h));
        if (split < w) painter.drawImage(QPoint(split, 0), layers, QRect(split, 0, w - split, h));
        const QRect inside(1, 1, w - 2, h - 2);
        if (FPaused) {
            // Paused: the bar dimmed, and a pause sign (two bars) at the
            // cursor, kept inside the frame.
            painter.fillRect(inside, QColor(128, 128, 128, 70));
            // At height 40 bar and gap are 5 and the sign is 15 wide; with x 50 it starts at 43,
            // its bars covering columns 43 to 47 and 53 to 57.
            const int bar = std::max(2, h / 8), gap = bar, sign = 2 * bar + gap;
            // The inner max keeps the upper limit at 1 or more on a very narrow bar, as std::clamp
            // requires limits in order.
            const int left = std::clamp(x - sign / 2, 1, std::max(1, w - 1 - sign));
            const int top = std::max(1, h / 5), height = std::max(1, h - 2 * top);
            painter.fillRect(QRect(left, top, bar, height).intersected(inside), ArgbColor(kCursor));
            painter.fillRect(QRect(left + bar + gap, top, bar, height).intersected(inside),
                             ArgbColor(kCursor));
        } else {
            // The cursor: a line 2 pixels wide at x, inside the frame.
            painter.fillRect(QRect(x - 1, 0, 2, h).intersected(inside), ArgbColor(kCursor));
        }
    }
    if (focused) DrawFocusRect(painter, QRect(1, 1, w - 2, h - 2), widget);
}

// ---- TNowPlayingBar ----------------------------------------------------------

TNowPlayingBar::TNowPlayingBar(QWidget* parent) : QWidget(parent) {
    // Pixels outside the rounded frame stay transparent, so Qt has to paint what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::NoFocus);
}

QString TNowPlayingBar::AccessibleText() const {
    const QString text = TitleLabel ? TitleLabel->text() + QLatin1Char(' ') + Title() : Title();
    return Paused() ? text + QStringLiteral(" (paused)") : text;
}

void TNowPlayingBar::DoRepaint(bool now) {
    // Nothing is lost for a hidden bar, as Qt paints it when it is shown.
    if (!isVisible()) return;
    if (now)
        repaint();
    else
        update();
}

void TNowPlayingBar::DoTitleChanged() {
    setAccessibleName(AccessibleText());
}

void TNowPlayingBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p, hasFocus(), this);
}

void TNowPlayingBar::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    repaint();
}

void TNowPlayingBar::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    repaint();
}

void TNowPlayingBar::mousePressEvent(QMouseEvent* e) {
    FClick.Press(e);
    FireMouse(OnMouseDown, e);
}

void TNowPlayingBar::mouseReleaseEvent(QMouseEvent* e) {
    // Release stands first so that the tracker sees every release, even without an OnClick
    // handler. OnClick runs before OnMouseUp.
    if (FClick.Release(e, this) && OnClick) OnClick();
    FireMouse(OnMouseUp, e);
}

void TNowPlayingBar::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (OnMouseMove) OnMouseMove(e->modifiers(), pos.x(), pos.y());
}

} // namespace kx
