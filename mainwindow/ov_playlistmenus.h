#pragma once
// Rules of the playlist's menu items without a display: the enabled states
// of the edit actions, the look of a track-category item of "Set File Type",
// the rating item to check and the level meters' top of scale.
// Main thread only.

#include "toolkit/kx_color.h"

#include <QtCore/QRect>
#include <QtCore/QString>

#include <optional>

namespace kx {

// ---------------------------------------------------------------- edit actions

// What the edit actions' update rules look at.
struct TEditActionInput {
    bool ListFocused = false;      // a playlist list control has the keyboard focus
    bool ShownListFocused = false; // the shown list (LV) is that control
    bool RichEditFocused = false;  // the notes editor has the focus
    bool HasSelection = false;     // LV has a selected row
    int RowCount = 0;              // rows of LV
    int ClipboardRows = 0;         // rows on the shared playlist clipboard
    bool CanUndo = false;          // LV has an undo snapshot
};
struct TEditActionState {
    bool Cut = true, Copy = true, Del = true, Paste = true, Undo = false, DelAll = false, Crop = false;
};
// Cut, Copy and Delete: with a focused list, exactly while LV has a
// selected row, otherwise always (they then act on text). Paste: with a
// focused list, while the clipboard holds a row and LV is the focused list,
// otherwise always. Delete all: while LV has rows and is the focused list.
// Undo: while LV can undo or a rich edit has the focus. Crop keeps the
// selected rows and deletes the rest, so it needs a selected row of LV:
// without one it would empty the whole list.
TEditActionState EditActionStates(const TEditActionInput& in);

// ---------------------------------------------------------------- "Set File Type" items

// What the drawing of one category item needs.
struct TCategoryItemInput {
    TColor Color = 0x1FFFFFFF;     // the category's font colour (clNone: the main font's)
    TColor BackColor = 0x1FFFFFFF; // the category's fill (clNone: the playlist's)
    TColor PlaylistBg = 0xFFFFFF;
    TColor MainFontColor = 0;
    bool Selected = false;
    // The active style's font colours of selected and of hot menu text;
    // unset when no style replaces them.
    std::optional<TColor> StyleSelectedText, StyleHotText;
    QRect Rect;             // the item's rectangle
    int ImageListWidth = 16; // the row menu's image list
    int TextHeight = 0;      // height of "W" in the menu font
};
struct TCategoryItemLook {
    TColor Fill = 0, Font = 0;
    int TextX = 0, TextY = 0;
    bool Frame = false;   // drawn while selected
    QRect FrameRect;      // the item shrunk by 2 on every side
    TColor FramePen = 0;  // darker on a light fill, lighter on a dark one
};
TCategoryItemLook CategoryItemLook(const TCategoryItemInput& in);

// ---------------------------------------------------------------- rating and level scale

// What opening "Set Rating" does to the check marks: with exactly one
// selected row, the item of its stored rating ("miRating0" … "miRating10")
// is checked, and a rating outside 0..10 leaves the marks as they are
// (nullopt); with none or several, every item is unchecked (empty name).
std::optional<QString> RatingItemToCheck(int selectedRows, int storedRating);

// The level meters' top of scale in dB for the stored LevelMeterMax: 3 for
// 3, 0 for anything else.
int LevelMeterTopOfScale(int levelMeterMax);

} // namespace kx
