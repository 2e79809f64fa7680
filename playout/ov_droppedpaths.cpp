/*
 * Turns the paths of a desktop drop into typed items, and builds the display row for one playlist
 * file. Paths are first reduced to local ones and optionally sorted; each is then tested as a
 * folder, playlist, live or command entry, and audio file, and the first match decides. The
 * functions keep no state between calls.
 */
#include "playout/ov_droppedpaths.h"

#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>

namespace kx {

std::vector<TDropItem> ClassifyDroppedPaths(const QStringList& paths, bool sortNatural) {
    QStringList local;
    for (const QString& p : paths) {
        if (p.contains(QStringLiteral("://"))) {
            const QUrl url(p);
            if (url.isLocalFile()) local << url.toLocalFile();
            continue; // addresses are not files
        }
        if (!p.isEmpty()) local << p;
    }
    if (sortNatural)
        std::sort(local.begin(), local.end(), [](const QString& a, const QString& b) { return CompareNatural(a, b) < 0; });
    std::vector<TDropItem> out;
    for (QString p : local) {
        const QFileInfo info(p);
        if (info.isDir()) {
            out.push_back({TDropItem::Folder, p});
            continue;
        }
        // Folders were taken above with their path unchanged, so only other entries lose trailing
        // slashes before the name tests.
        while (p.size() > 1 && p.endsWith(u'/'))
            p.chop(1);
        const QString ext = EntryExtension(p);
        if (IsM3UFile(p)) {
            if (info.isFile()) out.push_back({TDropItem::Playlist, p});
        } else if (IsLineInEntry(p) || IsCommandFile(p)) {
            // These entries are accepted by name alone, while playlists and audio files must also
            // exist as regular files.
            out.push_back({TDropItem::File, p});
        } else if (!ext.isEmpty() && IsAudioExtension(u'.' + ext) && info.isFile()) {
            out.push_back({TDropItem::File, p});
        }
    }
    return out;
}

TVirtualItemData DroppedPlaylistRow(const QString& path) {
    TVirtualItemData r;
    r.ImageIndex = kImageNormal;
    r.Caption = QString();
    r.SubItems[1] = QStringLiteral("PLAYLIST  ") + QFileInfo(path).fileName();
    // Widening comes before the multiplication: 3,000,000 * 1000 would not fit in a 32-bit int.
    r.SubItems[4] = MsToMinSec(int64_t(GetM3UDuration(path)) * 1000);
    r.SubItems[5] = path;
    r.CueIn = r.FadeIn = r.FadeOut = r.CueOut = r.Mix = -1;
    r.Listeners = -1;
    return r;
}

} // namespace kx
