/*
 * Turns stored colour values into QColor and back; comparison goes through QColor, so two
 * different codes match when they resolve to the same RGB.
 */
#include "dialogs/ov_pagecolors.h"

#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_settings.h"

namespace kx {

QColor ToQColor(TColor color) {
    return QColorFromTColor(uint32_t(color));
}

TColor FromQColor(const QColor& color) {
    // Red takes the low byte: red 255, green 128, blue 0 gives 0x0080FF.
    return TColor(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}

bool SameColor(TColor a, TColor b) {
    if (a == b) return true;
    const QColor qa = ToQColor(a), qb = ToQColor(b);
    return qa.isValid() && qb.isValid() && qa.rgb() == qb.rgb();
}

} // namespace kx
