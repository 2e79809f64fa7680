#pragma once
// The search panel's behaviour without a display: the search box, field and
// source choices, the result rows streamed in from the library search, their
// sorting, the two-click stop button and the commands that hand found tracks
// to the main window (ISearchHost). TSearchFr shows it; tests drive it over a
// plain list model. Main thread only.

#include "library/BaseSearch.h"
#include "toolkit/kx_color.h"
#include "toolkit/kx_listitems.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kx {

class ISearchHost;
class TKxListModel;
struct TSearchRowStock;

// The result columns, in order; the file name is sub-item 2 of a row.
enum TSearchColumn : int {
    scArtist,
    scTitle,
    scDuration,
    scFilename,
    scPlaycount,
    scLastPlayed,
    scYear,
    scGenre,
    scAlbum,
    scComment,
    scColumnCount
};

// The built-in field names and column captions.
QStringList SearchFieldNames();
QStringList SearchColumnCaptions();

// One result row: caption the artist; sub-items title, duration, file name,
// play count, last played, year, genre, album, comment; StrmID the play count.
TVirtualItem SearchResultRow(const TPlaylistEntry& e);
// "Artist – Title" of trimmed parts, or the one that is not empty.
QString JoinArtistTitle(const QString& artist, const QString& title);
// The playlist row "Insert all" makes of a result row.
TVirtualItem InsertAllRow(const TVirtualItemData& result);
// The sort comparison of two result rows (see SortResultList).
int CompareSearchRows(const TVirtualItemData& a, const TVirtualItemData& b, int column, int dir,
                      const QString& searchText);
// The order SortResultList gives rows of these entries, applied to the
// entries themselves; safe on any thread.
void SortSearchMatches(std::vector<TPlaylistEntry>& matches, int column, int dir, const QString& searchText);
// The sort column a search by the field sets; -2 leaves it as it is.
int SortColumnForField(int field);
// The background of result row index over the list colour base.
TColor SearchRowColor(int index, TColor base);

// Where the layout rule puts the controls in a frame width pixels wide.
struct TSearchFrLayout {
    int SearchX = 4, SearchInX = 0, LibraryX = 0;
    int FindTextWidth = 0, StopX = 0, FindIndexWidth = 0, LibraryWidth = 0, FolderWidth = 0, BrowseX = 0;
};
TSearchFrLayout SearchFrLayout(int width, int stopWidth, int browseWidth);

class TSearchFrLogic {
public:
    // results: the result list (the frame's LVFindResult); it outlives this.
    explicit TSearchFrLogic(TKxListModel& results);
    ~TSearchFrLogic();
    TSearchFrLogic(const TSearchFrLogic&) = delete;
    TSearchFrLogic& operator=(const TSearchFrLogic&) = delete;

    // ---- What the frame needs of its surroundings.
    ISearchHost* Host = nullptr;
    // The frame's id in the registry of live search frames; -1 none.
    int SourceId = -1;
    // Puts text into the search box without starting a search.
    std::function<void(const QString& text)> ShowSearchText;
    // A message box with an error icon.
    std::function<void(const QString& text, const QString& caption)> ShowError;
    // The status line, the result list or the stop state changed.
    std::function<void()> Changed;

    // ---- State the frame shows.
    const QString& SearchText() const { return FSearchText; }
    // The box's text changed (typing): starts a search.
    void SetSearchText(const QString& text);
    int FieldIndex() const { return FFieldIndex; }
    // A field choice starts a search (unless !search); -1: none chosen.
    void SetFieldIndex(int index, bool search = true);
    const QStringList& Libraries() const { return FLibraries; }
    int LibraryIndex() const { return FLibraryIndex; }
    void SetLibraryIndex(int index, bool search = true);
    // Lists the music library folder's library files after "(All)"; the
    // chosen one stays chosen when still there.
    void FillLibraries();
    bool FolderMode() const { return FFolderMode; }
    void SetFolderMode(bool on) { FFolderMode = on; }
    const QString& Folder() const { return FFolder; }
    void SetFolder(const QString& folder) { FFolder = folder; }
    int SearchSortDir() const { return FSearchSortDir; }
    void SetSearchSortDir(int dir);
    bool SortResults = false;
    bool ReadInfo = false;
    // 1 after a first click of the stop button.
    int StopTag() const { return FStopTag; }
    const QString& Status() const { return FStatus; }

    // ---- Actions.
    // The source a search reads: "*", a library file or the folder.
    QString Source() const;
    void StartSearch();
    void Stop();
    void StopClick();
    void StopRightClick();
    // Results of the running search (the search engine's handler): a row per
    // new match, holding its file; FillRow makes its other texts.
    void HandleResults(const std::vector<TPlaylistEntry>& results, int code);
    // Gives a row its texts from its match, once (the list asks before it
    // shows a row, selecting one fills it; sorting and "Insert all" fill
    // every row).
    void FillRow(int row);
    void FillAll();
    // A search runs.
    bool Busy() const;
    // Waits until the running search has handed over everything (tests, benchmarks).
    void WaitFor();
    void SortResultList();
    void ColumnClick(int column);
    // The file of a result row.
    QString RowFile(int row);
    QStringList SelectedFiles();
    // "Add selected track" / "... to the end of playlist" (the frame checks
    // the focus); the double click; "Insert all"; "Prelisten..."; "Cue Bench...".
    void AddSelected(bool toEnd);
    void InsertRow(int row);
    void InsertAll();
    void PrelistenSelected();
    void CueBenchSelected();
    // The running search engine (none before the first search).
    TBaseSearch* Search() const { return FBS.get(); }

private:
    void ClearResults();
    void SetStatus(const QString& text);
    void Notify();
    QString TrimmedSearchText() const;

    TKxListModel& FResults;
    std::unique_ptr<TBaseSearch> FBS;
    QString FSearchText, FStatus, FFolder;
    QStringList FLibraries;
    int FFieldIndex = 0, FLibraryIndex = 0, FSearchSortDir = 1, FStopTag = 0;
    bool FFolderMode = false;
    bool FSearching = false;
    bool FWorkerSorts = false; // the running search hands its results over sorted
    // Rows of earlier searches, for the next.
    std::unique_ptr<TSearchRowStock> FStock;
};

} // namespace kx
