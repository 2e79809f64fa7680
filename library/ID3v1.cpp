/*
 * Reads, writes, decodes and encodes the 128-byte ID3v1 tag at the end of an audio file.
 * ReadID3v1Block fetches the raw block and DecodeID3v1 turns it into text fields; EncodeID3v1 and
 * WriteID3v1Block go the opposite way. The "TAG" mark in the first three bytes decides everything
 * about presence: it tells whether a file has a tag and whether a write stores one or removes it.
 * Text passes through the system's ANSI code page, and the genre is a plain number that indexes
 * the list in ID3v1Genres.
 */
#include "library/ID3v1.h"

#include "library/kx_tagfile.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstring>

namespace kx {

// An entry's position is the number stored in the tag: "Blues" is 0, "Rock" 17, "Synthpop" 147.
// Inserting, removing or reordering entries would therefore change the genre of files already
// tagged, and a changed spelling would no longer be found by ID3v1GenreIndex. The list is built on
// the first call and lives until the process ends, so the reference may be kept.
const QStringList& ID3v1Genres() {
    static const QStringList genres = {"Blues",
                                       "Classic Rock",
                                       "Country",
                                       "Dance",
                                       "Disco",
                                       "Funk",
                                       "Grunge",
                                       "Hip-Hop",
                                       "Jazz",
                                       "Metal",
                                       "New Age",
                                       "Oldies",
                                       "Other",
                                       "Pop",
                                       "R&B",
                                       "Rap",
                                       "Reggae",
                                       "Rock",
                                       "Techno",
                                       "Industrial",
                                       "Alternative",
                                       "Ska",
                                       "Death Metal",
                                       "Pranks",
                                       "Soundtrack",
                                       "Euro-Techno",
                                       "Ambient",
                                       "Trip-Hop",
                                       "Vocal",
                                       "Jazz+Funk",
                                       "Fusion",
                                       "Trance",
                                       "Classical",
                                       "Instrumental",
                                       "Acid",
                                       "House",
                                       "Game",
                                       "Sound Clip",
                                       "Gospel",
                                       "Noise",
                                       "AlternRock",
                                       "Bass",
                                       "Soul",
                                       "Punk",
                                       "Space",
                                       "Meditative",
                                       "Instrumental Pop",
                                       "Instrumental Rock",
                                       "Ethnic",
                                       "Gothic",
                                       "Darkwave",
                                       "Techno-Industrial",
                                       "Electronic",
                                       "Pop-Folk",
                                       "Eurodance",
                                       "Dream",
                                       "Southern Rock",
                                       "Comedy",
                                       "Cult",
                                       "Gangsta",
                                       "Top 40",
                                       "Christian Rap",
                                       "Pop/Funk",
                                       "Jungle",
                                       "Native American",
                                       "Cabaret",
                                       "New Wave",
                                       "Psychadelic",
                                       "Rave",
                                       "Showtunes",
                                       "Trailer",
                                       "Lo-Fi",
                                       "Tribal",
                                       "Acid Punk",
                                       "Acid Jazz",
                                       "Polka",
                                       "Retro",
                                       "Musical",
                                       "Rock & Roll",
                                       "Hard Rock",
                                       "Folk",
                                       "Folk-Rock",
                                       "National Folk",
                                       "Swing",
                                       "Fast Fusion",
                                       "Bebob",
                                       "Latin",
                                       "Revival",
                                       "Celtic",
                                       "Bluegrass",
                                       "Avantgarde",
                                       "Gothic Rock",
                                       "Progessive Rock",
                                       "Psychedelic Rock",
                                       "Symphonic Rock",
                                       "Slow Rock",
                                       "Big Band",
                                       "Chorus",
                                       "Easy Listening",
                                       "Acoustic",
                                       "Humour",
                                       "Speech",
                                       "Chanson",
                                       "Opera",
                                       "Chamber Music",
                                       "Sonata",
                                       "Symphony",
                                       "Booty Bass",
                                       "Primus",
                                       "Porn Groove",
                                       "Satire",
                                       "Slow Jam",
                                       "Club",
                                       "Tango",
                                       "Samba",
                                       "Folklore",
                                       "Ballad",
                                       "Power Ballad",
                                       "Rhythmic Soul",
                                       "Freestyle",
                                       "Duet",
                                       "Punk Rock",
                                       "Drum Solo",
                                       "A capella",
                                       "Euro-House",
                                       "Dance Hall",
                                       "Goa",
                                       "Drum & Bass",
                                       "Club-House",
                                       "Hardcore",
                                       "Terror",
                                       "Indie",
                                       "BritPop",
                                       "Negerpunk",
                                       "Polsk Punk",
                                       "Beat",
                                       "Christian Gangsta Rap",
                                       "Heavy Metal",
                                       "Black Metal",
                                       "Crossover",
                                       "Contemporary Christian",
                                       "Christian Rock",
                                       "Merengue",
                                       "Salsa",
                                       "Trash Metal",
                                       "Anime",
                                       "JPop",
                                       "Synthpop"};
    return genres;
}

// Looks the name up without regard to case or outer blanks, so " rock " gives 17. An unknown or
// empty name gives 255, which cannot be mistaken for a list entry, as the last one is 147. The
// cast to one byte loses nothing for the same reason.
uint8_t ID3v1GenreIndex(const QString& name) {
    const QString n = name.trimmed();
    const QStringList& g = ID3v1Genres();
    for (int i = 0; i < g.size(); ++i)
        if (g[i].compare(n, Qt::CaseInsensitive) == 0) return uint8_t(i);
    return 255;
}

// Returns true only if the last 128 bytes of the file begin with "TAG". The block is all zero when
// the file cannot be opened, is shorter than 128 bytes or cannot be read in full. When just the
// mark is absent, though, the block holds the file's ordinary last bytes, so callers must go by
// the result and not by the contents.
bool ReadID3v1Block(const QString& fileName, TID3v1Block& block) {
    block.fill(0);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (size < 128 || !f.seek(size - 128)) return false;
    if (f.read(reinterpret_cast<char*>(block.data()), 128) != 128) {
        block.fill(0);
        return false;
    }
    return memcmp(block.data(), "TAG", 3) == 0;
}

// The block itself says what to do. If it begins with "TAG" it replaces the existing tag or is
// added at the end; if not, for example when it is all zero, an existing tag is cut off. A missing
// or read-only file is reported, while one that cannot be opened just gives false.
bool WriteID3v1Block(const QString& fileName, const TID3v1Block& block) {
    QFileInfo info(fileName);
    if (!info.exists()) {
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("TagEdit"),
                          QStringLiteral("Error: file %1 not found!").arg(fileName));
        return false;
    }
    if (IsReadOnlyFile(fileName)) {
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("TagEdit"),
                          QStringLiteral("Access denied: %1").arg(fileName));
        return false;
    }
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    bool hasBlock = false;
    // A file under 128 bytes cannot hold a tag, and seeking to a negative position must be
    // avoided. Three bytes are enough here, since the old contents are not needed.
    if (size >= 128 && f.seek(size - 128)) hasBlock = f.read(3) == "TAG";
    // Closed before the tail is replaced, so that this handle is not still open on the file while
    // it is being changed.
    f.close();
    const bool newHasTag = memcmp(block.data(), "TAG", 3) == 0;
    const QByteArray bytes(reinterpret_cast<const char*>(block.data()), 128);
    // For a file of 1000 bytes with a tag, the new block goes in from 872 and the size stays 1000.
    // Without a tag it goes in from 1000, giving 1128, and no audio data is overwritten.
    if (newHasTag) return ReplaceFileTail(fileName, hasBlock ? size - 128 : size, bytes, nullptr);
    // An empty tail from size - 128 on shortens the file by exactly the old tag.
    if (hasBlock) return ReplaceFileTail(fileName, size - 128, {}, nullptr);
    // No tag wanted and none there: the file is left untouched, and that counts as success.
    return true;
}

namespace {

// Takes the bytes up to the first zero, or the full width when there is none, because a text that
// fills its field has no terminator. Without the width limit, a 30-byte title would run on into
// the artist. Trimming also removes the padding of tags filled up with spaces.
QString Field(const TID3v1Block& b, int offset, int width) {
    int n = 0;
    while (n < width && b[size_t(offset + n)] != 0)
        ++n;
    return sys::AnsiToUnicode(QByteArray(reinterpret_cast<const char*>(b.data()) + offset, n)).trimmed();
}

// Expects the block to be zeroed: a shorter text writes only its own bytes and relies on the zeros
// behind it to end the field. A longer one is cut at the width, so a year of "2024-05" is stored
// as "2024". The width counts bytes after conversion, not characters.
void PutField(TID3v1Block& b, int offset, int width, const QString& text) {
    const QByteArray bytes = sys::UnicodeToAnsi(text);
    memcpy(b.data() + offset, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), width)));
}

} // namespace

// Does not look for "TAG", so call it only on a block that ReadID3v1Block accepted. The fields lie
// back to back: 3 + 30 = 33, 33 + 30 = 63, 63 + 30 = 93, 93 + 4 = 97, 97 + 30 = 127. Where a tag
// keeps a track number behind a zero byte at the end of the comment, reading stops at that zero
// and the number stays out of the text.
TID3v1Fields DecodeID3v1(const TID3v1Block& block) {
    TID3v1Fields f;
    f.Title = Field(block, 3, 30);
    f.Artist = Field(block, 33, 30);
    f.Album = Field(block, 63, 30);
    f.Year = Field(block, 93, 4);
    f.Comment = Field(block, 97, 30);
    // Passed on as the raw number; values from 148 up have no name in ID3v1Genres, so check the
    // range before indexing the list.
    f.Genre = block[127];
    return f;
}

// The offsets and widths must match those in DecodeID3v1. The result carries the "TAG" mark even
// if all fields are empty, so writing it stores an empty tag; removing a tag takes a block without
// the mark.
TID3v1Block EncodeID3v1(const TID3v1Fields& fields) {
    // The braces zero the block, which PutField depends on for ending short texts.
    TID3v1Block b{};
    memcpy(b.data(), "TAG", 3);
    PutField(b, 3, 30, fields.Title);
    PutField(b, 33, 30, fields.Artist);
    PutField(b, 63, 30, fields.Album);
    PutField(b, 93, 4, fields.Year);
    PutField(b, 97, 30, fields.Comment);
    // Out-of-range numbers become 255, the same value ID3v1GenreIndex gives for an unknown name. A
    // bare cast would wrap instead: 300 would turn into 44, a different but valid genre.
    b[127] = uint8_t(fields.Genre < 0 || fields.Genre > 255 ? 255 : fields.Genre);
    return b;
}

} // namespace kx
