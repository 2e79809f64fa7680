#pragma once
// The files the music library program writes besides its library: the CSV
// table of the library, M3U playlists, and the printable HTML page made from
// a template. Pure text work; any thread.
#include "foundation/BaseType.h"
#include "toolkit/print/print_template.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx {

// The 13-column table: UTF-8 with a byte-order mark, CR LF lines.
QByteArray FormatBaseCsv(const std::vector<const TPlaylistEntry*>& entries);
// One CSV value: enclosed in double quotes (inner ones doubled) when it holds
// a comma, a double quote or a character from code 1 to the blank.
QString CsvValue(const QString& value);

// Whole seconds of a duration, halves to even.
int64_t M3USeconds(int64_t ms);
// "#EXTM3U" and two lines per track, UTF-8 with a byte-order mark, CR LF.
// Line breaks in artist or title become blanks; a track whose path holds a
// line break cannot be written and is left out, its path added to skipped.
QByteArray FormatBaseM3U(const std::vector<const TPlaylistEntry*>& entries, QStringList* skipped = nullptr);

// The markers of the library print template.
inline const QString kLibraryItemStart = QStringLiteral("<!--LIBRARYLISTITEMSTART-->");
inline const QString kLibraryItemEnd = QStringLiteral("<!--LIBRARYLISTITEMEND-->");
// Cuts the template at its markers. Without a marker the parts are what the
// positions give: no start marker puts the whole text in the head, no end
// marker the rest after the start marker in the item.
TPrintTemplate SplitLibraryTemplate(const QString& text);
// The page: head, each entry's item (title macros HTML-escaped, "%index" the
// row number from 1, trimmed), tail; lines joined with CR LF.
QString FillLibraryPage(const TPrintTemplate& parts, const std::vector<const TPlaylistEntry*>& entries);

} // namespace kx
