#pragma once
// The music library file: a list of tracks in one XML file, one <Track/>
// element per line. Loading runs on worker threads for large libraries;
// both operations are pure file work and may run on any thread.

#include "foundation/BaseType.h"

#include <QtCore/QString>

namespace kx {

class TThread;

class TTrackBase {
public:
    // Reads a library file into list. errorText is cleared first, and the
    // list too when clear is set. A file whose extension is not ".xml" (any
    // case) adds nothing and is no error. A file that cannot be read or
    // parsed sets errorText and adds nothing. With a thread, the scan stops
    // after the track at which the thread is asked to terminate (the tracks
    // read so far are added) and yields every 1000 tracks.
    static void LoadBase(const QString& fileName, TPlaylistEntryArr& list, QString& errorText, bool clear,
                         TThread* thread = nullptr);
    // Reads a library file's bytes into list (appended); the error text, or
    // empty when the whole document was read. firstIndex numbers the tracks
    // for the error messages and the thread's yields.
    static QString ParseBase(const QByteArray& bytes, TPlaylistEntryArr& list, TThread* thread = nullptr,
                             size_t firstIndex = 0);
    // Writes list as a library file, atomically. Throws EFileStreamError.
    static void SaveBase(const QString& fileName, const TPlaylistEntryArr& list);
    // The file's bytes (byte-order mark, CR LF lines).
    static QByteArray FormatBase(const TPlaylistEntryArr& list);
};

} // namespace kx
