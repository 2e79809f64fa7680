#pragma once
// The 128-byte ID3v1 block at the end of a file (used for the live-input
// pseudo files "line.in" and "line2.in") and the ID3v1 genre list.
// Any thread; callers serialise access to one file.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <cstdint>

namespace kx {

constexpr int kID3v1GenreCount = 148;
using TID3v1Block = std::array<uint8_t, 128>;

// The 148 genre names, index = genre byte.
const QStringList& ID3v1Genres();
// Index of the first genre equal to the trimmed name without regard to case; 255 when none.
uint8_t ID3v1GenreIndex(const QString& name);

// Fills block with the last 128 bytes of the file (zeros when it is missing
// or shorter); true when they start with "TAG".
bool ReadID3v1Block(const QString& fileName, TID3v1Block& block);
// Overwrites, appends or (for a block without "TAG") removes the file's
// block. A missing or read-only file is reported and gives false.
bool WriteID3v1Block(const QString& fileName, const TID3v1Block& block);

// Field decoding and encoding in the configured ANSI code page.
struct TID3v1Fields {
    QString Title, Artist, Album, Year, Comment;
    int Genre = 255;
};
TID3v1Fields DecodeID3v1(const TID3v1Block& block);
TID3v1Block EncodeID3v1(const TID3v1Fields& fields);

} // namespace kx
