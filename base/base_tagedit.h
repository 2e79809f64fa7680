#pragma once
// The track properties editor without a display: the values its controls
// hold, how they are filled from one track and collected into the edited
// record, how the edited record is merged into each selected track and
// written, the month and day lists, and the plain list files (genre.lst,
// language.lst, customfields.lst).
#include "foundation/BaseType.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <functional>

namespace kx {

// The identifier that leaves each track's category as it is.
QString NoChangeIdentifier();

// What the editor's controls hold.
struct TTagEditForm {
    QString Artist, Title, Album, Year, Genre, Comment, Language;
    int Rating = 0; // list item: 0 empty, 1..10
    int Gender = 0; // list item: 0 empty, 1..6
    int FileType = -1; // list item (item i is category i + 1), -1 none selected
    bool NoChange = true;
    QString PlayCount;
    std::array<QString, 5> Fields;
    Qt::CheckState Disable = Qt::PartiallyChecked;
    int StartMonth = 0, StartDay = 0, EndMonth = 0, EndDay = 0; // list items, 0 = empty
    bool RemoveInfo = false;
};

// The controls for several selected tracks: everything empty, the play count
// empty and "Disable song" grayed, so OK changes only what the user sets.
TTagEditForm BlankTagEditForm();
// The controls for one track. categoryIds[c] is the Id of category c.
TTagEditForm TagEditFormOf(const TPlaylistEntry& e, const QStringList& categoryIds, int fieldCount);
// The edited record: empty texts, 0 numbers, play count -1, the no-change
// identifier mean "leave as it is".
TPlaylistEntry CollectTagEdit(const TTagEditForm& f, const QStringList& categoryIds, int fieldCount);
// Merges the edited record into a track's record.
void MergeTagEdit(const TPlaylistEntry& edited, Qt::CheckState disable, int fieldCount, TPlaylistEntry& track);
// Reads, merges and writes each file (flag 4 removes the stored parameters,
// else 2 writes them). step(done, count) after each file; false stops.
// Answers the number of files written.
int ApplyTagEdit(const QStringList& files, const TPlaylistEntry& edited, Qt::CheckState disable, int fieldCount,
                 bool removeInfo, const std::function<bool(int done, int count)>& step = {});

// Days of a month of the year 2000 (0 for month 0).
int DaysInMonth2000(int month);
// "2000-mm-dd" when both are above 0, else empty.
QString StoredDayDate(int month, int day);
// The month and day of a stored date (0 where not a number).
void ParseStoredDayDate(const QString& stored, int& month, int& day);

// ---- List files
// The text of a list file, decoded by its byte-order mark (ANSI without).
QString ReadListText(const QString& file);
// Saved as UTF-16 little-endian with a byte-order mark, atomically.
void SaveListText(const QString& file, const QString& text);
// The lines sorted in locale order, duplicates kept; empty when missing.
QStringList ReadSortedList(const QString& file);
// Appends value unless it is empty or a line already (any letter case).
// True when the file was written.
bool AddToListFile(const QString& file, const QString& value);
// customfields.lst: the names joined by line breaks, trimmed as a whole, in
// the ANSI code page without a mark, saved atomically.
void SaveCustomFieldNames(const QStringList& names);

} // namespace kx
