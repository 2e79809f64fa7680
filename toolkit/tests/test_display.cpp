/*
 * Checks the display helpers for scaling, colours, fonts, control groups, window placement and
 * popup menus against exact results. Each test builds its own widgets and shares nothing with the
 * others. Inside a test the order counts, because the positions, fonts and times left by one step
 * are the input of the next.
 */
#include "toolkit/kx_display.h"

#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

using namespace kx;

TEST(Display, DpiScalingAndColours) {
    const struct {
        int px, dpi, want;
    } dpi[] = {{10, 96, 10},
               {10, 144, 15},
               {3, 120, 4} /* 3.75 */,
               {5, 120, 6} /* 6.25 */,
               {2, 120, 3} /* 2.5 away from zero */,
               {-2, 120, -3},
               {100, 192, 200}};
    for (const auto& c : dpi)
        EXPECT_EQ(ScaleToDpi(c.px, c.dpi), c.want) << c.px << "@" << c.dpi;

    // The font is changed in place through its pointer: 12 pixels at 96 dpi become 12 * 144 / 96 =
    // 18 at 144 dpi.
    QFont px;
    px.setPixelSize(12);
    QFont* fonts[] = {&px};
    RescaleFonts({fonts[0]}, 96, 144);
    EXPECT_EQ(px.pixelSize(), 18);
    RescaleFonts({fonts[0]}, 144, 144); // same: untouched
    EXPECT_EQ(px.pixelSize(), 18);

    // Each channel is multiplied by 1 + factor, so 0x80 with 0.5 becomes 192, or 0xC0. A factor of
    // -2 would make a channel negative and ends at 0. Halves go to the even neighbour here, unlike
    // in ScaleToDpi.
    const struct {
        TColor in;
        double factor;
        TColor want;
    } colours[] = {
        {0x00804020, 0.5, 0x00C06030},  // each channel x1.5
        {0x00804020, -0.5, 0x00402010}, // halved
        {0x00FFFFFF, 0.2, 0x00FFFFFF},  // limited to 255
        {0x00000005, -2.0, 0x00000000}, // limited to 0
        {0x00000005, 0.5, 0x00000008},  // 7.5 rounds to 8 (even)
        {0x00000003, 0.5, 0x00000004},  // 4.5 rounds to 4 (even)
    };
    for (const auto& c : colours)
        EXPECT_EQ(ScaleColor(c.in, c.factor), c.want) << std::hex << c.in;
    // Red sits in the lowest byte of a TColor, so 0x000000FF gets the weight for red. The three
    // weights add up to 1, which gives white the full 255.
    EXPECT_DOUBLE_EQ(ColorLuminance(0x000000FF), 0.2126 * 255);
    EXPECT_DOUBLE_EQ(ColorLuminance(0x0000FF00), 0.7152 * 255);
    EXPECT_DOUBLE_EQ(ColorLuminance(0x00FFFFFF), 255.0);
}

TEST(Display, ControlGroupsFontsAndButtons) {
    QWidget form;
    auto* a = new QLabel("a", &form);
    auto* b = new QLabel("b", &form);
    auto* c = new QLabel("c", &form);
    a->move(10, 5);
    b->move(50, 5);
    c->move(55, 9);
    // The leftmost control lands on x = 100 and the others keep their distance from it. Here all
    // move by 90, and y stays as it was.
    MoveControlGroup({a, b, c}, 100);
    EXPECT_EQ(a->pos(), QPoint(100, 5));
    EXPECT_EQ(b->pos(), QPoint(140, 5));
    EXPECT_EQ(c->pos(), QPoint(145, 9));
    SetControlsEnabled({a, b}, false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(c->isEnabled());
    // The edge is measured from the text, not from the width of the widget. The label starts at
    // 100 because of the move above.
    EXPECT_EQ(LabelRightEdge(a, 0), 100 + a->fontMetrics().horizontalAdvance("a"));

    QFont base("DejaVu Sans");
    base.setPointSizeF(10);
    form.setFont(base);
    QFont bigBold = base;
    bigBold.setPointSizeF(14);
    bigBold.setBold(true);
    b->setFont(bigBold); // own font, same face: keeps +4 and bold
    QFont other("DejaVu Serif");
    other.setPointSizeF(20);
    c->setFont(other); // another face: untouched
    QFont next("DejaVu Sans Mono");
    next.setPointSizeF(9);
    // The new size applies relative to the old form font: b was 14 on a base of 10, so it becomes
    // 9 + 4 = 13.
    ApplyFormFont(&form, next);
    EXPECT_EQ(a->font().family(), next.family());
    EXPECT_EQ(b->font().family(), next.family());
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 13);
    EXPECT_TRUE(b->font().bold());
    EXPECT_EQ(c->font().family(), other.family());
    EXPECT_DOUBLE_EQ(c->font().pointSizeF(), 20);

    auto* icon = new QPushButton(&form);
    icon->setIcon(QIcon(QPixmap(8, 8)));
    icon->setToolTip("Play");
    auto* plain = new QPushButton(&form);
    plain->setToolTip("Stop");
    // Only the button with an icon takes its tooltip as caption. The plain one stays empty
    // although it has a tooltip too.
    BitBtnHintsToCaptions(&form);
    EXPECT_EQ(icon->text(), "Play");
    EXPECT_EQ(plain->text(), "");
}

TEST(Display, EnsureFormOnScreen) {
    QWidget form;
    form.resize(200, 100);
    // The form starts far outside any screen and must end up centred on the primary one. A form
    // that is already visible, as at (10, 10) below, is not moved.
    form.move(-20000, -20000);
    EnsureFormOnScreen(&form);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.pos(),
              QPoint(screen.x() + (screen.width() - 200) / 2, screen.y() + (screen.height() - 100) / 2));
    form.move(10, 10);
    EnsureFormOnScreen(&form);
    EXPECT_EQ(form.pos(), QPoint(10, 10));
}

TEST(Display, PopupMenuBelowIsNotReopenedByTheClosingClick) {
    kx::test::TTimeHarness time;
    QWidget form;
    auto* button = new QPushButton("Menu", &form);
    button->setGeometry(20, 30, 80, 25);
    QMenu menu;
    menu.addAction("item");
    int shown = 0;
    QPoint at;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        at = menu.pos();
        // The close is queued because aboutToShow comes before the menu is visible. It runs from
        // the event loop once the menu is open.
        QMetaObject::invokeMethod(&menu, "close", Qt::QueuedConnection); // the user closes it
    });
    PopupMenuBelow(button, &menu);
    EXPECT_EQ(shown, 1);
    PopupMenuBelow(button, &menu); // the click that closed it
    EXPECT_EQ(shown, 1);
    // The menu stays blocked up to and including 100 ms after it closed and opens again at 101.
    // The refused calls do not restart the wait, or one more millisecond would not be enough.
    time.Advance(100);
    PopupMenuBelow(button, &menu);
    EXPECT_EQ(shown, 1);
    time.Advance(1);
    PopupMenuBelow(button, &menu);
    EXPECT_EQ(shown, 2);
}
