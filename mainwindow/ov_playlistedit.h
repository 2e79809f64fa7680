#pragma once
// The editing rules of the playlist panel with no display: marking
// duplicates and missing files, random order, moving rows to another tab or
// under the playing row, undo that keeps the playing row marked, the names
// of copied files, the address history, the recent playlists, the special
// items (their texts and which editor a text belongs to), what a drop of
// files from the desktop adds, and the small checks of the tab commands.
// Main thread only (list models).

#include "playout/ov_droppedpaths.h"
#include "foundation/ov_playlistsave.h"
#include "toolkit/kx_listitems.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <vector>

namespace kx {

class TKxListModel;

// ---- Row marks
constexpr int kMaxDuplicateRows = 20000;
inline const QString kDuplicatesTooLarge = QStringLiteral(
    "\"Show duplicates\" feature is disabled for the playlists of more than 20000 tracks.");
// Marks every row whose entry text another row has too (letter case does not
// count); false, nothing marked, when the list has more than 20000 rows.
bool MarkDuplicates(TKxListModel& list);
void ClearRowFlag(TKxListModel& list, TKxItemFlag flag);
// Marks rows whose entry text is neither an existing file nor a special item.
void MarkNonexistent(TKxListModel& list, const std::function<bool(const QString&)>& fileExists = {});

// ---- Reordering
// Random order: an undo snapshot, then an unbiased shuffle (every order
// equally likely); the marked row is found again.
void RandomizeRows(TKxListModel& list);
// Moves the selected rows of from to the end of to, in their order, as
// fresh rows (not played, no marks). Returns how many moved.
int MoveSelectedRowsTo(TKxListModel& from, TKxListModel& to);
// Moves the first selected row of shown under the marked row of playing.
// Returns true when something moved.
bool MoveUnderPlayingRow(TKxListModel& shown, TKxListModel& playing);
// Undo on the shown list; when it is the playing list, the row marked before
// (found by its entry text, the first from the top) stays marked.
void UndoKeepingPlayingRow(TKxListModel& list, bool isPlayingList);
// A copy of a row for another list: not played, no marks, no owner data.
TVirtualItemData FreshRowCopy(const TVirtualItemData& row);

// ---- Copy to folder
// The target of file number (from 1): folder + "%.3d. " when numbered + name.
QString CopyTargetName(const QString& folder, const QString& file, int number, bool numbered);

// ---- Histories
constexpr int kUrlHistoryLines = 20;
// The address first, an equal line (any case) removed, at most 20 lines.
QString AddToUrlHistory(const QString& history, const QString& address);
constexpr int kRecentPlaylists = 9;
// A file not yet in the list (paths compared exactly) goes first; a known
// one keeps its place; at most 9 entries.
void AddToRecentList(QStringList& list, const QString& file);

// ---- Special items
enum class TSpecialKind { None, Tts, TrackList, Url, Pause, Dtmf, Teaser };
// Which editor a text belongs to (the first that matches): none for
// commands, time announcements, live inputs, playlist files and files.
TSpecialKind SpecialItemKind(const QString& text);

// The editors of special items (the dialogs of the item dialogs, the teaser
// editor, the timed pause and the DTMF generator); each returns true when
// confirmed, with the new text (and title for streams, pauses and teasers).
struct TSpecialEditors {
    std::function<bool(const QString& preset, QString& text)> Tts, TrackList, Dtmf;
    std::function<bool(const QString& presetText, const QString& presetTitle, bool hideTitle, QString& text,
                       QString& title)>
        Url, Pause, Teaser;
};
// 0: no special item this editor knows; 1: one, nothing changed (cancelled
// or classifyOnly); 2: confirmed, newText and newTitle hold the answer.
// A confirmed address goes to urlHistory.
int EditSpecialItem(const QString& text, const QString& title, QString& newText, QString& newTitle, bool hideTitle,
                    bool classifyOnly, const TSpecialEditors& editors, QString* urlHistory = nullptr);

// Entry texts of the insert commands.
QString TtsEntryText(int rate, const QString& text);                // "TTS=+0;text"
QString LineInEntryText(const QString& dataFolder, int input, int seconds); // ".../line.in #90"
QString PauseEntryText(int seconds);                                // "pause #30"
QString TrackListEntryText(const QString& source, int options);     // "source*5"
QString DtmfEntryText(const QString& digits);                       // "DTMF=123"
// The command dialog's result: ".command" appended to a command that is not
// an existing folder.
QString CommandEntryText(const QString& text);
inline const QString kStopCommand = QStringLiteral("stop.command");

// ---- Files dropped from the desktop: playout/ov_droppedpaths.h

// ---- Playlist files
// ".m3u" (any case) in the system's code page, anything else in UTF-8; an
// explicit list always in UTF-8.
TPlaylistEncoding PlaylistFileEncoding(const QString& fileName, bool explicitList);
// Whether the first bytes of a file can be a text playlist: a byte-order
// mark, or no NUL byte (binary files are no playlists).
bool LooksLikeTextPlaylist(const QByteArray& head);
// The question of New: message s1, " (%s)" with the tab's file when it has one.
QString NewPlaylistQuestion(const QString& question, const QString& tabFile);

// ---- Tabs and profiles
// "PL3", "WEB3", "CART3" for a new tab of kind 0, 1, 2 with three tabs.
QString NewTabCaption(int kind, int tabCount);
// The profile name without the characters a file name cannot hold; empty
// when nothing is left.
QString CleanProfileName(const QString& answer);

} // namespace kx
