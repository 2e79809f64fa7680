#pragma once
// TKxLevelGraph2: the stereo level meter of the main window: two bars of
// 3-pixel segments coloured by a red-to-green gradient on a dim copy of it,
// a decibel scale between them, a falling display (a bar jumps up at once
// and sinks slowly) and a sticky clip indicator. The level thread sets
// LevelL and LevelR many times a second (the main window adapts the meter to
// its level interface). TKxLevelGraphLogic holds the state and the geometry
// and draws without a display. Main thread only.

#include "toolkit/kx_controls.h"

#include <memory>
#include <vector>

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace kx {

// Everything the paint pass places, for a meter of W × H pixels.
struct TLevelGraphGeometry {
    int S = 0;               // scale height: (H − 10) div 3 × 3 − 1
    int fall = 0;            // pixels a held bar sinks per repaint: S / 15 rounded
    int barW = 0;            // (W − 10) / 4 rounded
    int range = 0;           // Bottom_dB − Max_dB
    QRect LeftBar, RightBar; // (x, 5, barW, S)
};

class TKxLevelGraphLogic {
public:
    TKxLevelGraphLogic();
    virtual ~TKxLevelGraphLogic() = default;
    TKxLevelGraphLogic(const TKxLevelGraphLogic&) = delete;
    TKxLevelGraphLogic& operator=(const TKxLevelGraphLogic&) = delete;

    static constexpr int FullScale = 32768;

    // Levels, 1.0 = full scale; stored as v × 32768 rounded half to even.
    float LevelL() const { return FLevelL; }
    void SetLevelL(float v);
    float LevelR() const { return FLevelR; }
    void SetLevelR(float v);
    int LeftLev() const { return FLeftLev; }
    int RightLev() const { return FRightLev; }
    int Bottom_dB() const { return FBottom_dB; }
    int Max_dB() const { return FMax_dB; }
    void SetMax_dB(int dB);
    // Levels and held heights 0; LevelL/R and HitTopLevel stay.
    void Reset();

    QColor BackColor{0, 0, 0}, FrameColor{0, 0, 0}, LevelFrameColor{0, 0, 0};
    QColor GradLow{0, 255, 0}, GradHigh{255, 0, 0}; // stored for forms; the gradients are fixed
    int BackgroundLevelIntensity = 170;             // low byte: the dim gradient's brightness
    bool HitTopLevel = false;                       // set at the first level above full scale
    QFont Font;                                     // the scale's labels (the form font leaves it alone)
    QColor FontColor{0, 0, 0};
    int HeldLeft() const { return FLL; }
    int HeldRight() const { return FRL; }

    TLevelGraphGeometry Geometry(int w, int h) const;
    // The bar height a level asks for (level scaled to 32768).
    int LevelHeight(int level, const TLevelGraphGeometry& g) const;
    // One repaint's step of a held height towards the level; returns the
    // bar's top (0 … S, a multiple of 3).
    static int StepHeld(int& held, int wanted, const TLevelGraphGeometry& g);
    // The scale labels (y, text) for a text height n, and the 0 dB mark's y
    // (−1 when there is none).
    struct TLabel {
        int Y = 0;
        QString Text;
    };
    std::vector<TLabel> ScaleLabels(int h, int textHeight) const;
    int ZeroMarkY(const TLevelGraphGeometry& g) const;

    // Paints the meter (W × H) and moves the held heights on.
    void Paint(QPainter& painter, int w, int h);
    // Whether a held height is still above its level as last painted: the
    // meter moves on at the next repaint with no new level.
    bool Falling() const;

protected:
    virtual void DoRepaint() {}

private:
    QImage Layer(const TLevelGraphGeometry& g, int w, int h, int topL, int topR) const;
    static QRect LitRect(const TLevelGraphGeometry& g, int w, int top, bool right);
    // What the meter's unlit and lit drawings depend on.
    struct TLayerKey {
        int W, H;
        QColor Back, Frame, LevelFrame, FontColor;
        QFont Font;
        int Max_dB, Bottom_dB, Intensity;
        bool HitTop;
        bool operator==(const TLayerKey&) const = default;
    };
    struct TLayers {
        TLayerKey Key;
        QImage Unlit, Lit;
    };
    std::unique_ptr<TLayers> FLayers;
    int FRightLev = 0, FLeftLev = 0;
    int FBottom_dB = -30;
    int FRL = 0, FLL = 0;
    float FLevelL = 0, FLevelR = 0;
    int FMax_dB = 0;
    int FPaintedW = 0, FPaintedH = 0; // the size of the last paint
};

class TKxLevelGraph2 : public QWidget, public TKxLevelGraphLogic {
    Q_OBJECT
public:
    explicit TKxLevelGraph2(QWidget* parent = nullptr);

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
