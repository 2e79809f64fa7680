// The music library file (one <Track/> element a line): any bytes as a
// library file. What reads, writes back and reads again the same, but for
// characters XML cannot carry at all (which the writer leaves out) and tabs
// (written as they are, read as blanks, as XML reads attribute values).
#include "foundation/ov_trackbase.h"

#include <cstddef>
#include <cstdint>

namespace {

// The text as the file keeps it: without the characters no XML document may
// hold, tabs as blanks.
QString XmlChars(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            out += s[i];
            out += s[++i];
        } else if (c == 9) {
            out += u' ';
        } else if (c == 10 || c == 13 || (c >= 32 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
            out += s[i];
        }
    }
    return out;
}

bool SameText(const QString& written, const QString& read) {
    return XmlChars(written) == read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kx::TPlaylistEntryArr list;
    if (!kx::TTrackBase::ParseBase(bytes, list).isEmpty()) return 0;
    kx::TPlaylistEntryArr again;
    if (!kx::TTrackBase::ParseBase(kx::TTrackBase::FormatBase(list), again).isEmpty()) __builtin_trap();
    if (again.size() != list.size()) __builtin_trap();
    for (size_t i = 0; i < list.size(); ++i) {
        const kx::TPlaylistEntry &a = list[i], &b = again[i];
        if (!SameText(a.filename, b.filename) || !SameText(a.title, b.title) || !SameText(a.artist, b.artist) ||
            !SameText(a.album, b.album) || !SameText(a.comment, b.comment) || !SameText(a.genre, b.genre) ||
            a.time != b.time || a.size != b.size || a.Rating != b.Rating)
            __builtin_trap();
    }
    return 0;
}
