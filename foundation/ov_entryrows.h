#pragma once
// What the user sees of a playlist entry: its display title and its list
// row; adding the files of a folder or a playlist file to a list view; the
// playable-extension list.
//
// GetEntryTitle, FillListItemFromEntry and the formatters: any thread (they
// read settings only). AddFilesToListView and RebuildPlayableExtensions:
// main thread only.

#include "foundation/BaseType.h"
#include "toolkit/kx_listitems.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

class QLocale;

namespace kx {

class TKxListModel;

// Flags of FillListItemFromEntry.
enum : unsigned {
    fiKeepTitleColumns = 1, // leave the title, duration and file columns alone
    fiNoReset = 2,          // do not reset the item first
    fiNoMeasure = 4,        // do not measure the file's duration when the entry has none
};

// Row icons.
constexpr int32_t kImageScheduled = 24;
constexpr int32_t kImagePlayedScheduled = 25;
constexpr int32_t kImageNormal = 54;
constexpr int32_t kImagePlayed = 55;

// The display title; an empty format means the profile's title format.
void GetEntryTitle(const TPlaylistEntry& entry, const QString& format, QString& title);
QString GetEntryTitle(const TPlaylistEntry& entry, const QString& format = {});

void FillListItemFromEntry(const TPlaylistEntry& entry, TVirtualItem& item, unsigned flags);

// "%.2d:%.2d" of the whole minutes (unbounded) and the seconds; negative = 0.
QString FormatMinSec(int32_t ms);
// A stored "yyyy-mm-dd hh:nn:ss" in the locale's short date and the
// profile's clock; a text that does not parse comes back unchanged.
QString FormatStoredDateTime(const QString& text);
// A time of day as the locale's long time, without a time-zone name.
QString LongTimeText(const QTime& time);
// The locale's long time format without the time-zone name.
QString LongTimeFormat(const QLocale& locale);

struct TAddFileParams {
    TKxListModel* LV = nullptr;
    int32_t ImageIndex = 0; // 0 means 54
    double Expires = 0;
    bool PlayOnExpire = false;
    QString OverrideTitle;
    QString DTMFExit;
    const void* EventObj = nullptr; // not owned; find the event by EventId
    int32_t EventId = -1;
    bool ShuffleList = false;
    bool Folder = false;
    int32_t InsPos = 0;
    bool SkipChangeEvent = false;
};
void InitAddFileParams(TAddFileParams& params);

// Reads the folder's playable files or the playlist file and inserts them as
// rows at params.InsPos (clamped to the row count). A folder ending in "/"
// is shuffled. Returns the number of entries read.
int AddFilesToListView(const QString& source, const TAddFileParams& params);
int AddFilesToListViewAt(TKxListModel* lv, const QString& source, int insPos, int imageIndex);

// Reads a playlist file without tags, with the reader the program sets (the
// library's M3U reader); without one, a plain M3U/M3U8 reader.
using TPlaylistFileReader = std::function<void(const QString& fileName, TPlaylistEntryArr& entries)>;
void SetPlaylistFileReader(TPlaylistFileReader reader);
void ReadPlaylistFileFast(const QString& fileName, TPlaylistEntryArr& entries);

// The folder's playable files (no sub-folders), sorted by name (natural
// order), as entries with filename and artist (the display name) set.
int ListFolderAudioFiles(const QString& folder, TPlaylistEntryArr& entries);

// Whether the extension (with its dot, any case) is one of the playable
// extensions, compared whole: ".mp" is not playable.
bool IsAudioExtension(const QString& ext);
// Listing filter: the file name has a playable extension.
bool HasAudioExtension(const QString& folder, const QString& name);
// Builds the playable-extension list: audio, then video when asked, then "cmd".
void RebuildPlayableExtensions(bool withVideo);
QStringList PlayableExtensions();

} // namespace kx
