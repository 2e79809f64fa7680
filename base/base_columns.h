#pragma once
// The 26 columns of the library list: built-in captions and widths, the
// text of a cell, and the order each sortable column sorts by.
// Main thread (the collator and the language strings are shared).
#include "foundation/BaseType.h"

#include <QtCore/QString>

#include <functional>

namespace kx {

constexpr int kBaseColumnCount = 26;
constexpr int kBaseRowNumberColumn = 17;
constexpr int kBaseFirstCustomColumn = 21;

struct TBaseColumnDef {
    const char* Caption; // UTF-8
    int Width;
};
const TBaseColumnDef& BaseColumn(int column);

// What a cell shows beyond the entry itself.
struct TBaseCellContext {
    int FnPlaylistColType = 0; // 0 full path, 1 name and path, 2 name only
    std::function<QString(const TPlaylistEntry&)> FileTypeName;
};
// The text of column `column` for the entry on row `row` (from 0).
QString BaseCellText(const TPlaylistEntry& e, int column, int row, const TBaseCellContext& context);

// File sizes: up to 1000 bytes "0 b", from 1000001 bytes megabytes, else
// kilobytes, two decimals with the locale's separator.
QString BaseSizeText(int64_t bytes);

// Whether the column sorts.
bool BaseColumnSorts(int column);
// The text a text column sorts by (empty for the numeric columns).
QString BaseSortText(const TPlaylistEntry& e, int column);
// The number a numeric column sorts by.
int64_t BaseSortNumber(const TPlaylistEntry& e, int column, const std::function<int(const TPlaylistEntry&)>& fileType);
bool BaseColumnNumeric(int column);

// Sort keys of the user's locale, letter case ignored: byte strings that
// compare as the texts collate.
class TBaseCollator {
public:
    TBaseCollator();
    ~TBaseCollator();
    TBaseCollator(const TBaseCollator&) = delete;
    TBaseCollator& operator=(const TBaseCollator&) = delete;
    QByteArray SortKey(const QString& text) const;

private:
    void* FCollator = nullptr;
};

} // namespace kx
