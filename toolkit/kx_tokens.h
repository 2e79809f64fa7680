#pragma once
// What a playlist entry is. An entry is a text: usually a file path, but also
// a network address or a pseudo-entry the play-next engine interprets (pause,
// teaser, DTMF tones, text-to-speech, time announcement, live input, track
// list with options). These functions only recognise an entry's form and take
// it apart; callers decide what to do with it. They also read the address
// fields of streaming-server outputs.
//
// Entries may carry Windows separators ("\") from files written elsewhere or
// ours ("/"); the file-name part is the text after the last of either.
//
// Every function is pure and may be called from any thread, except
// LoadTtsTextFile (reads a file and the process-wide folder provider, which
// is itself thread-safe).

#include <cstdint>
#include <functional>

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

// 1-based position of the last occurrence of sub in text, 0 when absent.
int LastPosOf(const QString& sub, const QString& text);

// The text after the last "\" or "/" (the whole text when it has none).
QString EntryFileNamePart(const QString& entry);
// The extension of the file-name part, without its dot; empty when none.
QString EntryExtension(const QString& entry);

// Recognisers (entry text -> form).
bool IsURL(const QString& entry);
int LineInIndex(const QString& entry); // 1, 2, or 0 for no live input
bool IsLineInEntry(const QString& entry);
bool IsM3UFile(const QString& entry);
// Whole extension in the video list (never a substring match).
bool IsVideoFile(const QString& entry);
bool IsPauseEntry(const QString& entry);
bool IsTeaserEntry(const QString& entry);
bool IsDtmfEntry(const QString& entry);
bool IsTtsEntry(const QString& entry);
bool IsSayTimeEntry(const QString& entry);
bool IsPodcastEntry(const QString& entry);
// Ends in "*" and one or two hexadecimal digits 0-9, A-F (upper case only).
bool HasTrackListOptions(const QString& entry);

// Parsers.
// The trailing parameter "#N" is N seconds, "N" is N minutes; 0 when missing,
// not a number, negative or too large. Result in milliseconds.
int64_t ParseDurationParam(const QString& entry);
// The text after the last blank, trimmed (the whole entry trimmed when it has
// no blank).
QString TrailingParam(const QString& entry);
// The text before the last blank, trimmed; the whole entry without a blank.
QString StripLastParam(const QString& entry);
int GetTrackListOptions(const QString& entry);
QString StripTrackListOptions(const QString& entry);
QString GetDtmfDigits(const QString& entry);
int GetTtsRate(const QString& entry);
// The text of a TTS entry (after its 7-character prefix) with the macros
// %M (month name), %D (day), %dw (weekday name), %h, %m, %s replaced from
// `now` (the clock's local time when invalid).
QString ExpandTtsText(const QString& entry, const QDateTime& now = {});

// Where TTS text files may be read from: the data folder and the media
// folders, which come from settings that are loaded later. Until a provider
// is set no folder is allowed. Refusals are reported to `Refused` (for the
// event log) with the refused path.
struct TTtsTextFileAccess {
    std::function<QStringList()> AllowedFolders;
    std::function<void(const QString& path)> Refused;
};
void SetTtsTextFileAccess(TTtsTextFileAccess access);

// Expands the TTS entry's text; when the result names a text file (an
// absolute path) inside an allowed folder, the entry becomes its 7-character
// prefix followed by the file's trimmed content (empty when unreadable). A
// path outside the allowed folders is refused and reported, and the entry is
// left as it was (it is spoken as text). Otherwise the entry is unchanged.
void LoadTtsTextFile(QString& entry, const QDateTime& now = {});

struct TArtistTitle {
    QString artist;
    QString title;
};
TArtistTitle SplitArtistTitle(const QString& fileName);
// A network address unchanged; otherwise the file name without folder and
// extension.
QString GetDisplayFileName(const QString& entry);

// Extension lists (lower case, without dots), fixed at start-up.
const QStringList& AudioExtensions(); // 35 entries, "mp3" twice, as stored
const QStringList& VideoExtensions(); // 12 entries
// Whole-extension test of a file name against a list (case-insensitive).
bool HasExtensionIn(const QString& fileName, const QStringList& extensions);

// Streaming-server address fields.
int GetServerAddressKind(const QString& address); // 0, 1, 2 or 5
int GetWmaPort(const QString& address);
// The whole client limit after the ";" of "WMA=port;limit" (0 when none).
int GetWmaMaxClients(const QString& address);
QString GetWmaPublishUrl(const QString& address);
bool IsWmaPublishAddress(const QString& address);
QString GetUserPart(const QString& field);
QString GetPasswordPart(const QString& field);

} // namespace kx
