#pragma once
// TNowPlayingBar: the strip that shows the playing track in the main window
// and the auxiliary players: the title on a soft halo, the played part and a
// cursor, zones for intro, outro, fade-out and voice-over, a line at the mix
// point, and behind them the waveform of the whole track or a live
// spectrum. In label mode it is a framed, coloured box with a title.
//
// The static layers (frame, background, zones, visualisation, title) are
// drawn into a cached ARGB image only when marked for redraw; a repaint
// copies that image and draws the played part and cursor on top, so moving
// the cursor while playing costs one blit and two rectangles.
//
// TNowPlayingBarLogic holds the state, the rules and the geometry and draws
// without a display; TNowPlayingBar shows it. The main window adapts it to
// the level thread's spectrum interface. Main thread only.

#include "toolkit/kx_controls.h"
#include "toolkit/kx_vismode.h"

#include <cstdint>
#include <vector>

#include <QtCore/QLineF>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QLabel;

namespace kx {

class TNowPlayingBarLogic {
public:
    TNowPlayingBarLogic();
    virtual ~TNowPlayingBarLogic() = default;
    TNowPlayingBarLogic(const TNowPlayingBarLogic&) = delete;
    TNowPlayingBarLogic& operator=(const TNowPlayingBarLogic&) = delete;

    // ---- Data written by the owner and the feeders. The waveform covers the
    // whole track (−127 … 127); the spectrum holds magnitudes 0 … 5 with the
    // bar's peak, fall-off and hold state per value (the feeder sizes them
    // alike; drawing stops at the shortest).
    std::vector<int8_t> WF;
    std::vector<float> FFT;
    std::vector<int> FFTPeaks, FFTFallOff, FFTPeakStay;

    // Markers in ms (intro and voice-over from the start, the others before
    // the end). Plain fields: the owner calls NeedRedraw after changing them.
    int Intro = 0, Outro = 0, FadeOut = 0, MixPoint = 0, VOLen = 0;
    int64_t VOPos = 0;

    // Appearance; changes show at the next redraw.
    bool LabelMode = false;
    QColor BackColor{177, 255, 179};
    QColor FrameColor{150, 150, 150};
    int TextWhiteAlpha = 128; // low byte: the halo's alpha
    QFont Font;               // the title's family and size (drawn bold)
    QColor FontColor{0, 0, 0};

    // Length in ms; reads 1 when 0. Setting repaints; the layers stay.
    int64_t Len() const { return FLen == 0 ? 1 : FLen; }
    void SetLen(int64_t len);
    // Stored only when it moves the cursor to another pixel column, so it
    // reads the last value that did.
    int64_t Pos() const { return FPos; }
    void SetPos(int64_t pos);
    // The waveform's peak magnitude; reads 1.0 when 0.
    float MaxD() const { return FMaxD == 0.0f ? 1.0f : FMaxD; }
    void SetMaxD(float maxD);
    const QString& Title() const { return FTitle; }
    // A new title redraws the layers and renames the bar; the same title
    // again does nothing.
    void SetTitle(const QString& title);
    TNPVisMode VisMode() const { return FVisMode; }
    void SetVisMode(TNPVisMode mode);
    // The track is paused: the bar is dimmed and its cursor becomes a pause
    // sign. Repaints when it changes.
    bool Paused() const { return FPaused; }
    void SetPaused(bool paused);

    void NeedRedraw() { FRedrawRequired = true; }
    bool RedrawRequired() const { return FRedrawRequired; }
    // Markers and title cleared, layers redrawn, repainted at once.
    void Clear();
    // Clear, then every value of the five arrays 0 (lengths kept).
    void Reset();

    // The bar's size in pixels (the widget's own; set here when there is
    // none). The layers are redrawn for a new size.
    virtual QSize Size() const { return FSize; }
    void SetSize(QSize size) { FSize = size; }

    // ---- Geometry
    // The pixel column of a time: t / Len × width, truncated.
    int Col(int64_t t) const;
    struct TZones {
        QRect Intro, Outro, FadeOut, VoiceOver; // may be empty
        int MixX = 0;                           // the mix point line
    };
    TZones Zones() const;
    // The waveform as line segments: 30 per pixel column, each joining two
    // successive sampled values, from (0, H / 2) on.
    std::vector<QLineF> WaveformSegments() const;
    // One spectrum redraw: moves peaks, hold counts and falling bars on and
    // returns the bars to draw (x, filled height, peak height).
    struct TSpectrumBar {
        int X = 0;
        int Height = 0;
        int Peak = 0;
    };
    std::vector<TSpectrumBar> StepSpectrum();
    int CursorX() const { return Col(FPos); }

    // ---- Drawing
    // The cached static layers, drawn again first when marked.
    const QImage& StaticLayers();
    // Everything: the cached layers, then (unless label mode) the played
    // part lightened and the cursor, and the focus rectangle.
    void Paint(QPainter& painter, bool focused, const QWidget* widget = nullptr);
    // Static layers drawn since construction (tests, benchmarks).
    int64_t StaticRedraws() const { return FStaticRedraws; }

protected:
    virtual void DoRepaint(bool /*now*/) {}
    virtual void DoTitleChanged() {}
    virtual void DoCleared() {}
    virtual void DoPausedChanged() {}

private:
    void DrawStatic();
    void DrawFrame(QPainter& p) const;
    void DrawTitle(QPainter& p);

    int64_t FPos = 0, FLen = 1;
    QString FTitle;
    float FMaxD = 0;
    QImage FBufferBmp;
    QImage FPlayedBmp; // FBufferBmp with the played part's lightening
    bool FRedrawRequired = true;
    bool FPaused = false;
    TNPVisMode FVisMode = TNPVisMode::visNone;
    QSize FSize;
    int64_t FStaticRedraws = 0;
};

class TNowPlayingBar : public QWidget, public TNowPlayingBarLogic {
    Q_OBJECT
public:
    explicit TNowPlayingBar(QWidget* parent = nullptr);

    // The label whose caption names the bar for screen readers.
    QPointer<QLabel> TitleLabel;
    // What screen readers announce: the label's caption, a blank and the
    // title, and " (paused)" while the track is paused.
    QString AccessibleText() const;
    QSize Size() const override { return size(); }

    TKxNotify OnClick;
    TKxMouseEvent OnMouseDown;
    TKxMouseEvent OnMouseUp;
    TKxMouseMoveEvent OnMouseMove;

protected:
    void DoRepaint(bool now) override;
    void DoTitleChanged() override;
    void DoCleared() override { setToolTip(QString()); }
    void DoPausedChanged() override { setAccessibleName(AccessibleText()); }
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    TKxClickTracker FClick;
};

} // namespace kx
