#pragma once
// Drawing of list view rows: per-row colours from the owner, the marked
// row's font, selection and hover, indentation, row images, custom grid
// lines, group headers coloured by a directive in the group name, frames of
// duplicate and missing-file rows, and the two cell directives owners put in
// cell texts: "[~rating]N" (N half stars, 0 to 10) and "[~icon]N" (image N).
// Also the cell hints of truncated texts. Main thread only.

#include "toolkit/kx_listitems.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;
class QFontMetrics;

namespace kx {

// Colours are 32-bit values in blue-green-red order (red in the low byte);
// system colours are $FF000000 + the system colour index (kx_settings.h).

// A stored colour as a QColor; clNone and clDefault give an invalid QColor
// (no colour of its own); system colours come from the application palette.
QColor QColorFromTColor(uint32_t color);
// Reads a colour text: "$hex" (blue-green-red), a decimal number or a colour
// name ("clRed"; case-insensitive). Empty when unreadable.
std::optional<uint32_t> ColorFromText(const QString& text);

// A group name split into its shown name and the colour of a trailing
// "[#colour]" directive (invalid QColor: none or unreadable).
struct TKxGroupCaption {
    QString Name;
    QColor Color;
};
TKxGroupCaption ParseGroupName(const QString& groupName);

// Font style of a row as a set of TFontStyle (bit n = style n).
constexpr uint8_t FontStyleBit(TFontStyle style) {
    return uint8_t(1u << unsigned(style));
}

// What OnGetItemColors sets for a row; invalid colours mean clNone.
struct TKxItemColors {
    QColor Brush;
    QColor Font;
    uint8_t Style = 0; // FontStyleBit(fsBold) | ...
};

using TKxImageList = QList<QPixmap>;

// Cell directives.
inline const QString KX_RATING_DIRECTIVE = QStringLiteral("[~rating]");
inline const QString KX_ICON_DIRECTIVE = QStringLiteral("[~icon]");
// The number after a directive at the start of text; 0 when not a number.
int DirectiveNumber(const QString& text, const QString& directive);

// Star drawing colours and frames (blue-green-red values).
constexpr uint32_t KX_STAR_BACK = 0xB4B4B4;
constexpr uint32_t KX_FRAME_DUPLICATE = 0x0000FF; // clRed
constexpr uint32_t KX_FRAME_NONEXISTENT = 0xD313D9;
constexpr uint32_t KX_HOVER_FRAME = 0x808080; // clGray
// The star symbol (the cell font, two points larger).
inline const QString KX_STAR = QStringLiteral("\u2605");

// One column as it is laid out: logical index and width, in display order.
struct TKxPaintColumn {
    int Index = 0;
    int Width = 0;
};

// Everything that is the same for all rows of one paint.
struct TKxRowPaintSetup {
    QFont Font;       // the control's font
    QColor FontColor; // the control's font colour
    QFont MarkedFont; // font of the marked row (style, size)
    QColor MarkedFontColor;
    QColor SelectionColor;
    QColor HighlightTextColor; // text of selected rows written in window-text colour
    QColor WindowTextColor;
    QColor ColorGridCustom;
    bool CustomGridLines = false;
    bool CustomGridHorizontalOnly = false;
    bool DrawHoverRect = true;
    bool ShowGroups = false;
    bool FullCustomDraw = true;
    const TKxImageList* LargeImages = nullptr; // row images and [~icon]; may be null
    int ExpandIconIdx = -1;
    int ClientWidth = 0;
    std::vector<TKxPaintColumn> Columns; // display order
};

// The state of one row at paint time.
struct TKxRowPaintState {
    QRect Bounds; // the row's rectangle (left already moved by the horizontal scroll)
    bool Selected = false;
    bool Hovered = false;
    bool Marked = false;
    TKxItemColors Colors; // as OnGetItemColors left them
};

// Draws one row; returns the width of its first cell (FFirstColWidth).
int PaintListRow(QPainter& painter, const TKxRowPaintSetup& setup, const TVirtualItemData& item,
                 const TKxRowPaintState& state);

// A cell's text in the painter's font and pen, left and vertically centred
// on one line, elided at the right ("…") when wider than the cell (measured
// in font). A text that fits is shaped once: measured and drawn from one
// layout; eliding shapes it a second time.
void DrawCellText(QPainter& painter, const QRect& cell, const QString& text, const QFont& font);

// The rectangle of a rating's coloured part: the stars' width for N half
// stars, (one star × N) div 2 + 1.
int RatingClipWidth(int oneStarWidth, int halfStars);
// The font the stars are drawn in for a cell font.
QFont StarFont(const QFont& cellFont);

// Cell hint: the full text when it does not fit the cell (a sub-item cell is
// measured 6 pixels narrower), an empty text for an icon cell; nothing when
// the standard hint applies.
std::optional<QString> CellHintText(const QString& text, int cellWidth, bool subItem,
                                    const QFontMetrics& metrics);

} // namespace kx
