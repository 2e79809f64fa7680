/*
 * Turns a library entry and a column number into the text a cell shows and the value its column
 * sorts by. StoredText hands out the texts kept in the entry and serves both display and text
 * sorting; the remaining columns are computed on the spot. BaseColumnNumeric tells which sort
 * value applies: BaseSortNumber for numbers, otherwise BaseSortText, whose result TBaseCollator
 * can turn into a byte key. The switches spell out column numbers, so they have to agree with the
 * caption table.
 */
#include "base/base_columns.h"

#include "base/base_helpers.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>

#include <unicode/ucol.h>

#include <algorithm>

namespace kx {

namespace {
// The position in this table is the column number used by the switches below. Moving a caption
// without changing them would put it over another column's data.
const TBaseColumnDef kColumns[kBaseColumnCount] = {
    {"Исполнитель", 120}, {"Название", 120}, {"Альбом", 120}, {"Год", 44},       {"Жанр", 60},
    {"Комментарий", 100}, {"Время", 50},     {"Имя файла на диске", 120},        {"Size", 65},
    {"Date Added", 120},  {"BPM", 50},       {"Rating", 50},  {"Language", 50},  {"Gender", 50},
    {"Playcount", 40},    {"Last Played", 150}, {"Bitrate", 50}, {"#", 30},      {"File Type", 70},
    {"Start date", 70},   {"End date", 70},  {"Custom1", 50}, {"Custom2", 50},   {"Custom3", 50},
    {"Custom4", 50},      {"Custom5", 50},
};

QString NumberOrEmpty(int64_t v) {
    return v == 0 ? QString() : QString::number(v);
}
} // namespace

const TBaseColumnDef& BaseColumn(int column) {
    // A column outside 0 … 25 gets the definition of column 0, so the returned reference is valid
    // for any argument.
    return kColumns[column < 0 || column >= kBaseColumnCount ? 0 : column];
}

QString BaseSizeText(int64_t bytes) {
    const QLocale locale;
    // The limits are decimal but the division is binary: 1000001 bytes show as 0.95 MB, while
    // 1000000 bytes still show as 976.56 KB.
    if (bytes >= 1000001) return locale.toString(double(bytes) / 1024.0 / 1024.0, 'f', 2) + QStringLiteral(" MB");
    // A small file shows its bytes: "0 b" for a file that is not empty
    // would read as an empty or broken one.
    if (bytes <= 1000) return QStringLiteral("%1 b").arg(std::max<int64_t>(bytes, 0));
    return locale.toString(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

namespace {
// The stored text a column shows as it is, or null for the computed columns.
const QString* StoredText(const TPlaylistEntry& e, int column) {
    switch (column) {
    case 0: return &e.artist;
    case 1: return &e.title;
    case 2: return &e.album;
    case 3: return &e.year;
    case 4: return &e.genre;
    case 5: return &e.comment;
    case 9: return &e.DateAdded;
    case 10: return &e.BPM;
    case 12: return &e.Language;
    case 15: return &e.DateLastPlayed;
    default:
        // Columns 21 … 25 map to OVField 0 … 4, so column 23 reads OVField[2].
        if (column >= kBaseFirstCustomColumn && column < kBaseColumnCount)
            return &e.OVField[size_t(column - kBaseFirstCustomColumn)];
        return nullptr;
    }
}
} // namespace

QString BaseCellText(const TPlaylistEntry& e, int column, int row, const TBaseCellContext& context) {
    // Stored columns are answered here, which leaves the switch with computed ones. An empty
    // stored text still returns here, because the test is on the pointer and not on the text.
    if (const QString* text = StoredText(e, column)) return *text;
    switch (column) {
    case 6: return MsToMinSec(e.time);
    case 7: {
        const QString name = QFileInfo(e.filename).fileName();
        if (context.FnPlaylistColType == 1) return name + QStringLiteral("  (") + e.filename + u')';
        if (context.FnPlaylistColType == 2) return name;
        return e.filename;
    }
    case 8: return BaseSizeText(e.size);
    case 11: return NumberOrEmpty(e.Rating);
    case 13: return GetGenderName(e.Gender);
    case 14: return QString::number(e.PlayCount);
    case 16: return NumberOrEmpty(e.bitrate);
    case 17: return QString::number(row + 1);
    case 18: return context.FileTypeName ? context.FileTypeName(e) : QString();
    case 19: return FormatDayMonth(e.StartDate);
    case 20: return FormatDayMonth(e.EndDate);
    default: return {};
    }
}

bool BaseColumnSorts(int column) {
    // The row number depends on the current order, so it can't define one; the custom columns are
    // left out by the upper bound.
    return column >= 0 && column < kBaseFirstCustomColumn && column != kBaseRowNumberColumn;
}

bool BaseColumnNumeric(int column) {
    // Column 10 is stored as text but counts as numeric, so 90 comes before 128; as text it would
    // come after.
    switch (column) {
    case 6: case 8: case 10: case 11: case 13: case 14: case 16: case 18: return true;
    default: return false;
    }
}

QString BaseSortText(const TPlaylistEntry& e, int column) {
    switch (column) {
    case 7: return e.filename;
    // The date columns sort by the stored string, not by the day and month the cell shows.
    case 19: return e.StartDate;
    case 20: return e.EndDate;
    default: {
        // The numeric test comes first because StoredText would otherwise return the text of
        // column 10.
        const QString* text = BaseColumnNumeric(column) ? nullptr : StoredText(e, column);
        return text ? *text : QString();
    }
    }
}

int64_t BaseSortNumber(const TPlaylistEntry& e, int column, const std::function<int(const TPlaylistEntry&)>& fileType) {
    switch (column) {
    case 6: return e.time;
    case 8: return e.size;
    case 10: {
        bool ok = false;
        const int v = e.BPM.trimmed().toInt(&ok);
        // A text that is empty or not a whole number gives -1 and so stands apart from a real 0: "
        // 128 " gives 128, "128.5" gives -1.
        return ok ? v : -1;
    }
    case 11: return e.Rating;
    case 13: return e.Gender;
    case 14: return e.PlayCount;
    case 16: return e.bitrate;
    case 18: return fileType ? fileType(e) : 0;
    default: return 0;
    }
}

TBaseCollator::TBaseCollator() {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = QLocale().name().toLatin1();
    UCollator* c = ucol_open(locale.constData(), &status);
    if (U_FAILURE(status)) {
        // ICU calls return at once when the status passed in already holds a failure, so it has to
        // be reset before the second attempt.
        status = U_ZERO_ERROR;
        c = ucol_open("", &status);
    }
    // Accents still count at this strength: "A" and "a" get equal keys, "e" and "é" do not.
    if (c) ucol_setStrength(c, UCOL_SECONDARY); // letter case is a tertiary difference
    FCollator = c;
}

TBaseCollator::~TBaseCollator() {
    if (FCollator) ucol_close(static_cast<UCollator*>(FCollator));
}

QByteArray TBaseCollator::SortKey(const QString& text) const {
    // With no collator the key is the case-folded text, which still ignores case but follows code
    // points instead of the locale.
    if (!FCollator) return text.toCaseFolded().toUtf8();
    auto* c = static_cast<UCollator*>(FCollator);
    const auto* u = reinterpret_cast<const UChar*>(text.utf16());
    QByteArray key(64, Qt::Uninitialized);
    int32_t n = ucol_getSortKey(c, u, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // ICU returns the length the whole key needs, even when the buffer is too small. A key of 90
    // bytes thus fails to fit the first 64, and the second call fills a buffer of exactly 90.
    if (n > key.size()) {
        key.resize(n);
        n = ucol_getSortKey(c, u, int32_t(text.size()), reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(std::max(0, n - 1)); // without the terminating zero
    return key;
}

} // namespace kx
