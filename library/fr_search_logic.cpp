/*
 * Turns the panel's search text, field and source into searches run by TBaseSearch, and shows the
 * matches in the result list. StartSearch hands over source, sort order and text, then
 * HandleResults receives growing results and appends rows that carry just a match number. FillRow
 * writes a row's texts from that match when the row is shown, selected or needed by a command.
 * Sorting happens on the search thread through SortSearchMatches or in the list through
 * SortResultList, with one shared comparison. The command methods at the end pass files or ready
 * rows to Host.
 */
#include "library/fr_search_logic.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_translate.h"
#include "library/fr_search_host.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"

#include <QtCore/QFileInfo>

#include <algorithm>

namespace kx {

// The position in this list is the field index that SortColumnForField maps to a column, so both
// must change together: index 0 is Title, while column 0 is Artist.
QStringList SearchFieldNames() {
    return {QStringLiteral("Title"),    QStringLiteral("Artist"),  QStringLiteral("Album"),
            QStringLiteral("Year"),     QStringLiteral("Genre"),   QStringLiteral("Comment"),
            QStringLiteral("Duration"), QStringLiteral("Filename")};
}

// Same order as the columns that SearchResultRow fills: the first caption belongs to Caption, and
// caption n to SubItems[n - 1].
QStringList SearchColumnCaptions() {
    return {QStringLiteral("Artist"),   QStringLiteral("Title"),     QStringLiteral("Duration"),
            QStringLiteral("Filename"), QStringLiteral("Playcount"), QStringLiteral("Last played"),
            QStringLiteral("Year"),     QStringLiteral("Genre"),     QStringLiteral("Album"),
            QStringLiteral("Comment")};
}

TVirtualItem SearchResultRow(const TPlaylistEntry& e) {
    TVirtualItem row;
    row.Caption = e.artist;
    row.SubItems[0] = e.title;
    row.SubItems[1] = MsToMinSec(e.time);
    row.SubItems[2] = e.filename;
    row.SubItems[3] = QString::number(e.PlayCount);
    row.SubItems[4] = FormatStoredDateTime(e.DateLastPlayed);
    row.SubItems[5] = e.year;
    row.SubItems[6] = e.genre;
    row.SubItems[7] = e.album;
    row.SubItems[8] = e.comment;
    // The play count is also kept as a number, because CompareSearchRows sorts by StrmID and not
    // by the text in SubItems[3].
    row.StrmID = e.PlayCount;
    return row;
}

// The dash appears just when both parts have text after trimming, so a track with a blank artist
// gives its bare title.
QString JoinArtistTitle(const QString& artist, const QString& title) {
    const QString a = artist.trimmed(), t = title.trimmed();
    if (a.isEmpty()) return t;
    if (t.isEmpty()) return a;
    return a + QStringLiteral(" \u2013 ") + t;
}

// Starts from the row of an empty entry, so that columns a search result does not supply hold
// their defaults, then puts in name, duration and file. The result row must have been filled
// before, since its texts are copied from here.
TVirtualItem InsertAllRow(const TVirtualItemData& result) {
    TVirtualItem row;
    FillListItemFromEntry(TPlaylistEntry(), row, fiNoMeasure);
    row.SubItems[1] = JoinArtistTitle(result.Caption, result.SubItems[0]);
    row.SubItems[4] = result.SubItems[1];
    row.SubItems[5] = result.SubItems[2];
    row.ImageIndex = kImageNormal;
    row.EventId = -1;
    return row;
}

namespace {
const QString& ColumnText(const TVirtualItemData& r, int column) {
    return column == 0 ? r.Caption : r.SubItems[column - 1];
}

// What a row is sorted by: the sorted column's text, the title (artists
// that compare equal go by title) and the play count.
struct TSearchSortKey {
    // The key refers to strings held elsewhere, which must outlive the comparison.
    const QString& Text;
    const QString& Title;
    int PlayCount;
};

// Returns a negative, zero or positive value; dir is 1 for ascending and -1 for descending. Both
// sorting paths come through here, so a new rule for a column takes effect in both.
int CompareSearchKeys(const TSearchSortKey& a, const TSearchSortKey& b, int column, int dir,
                      const QString& searchText) {
    // Compared as numbers, so 9 comes before 10; as text "10" would come first.
    if (column == scPlaycount)
        return (a.PlayCount < b.PlayCount ? -1 : a.PlayCount > b.PlayCount ? 1 : 0) * dir;
    const int c = QString::compare(a.Text, b.Text, Qt::CaseInsensitive);
    if (column == scArtist) {
        if (c == 0) return QString::compare(a.Title, b.Title, Qt::CaseInsensitive) * dir;
        if (!searchText.isEmpty()) {
            // Artists that start with what was typed come first in either direction.
            const bool pa = a.Text.startsWith(searchText, Qt::CaseInsensitive);
            const bool pb = b.Text.startsWith(searchText, Qt::CaseInsensitive);
            // This result is not multiplied by dir. With "ab" typed, Abba stands before Crab even
            // when dir is -1, where plain descending order would put Crab first.
            if (pa != pb) return pa ? -1 : 1;
        }
        return (c < 0 ? -1 : 1) * dir;
    }
    return (c < 0 ? -1 : c > 0 ? 1 : 0) * dir;
}

// The text of a result row's column, as SearchResultRow shows it.
QString EntryColumnText(const TPlaylistEntry& e, int column) {
    // Play count has no case and yields an empty text, as its comparison uses the number. The
    // other texts must stay equal to those of SearchResultRow, or the two sorting paths would
    // order differently.
    switch (column) {
    case scArtist:
        return e.artist;
    case scTitle:
        return e.title;
    case scDuration:
        return MsToMinSec(e.time);
    case scFilename:
        return e.filename;
    case scLastPlayed:
        return FormatStoredDateTime(e.DateLastPlayed);
    case scYear:
        return e.year;
    case scGenre:
        return e.genre;
    case scAlbum:
        return e.album;
    case scComment:
        return e.comment;
    default:
        return {};
    }
}
} // namespace

// Reads the texts out of the rows, so both rows must have been filled by FillRow.
int CompareSearchRows(const TVirtualItemData& a, const TVirtualItemData& b, int column, int dir,
                      const QString& searchText) {
    return CompareSearchKeys({ColumnText(a, column), a.SubItems[0], a.StrmID},
                             {ColumnText(b, column), b.SubItems[0], b.StrmID}, column, dir, searchText);
}

// Sorts indexes instead of the large entries and builds each column text once, not at every
// comparison. StartSearch has it run on the search thread, so it must work on its arguments alone.
void SortSearchMatches(std::vector<TPlaylistEntry>& matches, int column, int dir, const QString& searchText) {
    if (column < 0 || column >= scColumnCount || matches.size() < 2) return;
    std::vector<QString> texts(matches.size());
    std::vector<size_t> order(matches.size());
    for (size_t i = 0; i < matches.size(); ++i) {
        texts[i] = EntryColumnText(matches[i], column);
        order[i] = i;
    }
    // The stable sort leaves matches that compare equal in the order in which they were found.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareSearchKeys({texts[a], matches[a].title, matches[a].PlayCount},
                                 {texts[b], matches[b].title, matches[b].PlayCount}, column, dir, searchText) < 0;
    });
    // The order {2, 0, 1} moves the third entry to the front. Every index occurs once in it, so no
    // entry is moved from twice.
    std::vector<TPlaylistEntry> sorted;
    sorted.reserve(matches.size());
    for (size_t i : order)
        sorted.push_back(std::move(matches[i]));
    matches.swap(sorted);
}

// Comment (field 5) and any index out of range give -2, which tells StartSearch to leave the
// list's sort column as it is. It differs from -1, which HandleResults sets for an unsorted list.
int SortColumnForField(int field) {
    static const int columns[] = {scTitle, scArtist, scAlbum, scYear, scGenre, -2, scDuration, scFilename};
    return field >= 0 && field < 8 ? columns[field] : -2;
}

// Even rows keep the base colour. For odd rows the sign of the factor depends on the luminance:
// 100 and above takes -0.08, below that 0.7.
TColor SearchRowColor(int index, TColor base) {
    if (index % 2 == 0) return base;
    return ScaleColor(base, ColorLuminance(base) >= 100 ? -0.08 : 0.7);
}

// Width 368 with a stop button of 20 and a browse button of 24 gives w = 40: the box is 96 wide,
// stop sits at 100, the field choice at 124 is 75 wide, and the library at 204 is 160 wide and
// ends at 364, 4 short of the edge. The folder box takes 136 of that, and browse follows at 340.
TSearchFrLayout SearchFrLayout(int width, int stopWidth, int browseWidth) {
    TSearchFrLayout l;
    // The division rounds down; the pixels left over go to the library column, whose width is
    // computed from the full width.
    const int w = (width - 8) / 9;
    l.SearchX = 4;
    l.SearchInX = 3 * w + 4;
    l.LibraryX = 5 * w + 4;
    l.FindTextWidth = l.SearchInX - l.SearchX - stopWidth - 4;
    l.StopX = l.SearchX + l.FindTextWidth;
    l.FindIndexWidth = l.LibraryX - 5 - l.SearchInX;
    l.LibraryWidth = width - l.FindTextWidth - stopWidth - l.FindIndexWidth - 17;
    l.FolderWidth = l.LibraryWidth - browseWidth;
    l.BrowseX = width - 4 - browseWidth;
    return l;
}

// ---------------------------------------------------------------- TSearchRowStock

// Result rows are large (every column's text); a hundred thousand fresh ones
// per search cost the main thread more in new memory than the search itself.
// The rows of a finished list are kept for the next search's results as they
// are: a result row gets all its values when it is first shown (FillRow), so
// what an earlier search left in it is never seen. Main thread only.
struct TSearchRowStock {
    // These rows are owned here until Take hands them out.
    std::vector<PVItem> Spare;
    ~TSearchRowStock() { Free(std::move(Spare)); }
    void Keep(std::vector<PVItem> rows) {
        if (Spare.empty())
            Spare = std::move(rows);
        else
            Spare.insert(Spare.end(), rows.begin(), rows.end());
    }
    // n rows, kept ones first.
    std::vector<PVItem> Take(size_t n) {
        // With 3 rows in stock and n = 5, the 3 are reused and 2 are created. The caller becomes
        // the owner of all 5.
        const size_t kept = std::min(n, Spare.size());
        // Taken from the tail, so the resize below merely cuts the end and no pointer stays in the
        // stock as well.
        std::vector<PVItem> rows(Spare.end() - ptrdiff_t(kept), Spare.end());
        Spare.resize(Spare.size() - kept);
        rows.reserve(n);
        while (rows.size() < n)
            rows.push_back(new TVirtualItem());
        return rows;
    }
    // A long list is freed off the main thread: that takes longer than a frame.
    static void Free(std::vector<PVItem> rows) {
        if (rows.size() < 2000) {
            for (PVItem p : rows)
                delete p;
            return;
        }
        // The vector moves into the job, which thereby owns the rows until it has deleted them.
        RunDetached([rows = std::move(rows)] {
            for (PVItem p : rows)
                delete p;
        });
    }
};

// ---------------------------------------------------------------- TSearchFrLogic

TSearchFrLogic::TSearchFrLogic(TKxListModel& results)
    : FResults(results), FStock(std::make_unique<TSearchRowStock>()) {
    FResults.OnData = [this](TKxListModel*, int row) { FillRow(row); };
    // Selected rows are read directly (a drop onto a playlist takes their file).
    FResults.OnSelectItem = [this](TKxListModel*, int row, bool selected) {
        if (!selected) return;
        // A negative row means that no single row is named, so the whole selection is filled.
        if (row >= 0) {
            FillRow(row);
        } else {
            for (int i = FResults.FirstSelected(); i >= 0; i = FResults.NextSelected(i))
                FillRow(i);
        }
    };
}

// The list is held by reference and may live on, while its handlers capture this object, so they
// have to be cleared.
TSearchFrLogic::~TSearchFrLogic() {
    FBS.reset(); // its threads end before the handlers go
    FResults.OnData = nullptr;
    FResults.OnSelectItem = nullptr;
}

void TSearchFrLogic::Notify() {
    if (Changed) Changed();
}

void TSearchFrLogic::SetStatus(const QString& text) {
    FStatus = text;
    Notify();
}

// Strips leading white space but keeps trailing: "  abba " becomes "abba ".
QString TSearchFrLogic::TrimmedSearchText() const {
    qsizetype i = 0;
    while (i < FSearchText.size() && FSearchText[i].isSpace())
        ++i;
    return FSearchText.mid(i);
}

void TSearchFrLogic::SetSearchText(const QString& text) {
    FSearchText = text;
    StartSearch();
}

void TSearchFrLogic::SetFieldIndex(int index, bool search) {
    FFieldIndex = index;
    if (search) StartSearch();
}

void TSearchFrLogic::SetLibraryIndex(int index, bool search) {
    FLibraryIndex = index;
    if (search) StartSearch();
}

void TSearchFrLogic::FillLibraries() {
    // The choice is remembered by name, because its index can shift when library files come or go.
    // If the name is gone, index 0 is chosen. No search is started here.
    const QString previous = FLibraries.value(FLibraryIndex);
    QStringList names;
    for (const QString& file :
         ListFilesSafe(MusicLibraryFolderPath(), false, [](const QString&, const QString& n) {
             return QFileInfo(n).suffix().toLower() == QLatin1String("xml");
         }))
        names << QFileInfo(file).completeBaseName();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // Put in front after sorting, because Source takes index 0 as all libraries.
    names.prepend(LangStr(26));
    FLibraries = names;
    const int again = int(FLibraries.indexOf(previous));
    FLibraryIndex = again >= 0 ? again : 0;
    Notify();
}

// The list's own direction has the opposite sign of FSearchSortDir, here as in StartSearch.
void TSearchFrLogic::SetSearchSortDir(int dir) {
    FSearchSortDir = dir;
    FResults.SetSortDirection(-dir);
}

// "*" stands for all libraries and is also the answer for an index outside the list.
QString TSearchFrLogic::Source() const {
    if (FFolderMode) return FFolder;
    if (FLibraryIndex <= 0 || FLibraryIndex >= FLibraries.size()) return QStringLiteral("*");
    return MusicLibraryFolderPath() + FLibraries[FLibraryIndex] + QStringLiteral(".xml");
}

// Stops the running search before its source and order are replaced, and starts the new one after
// all settings are in place. A negative field index leaves everything as it was.
void TSearchFrLogic::StartSearch() {
    if (FFieldIndex < 0) return;
    const QString source = Source();
    if (!FBS)
        FBS = std::make_unique<TBaseSearch>(
            source, [this](const std::vector<TPlaylistEntry>& r, int code) { HandleResults(r, code); },
            ReadInfo);
    FBS->Stop();
    FSearching = true;
    FBS->SetFN(source);
    FBS->SetReadInfo(ReadInfo);
    // Sorted results are sorted by the search thread: a hundred thousand rows
    // take far longer than a frame to sort.
    const int field = SortColumnForField(FFieldIndex);
    // A search by comment has no column of its own and sorts by the one the list already has; if
    // that is -1, the search thread does not sort.
    const int column = field != -2 ? field : FResults.SortColumn();
    FWorkerSorts = SortResults && column >= 0 && column < scColumnCount;
    // Column, direction and text are captured by value, since the search thread uses them while
    // the main thread may change the members. Without sorting, an empty order replaces the one
    // from an earlier search.
    if (FWorkerSorts)
        FBS->SetOrder([column, dir = FSearchSortDir, text = TrimmedSearchText()](std::vector<TPlaylistEntry>& m) {
            SortSearchMatches(m, column, dir, text);
        });
    else
        FBS->SetOrder({});
    FBS->Search(TrimmedSearchText(), FFieldIndex);
    if (field != -2) FResults.SetSortColumn(field);
    FResults.SetSortDirection(-FSearchSortDir);
    // The next stop click then counts as a first click again.
    FStopTag = 0;
    SetStatus(QStringLiteral("Loading base..."));
}

void TSearchFrLogic::Stop() {
    if (FBS) FBS->Stop();
    FSearching = false;
}

// The first click stops the search and empties the box but keeps the results found so far; a
// second click, with FStopTag at 1, searches with empty text. Any search started in between sets
// the tag back to 0.
void TSearchFrLogic::StopClick() {
    Stop();
    if (FStopTag == 1) {
        FStopTag = 0;
        // Clearing the box searches for everything, as an empty box does.
        if (ShowSearchText && !FSearchText.isEmpty()) ShowSearchText(QString());
        FSearchText.clear();
        StartSearch();
    } else {
        FStopTag = 1;
        FSearchText.clear();
        if (ShowSearchText) ShowSearchText(QString());
        Notify();
    }
}

// Does both steps of StopClick at once.
void TSearchFrLogic::StopRightClick() {
    Stop();
    if (ShowSearchText) ShowSearchText(QString());
    FSearchText.clear();
    StartSearch();
}

void TSearchFrLogic::ClearResults() {
    // The rows are kept for the next results.
    std::vector<PVItem> old;
    // Swapping the pointers out keeps the rows alive for the stock. The drag, the mark and the
    // scroll position are reset next, as they refer to rows that are gone.
    old.swap(FResults._items.Raw());
    FResults.StopDrag();
    FResults.FMarked = -1;
    FResults.SetTopIndex(0);
    FResults.UpdateCount();
    FStock->Keep(std::move(old));
}

// Code 0 and above is progress in percent, -2 empties the list, and -1 means finished. The results
// are the whole set so far, not just the new part, so rows are added from the list's present count
// on.
void TSearchFrLogic::HandleResults(const std::vector<TPlaylistEntry>& results, int code) {
    if (code >= 0) FStatus = QStringLiteral("Searching... %1%").arg(code);
    if (code == -2) {
        FResults.Lock();
        ClearResults();
        FResults.Unlock();
    } else {
        // A row gets its texts when it is first shown or selected (FillRow):
        // a hundred thousand matches cost no more than the rows in view.
        // Appended rows below the view redraw only the scroll bar.
        const int from = FResults.Count();
        const int to = int(results.size());
        if (to > from) {
            // With 300 rows shown and 500 results, 200 rows are taken and numbered 301 to 500.
            // Reused rows still hold old texts, but the new ItemID ties them to their match.
            std::vector<PVItem> rows = FStock->Take(size_t(to - from));
            for (int i = from; i < to; ++i)
                rows[size_t(i - from)]->ItemID = i + 1; // its match, 1-based
            FResults.AppendOwnedRows(rows);
        }
    }
    if (code == -1) {
        FResults.Lock();
        FSearching = false;
        if (!SortResults) FResults.SetSortColumn(-1);
        FStatus = QStringLiteral("%1 tracks").arg(FResults.Count());
        // Sorts here when the search thread did not, for example when SortResults was switched on
        // while the search was running.
        if (SortResults && !FWorkerSorts && FResults.Count() > 0) {
            const int column = FResults.SortColumn();
            if (column >= 0 && column < scColumnCount) SortResultList();
        }
        // The first result is ready for Ins, Num+ and Num- from the box.
        if (FResults.Count() > 0 && FResults.GetSelCount() == 0) {
            FResults.SetItemFocused(0);
            FResults.SetSelected(0, true);
        }
        FResults.Unlock();
    }
    Notify();
}

// The match is found by ItemID and not by row position, so it stays right after the list has been
// sorted.
void TSearchFrLogic::FillRow(int row) {
    if (row < 0 || row >= FResults.Count()) return;
    TVirtualItem& r = *FResults._items.Get(row);
    const size_t i = size_t(r.ItemID);
    // Match numbers start at 1: ItemID 1 reads Results()[0], and 0 means there is no match to
    // fetch.
    if (i == 0 || !FBS || i > FBS->Results().size()) return;
    r = SearchResultRow(FBS->Results()[i - 1]);
}

// Needed before work that reads every row's texts, such as a sort or InsertAll, because rows never
// shown are still unfilled.
void TSearchFrLogic::FillAll() {
    for (int i = 0; i < FResults.Count(); ++i)
        FillRow(i);
}

// True from StartSearch until the finishing code -1 arrives or Stop is called.
bool TSearchFrLogic::Busy() const {
    return FSearching;
}

void TSearchFrLogic::WaitFor() {
    if (FBS) FBS->WaitFor();
}

void TSearchFrLogic::SortResultList() {
    const int column = FResults.SortColumn();
    if (column < 0 || column >= scColumnCount) {
        if (ShowError)
            ShowError(QStringLiteral("Column index is invalid (%1)").arg(column), QStringLiteral("Error"));
        return;
    }
    // Without this, unfilled rows would be compared by empty texts or those of an earlier search.
    FillAll();
    const int dir = FSearchSortDir;
    const QString text = TrimmedSearchText();
    FResults.CustomSort([&](const TVirtualItem* a, const TVirtualItem* b) {
        return CompareSearchRows(*a, *b, column, dir, text);
    });
}

// A new column starts with FSearchSortDir at 1, which is then negated, so its first click sorts
// with -1 and the next with 1. The column must be set before SortResultList, which reads it from
// the list.
void TSearchFrLogic::ColumnClick(int column) {
    if (column != FResults.SortColumn()) FSearchSortDir = 1;
    SetSearchSortDir(-FSearchSortDir);
    FResults.SetSortColumn(column);
    SortResultList();
}

// Fills the row first, so it also works for rows never shown. A row out of range, such as the
// negative one of an empty selection, gives an empty string.
QString TSearchFrLogic::RowFile(int row) {
    if (row < 0 || row >= FResults.Count()) return {};
    FillRow(row);
    return std::as_const(*FResults._items.Get(row)).SubItems[2];
}

QStringList TSearchFrLogic::SelectedFiles() {
    QStringList files;
    for (int i = FResults.FirstSelected(); i >= 0; i = FResults.NextSelected(i))
        files << RowFile(i);
    return files;
}

void TSearchFrLogic::AddSelected(bool toEnd) {
    // The right is asked for last, because CanEditPlaylist shows a message when it is missing;
    // with nothing selected no message should appear.
    if (!Host || FResults.GetSelCount() == 0 || !Host->CanEditPlaylist()) return;
    const QStringList files = SelectedFiles();
    if (toEnd)
        Host->AddFilesToEnd(files);
    else
        Host->InsertFilesAfterSelected(files);
}

// Takes the row it is given, whatever the selection is.
void TSearchFrLogic::InsertRow(int row) {
    const QString file = RowFile(row);
    if (!Host || file.isEmpty() || !Host->CanEditPlaylist()) return;
    Host->InsertFilesAfterSelected({file});
}

// Hands over ready rows in list order, built from the result texts, where AddSelected passes file
// names.
void TSearchFrLogic::InsertAll() {
    if (!Host || FResults.Count() == 0 || !Host->CanEditPlaylist()) return;
    FillAll();
    std::vector<TVirtualItem> rows;
    rows.reserve(size_t(FResults.Count()));
    for (int i = 0; i < FResults.Count(); ++i)
        rows.push_back(InsertAllRow(*FResults._items.Get(i)));
    Host->AppendRows(rows);
}

// Uses the first selected row alone. SourceId goes along so that the pre-listen window can step
// through this list.
void TSearchFrLogic::PrelistenSelected() {
    const QString file = RowFile(FResults.FirstSelected());
    if (Host && !file.isEmpty()) Host->PrelistenFrom(file, SourceId);
}

void TSearchFrLogic::CueBenchSelected() {
    const QString file = RowFile(FResults.FirstSelected());
    if (Host && !file.isEmpty()) Host->OpenTrackEditor(file);
}

} // namespace kx
