// Where a window's frame may be put back: its title bar on a screen.
#include "mainwindow/kx_frameplace.h"

#include <gtest/gtest.h>

using namespace kx;

// The frame is 900 wide with a title bar 20 high. Vertically the whole bar must fit: 1000 - 20 =
// 980. Sideways 40 pixels are enough: 1280 - 40 = 1240 on the right, 40 - 900 = -860 on the left.
// A place that meets this is kept as it is, and with no screens nothing is moved.
TEST(FramePlace, TitleBarStaysOnAScreen) {
    const std::vector<QRect> one{QRect(0, 0, 1280, 1000)};
    const std::vector<QRect> two{QRect(0, 0, 1280, 1000), QRect(1280, 0, 1920, 1080)};
    const struct {
        const char* what;
        std::vector<QRect> screens;
        QPoint at, want;
    } cases[] = {
        {"on the screen", one, {200, 150}, {200, 150}},
        {"a pixel left of it, as stored", one, {-1, 5}, {-1, 5}},
        {"above the screen", one, {200, -300}, {200, 0}},
        {"title bar half above", one, {200, -10}, {200, 0}},
        {"below the screen", one, {200, 1050}, {200, 980}},
        {"far right", one, {3000, 100}, {1240, 100}},
        {"far left", one, {-3000, 100}, {-860, 100}},
        {"on the second screen", two, {1500, 1050}, {1500, 1050}},
        {"below the second screen", two, {1500, 1200}, {1500, 1060}},
        {"no screens known", {}, {5, -500}, {5, -500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepTitleBarOnAScreen(c.at, 900, 20, c.screens), c.want) << c.what;
}
