// The status bar (layout, panels, clicks, hints, grip) and the chart
// (levels, labels, runs, hint).
#include "toolkit/KxChart.h"
#include "toolkit/zebStatusBar.h"

#include "controls_testutil.h"

#include <gtest/gtest.h>

#include <QtGui/QFontMetricsF>
#include <QtGui/QHelpEvent>
#include <QtWidgets/QToolTip>

#include <string>
#include <vector>

using namespace kx;

// ---- status bar --------------------------------------------------------------

TEST(StatusBarLayout, SpringTakesTheRestAndNeighboursKeepATwoPixelGap) {
    // Rectangles read left, top, right, bottom. A panel's right edge is drawn 2 pixels short of
    // where the next one starts: width 100 gives 0 to 98, and its neighbour begins at 100. Only
    // the last panel has no such gap.
    const TzebRect bar{0, 0, 400, 19};
    struct TCase {
        int spring;
        std::vector<TzebRect> want;
    };
    // The first member is the index of the spring panel, or -1 for none. With panel 1 as spring,
    // the fixed panels take 100 + 50 and the grip 17, so the spring ends at 400 - 50 - 17 = 333.
    // The last panel then covers its own 50 plus the 17 for the grip.
    const std::vector<TCase> cases = {
        {-1, {{0, 2, 98, 19}, {100, 2, 148, 19}, {150, 2, 400, 19}}}, // the last panel stretches
        {1, {{0, 2, 98, 19}, {100, 2, 331, 19}, {333, 2, 400, 19}}},  // rights 100, 333, 400
    };
    for (const TCase& c : cases) {
        std::vector<TzebLayoutPanel> panels(3);
        panels[0].Width = 100;
        panels[1].Width = 50;
        panels[2].Width = 50;
        if (c.spring >= 0) panels[size_t(c.spring)].Spring = true;
        EXPECT_EQ(LayoutStatusPanels(panels, bar, 17), c.want) << c.spring;
    }

    // An invisible spring does not count; an invisible panel takes no width.
    std::vector<TzebLayoutPanel> panels(3);
    // The hidden panel keeps its slot in the result, so panel 2 is still found at index 2. It
    // starts at 100, right behind panel 0, and stretches to 400 because no visible spring is left.
    panels[0].Width = 100;
    panels[1].Width = 50;
    panels[1].Spring = true;
    panels[1].Visible = false;
    panels[2].Width = 50;
    EXPECT_EQ(LayoutStatusPanels(panels, bar, 17)[2], (TzebRect{100, 2, 400, 19}));

    // Too wide: nothing stretches, the panels run past the edge.
    panels = std::vector<TzebLayoutPanel>(2);
    panels[0].Width = 300;
    panels[1].Width = 200;
    // 300 + 200 + 17 for the grip is 517, which is more than the bar's 400. The widths are kept as
    // set and the right edge is not clipped.
    const auto wide = LayoutStatusPanels(panels, bar, 17);
    EXPECT_EQ(wide[1], (TzebRect{300, 2, 517, 19}));

    // A single panel gets no room for the grip.
    panels.resize(1);
    EXPECT_EQ(LayoutStatusPanels(panels, bar, 17)[0], (TzebRect{0, 2, 400, 19}));
    EXPECT_TRUE(LayoutStatusPanels({}, bar, 17).empty());
}

TEST(StatusBarPanels, OneSpringFitToContentAndAssign) {
    TzebStatusPanels panels;
    panels.MeasureText = [](const QString& text) { return text == "Recording" ? 40 : 10; };
    int changes = 0;
    panels.OnChanged = [&] { ++changes; };
    // Both references are used until the end of the test, even after a third Add, so the
    // collection must not move its panels when it grows.
    TzebStatusPanel& a = panels.Add();
    TzebStatusPanel& b = panels.Add();
    // At most one panel can be the spring: setting it on b takes it from a. Clearing it on b hands
    // it to no other panel.
    a.SetSpring(true);
    b.SetSpring(true);
    EXPECT_FALSE(a.Spring());
    EXPECT_TRUE(b.Spring());
    b.SetSpring(false);
    EXPECT_FALSE(b.Spring());

    a.SetText("Recording");
    a.SetImageIndex(2);
    a.SetFitToContent(true);
    EXPECT_EQ(a.MinWidth(), 68); // 40 + 12 + 16
    // Index -1 means no image, so its 16 pixels go and 40 + 12 = 52 remains. The fitted width must
    // follow each change of text or image without a further call.
    a.SetImageIndex(-1);
    EXPECT_EQ(a.MinWidth(), 52);

    changes = 0;
    a.SetText("Recording"); // unchanged: nothing
    a.Hint = "h";           // stored only
    a.Tag = 3;
    EXPECT_EQ(changes, 0);
    a.Colors().SetBackColor(Qt::yellow);
    EXPECT_EQ(changes, 1);

    // The content is copied into the existing panel: b sees the new text, colours and tag but
    // keeps its index 1.
    panels.SetItem(1, a);
    EXPECT_EQ(b.Text(), "Recording");
    EXPECT_EQ(b.Colors().BackColor(), QColor(Qt::yellow));
    EXPECT_EQ(b.Tag, 3);
    EXPECT_EQ(b.DisplayName(), "Recording");
    // A panel without text goes by its class name.
    EXPECT_EQ(panels.Add().DisplayName(), "TzebStatusPanel");
    EXPECT_EQ(b.Index(), 1);
    // There are three panels by now, so index 7 must throw instead of being ignored.
    EXPECT_THROW(panels.Delete(7), std::out_of_range);
}

namespace {

// A 400 by 20 bar with three panels named P0 to P2, whose events all write to one log, so a test
// can check which panel was reached and in what order. The bar is a child of the window, which
// deletes it. The handlers capture this, so the fixture must stay where it was built.
struct TBarFixture {
    QWidget window;
    TzebStatusBar* bar;
    std::vector<std::string> log;
    TBarFixture() {
        window.resize(400, 100);
        bar = new TzebStatusBar(&window);
        bar->setGeometry(0, 80, 400, 20);
        for (int w : {100, 50, 50}) {
            TzebStatusPanel& p = bar->Panels().Add();
            p.SetWidth(w);
            // The panel is already in the collection at this point, hence Count() - 1 for its own
            // number.
            p.SetText(QString("P%1").arg(bar->Panels().Count() - 1));
            p.OnClick = [this](TzebStatusPanel& s) { log.push_back("click " + s.Text().toStdString()); };
            p.OnDblClick = [this](TzebStatusPanel& s) { log.push_back("dbl " + s.Text().toStdString()); };
            p.OnHint = [this](TzebStatusPanel& s) { log.push_back("hint " + s.Text().toStdString()); };
        }
        window.show();
    }
};

} // namespace

// Panel 0 covers x 0 to 97, so 98 and 99 are the two gap pixels and must log nothing. The double
// click is sent without a press before it, which is why no click on P2 appears in the log.
TEST(StatusBar, ClicksGoToThePanelUnderThePointerNeverToTheGap) {
    TBarFixture f;
    test::Click(f.bar, {50, 10});
    test::Click(f.bar, {98, 10}); // the gap after panel 0
    test::Click(f.bar, {99, 10});
    test::Click(f.bar, {120, 10});
    test::SendMouse(f.bar, QEvent::MouseButtonDblClick, {160, 10});
    EXPECT_EQ(f.log, (std::vector<std::string>{"click P0", "click P1", "dbl P2"}));
}

TEST(StatusBar, HintsComeFromThePanelUnderThePointer) {
    TBarFixture f;
    // The handler logs first and the panel's stored Hint then appears as the tooltip, so both
    // paths are checked with one event.
    f.bar->Panels()[1].Hint = "Listeners";
    QHelpEvent e(QEvent::ToolTip, QPoint(120, 10), f.bar->mapToGlobal(QPoint(120, 10)));
    QCoreApplication::sendEvent(f.bar, &e);
    EXPECT_EQ(f.log, (std::vector<std::string>{"hint P1"}));
    EXPECT_EQ(QToolTip::text(), "Listeners");
    // The tooltip is shared by the whole application and would otherwise stay up for the tests
    // that follow.
    QToolTip::hideText();
}

TEST(StatusBar, OwnerDrawnPanelsGetTheirUncutRectangleAndLaterPanelsAreNotDrawn) {
    TBarFixture f;
    f.bar->Panels()[0].SetWidth(350);
    // Panel 1 runs from 350 to 450, less the 2 pixel gap, so 448. Panel 2 would start at 450,
    // outside the 400 pixel bar, and its handler must not be called.
    f.bar->Panels()[1].SetWidth(100); // crosses the right edge
    std::vector<std::pair<int, TzebRect>> drawn;
    f.bar->OnDrawPanel = [&](TzebStatusBar&, QPainter&, TzebStatusPanel& p, const TzebRect& r) {
        drawn.push_back({p.Index(), r});
    };
    for (int i = 0; i < 3; ++i)
        f.bar->Panels()[i].SetStyle(TzebPanelDrawStyle::pdsOwnerDraw);
    // Drops whatever was painted while the styles were being set, so that the entries counted
    // below come from the one Render call.
    drawn.clear();
    (void)test::Render(f.bar);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].first, 1);
    EXPECT_EQ(drawn[1].second, (TzebRect{350, 2, 448, 20})); // not cut to the bar's 400
}

TEST(StatusBar, ImagesTextAndTheGripWhichOnlyTheNormalWindowShows) {
    TBarFixture f;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    // Three entries are needed for image index 2 to exist.
    const TKxImageList images{red, red, red};
    f.bar->SetImages(&images);
    f.bar->Panels()[0].SetImageIndex(2);
    f.bar->Panels()[0].SetBevel(TzebPanelBevelStyle::pbsFlatBorder);
    f.bar->Panels()[0].Colors().SetFlatBorderColor(Qt::blue);
    QImage img = test::Render(f.bar);
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red)); // the image at the panel's left after the border
    EXPECT_EQ(QColor(img.pixel(0, 10)), QColor(Qt::blue));

    // QRect::bottomRight() is the last pixel inside the rectangle, not one past it, so it counts
    // as inside the grip while the top left corner does not.
    const QRect grip = f.bar->GripRect();
    EXPECT_EQ(grip.width(), f.bar->ScrollBarWidth());
    EXPECT_TRUE(f.bar->InSizeGrip(grip.bottomRight()));
    EXPECT_FALSE(f.bar->InSizeGrip(grip.topLeft())); // strictly inside
    const QImage normal = test::Render(f.bar).copy(grip);
    f.window.setWindowState(Qt::WindowMaximized);
    // Both pictures must be cut from a bar of the same size: images of different size compare
    // unequal, and the check below would then pass even with the glyph still drawn.
    f.bar->resize(400, 20);
    const QImage maximised = test::Render(f.bar).copy(f.bar->GripRect());
    EXPECT_NE(normal, maximised);                                    // no grip glyph while maximised
    EXPECT_TRUE(f.bar->InSizeGrip(f.bar->GripRect().bottomRight())); // the corner still resizes
}

// ---- chart ---------------------------------------------------------------------

TEST(Chart, FiveValueLevels) {
    TKxChartLogic chart;
    struct TCase {
        int maxY;
        std::vector<int> want;
    };
    // The levels are fifths of the maximum, rounded to the nearest whole number: 7 gives 1.4, 2.8,
    // 4.2 and 5.6, hence 1, 3, 4 and 6. The maximum itself is not a level.
    for (const TCase& c : std::vector<TCase>{{100, {0, 20, 40, 60, 80}}, {7, {0, 1, 3, 4, 6}}}) {
        chart.SetMaxY(c.maxY);
        std::vector<int> got;
        for (int i = 0; i <= 4; ++i)
            got.push_back(chart.Level(i));
        EXPECT_EQ(got, c.want) << c.maxY;
    }
    chart.SetMaxY(100);
    // Of the height 120, 20 pixels are kept below the plot, which leaves 100. Level 1 is 20 of
    // 100, so it lies 20 pixels above the base line at y 100.
    EXPECT_DOUBLE_EQ(chart.LevelY(1, 120), 100 - 20);
}

TEST(Chart, RunsAreBrokenByMissingValues) {
    TKxChartLogic chart;
    chart.SetMaxY(10);
    chart.ValueCount = 5;
    chart.SetLineCount(1);
    // A value of -1 stands for a missing one. It yields no point and ends the current run, so 5
    // stands alone and 7 and 8 form the second run.
    const std::vector<int> values{5, -1, 7, 8, -1};
    chart.OnGetData = [&](int, int i, int& v) { v = values[size_t(i)]; };
    const auto s = chart.Series(0, 235, 120);
    ASSERT_EQ(s.Runs.size(), 2u);
    EXPECT_EQ(s.Runs[0].size(), 1u); // only its marker
    EXPECT_EQ(s.Runs[1].size(), 2u); // 7 joined to 8
    EXPECT_EQ(s.Points.size(), 3u);
    // The plot starts at x 35 and is 200 wide here. Five values make four steps, which puts index
    // 2 at 135. The value 7 of 10 lies 70 pixels up, at y 30.
    EXPECT_DOUBLE_EQ(s.Runs[1][0].x(), 200.0 * 2 / 4 + 35);
    EXPECT_DOUBLE_EQ(s.Runs[1][0].y(), 100 - 0.7 * 100);

    // Pen widths: first, last (wins for one line) and the others.
    chart.SetLineWidth(1);
    chart.SetFirstLineWidth(2);
    chart.SetLastLineWidth(3);
    EXPECT_EQ(chart.PenWidth(0), 3);
    chart.SetLineCount(3);
    EXPECT_EQ(chart.PenWidth(0), 2);
    EXPECT_EQ(chart.PenWidth(1), 1);
    EXPECT_EQ(chart.PenWidth(2), 3);
}

TEST(Chart, TwentyFourLabelsThinnedKeepingTheLast) {
    TKxChartLogic chart;
    chart.SetMaxY(50);
    chart.ValueCount = 24;
    chart.OnGetLabel = [](int i, QString& text) { text = QString("%1:00").arg(i, 2, 10, QChar('0')); };
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    const QFontMetricsF fm(font);
    // Ticks are only about 11.5 pixels apart (264 / 23), too close for a label like 00:00 at each
    // one. This call also sets the ticks read below, as nothing else here tells the chart its
    // width.
    const auto labels = chart.CategoryLabels(300, 150, fm);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_LT(labels.size(), 13u); // every other one at most
    EXPECT_EQ(labels.front().Index, 0);
    EXPECT_EQ(labels.back().Index, 23);
    // The loop stops before the last label, so its distance from the one before it is not checked.
    for (size_t i = 1; i + 1 < labels.size(); ++i)
        EXPECT_GT(labels[i].Box.left(), labels[i - 1].Box.right()) << i; // never overlapping
    EXPECT_EQ(chart.TicksX().size(), 24u);
    EXPECT_EQ(chart.TicksX()[23], 300 - 36 + 35);
}

TEST(Chart, DrawsNothingTooSmallAndOnlyAxesWithoutAScale) {
    TKxChartLogic chart;
    // Each size uses up one margin exactly: height 20 leaves no plot above the lower margin, and
    // width 35 leaves none beside the left one.
    for (QSize size : {QSize(100, 20), QSize(35, 100)}) {
        QImage img = test::Canvas(size.width(), size.height(), Qt::magenta);
        QPainter p(&img);
        chart.Paint(p, size.width(), size.height());
        p.end();
        EXPECT_EQ(QColor(img.pixel(size.width() / 2, size.height() / 2)), QColor(Qt::magenta));
    }
    int asked = 0;
    chart.OnGetData = [&](int, int, int& v) {
        ++asked;
        v = 1;
    };
    chart.SetLineCount(1);
    chart.ValueCount = 1; // no interval, and MaxY 0: axes only
    QImage img = test::Canvas(200, 100);
    QPainter p(&img);
    chart.Paint(p, 200, 100);
    // Now there is a scale, but a single value still gives no distance between ticks, since that
    // divides by ValueCount - 1. The data must not be asked for in this case either.
    chart.SetMaxY(5);
    chart.Paint(p, 200, 100);
    EXPECT_EQ(asked, 0);
}

TEST(Chart, HintShowsNearATickAndHidesOnAMissingValue) {
    TKxChart chart;
    chart.resize(235, 120);
    chart.SetMaxY(10);
    chart.ValueCount = 5;
    chart.SetLineCount(1);
    const std::vector<int> values{5, -1, 7, 8, 2};
    chart.OnGetData = [&](int, int i, int& v) { v = values[size_t(i)]; };
    chart.show();
    (void)test::Render(&chart); // ticks at 35, 84, 134, 184, 234
    ASSERT_EQ(chart.TicksX().size(), 5u);
    // The ticks belong to the painted size, so the chart has to be rendered before they are read.
    // Tick 2 is at 134: 35 plus half of 199, with the fraction dropped.
    const int x2 = chart.TicksX()[2];
    test::SendMouse(&chart, QEvent::MouseMove, {x2 + 4, 50});
    EXPECT_TRUE(chart.Hint().Visible);
    EXPECT_EQ(chart.Hint().Text, "7");
    // The hint is placed at the pointer, not at the tick it was found for.
    EXPECT_EQ(chart.Hint().X, x2 + 4);
    const QImage shown = test::Render(&chart);
    EXPECT_EQ(QColor(shown.pixel(x2 + 4 + 2, 50 - 8)), QColor(Qt::white)); // the hint box

    test::SendMouse(&chart, QEvent::MouseMove, {x2 + 5, 50}); // 5 pixels away: too far
    EXPECT_FALSE(chart.Hint().Visible);
    test::SendMouse(&chart, QEvent::MouseMove, {chart.TicksX()[1], 50}); // −1 there
    EXPECT_FALSE(chart.Hint().Visible);
    // The last tick, at 234, is the rightmost pixel column of the 235 wide chart and must still be
    // reachable.
    test::SendMouse(&chart, QEvent::MouseMove, {chart.TicksX()[4], 50});
    EXPECT_TRUE(chart.Hint().Visible);
    EXPECT_EQ(chart.Hint().Text, "2");
}
