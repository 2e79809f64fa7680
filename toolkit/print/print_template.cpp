/*
 * Turns an HTML template into a page file and hands its address on for display. RunPrintJob drives
 * the whole path: read the template, split it at its markers, let the job's Fill build the page,
 * write it, then call ShowWindow. Failures on the way arrive as a returned error text or an
 * exception, and both end in the job's ShowError. TPrintItemFiller is there for a Fill that
 * repeats the item: it scans the text once and then only joins parts.
 */
#include "toolkit/print/print_template.h"

#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>
#include <exception>

namespace kx {

bool SplitPrintTemplate(const QString& text, const QString& startMarker, const QString& endMarker,
                        TPrintTemplate& parts, QString& error) {
    const auto missing = [&](const QString& marker) {
        error = QStringLiteral("The template has no \"%1\" marker.").arg(marker);
        return false;
    };
    const qsizetype s = text.indexOf(startMarker);
    if (s < 0) return missing(startMarker);
    const qsizetype firstEnd = text.indexOf(endMarker);
    // Looked at apart from the search below, so a misplaced end marker gets its own message; it is
    // refused even if another one follows the start marker.
    if (firstEnd >= 0 && firstEnd < s) {
        error = QStringLiteral("The template's \"%1\" marker comes before its \"%2\" marker.")
                    .arg(endMarker, startMarker);
        return false;
    }
    // With markers <S> and <E>, "A<S>\r\nB<E>C" has s = 1; itemPos goes from 4 to 6 past the line
    // end and e is 7, giving "A", "B" and "C".
    qsizetype itemPos = s + startMarker.size();
    // The marker's own line end, when it stands on a line of its own.
    if (text.mid(itemPos, 2) == QLatin1String("\r\n"))
        itemPos += 2;
    else if (itemPos < text.size() && (text[itemPos] == u'\n' || text[itemPos] == u'\r'))
        ++itemPos;
    const qsizetype e = text.indexOf(endMarker, itemPos);
    if (e < 0) return missing(endMarker);
    parts.Header = text.left(s);
    parts.Item = text.mid(itemPos, e - itemPos);
    parts.Footer = text.mid(e + endMarker.size());
    return true;
}

QString ReadPrintTemplate(const QString& fileName) {
    const QString text = DecodeTextBytes(ReadWholeFile(fileName));
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A final line break leaves one empty string after the split; without this "a\nb\n" would
    // become three lines instead of "a\r\nb".
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1String("\r\n"));
}

void WritePrintPage(const QString& fileName, const QString& page) {
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileStreamError(QStringLiteral("Cannot create folder \"%1\".").arg(folder));
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += page.toUtf8();
    WriteFileAtomic(fileName, bytes);
}

QString PrintPageUrl(const QString& fileName) {
    // The prefix already ends in the root slash, so mid(1) drops the path's own.
    return QStringLiteral("file:///") + QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()).mid(1);
}

TPrintItemFiller::TPrintItemFiller(const QString& item, const QStringList& placeholders) {
    std::vector<int> keys;
    for (int i = 0; i < placeholders.size(); ++i)
        if (!placeholders[i].isEmpty()) keys.push_back(i);
    // Longest first, so the first match in the scan is the longest; the stable sort lets the
    // earlier of two equal placeholders win. Empty ones were left out above, as they would match
    // without moving the scan on.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](int a, int b) { return placeholders[a].size() > placeholders[b].size(); });
    QString firsts;
    for (int k : keys)
        if (!firsts.contains(placeholders[k][0])) firsts += placeholders[k][0];
    QString literal;
    qsizetype i = 0;
    // With placeholders "%T" and "%TN", "<b>%T</b>%TN" is cut into "<b>", value 0, "</b>" and
    // value 1, and FLiteral is 7.
    while (i < item.size()) {
        int hit = -1;
        if (firsts.contains(item[i]))
            for (int k : keys)
                if (QStringView(item).mid(i).startsWith(placeholders[k])) {
                    hit = k;
                    break;
                }
        if (hit < 0) {
            literal += item[i++];
            continue;
        }
        if (!literal.isEmpty()) {
            // Counted before the move, which takes the text away.
            FLiteral += literal.size();
            FParts.push_back({std::move(literal), -1});
            literal.clear();
        }
        FParts.push_back({QString(), hit});
        i += placeholders[hit].size();
    }
    if (!literal.isEmpty()) {
        FLiteral += literal.size();
        FParts.push_back({std::move(literal), -1});
    }
}

QString TPrintItemFiller::Fill(const QStringList& values) const {
    QString out;
    out.reserve(FLiteral + 64);
    for (const TPart& p : FParts) {
        if (p.Value < 0)
            out += p.Text;
        else if (p.Value < values.size())
            out += values[p.Value].toHtmlEscaped();
    }
    return out;
}

bool RunPrintJob(const TPrintJob& job) {
    auto fail = [&](const QString& text) {
        if (job.ShowError) job.ShowError(text);
        return false;
    };
    if (!QFileInfo(job.TemplateFile).isFile()) return fail(QStringLiteral("Template file not found!"));
    try {
        TPrintTemplate parts;
        QString error;
        if (!SplitPrintTemplate(ReadPrintTemplate(job.TemplateFile), job.StartMarker, job.EndMarker, parts, error))
            return fail(job.FailurePrefix + error);
        WritePrintPage(job.PageFile, job.Fill(parts));
    } catch (const EFileStreamError& e) {
        return fail(job.FailurePrefix + e.Message());
    } catch (const std::exception& e) {
        return fail(job.FailurePrefix + QString::fromLocal8Bit(e.what()));
    }
    // Outside the try, so an exception from the window is not reported as a failed page. The
    // result is true once the page is written, also when ShowWindow is not set.
    if (job.ShowWindow) job.ShowWindow(PrintPageUrl(job.PageFile), job.TemplateFile);
    return true;
}

} // namespace kx
