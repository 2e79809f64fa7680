#pragma once
// The rules of the playlist tab commands with no display: which tab may be
// deleted and which is shown after it, which tab a name activates, which tab
// a rebuild shows, when a tab's caption needs a hint, and the places of the
// schedule page's buttons.
// Any thread (pure functions).

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <vector>

namespace kx {

// Kinds of playlist-area tabs: 0 playlist, 1 web page, 2 cart wall.
using TTabKinds = std::vector<int>;

// False when index is the last playlist tab (a playlist tab must remain).
bool CanDeletePlaylistTab(const TTabKinds& kinds, int index);
// The first playlist tab other than index, -1 none.
int DeleteReplacementTab(const TTabKinds& kinds, int index);
// The page shown once tab index is gone: the replacement, one less when it
// lay after the deleted tab; -1 none.
int ShownAfterDelete(int replacement, int index);
// The first playlist tab whose caption equals name (letter case aside), -1.
int PlaylistTabByName(const QStringList& captions, const TTabKinds& kinds, const QString& name);
// The tab a rebuild shows: the last used one when it is a playlist tab in
// range, else the first playlist tab (0 when there is none).
int RebuiltShownTab(const TTabKinds& kinds, int lastIndex);
// A hint shows only for a caption cut by the tab width (40 px to spare).
bool TabNeedsHint(int captionWidth, int tabWidth);
// Lefts and widths of the schedule page's four buttons.
struct TButtonPlace {
    int Left = 0, Width = 0;
    bool operator==(const TButtonPlace&) const = default;
};
std::array<TButtonPlace, 4> ScheduleButtonPlaces(int pageWidth);

} // namespace kx
