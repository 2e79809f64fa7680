/*
 * Turns an uploaded advertisement package into a folder that schedules can be read from. The body
 * is first copied to one fixed zip file, then unpacked into a numbered folder, and last Events.sdl
 * and the playlists it names are rewritten so that their entries point into that folder. Names
 * taken from those texts are cut down to their last part before the folder is put in front.
 * Because the zip path is shared, two calls on one data folder must not overlap.
 */
#include "broadcast/ov_remote_upload.h"

#include "foundation/BaseType.h"
#include "foundation/ov_backup.h"
#include "library/m3u_playlist.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace kx {

namespace {


// The file-name part of a stored name, either separator; empty when it is
// no plain name.
QString PlainName(const QString& stored) {
    QString n = stored;
    // Backslashes become slashes so that one section call serves both kinds: C:\Ads\spot.mp3
    // yields spot.mp3, and a name ending in a separator yields an empty text.
    n.replace(u'\\', u'/');
    n = n.section(u'/', -1);
    if (n == QLatin1String(".") || n == QLatin1String("..") || n.contains(QChar(0))) return {};
    return n;
}

// The list is built anew from file names alone, so titles and lengths of the old playlist are not
// carried over.
void RewritePlaylist(const QString& path, const QString& folder) {
    TPlaylistEntryArr entries;
    LoadM3UFast(path, entries);
    QByteArray out = "#EXTM3U\r\n";
    for (const TPlaylistEntry& e : entries) {
        const QString name = PlainName(e.filename);
        if (!name.isEmpty()) out += sys::UnicodeToAnsi(folder + name) + "\r\n";
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw ERemoteUpload(QStringLiteral("Cannot write \"%1\"").arg(path).toStdString());
}

} // namespace

QString UnpackSpotplannerPackage(QIODevice& body, const QString& dataFolder) {
    const QString temp = QDir(dataFolder).filePath(QStringLiteral("Temp")) + u'/';
    QDir().mkpath(temp);
    const QString zip = temp + QStringLiteral("AdsRemote.zip");
    QFile::remove(zip);
    {
        QFile out(zip);
        if (!out.open(QIODevice::WriteOnly))
            throw ERemoteUpload(QStringLiteral("Cannot create \"%1\"").arg(zip).toStdString());
        while (!body.atEnd()) {
            const QByteArray chunk = body.read(1 << 20);
            // An empty chunk before the end counts as a failure; without this test a body that
            // stops delivering would keep the loop going.
            if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                throw ERemoteUpload(QStringLiteral("Cannot write \"%1\"").arg(zip).toStdString());
        }
    }
    // The first candidate that is free once old ones are deleted.
    QString folder;
    for (int n = 0; n < 100 && folder.isEmpty(); ++n) {
        const QString candidate =
            temp + QStringLiteral("AdsRemote%1/").arg(n == 0 ? QString() : QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')));
        // A folder that cannot be removed completely still exists, so the next number is tried:
        // AdsRemote, then AdsRemote01, up to AdsRemote99.
        if (QFileInfo::exists(candidate)) DeleteFolderTree(candidate);
        if (!QFileInfo::exists(candidate) && QDir().mkpath(candidate)) folder = candidate;
    }
    if (folder.isEmpty()) throw ERemoteUpload("No free folder for the package");
    const TRestoreArchiveResult r = RestoreBackupArchive(zip, folder, {}, kMaxAdsPackageBytes);
    QFile::remove(zip);
    if (r.Refused()) {
        DeleteFolderTree(folder);
        throw ERemoteUpload(r.RefusedError.toStdString());
    }
    if (!r.EntryErrors.isEmpty()) throw ERemoteUpload(r.EntryErrors.first().toStdString());

    // Events.sdl: every FileName points into the folder, and the playlist it
    // names is rewritten the same way.
    const QString sdl = folder + QStringLiteral("Events.sdl");
    QFile in(sdl);
    if (!in.open(QIODevice::ReadOnly)) throw ERemoteUpload("The package holds no Events.sdl");
    QByteArray bytes = in.readAll();
    in.close();
    // The mark is taken off so that a FileName line at the very top is recognised, and put back
    // when the text is written.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    QStringList lines = QString::fromUtf8(bom ? bytes.mid(3) : bytes).split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        if (!line.startsWith(QLatin1String("FileName="), Qt::CaseInsensitive)) continue;
        const QString name = PlainName(line.mid(9));
        line = QStringLiteral("FileName=") + (name.isEmpty() ? QString() : folder + name);
        if (!name.isEmpty() && QFileInfo(folder + name).isFile()) RewritePlaylist(folder + name, folder);
    }
    QSaveFile out(sdl);
    const QByteArray text = (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + lines.join(QStringLiteral("\r\n")).toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw ERemoteUpload("Cannot write Events.sdl");
    return sdl;
}

} // namespace kx
