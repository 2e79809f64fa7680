#pragma once
// Pictures: loading by content (magic bytes), conversion to PNG at a given
// size, and stretching into a bitmap of a given size. Decoding uses QImage,
// which is safe on any thread, so callers decode where they are (a worker
// keeps the main thread free). Decoding refuses pictures larger than
// kMaxPictureSide on a side or kMaxPictureMegabytes of pixels, so a hostile
// file cannot exhaust memory.
//
// Any thread.

#include <optional>

#include <QtCore/QByteArray>
#include <QtGui/QImage>

class QIODevice;

namespace kx {

constexpr int kMaxPictureSide = 16384;
constexpr int kMaxPictureMegabytes = 256;

enum class TPictureKind { None, Jpeg, Png, Bitmap, Gif };

// The kind the first bytes announce: FF D8 JPEG; 89 "PNG" 0D 0A 1A 0A PNG;
// "BM" bitmap; "GIF" GIF. None for 8 bytes or fewer.
TPictureKind PictureKindByMagic(const QByteArray& head);

// Loads the picture when its magic bytes name a kind we read and it decodes
// to a non-empty picture within the size limits; none otherwise.
std::optional<QImage> LoadPictureByMagic(const QByteArray& bytes);
// The same from a stream, read from its start.
std::optional<QImage> LoadPictureByMagic(QIODevice& stream);

// The target size for scaling a picture so that its longer side becomes
// `size` (the other side truncated).
QSize ScaledPictureSize(QSize source, int size);

// The picture as PNG with its longer side `size` pixels (smoothly scaled);
// none when it cannot be loaded or size is not positive.
std::optional<QByteArray> ConvertToPNG(const QByteArray& bytes, int size);

// The picture (or, when none, a 200 x 200 grey $787878 placeholder)
// stretched to width x height; none for a non-positive size.
std::optional<QImage> ResizePictureToBitmap(const std::optional<QImage>& picture, int width, int height);

} // namespace kx
