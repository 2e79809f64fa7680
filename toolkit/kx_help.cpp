/*
 * Turns a help topic into a file address: the part before "::" picks the help document, and the
 * part after it becomes either a file beside that document or an anchor within it.
 */
#include "toolkit/kx_help.h"

#include <cstring>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace kx {

QString HelpDocumentPath(const QString& helpFile) {
    QString file = helpFile;
    if (file.endsWith(QLatin1StringView(".chm"), Qt::CaseInsensitive))
        file = file.left(file.size() - 4) + QStringLiteral(".html");
    return file;
}

QString HelpTopicUrl(const QString& topic) {
    const qsizetype sep = topic.indexOf(QLatin1StringView("::"));
    const QString wanted = HelpDocumentPath(sep < 0 ? topic : topic.left(sep));
    if (wanted.isEmpty()) return QString();
    QString file = wanted;
    if (!QFileInfo(file).isFile()) {
        // A language without its own help falls back to the English one.
        const QFileInfo w(wanted);
        // "/Lang/De/help.html" becomes "/Lang/De/../En/help.html"; cleanPath below folds the ".."
        // away before the address is built.
        file = w.dir().absoluteFilePath(QStringLiteral("../En/") + w.fileName());
        if (!QFileInfo(file).isFile()) return QString();
    }
    file = QFileInfo(file).absoluteFilePath();
    QString anchor;
    if (sep >= 0) {
        QString page = topic.mid(sep + 2);
        while (page.startsWith(u'/'))
            page.remove(0, 1);
        const QString beside = QFileInfo(file).absolutePath() + u'/' + page;
        if (!page.isEmpty() && QFileInfo(beside).isFile()) {
            file = beside; // a topic shipped as a page of its own
        } else {
            // "::/crossfades.htm" arrives here as "crossfades.htm" and leaves as "crossfades"; the
            // break takes off one extension at most.
            anchor = page;
            for (const char* ext : {".html", ".htm"})
                if (anchor.endsWith(QLatin1StringView(ext), Qt::CaseInsensitive)) {
                    anchor.chop(qsizetype(std::strlen(ext)));
                    break;
                }
        }
    }
    QUrl url = QUrl::fromLocalFile(QDir::cleanPath(file));
    // A topic without a page, or with an empty one, opens the document at its top.
    if (!anchor.isEmpty()) url.setFragment(anchor);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace kx
