/*
 * Decides by extension alone whether a file can be played, and walks a folder tree adding the
 * files that pass this test, or the caller's own, to a list.
 */
#include "toolkit/kx_mediafiles.h"

#include "toolkit/kx_files.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QSet>

namespace kx {

bool IsPlayableMediaFile(const QString& fileName) {
    static const QSet<QString> playable = [] {
        QSet<QString> s;
        for (const QString& e : AudioExtensions())
            s.insert(e);
        for (const QString& e : VideoExtensions())
            s.insert(e);
        s.insert(QStringLiteral("cmd"));
        return s;
    }();
    // A dot before the last slash belongs to a folder name, so "/a.mp3/readme" has no extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(u'/')) return false;
    return playable.contains(fileName.mid(dot + 1).toLower());
}

void CollectMediaFiles(const QString& folder, QStringList& list, const TCollectOptions& options) {
    WalkFiles(
        folder, true,
        [&](const QString& file) {
            if (options.isPlayable ? options.isPlayable(file) : IsPlayableMediaFile(file)) list << file;
        },
        options.onFolder, options.cancel);
}

} // namespace kx
