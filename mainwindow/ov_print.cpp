#include "mainwindow/ov_print.h"

#include "foundation/BaseType.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_text.h"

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
    TPrintJob job;
    job.TemplateFile = PrintTemplateFile(dataFolder);
    job.PageFile = PrintPageFile(dataFolder);
    job.StartMarker = QString::fromUtf16(kPrintItemStart);
    job.EndMarker = QString::fromUtf16(kPrintItemEnd);
    job.FailurePrefix = QStringLiteral("Failed to create HTML file for playlist. Error: ");
    job.Fill = [&](const TPrintTemplate& parts) { return FillPrintTemplate(parts, rows); };
    job.ShowError = ports.ShowError;
    job.ShowWindow = ports.ShowWindow;
    return RunPrintJob(job);
}

} // namespace kx
