#pragma once
// The now-playing export: each time a track starts on air (and once when
// playback falls silent) the player publishes what plays as a file (an XML
// document or a plain text), an artwork picture, an FTP upload of both and
// the user's HTTP GET requests. ExportNowPlaying runs on the main thread,
// builds the text and starts one short-lived worker per destination; each
// worker copies what it needs, works on its own and reports its errors to
// the event log without raising notifications.
//
// Files are written under a temporary name and renamed into place, and an
// older writer never replaces what a newer one published, so a reader of
// the file never sees half of it.
//
// The module also owns the TRACK element of one track, which the event log
// and the remote control write as well.

#include "foundation/BaseType.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace kx {

// The host name of TuneIn's air-time update service (the request wizard's
// "Tune In" preset sends to it).
inline constexpr const char* kTuneInAirTimeHost = "air.radiotime.com";

// Worker threads allowed to run at once, per kind.
constexpr int kMaxExportThreads = 10;

// Adds attr (" NAME=\"value\"", value escaped) before the closing " />"
// of a one-line element.
void AppendAttr(QString& element, const QString& attr);
// The TRACK element of an entry, one line; with started the local time now
// as STARTED.
QString FormatTrackXML(const TPlaylistEntry& entry, bool started);
// The element with CASTTITLE (the title last sent to the encoders, or while
// a relay is connected the playlist's cast title), LISTENERS and, when set,
// SHOWNAME.
QString FormatTrackXMLWithCast(const TPlaylistEntry& entry, bool started);

// The XML document of the export; next (may be null) is written on the
// current track's line when given. Lines are joined by CR LF.
QString NowPlayingXml(const TPlaylistEntry& current, const TPlaylistEntry* next);
// The text export: the title text, with the next track's display title on a
// second line when next is given; en dashes become "-".
QString NowPlayingText(const QString& title, const TPlaylistEntry* next);
// The bytes of the export file: UTF-8 with its mark, or for the ANSI
// format the system code page without one.
QByteArray NowPlayingFileBytes(const QString& text, bool ansi);

// The export (main thread only). stopped: the export for silence, made
// with an entry whose file name is the silence text; it rewrites only the
// file. text receives the built export text ("" when none was built).
void ExportNowPlaying(const TPlaylistEntry& current, const TPlaylistEntry* next, bool stopped, QString& text);

// Keeps a copy of the current track's picture for the artwork export
// (nullptr or empty: none).
void SetExportArtwork(const QByteArray* picture);

// An error line in the event log that raises no notification. From a
// worker it waits until the main thread has logged it.
void ReportErrorNoNotify(const QString& text);
// The title conversion of the default conversion file.
QString ConvertExportText(const QString& text);
// True when the stored path is not absolute (does not begin with "/").
bool ExportPathIsRelative(const QString& path);

// The cast title the playlist controller last computed (the title while a
// relay is connected).
QString PlaylistCastTitle();
void SetPlaylistCastTitle(const QString& title);

// A URL target that is an e-mail address: it holds "@" and no ":".
bool IsMailTarget(const QString& target);

// Running export threads of one kind: 0 file, 1 artwork, 2 FTP, 3 HTTP.
int ExportThreadsRunning(int kind);
// Test seam: run by every file writer before it writes (empty: none).
void SetExportWriterHook(std::function<void()> hook);

} // namespace kx
