// Row drawing: directives, colours, indentation, frames, stars and hints,
// checked on rows painted into an image.
#include "toolkit/kx_listdraw.h"

#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace kx;

namespace {

const QColor kText(0, 0, 0);

QFont TestFont() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13);
    return f;
}

TKxRowPaintSetup RowSetup(std::vector<int> widths) {
    TKxRowPaintSetup s;
    s.Font = TestFont();
    s.FontColor = kText;
    s.WindowTextColor = kText;
    s.MarkedFont = TestFont();
    s.MarkedFont.setBold(true);
    s.SelectionColor = QColor(0, 120, 215);
    s.HighlightTextColor = Qt::white;
    s.ColorGridCustom = QColor(240, 240, 240);
    s.FullCustomDraw = true;
    int i = 0;
    for (int w : widths) {
        s.Columns.push_back({i++, w});
        s.ClientWidth += w;
    }
    return s;
}

QImage Paint(const TKxRowPaintSetup& s, const TVirtualItemData& item, TKxRowPaintState st = {},
             int* firstWidth = nullptr) {
    QImage img(s.ClientWidth, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    st.Bounds = QRect(0, 0, s.ClientWidth, 20);
    const int w = PaintListRow(p, s, item, st);
    if (firstWidth) *firstWidth = w;
    return img;
}

// Columns [from, to) holding a pixel of exactly colour c.
std::vector<int> ColumnsWith(const QImage& img, const QColor& c, int from = 0, int to = -1) {
    std::vector<int> xs;
    if (to < 0) to = img.width();
    for (int x = from; x < to; ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == c) {
                xs.push_back(x);
                break;
            }
    return xs;
}

// Dark, uncoloured pixels: the ink of black text.
bool IsInk(QRgb c) {
    return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
}

// First column holding text ink.
int FirstInk(const QImage& img, int from = 0) {
    for (int x = from; x < img.width(); ++x)
        for (int y = 2; y < img.height() - 2; ++y)
            if (IsInk(img.pixel(x, y))) return x;
    return -1;
}

int InkCount(const QImage& img) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (IsInk(img.pixel(x, y))) ++n;
    return n;
}

} // namespace

TEST(ListDrawGroups, ColourDirectiveOfGroupNames) {
    struct TCase {
        const char* name;
        const char* shown;
        QColor color;
    } cases[] = {
        {"Rock[#Red]", "Rock", QColor(255, 0, 0)},
        {"Jazz[##0000FF]", "Jazz", QColor(255, 0, 0)},    // blue-green-red order
        {"Pop[#12345]", "Pop", QColor(0x39, 0x30, 0x00)}, // 12345 = $003039
        {"Folk[#$FF]", "Folk", QColor()},                 // "cl$FF" is no colour
        {"Blues[#nonsense]", "Blues", QColor()},
        {"Plain", "Plain", QColor()},
    };
    for (const auto& c : cases) {
        const TKxGroupCaption g = ParseGroupName(QString::fromUtf8(c.name));
        EXPECT_EQ(g.Name, QString::fromUtf8(c.shown)) << c.name;
        EXPECT_EQ(g.Color, c.color) << c.name;
    }
}

TEST(ListDrawGroups, HeaderRowIsWrittenInItsGroupColour) {
    TKxRowPaintSetup s = RowSetup({120, 80});
    s.ShowGroups = true;
    TVirtualItemData h;
    h.IsGroupHeader = true;
    h.GroupName = "Rock[#Red]";
    h.SubItems[0] = "not shown";
    const QImage img = Paint(s, h);
    EXPECT_FALSE(ColumnsWith(img, QColor(255, 0, 0)).empty());
    EXPECT_EQ(FirstInk(img, 120), -1) << "the other cells of a header stay empty";
}

TEST(ListDrawCells, RatingSevenIsThreeAndAHalfStarsOrTheDigit) {
    EXPECT_EQ(DirectiveNumber("[~rating]7", KX_RATING_DIRECTIVE), 7);
    EXPECT_EQ(DirectiveNumber("[~rating]x", KX_RATING_DIRECTIVE), 0);
    EXPECT_EQ(DirectiveNumber("[~icon]12", KX_ICON_DIRECTIVE), 12);

    TVirtualItemData r;
    r.SubItems[0] = "[~rating]7";
    const QFontMetrics fm(StarFont(TestFont()));
    const int star = fm.horizontalAdvance(KX_STAR);
    const int left = 60 + 4; // the second column's cell

    const QImage wide = Paint(RowSetup({60, 120}), r);
    const QColor gray = QColorFromTColor(KX_STAR_BACK);
    const auto grayCols = ColumnsWith(wide, gray, left);
    const auto inkCols = ColumnsWith(wide, kText, left);
    ASSERT_FALSE(inkCols.empty());
    ASSERT_FALSE(grayCols.empty());
    EXPECT_LE(inkCols.back(), left + RatingClipWidth(star, 7)) << "the coloured part is cut after 3.5 stars";
    EXPECT_GT(inkCols.back(), left + 3 * star) << "more than three stars are coloured";
    EXPECT_GT(grayCols.back(), left + 4 * star) << "the fifth star is gray";

    const int fiveStars = fm.horizontalAdvance(KX_STAR.repeated(5));
    const QImage narrow = Paint(RowSetup({60, fiveStars / 2 + 8}), r);
    EXPECT_TRUE(ColumnsWith(narrow, gray).empty()) << "no stars in a narrow cell";
    EXPECT_GT(InkCount(narrow), 0) << "the number is written instead";
}

TEST(ListDrawCells, IconCellShowsOnlyTheImage) {
    TKxRowPaintSetup s = RowSetup({60, 40});
    QPixmap red(8, 8);
    red.fill(Qt::red);
    TKxImageList images{red};
    s.LargeImages = &images;
    TVirtualItemData r;
    r.ImageIndex = -1;
    r.SubItems[0] = "[~icon]0";
    QImage img = Paint(s, r);
    EXPECT_FALSE(ColumnsWith(img, Qt::red, 60).empty());
    EXPECT_EQ(FirstInk(img, 60), -1) << "no text";

    s.Columns[1].Width = 18; // cell 10 px wide: nothing
    s.ClientWidth = 78;
    img = Paint(s, r);
    EXPECT_TRUE(ColumnsWith(img, Qt::red, 60).empty());
}

TEST(ListDrawRows, IndentationFramesAndMarkedFont) {
    const TKxRowPaintSetup s = RowSetup({200});
    TVirtualItemData r;
    r.Caption = "Track";
    int w0 = 0, w2 = 0;
    const int x0 = FirstInk(Paint(s, r, {}, &w0));
    r.ItemLevel = 2;
    const int x2 = FirstInk(Paint(s, r, {}, &w2));
    EXPECT_EQ(x2 - x0, 14);
    EXPECT_EQ(w0 - w2, 14) << "FFirstColWidth follows the cell";

    r.ItemLevel = 0;
    r.Flags = {TKxItemFlag::ifDuplicate};
    EXPECT_FALSE(ColumnsWith(Paint(s, r), QColor(255, 0, 0)).empty());
    r.Flags = {TKxItemFlag::ifNonExistent};
    EXPECT_FALSE(ColumnsWith(Paint(s, r), QColor(0xD9, 0x13, 0xD3)).empty());
    r.Flags = {};

    TKxRowPaintState marked;
    marked.Marked = true;
    EXPECT_GT(InkCount(Paint(s, r, marked)), InkCount(Paint(s, r)) * 11 / 10) << "the marked row is bold";

    // The owner's font colour equal to the control's gives way to the marked font colour.
    TKxRowPaintSetup s2 = s;
    s2.MarkedFontColor = QColor(0, 0, 200);
    marked.Colors.Font = kText;
    EXPECT_FALSE(ColumnsWith(Paint(s2, r, marked), QColor(0, 0, 200)).empty());
    marked.Colors.Font = QColor(); // clNone never equals: the control's colour stays
    EXPECT_TRUE(ColumnsWith(Paint(s2, r, marked), QColor(0, 0, 200)).empty());
}

TEST(ListDrawRows, SelectionAndOwnerColours) {
    const TKxRowPaintSetup s = RowSetup({100});
    TVirtualItemData r;
    r.Caption = "x";
    TKxRowPaintState st;
    st.Colors.Brush = QColor(255, 255, 0);
    EXPECT_EQ(Paint(s, r, st).pixelColor(50, 5), QColor(255, 255, 0));
    st.Selected = true;
    const QImage sel = Paint(s, r, st);
    EXPECT_EQ(sel.pixelColor(50, 5), s.SelectionColor);
    EXPECT_FALSE(ColumnsWith(sel, Qt::white, 1, 99).empty()) << "window text becomes highlight text";
}

TEST(ListDrawHints, TruncatedTextsAndIconsGetHints) {
    const QFontMetrics fm(TestFont());
    const QString text = "A rather long title that will not fit";
    const int w = fm.horizontalAdvance(text);
    EXPECT_EQ(CellHintText(text, w - 1, false, fm), text);
    EXPECT_FALSE(CellHintText(text, w, false, fm).has_value());
    EXPECT_EQ(CellHintText(text, w + 5, true, fm), text) << "sub-items measure 6 px narrower";
    EXPECT_EQ(CellHintText("[~icon]3", 100, true, fm), QString());
}

// A cell's text is measured and drawn from one layout when it fits: the
// pixels are those of drawText with the elided text, for texts that fit,
// that fit exactly, that need eliding, with blanks at either end, and for
// the texts left to drawText (control characters, right-to-left, CJK).
TEST(ListDrawCells, CellTextIsDrawnAsDrawTextDrawsItsElidedText) {
    const QFont font = TestFont();
    const QFontMetrics fm(font);
    const QString texts[] = {"Artist 12 - Title number 345",
                             "3:07",
                             "  leading and trailing  ",
                             "Ünïcödé Ελληνικά Кириллица",
                             "fi ffl AV Ta kerning",
                             "Tab\there",
                             "line\nbreak",
                             "שלום עולם",
                             "مرحبا",
                             "日本語のタイトル",
                             "Mixed English עברית text",
                             "Rock & Roll ★★★",
                             "emoji 🎵 note",
                             ""};
    for (const QString& text : texts) {
        const int natural = fm.horizontalAdvance(text);
        for (int width : {natural + 10, natural + 1, natural, natural - 1, natural / 2, 5, 0}) {
            for (int height : {18, 20, 9}) {
                const QRect cell(3, 1, width, height);
                QImage ours(width + 10, 24, QImage::Format_RGB32), ref = ours;
                ours.fill(Qt::white);
                ref.fill(Qt::white);
                {
                    QPainter p(&ours);
                    p.setFont(font);
                    p.setPen(kText);
                    DrawCellText(p, cell, text, font);
                }
                {
                    QPainter p(&ref);
                    p.setFont(font);
                    p.setPen(kText);
                    p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                               fm.elidedText(text, Qt::ElideRight, cell.width()));
                }
                EXPECT_TRUE(ours == ref) << text.toStdString() << " in " << width << "x" << height;
            }
        }
    }
}
