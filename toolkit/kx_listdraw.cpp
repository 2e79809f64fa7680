#include "toolkit/kx_listdraw.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QTextLayout>

#include <algorithm>

namespace kx {

namespace {

QColor PaletteColor(uint32_t index) {
    const QPalette pal = QGuiApplication::palette();
    switch (index) {
    case 0x05:
        return pal.color(QPalette::Base); // window
    case 0x08:
        return pal.color(QPalette::Text); // window text
    case 0x07:
        return pal.color(QPalette::WindowText); // menu text
    case 0x0D:
    case 0x1D:
        return pal.color(QPalette::Highlight);
    case 0x0E:
        return pal.color(QPalette::HighlightedText);
    case 0x0F:
    case 0x04:
    case 0x1E:
        return pal.color(QPalette::Button);
    case 0x10:
        return pal.color(QPalette::Dark);
    case 0x11:
        return pal.color(QPalette::Disabled, QPalette::Text);
    case 0x12:
        return pal.color(QPalette::ButtonText);
    case 0x14:
        return pal.color(QPalette::Light);
    case 0x15:
        return pal.color(QPalette::Shadow);
    case 0x16:
        return pal.color(QPalette::Midlight);
    case 0x17:
        return pal.color(QPalette::ToolTipText);
    case 0x18:
        return pal.color(QPalette::ToolTipBase);
    case 0x1A:
        return pal.color(QPalette::Link);
    default:
        return pal.color(QPalette::Window);
    }
}

void DrawFrame(QPainter& p, const QRect& r, const QColor& c) {
    p.save();
    p.setPen(c);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

void DrawImageCentred(QPainter& p, const TKxImageList* images, int index, int left, const QRect& row) {
    if (!images || index < 0 || index >= images->size()) return;
    const QPixmap& pm = images->at(index);
    p.drawPixmap(left, row.top() + (row.height() - pm.height()) / 2, pm);
}

QFont WithStyle(QFont f, uint8_t style) {
    if (style & FontStyleBit(fsBold)) f.setBold(true);
    if (style & FontStyleBit(fsItalic)) f.setItalic(true);
    if (style & FontStyleBit(fsUnderline)) f.setUnderline(true);
    if (style & FontStyleBit(fsStrikeOut)) f.setStrikeOut(true);
    return f;
}

uint8_t StyleOf(const QFont& f) {
    return uint8_t((f.bold() ? FontStyleBit(fsBold) : 0) | (f.italic() ? FontStyleBit(fsItalic) : 0) |
                   (f.underline() ? FontStyleBit(fsUnderline) : 0) |
                   (f.strikeOut() ? FontStyleBit(fsStrikeOut) : 0));
}

// One line of text laid out once and drawn as drawText(cell, AlignLeft |
// AlignVCenter | TextSingleLine, text) draws it: measuring a text and then
// drawing it with drawText shapes it twice. Texts that drawText changes
// (control characters) or places by their direction (right-to-left
// characters, bidirectional controls, and characters beyond the basic
// plane, which may be either) are left to drawText: Laid() is false.
class TCellLine {
public:
    TCellLine(const QString& text, const QFont& font, int cellWidth) : FLayout(text, font) {
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u < 0x20 || u == 0x9C || u == 0x2028 || u == 0x2029 || c.isSurrogate()) return;
            switch (c.direction()) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirPDF:
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                return;
            default:
                break;
            }
        }
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        FLayout.setTextOption(option);
        FLayout.setCacheEnabled(true); // the glyphs stay shaped for drawing
        FLayout.beginLayout();
        FLine = FLayout.createLine();
        if (FLine.isValid()) FLine.setLineWidth(std::max(0, cellWidth));
        FLayout.endLayout();
        FLaid = FLine.isValid();
    }
    bool Laid() const { return FLaid; }
    // The text's width as QFontMetrics gives it (whole pixels).
    int Width() const { return qRound(FLine.horizontalAdvance()); }
    // Laid out, as wide as the cell at most and not taller: drawn unclipped.
    bool Fits(const QRect& cell) const {
        return FLaid && FLine.horizontalAdvance() <= cell.width() && Height() <= cell.height();
    }
    // In the painter's pen; the painter's font is the layout's.
    void Draw(QPainter& p, const QRect& cell) const {
        FLine.draw(&p, QPointF(cell.x(), cell.y() + (cell.height() - Height()) / 2));
    }

private:
    qreal Height() const { return FLine.ascent() + FLine.descent(); }
    QTextLayout FLayout;
    QTextLine FLine;
    bool FLaid = false;
};

void PaintRating(QPainter& p, const QRect& cell, const QString& text, const QFont& cellFont,
                 const QColor& color) {
    const int n = std::clamp(DirectiveNumber(text, KX_RATING_DIRECTIVE), 0, 10);
    const QFont starFont = StarFont(cellFont);
    const QFontMetrics fm(starFont);
    const QString stars = KX_STAR.repeated(5);
    p.save();
    p.setFont(starFont);
    const TCellLine line(stars, p.font(), cell.width());
    const int width = line.Laid() ? line.Width() : fm.horizontalAdvance(stars);
    if (width > cell.width()) {
        p.restore();
        p.setFont(cellFont);
        p.setPen(color);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(n));
        return;
    }
    // The grey stars, then the coloured ones clipped to the rating.
    const bool laid = line.Fits(cell);
    auto draw = [&] {
        if (laid)
            line.Draw(p, cell);
        else
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, stars);
    };
    p.setPen(QColorFromTColor(KX_STAR_BACK));
    draw();
    const int clip = RatingClipWidth(fm.horizontalAdvance(KX_STAR), n);
    p.setClipRect(QRect(cell.left(), cell.top(), clip, cell.height()), Qt::IntersectClip);
    p.setPen(color);
    draw();
    p.restore();
}

} // namespace

void DrawCellText(QPainter& p, const QRect& cell, const QString& text, const QFont& font) {
    if (text.isEmpty()) return;
    const TCellLine line(text, p.font(), cell.width());
    if (line.Fits(cell)) {
        line.Draw(p, cell);
        return;
    }
    const QFontMetrics fm(font);
    p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(text, Qt::ElideRight, cell.width()));
}

QColor QColorFromTColor(uint32_t color) {
    if (color == uint32_t(clNone) || color == uint32_t(clDefault)) return {};
    if ((color & 0xFF000000u) == 0xFF000000u) return PaletteColor(color & 0xFFu);
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

std::optional<uint32_t> ColorFromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    if (t.startsWith(u'$')) {
        const uint32_t v = t.mid(1).toUInt(&ok, 16);
        return ok && t.size() > 1 ? std::optional<uint32_t>(v) : std::nullopt;
    }
    if (t.front().isDigit() || t.front() == u'-') {
        const int v = t.toInt(&ok, 10);
        return ok ? std::optional<uint32_t>(uint32_t(v)) : std::nullopt;
    }
    int32_t value = 0;
    if (ColorNames().ToValue(t, value)) return uint32_t(value);
    return std::nullopt;
}

TKxGroupCaption ParseGroupName(const QString& groupName) {
    const int at = groupName.indexOf(QLatin1String("[#"));
    if (at < 0) return {groupName, {}};
    TKxGroupCaption out{groupName.left(at), {}};
    QString rest = groupName.mid(at + 2);
    const int close = rest.indexOf(u']');
    if (close >= 0) rest.remove(close, 1);
    std::optional<uint32_t> color;
    if (rest.startsWith(u'#'))
        color = ColorFromText(u'$' + rest.mid(1));
    else if (!rest.isEmpty() && rest.front().isDigit())
        color = ColorFromText(rest);
    else
        color = ColorFromText(QLatin1String("cl") + rest);
    if (color) out.Color = QColorFromTColor(*color);
    return out;
}

int DirectiveNumber(const QString& text, const QString& directive) {
    if (!text.startsWith(directive)) return 0;
    bool ok = false;
    const int n = QStringView(text).mid(directive.size()).trimmed().toInt(&ok);
    return ok ? n : 0;
}

int RatingClipWidth(int oneStarWidth, int halfStars) {
    return oneStarWidth * halfStars / 2 + 1;
}

QFont StarFont(const QFont& cellFont) {
    QFont f = cellFont;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() + 2);
    else
        f.setPixelSize(f.pixelSize() + 3);
    return f;
}

int PaintListRow(QPainter& p, const TKxRowPaintSetup& s, const TVirtualItemData& item,
                 const TKxRowPaintState& st) {
    p.save();
    const QRect R = st.Bounds;

    // 1. Colours and font of the row.
    QColor back = st.Colors.Brush;
    QColor fontColor = st.Colors.Font;
    QFont font = WithStyle(s.Font, st.Colors.Style);
    if (st.Marked) {
        font = WithStyle(font, StyleOf(s.MarkedFont));
        if (s.MarkedFont.pointSizeF() > 0) font.setPointSizeF(s.MarkedFont.pointSizeF());
        if (fontColor.isValid() && fontColor == s.FontColor && s.MarkedFontColor.isValid())
            fontColor = s.MarkedFontColor;
    }
    const bool header = s.ShowGroups && item.IsGroupHeader;
    if (header) font.setBold(true);

    // 5. Text colour.
    QColor textColor = fontColor.isValid() ? fontColor : s.FontColor;
    if (st.Selected && textColor == s.WindowTextColor && s.HighlightTextColor.isValid())
        textColor = s.HighlightTextColor;

    TKxGroupCaption group;
    if (header) {
        group = ParseGroupName(item.GroupName);
        if (group.Color.isValid()) textColor = group.Color;
    }

    int offset = 0;
    bool textPen = false; // the painter holds the row's font and text colour
    bool firstDone = false;
    int firstWidth = 0;
    const size_t lastCol = s.Columns.empty() ? 0 : s.Columns.size() - 1;
    for (size_t ci = 0; ci < s.Columns.size(); ++ci) {
        const TKxPaintColumn& col = s.Columns[ci];
        const int colLeft = R.left() + offset;
        offset += col.Width;
        QRect cell(QPoint(colLeft + 4, R.top()), QPoint(colLeft + col.Width - 4 - 1, R.bottom()));
        const bool isFirst = !firstDone && col.Width > 1;
        if (isFirst) {
            firstDone = true;
            cell.setLeft(cell.left() + item.ItemLevel * 7);
            // 3. Background, selection, hover, row image.
            const QRect fillRect = R.adjusted(1, 0, -1, -1);
            if (st.Selected && s.SelectionColor.isValid())
                p.fillRect(fillRect, s.SelectionColor);
            else if (back.isValid())
                p.fillRect(fillRect, back);
            if (st.Hovered && s.DrawHoverRect) DrawFrame(p, R, QColorFromTColor(KX_HOVER_FRAME));
            if (s.LargeImages && !header && R.width() > 10)
                DrawImageCentred(p, s.LargeImages, item.ImageIndex, cell.left(), R);
            // 6. A group header's first cell spans the rest of the row.
            if (header) cell.setRight(R.left() + s.ClientWidth - 1);
        }
        // 4. Custom grid lines.
        if (s.CustomGridLines) {
            p.setPen(s.ColorGridCustom);
            textPen = false;
            if (!st.Selected && ci == 0)
                p.drawLine(R.left(), R.bottom(), R.left() + s.ClientWidth, R.bottom());
            const bool onlyLast = header || col.Width < 3 || s.CustomGridHorizontalOnly;
            if (!onlyLast || ci == lastCol)
                p.drawLine(colLeft + col.Width - 1, R.top(), colLeft + col.Width - 1, R.bottom());
        }
        if (col.Width <= 1) continue;

        QString text;
        if (header)
            text = isFirst ? group.Name : QString();
        else
            text = col.Index == 0                     ? item.Caption
                   : col.Index - 1 < KX_SUBITEM_COUNT ? item.SubItems[col.Index - 1]
                                                      : QString();
        // 7. Room for the row image and the header's icon.
        if (isFirst) {
            int shift = 18;
            if (!s.LargeImages) shift -= 9;
            if (header) shift -= 9;
            cell.setLeft(cell.left() + shift);
            firstWidth = cell.width();
        }
        if (header && !isFirst) continue;

        // 8. Cell content.
        if (s.FullCustomDraw && text.startsWith(KX_RATING_DIRECTIVE)) {
            PaintRating(p, cell, text, font, textColor);
            textPen = false;
        } else if (s.FullCustomDraw && text.startsWith(KX_ICON_DIRECTIVE)) {
            if (cell.width() > 10)
                DrawImageCentred(p, s.LargeImages, DirectiveNumber(text, KX_ICON_DIRECTIVE), cell.left(),
                                 cell);
        } else if (cell.width() > 2) {
            if (item.Flags.Has(TKxItemFlag::ifDuplicate))
                DrawFrame(p, R, QColorFromTColor(KX_FRAME_DUPLICATE));
            if (item.Flags.Has(TKxItemFlag::ifNonExistent))
                DrawFrame(p, R, QColorFromTColor(KX_FRAME_NONEXISTENT));
            if (header && item.IsGroupMinimized && isFirst && s.LargeImages && s.ExpandIconIdx >= 0 &&
                s.ExpandIconIdx < s.LargeImages->size()) {
                const QPixmap& icon = s.LargeImages->at(s.ExpandIconIdx);
                p.drawPixmap(cell.left() - 12, R.top() + (R.height() - icon.height()) / 2 + 1, icon);
            }
            if (!textPen) {
                p.setFont(font);
                p.setPen(textColor);
                textPen = true;
            }
            DrawCellText(p, cell, text, font);
        }
    }
    p.restore();
    return firstWidth;
}

std::optional<QString> CellHintText(const QString& text, int cellWidth, bool subItem,
                                    const QFontMetrics& metrics) {
    if (text.startsWith(KX_ICON_DIRECTIVE)) return QString();
    if (text.startsWith(KX_RATING_DIRECTIVE)) return std::nullopt;
    const int room = subItem ? cellWidth - 6 : cellWidth;
    if (metrics.horizontalAdvance(text) > room) return text;
    return std::nullopt;
}

} // namespace kx
