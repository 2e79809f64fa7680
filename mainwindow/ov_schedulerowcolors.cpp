#include "mainwindow/ov_schedulerowcolors.h"

namespace kx {

namespace {

// System colours are stored either with the high bit (files written by
// other versions) or the 0xFF prefix of the toolkit; both name the index
// in the low byte.
bool IsSystemColor(uint32_t c, uint32_t index) {
    return (c & 0x80000000u) != 0 && (c & 0xFFu) == index;
}

QColor Resolve(uint32_t c) {
    if (c & 0x80000000u) return QColorFromTColor(0xFF000000u | (c & 0xFFu));
    return QColorFromTColor(c);
}

double Luminance(const QColor& c) {
    return 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
}

} // namespace

QColor ScheduleOffListColor(const QColor& listBoxColor) {
    return Luminance(listBoxColor) > 100 ? QColor(0xF4, 0xF4, 0xF4) : QColor(0x25, 0x25, 0x25);
}

TKxItemColors ScheduleRowColors(const TScheduleRowInput& in) {
    TKxItemColors out;
    const QColor window = in.StyleActive ? in.StyleListColor : in.WindowColor;
    QColor font = IsSystemColor(in.FontColor, 0x08) ? (in.StyleActive ? in.StyleTextColor : in.WindowTextColor)
                                                    : Resolve(in.FontColor);
    const QColor back = IsSystemColor(in.BackColor, 0x05) ? window : Resolve(in.BackColor);
    // Black text on a dark background under a style would vanish.
    if (in.StyleActive && Luminance(back) < 50 && font == QColor(0, 0, 0)) font = in.StyleTextColor;

    if (!in.SwitchOn) {
        out.Font = QColor(0x80, 0x80, 0x80);
        out.Brush = in.OffListColor;
        return out;
    }
    if (in.Flashing) {
        const bool red = (in.FlashColor & 0xFFFFFFu) == 0x0000FFu && (in.FlashColor & 0x80000000u) == 0;
        if (in.Selected) {
            out.Font = red ? QColor(0xFF, 0, 0) : font;
        } else {
            out.Font = font;
            out.Brush = red ? QColor(0xFF, 0, 0) : window;
        }
        return out;
    }
    out.Font = in.Enabled ? font : QColor(0x80, 0x80, 0x80);
    out.Brush = back;
    return out;
}

} // namespace kx
