#pragma once
// The open music library without a display: every entry of the library
// (List2, owning, library order), the rows shown (List) with their library
// positions (Indexes), the filter over eight field texts, sorting by a
// column, the totals, and opening and saving the library file. The library
// window shows it; tests and benchmarks drive it directly.
//
// Every entry carries an id that stays with it for the life of the open
// library, so a result computed later (a worker, a dialog) finds its entry
// even after sorts, filters and removals.
//
// Main thread only.
#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kx {

struct TBaseEntry {
    int64_t Id = 0;
    TPlaylistEntry E;
};

// The eight search fields, left to right under the list.
enum class TBaseSearchField { Artist, Title, Album, Year, Genre, Comment, Time, FileName };
constexpr int kBaseSearchFields = 8;
using TBaseSearchTexts = std::array<QString, kBaseSearchFields>;

// Called between two entries of a long pass with the entry index and the
// count; false stops the pass.
using TBasePassStep = std::function<bool(int index, int count)>;

// A sum of durations; Open is set when an entry in it has no duration.
struct TBaseTotal {
    int64_t Ms = 0;
    bool Open = false;
};

class TBaseLibrary {
public:
    TBaseLibrary() = default;
    TBaseLibrary(const TBaseLibrary&) = delete;
    TBaseLibrary& operator=(const TBaseLibrary&) = delete;

    // ---- Contents
    const std::vector<std::unique_ptr<TBaseEntry>>& List2() const { return FAll; }
    const std::vector<TBaseEntry*>& List() const { return FShown; }
    const std::vector<int>& Indexes() const { return FIndexes; }
    int Count() const { return int(FAll.size()); }
    int RowCount() const { return int(FShown.size()); }
    // A filter is active exactly when fewer rows are shown than the library holds.
    bool FilterActive() const { return FShown.size() < FAll.size(); }
    // The library position of a shown row (-1 outside).
    int LibraryIndexOfRow(int row) const;
    TBaseEntry* Row(int row) const { return row >= 0 && row < RowCount() ? FShown[size_t(row)] : nullptr; }
    TBaseEntry* FindById(int64_t id) const;

    // Frees every entry; the view shows nothing.
    void Clear();
    // Appends entries to the library and to the shown rows.
    void Append(TPlaylistEntryArr entries);
    // Removes the entries of the given shown rows from the library.
    void RemoveRows(const std::vector<int>& rows);
    // Every entry shown again, in library order.
    void ResetFilter();

    // ---- The file
    QString BFName;
    bool LibraryModified = false;
    // Frees all entries and reads the file (BFName := file, LibraryModified
    // cleared). Answers the error text (empty when read); on an error the
    // library stays empty.
    QString Load(const QString& fileName);
    // Writes the shown rows or the whole library. Throws EFileStreamError.
    void Save(const QString& fileName, bool shownOnly) const;
    TPlaylistEntryArr Entries(bool shownOnly) const;

    // ---- Filter. Each non-empty text must occur (upper-cased) in its field;
    // the time field is the "mm:ss" text of the duration. step runs between
    // entries; a stopped pass leaves the rows found so far. True when the
    // pass ran to the end.
    bool ApplyFilter(const TBaseSearchTexts& texts, const TBasePassStep& step = {});

    // ---- Sorting by a column header: the same column again flips the
    // direction, another column sorts ascending. The library takes the shown
    // order. False for the columns that do not sort (the order stays).
    int SortColumn = -1;
    int SortDirection = -1;
    bool SortByColumn(int column);

    // ---- Totals
    TBaseTotal LibraryTotal() const;
    TBaseTotal RowsTotal(const std::vector<int>& rows) const;

    // Display settings the cell texts and sorting read.
    int FnPlaylistColType = 0;
    // The track-category name of an entry (empty without a profile).
    std::function<QString(const TPlaylistEntry&)> FileTypeName;
    std::function<int(const TPlaylistEntry&)> FileTypeIndex;

private:
    std::vector<std::unique_ptr<TBaseEntry>> FAll;
    std::vector<TBaseEntry*> FShown;
    std::vector<int> FIndexes;
    int64_t FNextId = 1;
};

} // namespace kx
