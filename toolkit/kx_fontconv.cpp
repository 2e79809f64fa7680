/*
 * Converts a stored font to a Qt font and back, carrying face, pixel height and four styles.
 */
#include "toolkit/kx_fontconv.h"

#include "toolkit/kx_settings.h"

namespace kx {

QFont ToQFont(const TKxFont& font) {
    QFont f;
    if (!font.Name().isEmpty()) f.setFamily(font.Name());
    // Either sign gives the same pixel size; a zero height leaves Qt's default size alone.
    if (font.Height() < 0)
        f.setPixelSize(-font.Height());
    else if (font.Height() > 0)
        f.setPixelSize(font.Height());
    f.setBold(font.Style.Has(fsBold));
    f.setItalic(font.Style.Has(fsItalic));
    f.setUnderline(font.Style.Has(fsUnderline));
    f.setStrikeOut(font.Style.Has(fsStrikeOut));
    return f;
}

void FromQFont(const QFont& font, TKxFont& out) {
    out.Name = font.family();
    // Heights are stored as negative pixels; point sizes convert at 96 dpi, so 12 pt becomes -16.
    if (font.pixelSize() > 0)
        out.Height = -font.pixelSize();
    else if (font.pointSizeF() > 0)
        out.Height = -qRound(font.pointSizeF() * 96.0 / 72.0);
    const auto put = [&](TFontStyle s, bool on) { on ? out.Style.Include(s) : out.Style.Exclude(s); };
    put(fsBold, font.bold());
    put(fsItalic, font.italic());
    put(fsUnderline, font.underline());
    put(fsStrikeOut, font.strikeOut());
}

} // namespace kx
