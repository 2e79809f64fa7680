/*
 * Builds the language choices by reading the first line of each folder's "name" file and inserting
 * each entry at its sorted place.
 */
#include "mainwindow/ov_langmenu.h"

#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace kx {

std::vector<TLanguageItem> ListLanguages(const QString& langRoot, const QString& langDir) {
    std::vector<TLanguageItem> items;
    const QDir root(langRoot);
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Folder names of one character are not taken as languages.
        if (folder.size() < 2) continue;
        QString caption;
        try {
            static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
            caption = DecodeTextBytes(ReadWholeFile(root.filePath(folder) + QStringLiteral("/name")))
                          .section(breaks, 0, 0);
        } catch (const EFileStreamError&) {
            // A folder whose "name" file cannot be read is left out, and the listing goes on.
            continue;
        }
        if (caption.isEmpty()) continue;
        TLanguageItem item{folder, caption, folder.compare(langDir, Qt::CaseInsensitive) == 0};
        // Before the first item with a greater caption (code-unit order).
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&](const TLanguageItem& i) { return i.Caption > caption; });
        // Searching for a strictly greater caption puts an equal one after those already there.
        items.insert(at, std::move(item));
    }
    return items;
}

} // namespace kx
