/*
 * Answers index questions about the tab area from plain lists of kinds and captions, keeping no
 * state; DeleteReplacementTab counts tabs as they stand before the deletion, and ShownAfterDelete
 * turns its result into the numbering after it.
 */
#include "mainwindow/ov_playlisttabs.h"

#include <algorithm>

namespace kx {

bool CanDeletePlaylistTab(const TTabKinds& kinds, int index) {
    if (index < 0 || index >= int(kinds.size())) return false;
    const auto playlists = std::count(kinds.begin(), kinds.end(), 0);
    return !(playlists == 1 && kinds[size_t(index)] == 0);
}

int DeleteReplacementTab(const TTabKinds& kinds, int index) {
    for (int i = 0; i < int(kinds.size()); ++i)
        if (i != index && kinds[size_t(i)] == 0) return i;
    return -1;
}

int ShownAfterDelete(int replacement, int index) {
    // With kinds 0, 1, 0 and tab 0 deleted, the replacement is tab 2, which has moved to 1.
    if (replacement < 0) return -1;
    return replacement > index ? replacement - 1 : replacement;
}

int PlaylistTabByName(const QStringList& captions, const TTabKinds& kinds, const QString& name) {
    for (int i = 0; i < captions.size() && i < int(kinds.size()); ++i)
        if (kinds[size_t(i)] == 0 && captions[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int RebuiltShownTab(const TTabKinds& kinds, int lastIndex) {
    if (lastIndex >= 0 && lastIndex < int(kinds.size()) && kinds[size_t(lastIndex)] == 0) return lastIndex;
    for (int i = 0; i < int(kinds.size()); ++i)
        if (kinds[size_t(i)] == 0) return i;
    return 0;
}

bool TabNeedsHint(int captionWidth, int tabWidth) {
    return captionWidth + 40 > tabWidth;
}

std::array<TButtonPlace, 4> ScheduleButtonPlaces(int pageWidth) {
    // The 18 px are the left margin of 3 and three gaps of 5: a page 218 wide gives buttons of 50
    // at 3, 58, 113 and 168, ending at its right edge.
    const int w = std::min((pageWidth - 18) / 4, 75);
    std::array<TButtonPlace, 4> out;
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = {(w + 5) * i + 3, w};
    return out;
}

} // namespace kx
