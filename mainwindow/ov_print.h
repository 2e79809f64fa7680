#pragma once
// Printing a playlist through an HTML template, without a display: the
// template is cut at its two markers, the item part is filled once per row
// (every value HTML-escaped, so a title can never add markup or script to
// the page), and the page is written as UTF-8 with a byte-order mark and
// CR LF line ends. The print window (toolkit/print/frm_print.h) shows it.
//
// Main thread only (the title macros read the station clock).

#include "toolkit/print/print_template.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

struct TVirtualItemData;

inline constexpr char16_t kPrintItemStart[] = u"<!--PLAYLISTITEMSTART-->";
inline constexpr char16_t kPrintItemEnd[] = u"<!--PLAYLISTITEMEND-->";

// What a playlist row gives the page.
struct TPrintRow {
    QString StartTime;         // "Start time" column
    QString Title;             // "Title" column
    QString PlayCount;         // "Playcount" column (0 when not a number)
    bool CheckedIntro = false; // the row's track information was read
    int64_t Duration = 0;      // ms, used only when CheckedIntro
};
TPrintRow PrintRowOf(const TVirtualItemData& row);

// Splits the template text at the playlist's markers; false with error
// naming the missing marker.
inline bool SplitPrintTemplate(const QString& text, TPrintTemplate& parts, QString& error) {
    return SplitPrintTemplate(text, QString::fromUtf16(kPrintItemStart), QString::fromUtf16(kPrintItemEnd), parts,
                              error);
}

// The filled page (header, one line per row, footer; CR LF after each).
// The header and footer get the station's macros (the print's date and
// time, "%showname", "%listeners", …) filled too.
QString FillPrintTemplate(const TPrintTemplate& parts, const std::vector<TPrintRow>& rows);

// File > "Export/Print...": the template of the data folder filled with the
// rows and written to "Temp/Playlist.htm", then shown. Errors go to
// ShowError (the text of the message box captioned "Error").
struct TPrintPlaylistPorts {
    std::function<void(const QString& text)> ShowError;
    // ShowPrintWindow with the page's "file:///" address and the template.
    std::function<void(const QString& url, const QString& templateFile)> ShowWindow;
};
// True when the page was written and shown.
bool PrintPlaylist(const QString& dataFolder, const std::vector<TPrintRow>& rows,
                   const TPrintPlaylistPorts& ports);

inline QString PrintTemplateFile(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Templates/PrintPlaylist.htm");
}
inline QString PrintPageFile(const QString& dataFolder) {
    return dataFolder + QStringLiteral("Temp/Playlist.htm");
}

} // namespace kx
