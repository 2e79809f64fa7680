// Track bars, the progress bar (on the virtual clock), the now-playing bar,
// the level meter, the framed panel and the progress window.
#include "toolkit/KxLevelGraph.h"

#include <functional>
#include "toolkit/KxPanel.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/TBar.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_text.h"

#include "controls_testutil.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <string>
#include <vector>

using namespace kx;

// ---- TTBar / TLBar -----------------------------------------------------------

TEST(TBar, LeftMouseEventsWithoutShiftAndARightPressOnlyAsRight) {
    TTBar bar;
    bar.resize(200, 24);
    bar.show();
    std::vector<std::string> log;
    // The handlers add "!" to an entry when a modifier reaches them, and this one also when the
    // button is not the left. The events below are sent with Shift, so a log without marks shows
    // that the bar drops it.
    bar.OnMouseDown = [&](Qt::MouseButton b, Qt::KeyboardModifiers s, int x, int) {
        log.push_back("down " + std::to_string(x) + (b == Qt::LeftButton && s == Qt::NoModifier ? "" : "!"));
    };
    bar.OnMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers s, int x, int) {
        log.push_back("up " + std::to_string(x) + (s == Qt::NoModifier ? "" : "!"));
    };
    bar.OnMouseMove = [&](Qt::KeyboardModifiers s, int x, int) {
        log.push_back("move " + std::to_string(x) + (s == Qt::NoModifier ? "" : "!"));
    };
    bar.OnMouseRight = [&] { log.push_back("right"); };
    test::SendMouse(&bar, QEvent::MouseButtonPress, {30, 12}, Qt::LeftButton, Qt::ShiftModifier);
    test::SendMouse(&bar, QEvent::MouseMove, {40, 12}, Qt::LeftButton, Qt::ShiftModifier);
    test::SendMouse(&bar, QEvent::MouseButtonRelease, {40, 12}, Qt::LeftButton, Qt::ShiftModifier);
    // A right click must give the single entry "right": no "down 50" or "up 50" may appear beside
    // it.
    test::SendMouse(&bar, QEvent::MouseButtonPress, {50, 12}, Qt::RightButton);
    test::SendMouse(&bar, QEvent::MouseButtonRelease, {50, 12}, Qt::RightButton);
    EXPECT_EQ(log, (std::vector<std::string>{"down 30", "move 40", "up 40", "right"}));

    bar.SetMin(20); // above the maximum 10: refused
    EXPECT_EQ(bar.minimum(), 0);
    // Below the minimum 0, so it is refused as well and the maximum stays at 10.
    bar.SetMax(-1);
    EXPECT_EQ(bar.maximum(), 10);
}

// The slider position counts in steps of the last decimal shown: 35 at precision 1 reads 3.5. With
// precision 2 the range 0 to 100 becomes 0 to 10000, so 123456 stops at 10000 and reads 100.00.
// With the sign shown, zero gets a plus, and an empty unit still leaves the space after the
// number.
TEST(TBar, LabelledValueTexts) {
    // The default locale is process-wide and decides the decimal separator. It is fixed here so
    // that the machine's settings do not matter, and set back to C at the end for the tests that
    // follow.
    QLocale::setDefault(QLocale::c());
    struct TCase {
        int prec;
        double min, max;
        QString unit;
        bool sign;
        int position;
        QString want;
    };
    const std::vector<TCase> cases = {
        {1, 1.0, 20.0, "", false, 35, "3.5 "},
        {0, -30, 30, "dB", true, -6, "-6 dB"},
        {0, -30, 30, "dB", true, 0, "+0 dB"},
        {0, -30, 30, "dB", true, 12, "+12 dB"},
        {1, -30, 30, "dB", true, 0, "+0.0 dB"},
        {2, 0, 100, "%", false, 123456, "100.00 %"}, // the slider limits the position
    };
    for (const TCase& c : cases) {
        TLBar bar;
        bar.SetPrec(c.prec);
        bar.SetMaxValue(float(c.max));
        bar.SetMinValue(float(c.min));
        bar.SetUnit(c.unit);
        bar.SetShowSign(c.sign);
        bar.setValue(c.position);
        EXPECT_EQ(bar.ValueLabel()->text(), c.want) << c.position;
    }
    TLBar bar;
    bar.SetPrec(1);
    bar.SetMaxValue(20);
    bar.SetMinValue(1);
    // The limits are scaled like the position: 1 and 20 at precision 1 give 10 and 200.
    EXPECT_EQ(bar.minimum(), 10);
    EXPECT_EQ(bar.maximum(), 200);

    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(LBarValueText(3.5, 1, "dB", false), "3,5 dB");
    EXPECT_EQ(LBarValueText(1234.5, 1, "", false), "1234,5 "); // no grouping
    QLocale::setDefault(QLocale::c());
}

// Value() is the number as set, raised to the minimum if needed, while value() is the slider's
// whole position, held within both limits. OnValueChange comes once from the setter, and once more
// when the position really moves. Here -50 becomes -30 for both, but 100 leaves the slider at 20
// and the value at 100.
TEST(TBar, LabelledValueSetterLimitsBelowAndAnnouncesOnceOrTwice) {
    TLBar bar;
    bar.SetPrec(0);
    bar.SetMaxValue(20);
    bar.SetMinValue(-30);
    int changes = 0;
    bar.OnValueChange = [&] { ++changes; };
    bar.SetValue(-50);
    EXPECT_EQ(bar.Value(), -30.0f);
    EXPECT_EQ(bar.value(), -30);
    EXPECT_EQ(changes, 2); // the position moved: label update + the setter

    changes = 0;
    bar.SetValue(100); // no upper limit for the value; the slider stops at 20
    EXPECT_EQ(bar.value(), 20);
    EXPECT_EQ(bar.ValueLabel()->text(), "20 ");
    EXPECT_EQ(changes, 2);
    changes = 0;
    bar.SetValue(100); // the position stays: once, and the value is kept as given
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar.Value(), 100.0f);
}

TEST(TBar, LabelsSitBesideTheSliderInItsParent) {
    QWidget form;
    form.resize(400, 100);
    form.show();
    TLBar* bar = new TLBar;
    bar->setParent(&form); // the labels follow the slider into its parent
    bar->SetCaption("Gain");
    bar->SetLabelSpacing(6);
    bar->setGeometry(100, 30, 150, 24);
    bar->show();
    EXPECT_EQ(bar->CaptionLabel()->parentWidget(), &form);
    // The labels are centred on the 24-pixel slider and then raised by 2. A label 16 high would
    // get 12 - 8 - 2 = 2 and so sit at y = 32.
    const int d = 24 / 2 - bar->CaptionLabel()->height() / 2 - 2;
    EXPECT_EQ(bar->CaptionLabel()->pos(), QPoint(100 - bar->CaptionLabel()->width() - 6, 30 + d));
    // The value label starts one spacing after the slider's right edge: 100 + 150 + 6 = 256.
    EXPECT_EQ(bar->ValueLabel()->pos(), QPoint(256, 30 + d));
    // A QPointer turns null when its object is destroyed, so the check after the delete touches no
    // freed memory. The form still lives then, so it cannot be what freed the label.
    QPointer<QLabel> caption = bar->CaptionLabel();
    delete bar;
    EXPECT_TRUE(caption.isNull()); // freed with the slider
}

// ---- TKxProgressBar ------------------------------------------------------------

TEST(KxProgressBar, TimedRunWithAPauseReachesMaxOnTheVirtualClock) {
    test::TTimeHarness h(10);
    TKxProgressLogic bar;
    bar.SetMax(10000);
    int changes = 0;
    bar.OnPosChange = [&] { ++changes; };
    const int64_t t0 = h.Now();
    bar.GotoMax();
    h.Advance(2000);
    EXPECT_EQ(bar.Pos(), 2000);
    bar.Pause();
    h.Advance(3000);
    EXPECT_EQ(bar.Pos(), 2000);
    bar.Unpause();
    EXPECT_TRUE(h.AdvanceUntil([&] { return bar.Pos() == bar.Max(); }, 20000));
    // One unit passes per millisecond with a maximum of 10000. The run takes 2000 ms before the
    // pause, stands for 3000 ms, and needs 8000 ms more: 13000 in all. The paused time must not
    // count as progress.
    EXPECT_EQ(h.Now() - t0, 13000);
    EXPECT_FALSE(bar.Running());
    // Once the maximum is reached the run is over, so a further 500 ms must bring no notification.
    const int atEnd = changes;
    h.Advance(500);
    EXPECT_EQ(changes, atEnd);

    bar.Unpause(); // without a pause: nothing
    EXPECT_FALSE(bar.Paused());
}

TEST(KxProgressBar, LimitsAndMaxZero) {
    test::TTimeHarness h(10);
    TKxProgressLogic bar;
    bar.SetMax(100);
    int changes = 0;
    bar.OnPosChange = [&] { ++changes; };
    // 110 is cut to the maximum 100 and announced. The same call again finds the position already
    // at 100 and stays silent, so the count remains 1.
    bar.SetPos(110);
    EXPECT_EQ(bar.Pos(), 100);
    bar.SetPos(110);
    EXPECT_EQ(changes, 1);
    bar.SetPos(-5); // no lower limit
    EXPECT_EQ(bar.Pos(), -5);

    bar.GotoMax();
    EXPECT_TRUE(bar.Running());
    // A maximum of 0 is stored as 1, and setting it also ends the run that is under way.
    bar.SetMax(0);
    EXPECT_EQ(bar.Max(), 1);
    EXPECT_FALSE(bar.Running());
}

TEST(KxProgressBar, ARunAcrossThe32BitTickWrapKeepsCounting) {
    // The run starts 3000 ms before 2^32 and is read 3000 ms after it. A tick count cut to 32 bits
    // would then be smaller than at the start, yet the position must read 6000.
    TVirtualClock clock((int64_t(1) << 32) - 3000); // 3 s before a 32-bit counter wraps
    // Declared after the clock, so it is destroyed first and the clock outlives its use.
    TScopedClock scope(clock);
    TKxProgressLogic bar;
    bar.SetMax(10000);
    bar.GotoMax();
    clock.Advance(6000);
    EXPECT_EQ(bar.Pos(), 6000);
    clock.Advance(4000);
    EXPECT_EQ(bar.Pos(), 10000);
    EXPECT_FALSE(bar.Running());
}

TEST(KxProgressBar, PaintsTheFillFromTheCorner) {
    TKxProgressLogic bar;
    bar.SetMax(100);
    bar.SetPos(50);
    // Magenta is neither the fill nor the bar's background, so pixels the bar did not paint stand
    // out. The bar leaves the last row and column alone, so a width of 101 gives 100 columns to
    // fill and half of the range fills 50.
    QImage img = test::Canvas(101, 11, Qt::magenta);
    {
        // The enclosing block ends the painter before the image is read.
        QPainter p(&img);
        bar.Paint(p, img.size());
    }
    EXPECT_EQ(bar.FillWidth(101), 50);
    EXPECT_EQ(QColor(img.pixel(0, 5)), QColor(0, 128, 0)); // FrameSize 0: fill from the corner
    EXPECT_EQ(QColor(img.pixel(49, 9)), QColor(0, 128, 0));
    EXPECT_EQ(QColor(img.pixel(51, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(img.pixel(100, 5)), QColor(Qt::magenta)); // last column untouched
    EXPECT_EQ(QColor(img.pixel(50, 10)), QColor(Qt::magenta)); // last row untouched
}

// ---- TNowPlayingBar ------------------------------------------------------------

namespace {

// A bar of the given size, drawn into an image.
QImage PaintBar(TNowPlayingBarLogic& bar) {
    // The canvas takes its size from the bar, so SetSize has to be called before this.
    QImage img = test::Canvas(bar.Size().width(), bar.Size().height(), Qt::black);
    QPainter p(&img);
    bar.Paint(p, false);
    return img;
}

} // namespace

TEST(NowPlayingBar, LengthPositionAndTitleRules) {
    TNowPlayingBarLogic bar;
    bar.SetSize({500, 40});
    // A length of 0 is stored as 1, which gives the zones something to divide by. An intro of 3 on
    // 500 pixels is then 3 x 500 / 1 = 1500 wide; it is not cut to the bar.
    bar.SetLen(0);
    EXPECT_EQ(bar.Len(), 1);
    bar.Intro = 3;
    EXPECT_EQ(bar.Zones().Intro.width(), 1500); // markers map to their times directly

    bar.SetLen(100000);
    // With 100000 ms on 500 pixels a column stands for 200 ms. 1000 and 1150 both fall in column
    // 5, so the second is dropped, while 1200 is the first time of column 6 and is stored.
    bar.SetPos(1000);
    EXPECT_EQ(bar.Pos(), 1000);
    bar.SetPos(1150); // the same column 5: not stored
    EXPECT_EQ(bar.Pos(), 1000);
    bar.SetPos(1200);
    EXPECT_EQ(bar.Pos(), 1200);

    EXPECT_EQ(bar.MaxD(), 1.0f);
    (void)bar.StaticLayers();
    // The calls of StaticLayers whose result is dropped carry out the redraw that is due. Only
    // after them do RedrawRequired and the redraw count show the effect of the next SetTitle
    // alone.
    bar.SetTitle("Song");
    EXPECT_TRUE(bar.RedrawRequired());
    (void)bar.StaticLayers();
    const int64_t draws = bar.StaticRedraws();
    bar.SetTitle("Song"); // the same title: nothing
    EXPECT_FALSE(bar.RedrawRequired());
    EXPECT_EQ(bar.StaticLayers().size(), QSize(500, 40));
    EXPECT_EQ(bar.StaticRedraws(), draws);

    // Reset must zero the contents but keep the lengths of the arrays, so they are filled with
    // other values first.
    bar.FFT = {1, 2};
    bar.FFTPeaks = {5, 5};
    bar.FFTFallOff = {5, 5};
    bar.FFTPeakStay = {5, 5};
    bar.WF = {10, 20};
    bar.MixPoint = 7;
    bar.Reset();
    EXPECT_EQ(bar.Title(), "");
    EXPECT_EQ(bar.MixPoint, 0);
    EXPECT_EQ(bar.FFT, (std::vector<float>{0, 0}));
    EXPECT_EQ(bar.FFTPeaks, (std::vector<int>{0, 0}));
    EXPECT_EQ(bar.WF.size(), 2u);
}

TEST(NowPlayingBar, WidgetNamesItselfAfterTheTitleLabel) {
    // Declared before the bar, which keeps its address in TitleLabel, so the label outlives the
    // bar. Its text goes in front of the title, joined by a space.
    QLabel label("Now playing:");
    TNowPlayingBar bar;
    bar.SetTitle("A");
    EXPECT_EQ(bar.accessibleName(), "A");
    bar.TitleLabel = &label;
    bar.SetTitle("Artist - Title");
    EXPECT_EQ(bar.accessibleName(), "Now playing: Artist - Title");
    bar.setToolTip("hint");
    bar.Clear();
    EXPECT_EQ(bar.toolTip(), "");
}

TEST(NowPlayingBar, WaveformSegmentsAndSpectrumBars) {
    TNowPlayingBarLogic bar;
    bar.SetSize({200, 40});
    // On a bar 40 high the middle line is y = 20, and the value 127 reaches from there to the top
    // edge.
    bar.WF = {127};
    auto lines = bar.WaveformSegments();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].p1(), QPointF(0, 20));
    EXPECT_EQ(lines[0].p2(), QPointF(0, 0));

    // 24001 values at four per segment give 6000 segments and one more for the remaining value. At
    // 30 segments per column the last one lies at x = 200.
    bar.WF.assign(200 * 30 * 4 + 1, 0); // four values per segment
    lines = bar.WaveformSegments();
    EXPECT_EQ(lines.size(), size_t(200 * 30 + 1)); // 30 per column after the first
    EXPECT_EQ(lines.back().p2().x(), 200);

    bar.FFT.assign(256, 0.01f);
    bar.FFTPeaks.assign(256, 0);
    bar.FFTFallOff.assign(256, 0);
    bar.FFTPeakStay.assign(256, 0);
    const auto bars = bar.StepSpectrum();
    // The bars stand 5 pixels apart: the fortieth starts at 1 + 39 x 5 = 196. That is far fewer
    // than the 256 values supplied, so the width sets the limit here.
    ASSERT_EQ(bars.size(), 40u); // x = 1 … 196 on a 200-pixel bar
    EXPECT_EQ(bars.back().X, 196);
    // The height is the bar's height less one, times the level, times 20, cut to a whole number:
    // 39 x 0.01 x 20 = 7.8 gives 7.
    EXPECT_EQ(bars[0].Height, int(39 * 0.01 * 20));

    // A feeder that sized the arrays apart: the bars stop at the shortest.
    bar.FFTPeakStay.resize(3);
    EXPECT_EQ(bar.StepSpectrum().size(), 3u);
    bar.FFTPeakStay.clear();
    EXPECT_TRUE(bar.StepSpectrum().empty());
}

TEST(NowPlayingBar, SpectrumPeakHoldsEightRedrawsThenFallsOnTheVirtualClock) {
    test::TTimeHarness h(1);
    TNowPlayingBarLogic bar;
    bar.SetSize({200, 32});
    bar.SetVisMode(TNPVisMode::visSpectrum);
    bar.FFT.assign(4, 0);
    bar.FFTPeaks.assign(4, 0);
    bar.FFTFallOff.assign(4, 0);
    bar.FFTPeakStay.assign(4, 0);
    // The drawn height is 31 x level x 20, cut to a whole number. The small addition raises it to
    // about 30.0006, so float rounding cannot turn 30 into 29.
    bar.FFT[0] = 30.0f / 31 / 20 + 1e-6f; // v = 30 on a bar of h1 = 31
    std::vector<int> peaks, bars;
    // The feeder: a new spectrum every 33 ms marks a redraw; the bar paints it.
    TTimer feeder(33);
    // The order matters: StaticLayers performs one step of the spectrum, the results are recorded,
    // and only then is the level cleared. The first step therefore sees the level 30 and the later
    // ones see silence.
    feeder.OnTimer = [&] {
        bar.NeedRedraw();
        (void)bar.StaticLayers();
        peaks.push_back(bar.FFTPeaks[0]);
        bars.push_back(bar.FFTFallOff[0]);
        bar.FFT[0] = 0; // silence after the first spectrum
    };
    feeder.Start();
    // Thirteen periods of 33 ms give the thirteen redraws listed below.
    h.Advance(33 * 13);
    // The first redraw sets the peak to 30 and the next eight hold it, which makes nine entries.
    // After that it sinks by 2 a redraw: 28, 26, 24, 22.
    EXPECT_EQ(peaks, (std::vector<int>{30, 30, 30, 30, 30, 30, 30, 30, 30, 28, 26, 24, 22}));
    // The bar falls 7 a redraw; below the level it takes the level again.
    EXPECT_EQ(bars, (std::vector<int>{30, 23, 16, 9, 2, -5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(NowPlayingBar, LabelModeShowsNoZonesAndTheCursorLightensThePlayedPart) {
    TNowPlayingBarLogic bar;
    bar.SetSize({300, 40});
    bar.BackColor = QColor(177, 255, 179);
    // 300000 ms on 300 pixels make a column 1000 ms wide, so times turn into columns by dropping
    // three digits.
    bar.SetLen(300000);
    bar.Intro = 50000;                     // columns 1 … 49
    bar.FadeOut = 50000;                   // from column 250
    bar.VOPos = 100000, bar.VOLen = 20000; // columns 100 … 118
    // The zone values are assigned without a setter, so the test itself asks for the redraw that
    // makes them visible. The same holds for LabelMode below.
    bar.NeedRedraw();
    QImage img = PaintBar(bar);
    const QColor back(177, 255, 179);
    EXPECT_EQ(QColor(img.pixel(20, 30)), QColor(0xFF, 0xAA, 0xAA)); // intro zone
    EXPECT_NE(QColor(img.pixel(270, 30)), back);                    // fade-out zone
    EXPECT_NE(QColor(img.pixel(110, 30)), back);                    // voice-over zone
    EXPECT_EQ(QColor(img.pixel(150, 30)), back);

    bar.SetPos(150000); // column 150: the played part is lightened
    img = PaintBar(bar);
    const QColor played(img.pixel(120, 30));
    // For whole numbers, greater than the sum less one means at least the sum: the played part may
    // equal the background's 611 but not be darker.
    EXPECT_GT(played.green() + played.red() + played.blue(), back.red() + back.green() + back.blue() - 1);
    EXPECT_EQ(QColor(img.pixel(150, 20)), QColor(0x4D, 0x4D, 0x4D)); // the cursor
    EXPECT_EQ(QColor(img.pixel(200, 30)), back);

    bar.LabelMode = true;
    bar.NeedRedraw();
    img = PaintBar(bar);
    for (int x : {20, 110, 150, 200, 270})
        EXPECT_EQ(QColor(img.pixel(x, 30)), back) << x; // no zone, visualisation or cursor
}

TEST(NowPlayingBar, AMissingFontIsReplacedOnceBySansSerif) {
    TNowPlayingBarLogic bar;
    bar.SetSize({200, 30});
    bar.Font.setFamily("No Such Font Family 42");
    bar.SetTitle("Title");
    (void)bar.StaticLayers();
    // Drawing writes the replacement back into Font. The later redraw then finds a family that
    // exists and must leave it as it is.
    EXPECT_NE(bar.Font.family(), "No Such Font Family 42");
    EXPECT_TRUE(QFontDatabase::hasFamily(bar.Font.family()));
    const QString chosen = bar.Font.family();
    bar.NeedRedraw();
    (void)bar.StaticLayers();
    EXPECT_EQ(bar.Font.family(), chosen);
}

// ---- TKxLevelGraph2 --------------------------------------------------------------

TEST(LevelGraph, GeometryOfA171By48Meter) {
    TKxLevelGraphLogic lg;
    const TLevelGraphGeometry g = lg.Geometry(48, 171);
    EXPECT_EQ(g.S, 158);
    EXPECT_EQ(g.fall, 11);
    EXPECT_EQ(g.barW, 10); // 9.5 rounds to the even 10
    // Five pixels stay free at the right edge: 48 - 5 - 10 = 33. The bar covers rows 5 to 162.
    EXPECT_EQ(g.RightBar, QRect(33, 5, 10, 158));

    lg.SetLevelL(0.5f);
    // Levels are held as whole numbers with 32768 for full scale, so 0.5 gives 16384.
    EXPECT_EQ(lg.LeftLev(), 16384);
    EXPECT_EQ(lg.LevelHeight(32768, g), 158); // full scale fills the bar with Max_dB 0
    EXPECT_LT(lg.LevelHeight(0, g), 0);       // silence: empty
    lg.SetMax_dB(3);
    EXPECT_LT(lg.LevelHeight(32768, g), 158 - lg.ZeroMarkY(g) + 5); // stops below the 0 dB mark
    EXPECT_EQ(lg.ZeroMarkY(g), 18);                                 // round(3 × 158 / 33) div 3 × 3 + 3
    lg.SetMax_dB(0);
    EXPECT_EQ(lg.ZeroMarkY(g), -1);
}

TEST(LevelGraph, LabelsThinnedAndZeroAlwaysShown) {
    TKxLevelGraphLogic lg;
    const int n = 14;
    const auto labels = lg.ScaleLabels(171, n);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].Text, "0");
    EXPECT_EQ(labels[0].Y, 3);
    // Neighbouring labels must lie more than 1.5 x 14 - 1 = 20 pixels apart, so that their texts
    // do not run together.
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_GT(labels[i].Y - labels[i - 1].Y, 1.5 * n - 1) << i;
    EXPECT_LT(labels.size(), 31u);

    lg.SetMax_dB(3); // labels at 3 and from 0 down; 0 even when close to 3
    // With a text height of 40 the usual gap would be about 60 pixels, far more than 3 dB take up
    // on this meter. The 0 must still follow the 3 directly.
    const auto withTop = lg.ScaleLabels(171, 40);
    EXPECT_EQ(withTop[0].Text, "3");
    EXPECT_EQ(withTop[1].Text, "0");
}

TEST(LevelGraph, FallingBarTopsStayOnMultiplesOfThreeAndClipIsSticky) {
    TKxLevelGraphLogic lg;
    lg.BackColor = Qt::black;
    lg.LevelFrameColor = Qt::black;
    lg.BackgroundLevelIntensity = 0; // dim bars black: lit pixels show the level
    const int w = 48, h = 171;
    const TLevelGraphGeometry g = lg.Geometry(w, h);
    QImage img = test::Canvas(w, h);
    // Each call is also one step of the fall: the meter keeps the height of its bars from one
    // paint to the next.
    auto paint = [&] {
        QPainter p(&img);
        lg.Paint(p, w, h);
    };
    // The lit top of the left bar: the first lit row of column 8.
    auto litTop = [&] {
        // Returns the distance from the top of the bar, which starts at row 5: 0 for a full bar,
        // and its whole length when no row is lit.
        for (int y = 5; y < 5 + g.S; ++y)
            if (qGreen(img.pixel(8, y)) > 40 || qRed(img.pixel(8, y)) > 40) return y - 5;
        return g.S;
    };
    lg.SetLevelL(1.0f);
    paint();
    EXPECT_EQ(litTop(), 0);
    lg.SetLevelL(0.0f);
    int last = 0;
    std::vector<int> tops;
    // The limit of 20 repaints keeps the loop finite if the bar stops sinking. At 11 pixels a
    // step, 158 pixels need about 15 repaints.
    for (int i = 0; i < 20 && last < g.S; ++i) {
        paint();
        const int top = litTop();
        // An empty bar is left out because its length, 158, is not a multiple of 3.
        if (top < g.S) {
            EXPECT_EQ(top % 3, 0) << top; // the top stays on multiples of 3
        }
        EXPECT_GE(top, last);
        last = top;
        tops.push_back(top);
    }
    EXPECT_EQ(last, g.S);        // empty at the end
    EXPECT_GE(tops.size(), 14u); // sinks 11 pixels per repaint
    EXPECT_FALSE(lg.HitTopLevel);

    // Just above full scale. The 1.0 painted earlier was exactly full scale and left HitTopLevel
    // clear.
    lg.SetLevelR(1.01f);
    paint();
    EXPECT_TRUE(lg.HitTopLevel);
    lg.Reset();
    paint();
    EXPECT_TRUE(lg.HitTopLevel); // only the owner clears it
    EXPECT_EQ(lg.LevelR(), 1.01f);

    // The 0 dB mark (only above 0 dB) turns red once clipped.
    lg.SetMax_dB(3);
    paint();
    const int y0 = lg.ZeroMarkY(lg.Geometry(w, h));
    EXPECT_EQ(QColor(img.pixel(4, y0)), QColor(255, 0, 0));
    // The right level is still 1.01 here, yet with the top of the scale at 3 dB and the flag
    // cleared the mark has to be green again.
    lg.HitTopLevel = false;
    paint();
    EXPECT_EQ(QColor(img.pixel(4, y0)), QColor(0, 255, 0));
}

// A meter that has painted before draws what a new meter with the same
// settings and levels draws, whichever setting changed in between.
TEST(LevelGraph, ARepaintAfterAnyChangeOfLookDrawsWhatANewMeterDraws) {
    using TChange = std::function<void(TKxLevelGraphLogic&, int& w, int& h)>;
    // Each entry changes one thing the picture depends on. The last one changes the size, which
    // the meter gets with each paint, so it works on the width and height passed by reference.
    const std::vector<std::pair<const char*, TChange>> changes = {
        {"back colour", [](auto& m, int&, int&) { m.BackColor = QColor(0, 0, 200); }},
        {"frame colour", [](auto& m, int&, int&) { m.FrameColor = QColor(200, 200, 0); }},
        {"segment lines", [](auto& m, int&, int&) { m.LevelFrameColor = QColor(90, 90, 90); }},
        {"font colour", [](auto& m, int&, int&) { m.FontColor = QColor(255, 255, 255); }},
        {"font size", [](auto& m, int&, int&) { m.Font.setPointSize(10); }},
        {"dim intensity", [](auto& m, int&, int&) { m.BackgroundLevelIntensity = 60; }},
        {"scale top", [](auto& m, int&, int&) { m.SetMax_dB(6); }},
        {"clip mark", [](auto& m, int&, int&) { m.HitTopLevel = true; }},
        {"size", [](auto&, int& w, int& h) { w = 60, h = 120; }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // The first meter paints once with the old look, so it may hold prepared pictures; the
        // second paints only after the change. A setting that fails to renew such a picture makes
        // the two images differ.
        TKxLevelGraphLogic used, fresh;
        int w = 48, h = 171;
        auto paint = [](TKxLevelGraphLogic& m, int w, int h) {
            QImage img = test::Canvas(w, h);
            QPainter p(&img);
            m.Paint(p, w, h);
            return img;
        };
        used.SetMax_dB(3);
        used.SetLevelL(0.1f);
        used.SetLevelR(0.05f);
        paint(used, w, h);
        fresh.SetMax_dB(3);
        // These only take up the size change made for the new meter. Both final paints use w and
        // h.
        int fw = w, fh = h;
        change(used, w, h);
        change(fresh, fw, fh);
        for (TKxLevelGraphLogic* m : {&used, &fresh}) {
            m->SetLevelL(0.7f); // bars jump up: both hold the same height
            m->SetLevelR(0.4f);
        }
        const QImage a = paint(used, w, h), b = paint(fresh, w, h);
        EXPECT_TRUE(a == b);
        // The lit parts lie where the levels are: the left bar lit higher.
        const TLevelGraphGeometry g = used.Geometry(w, h);
        // The threshold 200 separates lit segments from dimmed ones. The points tested lie just
        // above the bottom of each bar, where any sounding level has to be lit.
        auto lit = [&](int x, int y) { return qGreen(a.pixel(x, y)) > 200 || qRed(a.pixel(x, y)) > 200; };
        EXPECT_TRUE(lit(6, 5 + g.S - 2));
        EXPECT_TRUE(lit(w - 7, 5 + g.S - 2));
        EXPECT_GT(used.HeldLeft(), used.HeldRight());
    }
}

TEST(LevelGraph, TheFormFontLeavesTheMeterAlone) {
    QWidget form;
    auto* meter = new TKxLevelGraph2(&form);
    QFont own("DejaVu Sans");
    own.setPointSize(6);
    // The meter has two fonts to protect, its own Font and that of the widget. Both are set to the
    // small one, and both must survive the form's change to 14 points.
    meter->Font = own;
    meter->setFont(own);
    QFont big("DejaVu Serif");
    big.setPointSize(14);
    ApplyFormFont(&form, big);
    EXPECT_EQ(meter->Font, own);
    EXPECT_EQ(meter->font().pointSize(), 6);
}

TEST(KxPanel, FramesItsClientArea) {
    TKxPanel panel;
    panel.resize(30, 20);
    panel.SetFrameColor(Qt::red);
    const QImage img = test::Render(&panel);
    // The first and the last pixel of the 30 x 20 panel belong to the frame, while its middle does
    // not.
    EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(29, 19)), QColor(Qt::red));
    EXPECT_NE(QColor(img.pixel(15, 10)), QColor(Qt::red));
}

// ---- the progress window ---------------------------------------------------------

TEST(ProgressWindow, ShowUpdateEscapeAndClose) {
    test::TTimeHarness h(10);
    // The functions work on the one window that exists at the time. There is none until a TPFrm is
    // created, and none again once it is destroyed.
    EXPECT_EQ(ProgressWindow(), nullptr);
    ShowProgressWindow("nothing"); // no window: nothing happens
    auto form = std::make_unique<TPFrm>();
    int prepared = 0;
    form->OnPrepare = [&](TPFrm&) { ++prepared; };
    // Set beforehand, so that the check below proves that showing the window clears a cancel left
    // from an earlier run.
    ProgressCancelFlag() = true;
    ShowProgressWindow("Adding files");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(ProgressCancelFlag());
    EXPECT_EQ(form->Label1->text(), "Adding files");
    h.Advance(65000);
    // The percentage is cut, not rounded: 42.7 shows as 42. The elapsed time counts from the
    // moment the window was shown. A negative percentage, as below, leaves the bar where it is.
    UpdateProgressWindow(42.7, "/music/a");
    EXPECT_EQ(form->ProgressBar1->value(), 42);
    EXPECT_EQ(form->Label2->text(), "/music/a");
    EXPECT_EQ(form->Label6->text(), MsToHourMinSec(65000));
    UpdateProgressWindow(-1, "b");
    EXPECT_EQ(form->ProgressBar1->value(), 42);

    // Escape only raises the flag; the window stays until the running work notices it and closes
    // the window.
    test::SendKey(form.get(), QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(ProgressCancelFlag());
    EXPECT_TRUE(form->isVisible());
    ShowProgressWindow("Again");
    EXPECT_FALSE(ProgressCancelFlag());
    CloseProgressWindow();
    EXPECT_FALSE(form->isVisible());
    // Closing raises the flag too, so code that wants to know whether the operator cancelled must
    // read it before closing.
    EXPECT_TRUE(ProgressCancelFlag());
    form.reset();
    EXPECT_EQ(ProgressWindow(), nullptr);
}

TEST(ProgressWindow, EscapeStopsTheFolderScanKeepingWhatWasFound) {
    QTemporaryDir dir;
    for (int i = 0; i < 5; ++i) {
        QDir(dir.path()).mkpath(QString("f%1").arg(i));
        ASSERT_TRUE(test::WriteAll(dir.filePath(QString("f%1/a.mp3").arg(i)), "x"));
    }
    TPFrm form;
    ShowProgressWindow("Scan");
    // The operator presses Escape while the third folder is shown.
    int shown = 0;
    TCollectOptions options;
    options.cancel = &ProgressCancelFlag();
    // The scan reads the same flag that Escape raises, through the pointer in the options. One
    // file found fits the root being announced first, then a subfolder whose file is kept, then
    // the subfolder at which the scan stops.
    options.onFolder = [&](const QString&) {
        if (++shown == 3) test::SendKey(&form, QEvent::KeyPress, Qt::Key_Escape);
    };
    QStringList found;
    CollectMediaFiles(dir.path(), found, options);
    EXPECT_TRUE(ProgressCancelFlag());
    EXPECT_EQ(found.size(), 1); // the files found so far stay
    CloseProgressWindow();

    // The window's own scan shows each folder in the detail line.
    found.clear();
    // The flag is still up from Escape and from closing; showing the window again clears it before
    // the second scan.
    ShowProgressWindow("Scan");
    CollectMediaFilesWithProgress(dir.path(), found);
    EXPECT_EQ(found.size(), 5);
    EXPECT_FALSE(form.Label2->text().isEmpty());
    CloseProgressWindow();
}
