/*
 * Keeps the library's entries and the rows shown over them. FAll owns the entries on the heap,
 * FShown points into them, and FIndexes holds the library position of each shown row while a
 * filter is active. Because entries never change address, FAll can be reordered or compacted and
 * the view rebuilt from it afterwards. Whether a filter is active is not stored but follows from
 * the two sizes, so code that changes both must ask before it starts.
 */
#include "base/base_library.h"

#include "base/base_columns.h"
#include "foundation/ov_trackbase.h"
#include "toolkit/kx_text.h"


#include <algorithm>
#include <numeric>

namespace kx {

// Without a filter the rows stand in library order, so the row number is the position itself.
// FIndexes may be empty then and is not read.
int TBaseLibrary::LibraryIndexOfRow(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    return FilterActive() ? FIndexes[size_t(row)] : row;
}

TBaseEntry* TBaseLibrary::FindById(int64_t id) const {
    for (const auto& e : FAll)
        if (e->Id == id) return e.get();
    return nullptr;
}

// FNextId keeps counting, so an id held from before a clear or a load finds nothing and cannot hit
// a new entry.
void TBaseLibrary::Clear() {
    FShown.clear();
    FIndexes.clear();
    FAll.clear();
}

void TBaseLibrary::Append(TPlaylistEntryArr entries) {
    // One entry at a time (a batch of additions) grows geometrically; an
    // exact reserve each time would copy the whole library per entry.
    if (entries.size() > 1) FAll.reserve(FAll.size() + entries.size());
    const bool filtered = FilterActive();
    for (auto& e : entries) {
        auto entry = std::make_unique<TBaseEntry>();
        entry->Id = FNextId++;
        entry->E = std::move(e);
        // The size before the push is the position the new entry is about to get. FIndexes has to
        // grow together with FShown while a filter is active.
        if (filtered) FIndexes.push_back(int(FAll.size()));
        FShown.push_back(entry.get());
        FAll.push_back(std::move(entry));
    }
}

// Rows outside the view are ignored and a row given twice counts once, because the rows are first
// turned into marks on library positions. No entry moves until the marks are complete, so the row
// numbers may come in any order.
void TBaseLibrary::RemoveRows(const std::vector<int>& rows) {
    std::vector<char> drop(FAll.size(), 0);
    for (int r : rows) {
        const int i = LibraryIndexOfRow(r);
        if (i >= 0) drop[size_t(i)] = 1;
    }
    // Asked before FAll shrinks: with fewer entries left, the size comparison could report no
    // filter although one was active.
    const bool filtered = FilterActive();
    std::vector<std::unique_ptr<TBaseEntry>> kept;
    // Maps old positions to new ones, with -1 for a removed entry. Dropping position 1 of four
    // gives 0, -1, 1, 2.
    std::vector<int> newIndex(FAll.size(), -1);
    kept.reserve(FAll.size());
    for (size_t i = 0; i < FAll.size(); ++i)
        if (!drop[i]) {
            newIndex[i] = int(kept.size());
            kept.push_back(std::move(FAll[i]));
        }
    FAll = std::move(kept);
    if (!filtered) {
        ResetFilter();
        return;
    }
    std::vector<TBaseEntry*> shown;
    std::vector<int> indexes;
    // Walking the old view keeps its order and leaves the filter result standing without running
    // the filter again.
    for (int old : FIndexes)
        if (newIndex[size_t(old)] >= 0) {
            shown.push_back(FAll[size_t(newIndex[size_t(old)])].get());
            indexes.push_back(newIndex[size_t(old)]);
        }
    FShown = std::move(shown);
    FIndexes = std::move(indexes);
}

void TBaseLibrary::ResetFilter() {
    FShown.clear();
    FShown.reserve(FAll.size());
    for (const auto& e : FAll)
        FShown.push_back(e.get());
    FIndexes.clear();
}

QString TBaseLibrary::Load(const QString& fileName) {
    // The old contents, name and modified mark are given up before reading starts, so a failed
    // load leaves an empty library under the new name.
    Clear();
    BFName = fileName;
    LibraryModified = false;
    TPlaylistEntryArr read;
    QString error;
    TTrackBase::LoadBase(fileName, read, error, true);
    if (!error.isEmpty()) return error;
    Append(std::move(read));
    return {};
}

TPlaylistEntryArr TBaseLibrary::Entries(bool shownOnly) const {
    TPlaylistEntryArr out;
    if (shownOnly) {
        out.reserve(FShown.size());
        for (const TBaseEntry* e : FShown)
            out.push_back(e->E);
    } else {
        out.reserve(FAll.size());
        for (const auto& e : FAll)
            out.push_back(e->E);
    }
    return out;
}

// LibraryModified stays as it was; clearing it after a save is up to the caller.
void TBaseLibrary::Save(const QString& fileName, bool shownOnly) const {
    TTrackBase::SaveBase(fileName, Entries(shownOnly));
}

// The old view is dropped at once, so a pass stopped at the first step shows no rows. The step
// must not add, remove or reorder entries, since the count is taken once and positions are stored
// along the way. With no text given, every entry matches.
bool TBaseLibrary::ApplyFilter(const TBaseSearchTexts& texts, const TBasePassStep& step) {
    FShown.clear();
    FIndexes.clear();
    TBaseSearchTexts upper;
    std::vector<int> active;
    for (int f = 0; f < kBaseSearchFields; ++f)
        if (!texts[size_t(f)].isEmpty()) {
            upper[size_t(f)] = texts[size_t(f)].toUpper();
            active.push_back(f);
        }
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (step && !step(i, count)) return false;
        TBaseEntry* entry = FAll[size_t(i)].get();
        const TPlaylistEntry& e = entry->E;
        bool match = true;
        for (int f : active) {
            const QString* field = nullptr;
            // Declared outside the switch because field points to it until the comparison below.
            QString time;
            switch (TBaseSearchField(f)) {
            case TBaseSearchField::Artist: field = &e.artist; break;
            case TBaseSearchField::Title: field = &e.title; break;
            case TBaseSearchField::Album: field = &e.album; break;
            case TBaseSearchField::Year: field = &e.year; break;
            case TBaseSearchField::Genre: field = &e.genre; break;
            case TBaseSearchField::Comment: field = &e.comment; break;
            case TBaseSearchField::Time: time = MsToMinSec(e.time); field = &time; break;
            case TBaseSearchField::FileName: field = &e.filename; break;
            }
            if (!field->toUpper().contains(upper[size_t(f)])) {
                match = false;
                break;
            }
        }
        if (match) {
            FShown.push_back(entry);
            FIndexes.push_back(i);
        }
    }
    return true;
}

bool TBaseLibrary::SortByColumn(int column) {
    // The filter is lifted and the direction updated even for a column that does not sort.
    ResetFilter();
    // Flipped first, then set to 1 when the column is another one. Clicking column 3 twice on a
    // fresh library gives 1, then -1.
    SortDirection = -SortDirection;
    if (column != SortColumn) {
        SortColumn = column;
        SortDirection = 1;
    }
    if (!BaseColumnSorts(column)) return false;
    const size_t n = FAll.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    const int dir = SortDirection;
    if (BaseColumnNumeric(column)) {
        std::vector<int64_t> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = BaseSortNumber(FAll[i]->E, column, FileTypeIndex);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            // Both directions use a strict comparison, so equal keys keep their present library
            // order. Negating the ascending test would call equal keys smaller than each other,
            // which std::stable_sort does not allow.
            return dir > 0 ? keys[a] < keys[b] : keys[b] < keys[a];
        });
    } else {
        // One collation key per entry: the locale's case-insensitive order
        // without comparing texts anew for every pair.
        const TBaseCollator collator;
        std::vector<QByteArray> keys;
        std::vector<QByteArray> second;
        keys.reserve(n);
        for (size_t i = 0; i < n; ++i)
            keys.push_back(collator.SortKey(BaseSortText(FAll[i]->E, column)));
        // Column 0 has a second key, the title, which decides between entries with equal first
        // keys.
        if (column == 0) {
            second.reserve(n);
            for (size_t i = 0; i < n; ++i)
                second.push_back(collator.SortKey(FAll[i]->E.title));
        }
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            // Swapping the operands reverses both keys at once and keeps the comparison strict.
            if (dir < 0) std::swap(a, b);
            int c = keys[a].compare(keys[b]);
            if (c == 0 && column == 0) c = second[a].compare(second[b]);
            return c < 0;
        });
    }
    // Only the owning pointers change place. The view is out of order until ResetFilter rebuilds
    // it below.
    std::vector<std::unique_ptr<TBaseEntry>> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(FAll[i]));
    FAll = std::move(sorted);
    ResetFilter();
    return true;
}

// A duration of 0 means not known: entries of 180000 and 0 ms give 180000 with Open set, so the
// sum is a lower bound.
TBaseTotal TBaseLibrary::LibraryTotal() const {
    TBaseTotal t;
    for (const auto& e : FAll) {
        t.Ms += e->E.time;
        if (e->E.time == 0) t.Open = true;
    }
    return t;
}

// Rows outside the view add nothing, and a row listed twice is counted twice.
TBaseTotal TBaseLibrary::RowsTotal(const std::vector<int>& rows) const {
    TBaseTotal t;
    for (int r : rows)
        if (const TBaseEntry* e = Row(r)) {
            t.Ms += e->E.time;
            if (e->E.time == 0) t.Open = true;
        }
    return t;
}

} // namespace kx
