// M3U and M3U8 playlists: any bytes as a playlist file, decoded as a file of
// either kind, read in fast mode (no track file is opened).
#include "foundation/BaseType.h"
#include "library/m3u_playlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const bool utf8 : {false, true}) {
        const QString text = kx::DecodePlaylistBytes(bytes, utf8);
        kx::TPlaylistEntryArr entries;
        const int n = kx::LoadM3U(text, entries, true, true);
        if (n < 0 || size_t(n) > entries.size()) __builtin_trap();
        for (const kx::TPlaylistEntry& e : entries) {
            (void)kx::IsRelativePath(e.filename);
            (void)kx::MakeAbsolutePath(e.filename, QStringLiteral("/music/list.m3u8"));
        }
    }
    return 0;
}
