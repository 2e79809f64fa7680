#pragma once
// Layout rules of the main window without a display: the guard of the
// splitter between the playlist zone and zone 2, and the placement of the
// volume bar's value hint.
// Main thread only.

namespace kx {

// Whether the splitter between the playlist zone and zone 2 may give zone 2
// newSize pixels: only with the right to move the layout, and only while
// the playlist zone keeps more than its minimum width.
bool PlaylistZoneSplitterMayMove(bool moveUI, int rightWidth, int newSize, int splitterWidth,
                                 int playlistMinWidth);

// The left edge of the volume hint: centred on the mouse (x in the bar's
// coordinates), its centre kept at least half its width from either end of
// the bar.
int VolumeHintLeft(int mouseX, int barLeft, int barWidth, int hintWidth);

// The control panel's height that keeps room below it in the left panel:
// when the left panel is less than 75 pixels higher than the control panel,
// the control panel gets the left panel's height minus 76; otherwise -1
// (nothing to change).
int ControlPanelRoomHeight(int leftPanelHeight, int controlPanelHeight);

} // namespace kx
