#pragma once
// The tab strips of the on-air window (plmain_tabstrips.cpp): the items of
// the playlist strip's tab menu and add menu, and what an overlay's page on
// the log strip answers. Main thread only.

#include "mainwindow/plmain.h"
#include "playout/fr_overlay.h"

class QAction;
class QMenu;

namespace kx {

// The menus of the playlist strip: the tab menu (pmPlaylistControl) opened
// by a right press on a tab, and the add menu (pmAddPlaylist) of its add
// button. Each item acts on the strip's right-clicked tab.
struct TForm1::TTabMenuItems {
    QAction *Rename1 = nullptr, *Delete2 = nullptr, *Nonplayableplaylist1 = nullptr,
            *SetActiveplaylist1 = nullptr, *cbDelPlayedTracks = nullptr, *Load2 = nullptr, *Save2 = nullptr,
            *Changegridsize2 = nullptr, *Hotkeymodifier2 = nullptr, *Turnoff1 = nullptr, *Ctrl1 = nullptr,
            *Shift1 = nullptr, *Playonlyonecartatatime2 = nullptr, *Moveleft1 = nullptr,
            *Moveright1 = nullptr;
    QAction *Addplaylistplayable1 = nullptr, *Webbrowser1 = nullptr, *Cartmachine1 = nullptr;
};

// IOverlayPageFrame, what an overlay's page answers, lies beside the
// overlay frame (playout/fr_overlay.h).

} // namespace kx
