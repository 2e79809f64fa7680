#pragma once
// Filling an HTML print template without a display, shared by every page
// the programs print (the playlist, the schedule): the template is read by
// its byte-order mark, cut at its two markers into header, item and footer,
// the item's placeholders are replaced in one scan with HTML-escaped values,
// and the page is written as UTF-8 with a byte-order mark and CR LF line
// ends. The print window (print_window.h) then shows it. Any thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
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

// An item text cut once at its placeholders, then filled many times.
// Placeholders are found in one scan from left to right, case-sensitive;
// where several start alike, the longest that matches wins. A value is
// never looked at again, so a value holding a placeholder prints as it is.
class TPrintItemFiller {
public:
    TPrintItemFiller(const QString& item, const QStringList& placeholders);
    // The item with placeholder i replaced by values[i], HTML-escaped (a
    // missing value counts as empty).
    QString Fill(const QStringList& values) const;

private:
    struct TPart {
        QString Text; // literal text, when Value < 0
        int Value = -1;
    };
    std::vector<TPart> FParts;
    qsizetype FLiteral = 0;
};

// One print: the template file cut at its markers, filled by Fill, written
// to the page file, then handed to ShowWindow with the page's address and
// the template. A missing template says "Template file not found!"; any
// other failure FailurePrefix and the reason. True when the page was shown.
struct TPrintJob {
    QString TemplateFile, PageFile;
    QString StartMarker, EndMarker;
    QString FailurePrefix;
    std::function<QString(const TPrintTemplate& parts)> Fill;
    std::function<void(const QString& text)> ShowError;
    std::function<void(const QString& url, const QString& templateFile)> ShowWindow;
};
bool RunPrintJob(const TPrintJob& job);

} // namespace kx
