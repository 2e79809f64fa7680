#pragma once
// What the player's windows share: the columns of the playlist pages and of
// the event log, the program's icon, and the playlist pages built from the
// profile's tabs. Main thread only.

#include "shell/ov_shellwindow.h"

#include <vector>

class QIcon;
class QTabWidget;

namespace kx {

class TKxListView;

// The columns of a playlist page: row number, start time, title, intro,
// outro, duration and file.
void AddPlaylistColumns(TKxListView& lv);
// The columns of the event log (lvReport): time, kind, event, extra, date.
void AddEventLogColumns(TKxListView& lv, int eventWidth, int otherWidth);
// The program's icon (window and tray).
QIcon ProgramIcon();
// Rebuilds the playlist pages pcPlaylist from the profile's tabs: one list
// view per playlist tab, an empty page for the others (null in the result).
std::vector<TKxListView*> FillPlaylistPages(QTabWidget& pages, const TPlaylistTabs& tabs);
// Repaints the page whose list is list.
void RepaintPageList(const std::vector<TKxListView*>& lists, TKxListModel* list);

} // namespace kx
