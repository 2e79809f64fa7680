// The web page program's rules without a display: its command line, the
// shared history, the addresses it opens and the grey of disabled images.
#include "webbrowser/wb_glyphs.h"
#include "webbrowser/wb_rules.h"

#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace kx::web {
namespace {

// The two arguments are read independently: a bad first one does not spoil the second, so "abc",
// "5" gives panel 0 and frame 5. A missing, non-numeric or negative frame also reads as 0.
TEST(WebRules, CommandLineTakesPanelAndFrameAndReadsJunkAsZero) {
    struct Case {
        QStringList args;
        quint64 panel;
        int32_t frame;
    };
    const Case cases[] = {
        {{"12582919", "1073741825"}, 12582919u, 1073741825},
        {{"0", "0"}, 0, 0},
        {{}, 0, 0},
        {{"12"}, 12, 0},
        {{"abc", "5"}, 0, 5},
        {{"12", "x"}, 12, 0},
        {{"12", "-7"}, 12, 0},
    };
    for (const Case& c : cases) {
        const TWebCommandLine l = ParseWebCommandLine(c.args);
        EXPECT_EQ(l.Panel, c.panel) << c.args.join(' ').toStdString();
        EXPECT_EQ(l.Frame, c.frame) << c.args.join(' ').toStdString();
    }
}

TEST(WebRules, HistoryIsNewestFirstKeepsPlaceOfKnownAddressesAndHoldsEight) {
    QString h;
    // Nine additions to a list of eight: the ninth pushes out s1, so s9 down to s2 remain.
    for (int i = 1; i <= 9; ++i)
        h = AddToBrowserHistory(h, QStringLiteral("http://s%1.example/").arg(i));
    QStringList expected;
    for (int i = 9; i >= 2; --i)
        expected << QStringLiteral("http://s%1.example/").arg(i);
    EXPECT_EQ(h, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // Present already (in other case): the order stays.
    EXPECT_EQ(AddToBrowserHistory(h, QStringLiteral("HTTP://S5.EXAMPLE/")), h);
    // Even a single entry ends in CR LF, so a later address can be put in front without repairing
    // the separator.
    EXPECT_EQ(AddToBrowserHistory(QString(), QStringLiteral("http://a/")), QStringLiteral("http://a/\r\n"));
    // Lines player stored without the last CR LF, and empty lines.
    EXPECT_EQ(AddToBrowserHistory(QStringLiteral("http://b/\r\n\r\nhttp://c/"), QStringLiteral("http://a/")),
              QStringLiteral("http://a/\r\nhttp://b/\r\nhttp://c/\r\n"));
}

TEST(WebRules, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* typed;
        const char* url; // empty: refused
    };
    const Case cases[] = {
        {"http://radio.example/a?b=1", "http://radio.example/a?b=1"},
        {"https://radio.example/", "https://radio.example/"},
        {"radio.example/news", "http://radio.example/news"},
        {"  http://127.0.0.1:8080/x  ", "http://127.0.0.1:8080/x"},
        {"about:blank", "about:blank"},
        {"file:///etc/passwd", ""},
        {"/etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"ftp://files.example/", ""},
        {"data:text/html,<b>x</b>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        QString error;
        const QUrl u = NavigableUrl(QString::fromUtf8(c.typed), &error);
        // An empty url marks a refusal, which must give both an invalid QUrl and an error text; an
        // accepted address must leave the error empty.
        if (*c.url) {
            EXPECT_EQ(u.toString(), QString::fromUtf8(c.url)) << c.typed;
            EXPECT_TRUE(error.isEmpty()) << c.typed;
        } else {
            EXPECT_FALSE(u.isValid()) << c.typed;
            EXPECT_FALSE(error.isEmpty()) << c.typed;
        }
    }
}

TEST(WebRules, DisabledGreyTableAndImages) {
    // The three results fit 96 plus half the channels' mean, rounded down: 255 gives 96 + 127 =
    // 223, and 30, 60, 90 with mean 60 gives 96 + 30 = 126.
    EXPECT_EQ(DisabledGrey(0, 0, 0), 96);
    EXPECT_EQ(DisabledGrey(255, 255, 255), 223);
    EXPECT_EQ(DisabledGrey(30, 60, 90), 126);
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(30, 60, 90, 255));
    img.setPixel(1, 0, qRgba(255, 255, 255, 0));
    const QImage g = DisabledImage(img);
    EXPECT_EQ(g.pixel(0, 0), qRgba(126, 126, 126, 255));
    EXPECT_EQ(qAlpha(g.pixel(1, 0)), 0) << "transparent stays transparent";
}

// One flat colour, so a single sampled pixel is enough to tell how the whole icon was changed.
QIcon Solid(int w, int h, QColor c) {
    QPixmap pm(w, h);
    pm.fill(c);
    return QIcon(pm);
}

TEST(WebRules, DisabledGlyphsStopAtTheFirstButtonOfAnotherKindOrShape) {
    QToolButton a, b, after;
    QPushButton p;
    QCheckBox box;
    // The list type is spelled out because the pointers are of different button classes and could
    // not be deduced to one type.
    for (QAbstractButton* x : std::initializer_list<QAbstractButton*>{&a, &b, &after, &p, &box}) {
        x->setIcon(Solid(16, 16, QColor(30, 60, 90)));
        x->setIconSize(QSize(16, 16));
    }
    b.setIcon(Solid(32, 16, QColor(30, 60, 90)));
    b.setIconSize(QSize(32, 16));
    // Where an icon has no disabled pixmap of its own, Qt derives one through the style; the
    // EXPECT_NE checks below compare with that one.
    auto disabledPixel = [](QAbstractButton& x) {
        return x.icon().pixmap(x.iconSize(), 1.0, QIcon::Disabled).toImage().pixel(4, 4);
    };
    // The push button between the tool buttons does not end the loop; b, 32 by 16, does, so the
    // last button is never reached.
    MakeDisabledGlyphs({&a, &p, &b, &after});
    EXPECT_EQ(disabledPixel(a), qRgb(126, 126, 126));
    EXPECT_EQ(disabledPixel(p), qRgb(126, 126, 126));
    EXPECT_NE(disabledPixel(after), qRgb(126, 126, 126)) << "a non-square image ended the loop";
    // The last button is still unconverted and square here, so only the check box ahead of it can
    // keep it from turning 126 grey.
    MakeDisabledGlyphs({&box, &after});
    EXPECT_NE(disabledPixel(after), qRgb(126, 126, 126)) << "a check box ended the loop";
}

} // namespace
} // namespace kx::web
