#pragma once
// Filling an HTML print template without a display, shared by every page
// the programs print (the playlist, the schedule): the template is read by
// its byte-order mark, cut at its two markers into header, item and footer,
// the item's placeholders are replaced in one scan with HTML-escaped values,
// and the page is written as UTF-8 with a byte-order mark and CR LF line
// ends. The print window (print_window.h) then shows it. Any thread.

#include <QtCore/QString>

#include <utility>
#include <vector>

namespace kx {

struct TPrintTemplate {
    QString Header, Item, Footer;
};

// Splits text at the first start marker and the first end marker after it.
// One line break right after the start marker (the marker's own line end)
// is not part of the item. False, with error naming the marker, when a
// marker is missing or the end marker comes before the start marker.
bool SplitPrintTemplate(const QString& text, const QString& startMarker, const QString& endMarker,
                        TPrintTemplate& parts, QString& error);

// The template file as text: its byte-order mark decides the encoding (the
// ANSI code page without one), lines joined with CR LF. Throws
// EFileStreamError when it cannot be read.
QString ReadPrintTemplate(const QString& fileName);

// Writes the page as UTF-8 with a byte-order mark, creating its folder.
// Throws EFileStreamError.
void WritePrintPage(const QString& fileName, const QString& page);

// The "file:///" address the print window is given for a page.
QString PrintPageUrl(const QString& fileName);

// A placeholder and the value it stands for.
using TPrintValues = std::vector<std::pair<QString, QString>>;

// text with every occurrence of each placeholder (case-sensitive) replaced
// by its value, HTML-escaped. One scan from left to right: a value is never
// looked at again, so a value holding a placeholder prints as it is. Where
// placeholders start alike, the longest one that matches wins.
QString FillPrintPlaceholders(const QString& text, const TPrintValues& values);

} // namespace kx
