/*
 * Works out the states and looks of the playlist's menu items from plain input values, so that the
 * rules run without a widget. Each function depends on its arguments alone and keeps nothing
 * between calls.
 */
#include "mainwindow/ov_playlistmenus.h"

#include "toolkit/kx_display.h"
#include "toolkit/kx_settings.h"

namespace kx {

TEditActionState EditActionStates(const TEditActionInput& in) {
    TEditActionState s;
    // Without a focused list the actions are meant for text, so the row selection does not matter.
    const bool rows = !in.ListFocused || in.HasSelection;
    s.Cut = s.Copy = s.Del = rows;
    s.Paste = !in.ListFocused || (in.ClipboardRows > 0 && in.ShownListFocused);
    s.DelAll = in.RowCount > 0 && in.ShownListFocused;
    s.Undo = in.CanUndo || in.RichEditFocused;
    s.Crop = in.HasSelection;
    return s;
}

namespace {

bool IsNone(TColor c) {
    return c == clNone;
}

} // namespace

TCategoryItemLook CategoryItemLook(const TCategoryItemInput& in) {
    TCategoryItemLook l;
    l.Fill = IsNone(in.BackColor) ? in.PlaylistBg : in.BackColor;
    // The fallback is settled before the style check below, which must compare the colour really
    // drawn.
    l.Font = IsNone(in.Color) ? in.MainFontColor : in.Color;
    // A style paints selected and hot menu text in its own colour when the
    // item asks for exactly that colour: one step off keeps ours.
    if (in.Selected && ((in.StyleSelectedText && l.Font == *in.StyleSelectedText) ||
                        (in.StyleHotText && l.Font == *in.StyleHotText)))
        l.Font = l.Font < 1 ? l.Font + 1 : l.Font - 1;
    l.TextX = in.Rect.left() + in.ImageListWidth + 15;
    // Centres the text: top 10, height 24 and text height 16 give 14.
    l.TextY = in.Rect.top() + (in.Rect.height() - in.TextHeight) / 2;
    l.Frame = in.Selected;
    if (l.Frame) {
        l.FrameRect = in.Rect.adjusted(2, 2, -2, -2);
        l.FramePen = ScaleColor(l.Fill, ColorLuminance(l.Fill) > 100 ? -0.5 : 2);
    }
    return l;
}

std::optional<QString> RatingItemToCheck(int selectedRows, int storedRating) {
    // An empty name unchecks every item, while nullopt below leaves the marks alone; callers must
    // keep the two apart.
    if (selectedRows != 1) return QString();
    if (storedRating < 0 || storedRating > 10) return std::nullopt;
    return QStringLiteral("miRating%1").arg(storedRating);
}

int LevelMeterTopOfScale(int levelMeterMax) {
    return levelMeterMax == 3 ? 3 : 0;
}

} // namespace kx
