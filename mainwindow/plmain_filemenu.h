#pragma once
// The playlist file commands and the add commands in the main window's
// menus (plmain_filemenu.cpp). Main thread only.

namespace kx {

class TForm1;

// File › New, Open..., Save, Save As... (Ctrl+N, Ctrl+O, Ctrl+S) above the
// File menu's items; Add files..., Add folder..., Insert playlist..., Add
// tracks from playlist..., Insert voice track... (Ctrl+W) at the top of the
// Playlist menu, Add DTMF Tone... in its Extra submenu; the playlist's row
// menu offers the same add commands. Called once the menus are built.
void BuildFileMenuItems(TForm1& form);

} // namespace kx
