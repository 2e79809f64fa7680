#include "toolkit/print/print_template.h"

#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>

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
    if (firstEnd >= 0 && firstEnd < s) {
        error = QStringLiteral("The template's \"%1\" marker comes before its \"%2\" marker.")
                    .arg(endMarker, startMarker);
        return false;
    }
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
    return QStringLiteral("file:///") + QDir::cleanPath(QFileInfo(fileName).absoluteFilePath()).mid(1);
}

QString FillPrintPlaceholders(const QString& text, const TPrintValues& values) {
    std::vector<const std::pair<QString, QString>*> keys;
    for (const auto& v : values)
        if (!v.first.isEmpty()) keys.push_back(&v);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    QString firsts;
    for (const auto* k : keys)
        if (!firsts.contains(k->first[0])) firsts += k->first[0];
    QString out;
    out.reserve(text.size() + text.size() / 2);
    qsizetype i = 0;
    while (i < text.size()) {
        if (!firsts.contains(text[i])) {
            out += text[i++];
            continue;
        }
        const std::pair<QString, QString>* hit = nullptr;
        for (const auto* k : keys)
            if (QStringView(text).mid(i).startsWith(k->first)) {
                hit = k;
                break;
            }
        if (!hit) {
            out += text[i++];
            continue;
        }
        out += hit->second.toHtmlEscaped();
        i += hit->first.size();
    }
    return out;
}

} // namespace kx
