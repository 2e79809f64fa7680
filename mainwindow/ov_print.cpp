#include "mainwindow/ov_print.h"

#include "foundation/BaseType.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <exception>

namespace kx {

TPrintRow PrintRowOf(const TVirtualItemData& row) {
    TPrintRow r;
    r.StartTime = row.SubItems[0];
    r.Title = row.SubItems[1];
    r.PlayCount = row.SubItems[8];
    r.CheckedIntro = row.CheckedIntro;
    r.Duration = row.Duration;
    return r;
}

QString FillPrintTemplate(const TPrintTemplate& parts, const std::vector<TPrintRow>& rows) {
    const QLatin1String crlf("\r\n");
    // The item part with "%index" and "%starttime" cut out: both are filled
    // after the title macros, which must not see a start time's text.
    const QString index = QStringLiteral("%index"), start = QStringLiteral("%starttime");
    // Header and footer carry the page's own macros (the date and time of
    // the print, the show, the listeners); a row's macros mean nothing there
    // and stay as written.
    const unsigned pageFlags = tmHtmlEscape | tmNoFileNameSplit | tmStationOnly;
    const TPlaylistEntry none;
    QString out;
    out.reserve(parts.Header.size() + parts.Footer.size() +
                qsizetype(rows.size()) * (parts.Item.size() + 32));
    out += ExpandTitleMacros(parts.Header, none, pageFlags);
    out += crlf;
    TPlaylistEntry e;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TPrintRow& row = rows[i];
        e.title = row.Title;
        e.artist.clear();
        bool ok = false;
        const int count = row.PlayCount.trimmed().toInt(&ok);
        e.PlayCount = ok ? count : 0;
        e.time = row.CheckedIntro ? row.Duration : 0;
        QString line = TrimText(ExpandTitleMacros(parts.Item, e, tmHtmlEscape | tmNoFileNameSplit));
        line.replace(index, QString::number(i + 1));
        line.replace(start, row.StartTime.toHtmlEscaped());
        out += line;
        out += crlf;
    }
    out += ExpandTitleMacros(parts.Footer, none, pageFlags);
    out += crlf;
    return out;
}

bool PrintPlaylist(const QString& dataFolder, const std::vector<TPrintRow>& rows,
                   const TPrintPlaylistPorts& ports) {
    auto fail = [&](const QString& text) {
        if (ports.ShowError) ports.ShowError(text);
        return false;
    };
    const QString templ = PrintTemplateFile(dataFolder);
    if (!QFileInfo(templ).isFile()) return fail(QStringLiteral("Template file not found!"));
    const QString prefix = QStringLiteral("Failed to create HTML file for playlist. Error: ");
    const QString page = PrintPageFile(dataFolder);
    try {
        TPrintTemplate parts;
        QString error;
        if (!SplitPrintTemplate(ReadPrintTemplate(templ), parts, error)) return fail(prefix + error);
        WritePrintPage(page, FillPrintTemplate(parts, rows));
    } catch (const EFileStreamError& e) {
        return fail(prefix + e.Message());
    } catch (const std::exception& e) {
        return fail(prefix + QString::fromLocal8Bit(e.what()));
    }
    if (ports.ShowWindow) ports.ShowWindow(PrintPageUrl(page), templ);
    return true;
}

} // namespace kx
