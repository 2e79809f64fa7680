/*
 * Turns library entries into a CSV table, an M3U playlist or a printable page, and returns the
 * result for the caller to write. The two byte formatters share the byte-order mark and line end
 * below and encode their text as UTF-8 as they go. A page takes two calls: SplitLibraryTemplate
 * cuts the template into three parts, then FillLibraryPage repeats the middle one for the entries.
 * No state is kept between calls, and the entry pointers must not be null.
 */
#include "base/base_exports.h"

#include "base/base_helpers.h"
#include "foundation/ov_macros.h"
#include "toolkit/kx_text.h"

namespace kx {

namespace {
const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kCrLf("\r\n");
} // namespace

// A value without such characters comes back unchanged. With one, the inner quotes are doubled
// before the outer pair goes on, so the outer pair is not doubled too: 5" mix becomes "5"" mix".
QString CsvValue(const QString& value) {
    bool quote = false;
    for (QChar c : value)
        if (c == u',' || c == u'"' || (c.unicode() >= 1 && c.unicode() <= 32)) {
            quote = true;
            break;
        }
    if (!quote) return value;
    QString v = value;
    v.replace(u'"', QStringLiteral("\"\""));
    return u'"' + v + u'"';
}

QByteArray FormatBaseCsv(const std::vector<const TPlaylistEntry*>& entries) {
    QByteArray out = kBom;
    out += "artist,title,album,year,comment,genre,filename,duration,bitrate,BPM,gender,language,playcount";
    out += kCrLf;
    for (const TPlaylistEntry* e : entries) {
        // The order here must follow the heading line above, because the columns are matched by
        // position alone.
        const QStringList values{e->artist,   e->title,
                                 e->album,    e->year,
                                 e->comment,  e->genre,
                                 e->filename, MsToMinSec(e->time),
                                 QString::number(e->bitrate), e->BPM,
                                 GetGenderName(e->Gender), e->Language,
                                 QString::number(e->PlayCount)};
        QStringList quoted;
        quoted.reserve(values.size());
        for (const QString& v : values)
            quoted << CsvValue(v);
        out += quoted.join(u',').toUtf8();
        out += kCrLf;
    }
    return out;
}

// The sign is taken off first, so negative durations round as the mirror of positive ones.
int64_t M3USeconds(int64_t ms) {
    if (ms < 0) return -M3USeconds(-ms);
    int64_t s = ms / 1000;
    const int64_t rest = ms % 1000;
    // A rest of exactly 500 rounds up only from an odd second: 2500 gives 2, 3500 gives 4, and
    // 2501 gives 3.
    if (rest > 500 || (rest == 500 && (s % 2) != 0)) ++s;
    return s;
}

namespace {
bool HasLineBreak(const QString& s) {
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0x2028)) || s.contains(QChar(0x2029));
}
QString OneLine(QString s) {
    for (QChar& c : s)
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
    return s;
}
} // namespace

QByteArray FormatBaseM3U(const std::vector<const TPlaylistEntry*>& entries, QStringList* skipped) {
    QByteArray out = kBom;
    out += "#EXTM3U";
    out += kCrLf;
    for (const TPlaylistEntry* e : entries) {
        // Trimming comes before the test, so a line break at either end of the path is dropped and
        // does not cause a skip.
        const QString path = e->filename.trimmed();
        if (HasLineBreak(path)) {
            if (skipped) skipped->append(e->filename);
            continue;
        }
        // Artist and title go in through one two-argument call, which replaces both places in a
        // single pass. An artist that contains "%3" therefore stays as it is and does not swallow
        // the title.
        out += QStringLiteral("#EXTINF:%1,%2 - %3")
                   .arg(M3USeconds(e->time))
                   .arg(OneLine(e->artist).trimmed(), OneLine(e->title).trimmed())
                   .toUtf8();
        out += kCrLf;
        out += path.toUtf8();
        out += kCrLf;
    }
    return out;
}

TPrintTemplate SplitLibraryTemplate(const QString& text) {
    TPrintTemplate parts;
    const qsizetype start = text.indexOf(kLibraryItemStart);
    if (start < 0) {
        parts.Header = text;
        return parts;
    }
    parts.Header = text.left(start);
    const qsizetype itemFrom = start + kLibraryItemStart.size();
    // The search starts behind the start marker, so an end marker that stands earlier remains
    // plain text in the head.
    const qsizetype end = text.indexOf(kLibraryItemEnd, itemFrom);
    if (end < 0) {
        parts.Item = text.mid(itemFrom);
        return parts;
    }
    parts.Item = text.mid(itemFrom, end - itemFrom);
    parts.Footer = text.mid(end + kLibraryItemEnd.size());
    return parts;
}

QString FillLibraryPage(const TPrintTemplate& parts, const std::vector<const TPlaylistEntry*>& entries) {
    // "%index" is cut out before the macros run, so a value that happens to
    // read "%index" prints as it is.
    const QStringList pieces = parts.Item.split(QStringLiteral("%index"));
    QStringList lines;
    lines.reserve(qsizetype(entries.size()) + 2);
    lines << parts.Header;
    int row = 0;
    for (const TPlaylistEntry* e : entries) {
        ++row;
        QString item;
        // Splitting at n markers gives n + 1 pieces, and the row number goes in before each piece
        // but the first: "A%indexB" in row 3 gives "A3B". An item without the marker is a single
        // piece and gets no number.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) item += QString::number(row);
            item += ExpandTitleMacros(pieces[i], *e, tmHtmlEscape);
        }
        lines << item.trimmed();
    }
    lines << parts.Footer;
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace kx
