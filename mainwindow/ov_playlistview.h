#pragma once
// What a playlist row shows and how the playlist panel sums its rows, with
// no display: the texts of the 23 columns of a row, the row's colours, the
// sort keys of the column click, the statistics line under the playlist and
// the summary of the selection. The window (plmain_playlist.cpp) asks these
// for the rows the list view paints.
// Main thread only (they read the settings and the list models).

#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

class TKxListModel;

// The 23 columns of every playlist list view.
constexpr int kPlaylistColumnCount = 23;
// Column numbers (sub-item n of a row is column n + 1).
enum TPlaylistColumn : int {
    pcNumber = 0,
    pcStartTime = 1,
    pcTitle = 2,
    pcIntro = 3,
    pcOutro = 4,
    pcDuration = 5,
    pcFileName = 6,
    pcBPM = 7,
    pcRating = 8,
    pcPlaycount = 9,
    pcCustomMix = 10,
    pcPrelisten = 11,
    pcDelete = 12,
    pcPlay = 13,
    pcInsertStop = 14,
    pcListeners = 15,
    pcLastPlayed = 16,
    pcComment = 17,
    pcCustom1 = 18,
};
// Design captions and widths of the columns.
struct TPlaylistColumnDef {
    const char* Caption;
    int Width;
};
const TPlaylistColumnDef& PlaylistColumnDef(int column);

// What a row's text depends on besides the row itself.
struct TRowTextContext {
    int FnPlaylistColType = 0; // 0 entry text, 1 "name  (entry)", 2 name
    bool IsPlayingList = false;
    int MarkedRow = -1;     // of the list the row is in
    int NextTrackIdx = -1;  // the playlist controller's next row
    bool TrackSelected = false; // the track list of the next row has chosen its track
    QString StrTrackList, StrPlaylist, StrTeaser;
    // Queue positions (from 1) of this very row, in queue order.
    std::vector<int> QueuePositions;
    // The row above (null for the first row).
    const TVirtualItem* Above = nullptr;
};

// The row as shown: starts from the stored row and rewrites the columns the
// panel computes (number, title of special items, broadcast title, queue
// positions, rating, button pictures, custom mix mark, listeners).
void PlaylistRowText(const TVirtualItem& stored, int index, const TRowTextContext& ctx, TVirtualItem& shown);
// The option words of a track-list entry: "random, subfolders" and so on.
QString TrackListOptionWords(int options);

// What a row's colours depend on.
struct TRowColorContext {
    int Category = -1; // GetListItemFileType of the row
    struct TCategory {
        bool Exists = false;
        uint32_t Color = 0, BackColor = 0;
    } Cat;
    bool VoiceTrack = false;
    bool Marked = false;     // the list's marked row
    bool Played = false;     // picture 55
    uint32_t PlaylistBg = 0xFFFFFF, PlayingBg = 0x1FFFFFFF, PlayedBg = 0x1FFFFFFF;
    uint32_t MainFontColor = 0, PlayedFontColor = 0;
    uint8_t MainFontStyle = 0, PlayedFontStyle = 0;
};
// The brush, font colour and style of a row; invalid colours keep the list's.
TKxItemColors PlaylistRowColors(const TRowColorContext& ctx);

// ---- Sorting by a column
// The sort key of a clicked column, -1 when the column does not sort.
int PLSortColOf(int column);
// Compares two rows by the sort key (keys are compared, never subtracted),
// times direction (1 or -1).
int ComparePlaylistRows(const TVirtualItem& a, const TVirtualItem& b, int plSortCol, int direction);
// Sorts the list as a column click does: an undo snapshot first (also for a
// column that does not sort), the sort column and direction, the sort, the
// marked row found again and the direction turned for the next click.
// Returns true when the rows were sorted.
bool SortPlaylistByColumn(TKxListModel& list, int column);

// ---- Sums
// The mix time in ms of a row's category subtracted from its duration
// (category below 1 counts as 1); 0 when its category does not mix.
using TRowMixMs = std::function<int64_t(const TVirtualItem& row)>;

struct TPlaylistStats {
    QString Text;     // "Tracks: 120 [7:41:03+]"
    bool Complete = false; // the total was summed (the mark may move)
};
// The statistics line of a list: word + ": " + rows, and either the
// background reader's progress (" [...%d%%]", while it reads) or the total
// " [h:mm:ss]" with "+" when a duration is missing.
TPlaylistStats PlaylistStatsLine(const QString& word, const TKxListModel& list, const QString& readerProgress,
                                 const TRowMixMs& mixMs);
// The reader's progress text: row index × 100 / rows, rounded, 0..99.
QString ReaderProgressText(int readerIndex, int rows);
// The statistics line followed by the selection summary "  |  n [h:mm:ss]"
// when two or more rows are selected (at most 501 walked, "*" then).
QString SelectionSummary(const QString& statsText, const TKxListModel& list, const TRowMixMs& mixMs);

// ---- Header captions of the user fields
// "(user field n)" where names has no name for field n (from 0).
QString UserFieldCaption(const QStringList& names, int field);

} // namespace kx
