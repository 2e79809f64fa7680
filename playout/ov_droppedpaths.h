#pragma once
// What files dropped from the desktop add to a list of rows: the rules shared
// by the playlist panel and the auxiliary players.
// Any thread (files are only looked at).

#include "toolkit/kx_listitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx {

struct TDropItem {
    enum TKind { Folder, File, Playlist } Kind;
    QString Path;
};
// What the drop adds, in order: local paths only (file: URLs), sorted
// naturally when sortNatural; folders, playable files, live inputs and
// command files, and playlist files; anything else is left out.
std::vector<TDropItem> ClassifyDroppedPaths(const QStringList& paths, bool sortNatural);
// The row of a dropped playlist file: "PLAYLIST  " + name, its total length.
TVirtualItemData DroppedPlaylistRow(const QString& path);

} // namespace kx
