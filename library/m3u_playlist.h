#pragma once
// M3U and M3U8 playlists read into track entries. Any thread.

#include "foundation/BaseType.h"

#include <QtCore/QString>

#include <cstdint>

namespace kx {

// source is a file name, or the playlist text itself when fromText is set.
// Fast mode opens no track file; full mode reads every item's tags with
// ReadTrackInfo. A missing file gives 0 and leaves entries untouched.
int LoadM3U(const QString& source, TPlaylistEntryArr& entries, bool fast, bool fromText);
int LoadM3UFast(const QString& fileName, TPlaylistEntryArr& entries);
// Sum of the "#EXTINF" durations in seconds; 0 when unreadable or not an extended M3U.
int32_t GetM3UDuration(const QString& fileName);

// Decodes a playlist file's bytes: a byte-order mark decides, else UTF-8 for
// ".m3u8" (when asked) and the configured ANSI code page otherwise.
QString DecodePlaylistBytes(const QByteArray& bytes, bool utf8WithoutMark);
bool IsRelativePath(const QString& item);
bool IsCommandItem(const QString& item);
QString MakeAbsolutePath(const QString& item, const QString& playlistFile);

} // namespace kx
