/*
 * Turns picture bytes into images and images into other sizes. The stream overload reads
 * everything and passes it to the byte overload, which picks the format from the first bytes,
 * checks the announced size and then decodes. ConvertToPNG builds on that and on
 * ScaledPictureSize, while ResizePictureToBitmap works on an image already decoded. Failures come
 * back as an empty optional, and no state is kept between calls.
 */
#include "toolkit/kx_picture.h"

#include <QtCore/QBuffer>
#include <QtGui/QColor>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

namespace kx {

TPictureKind PictureKindByMagic(const QByteArray& head) {
    if (head.size() <= 8) return TPictureKind::None;
    if (head.startsWith("\xFF\xD8")) return TPictureKind::Jpeg;
    if (head.startsWith(QByteArray("\x89PNG\x0D\x0A\x1A\x0A", 8))) return TPictureKind::Png;
    if (head.startsWith("BM")) return TPictureKind::Bitmap;
    if (head.startsWith("GIF")) return TPictureKind::Gif;
    return TPictureKind::None;
}

std::optional<QImage> LoadPictureByMagic(const QByteArray& bytes) {
    const TPictureKind kind = PictureKindByMagic(bytes.left(16));
    const char* format = nullptr;
    switch (kind) {
    case TPictureKind::Jpeg:
        format = "jpeg";
        break;
    case TPictureKind::Png:
        format = "png";
        break;
    case TPictureKind::Bitmap:
        format = "bmp";
        break;
    case TPictureKind::Gif:
        format = "gif";
        break;
    case TPictureKind::None:
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The side limit alone would still allow 16384 x 16384 pixels, 1024 MB at 32 bits each; this
    // limit makes the read fail instead.
    reader.setAllocationLimit(kMaxPictureMegabytes);
    // This asks for the size without decoding the pixels. A format handler that cannot tell gives
    // an invalid size, and then only the allocation limit applies.
    const QSize announced = reader.size();
    if (announced.isValid() && (announced.width() > kMaxPictureSide || announced.height() > kMaxPictureSide))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() == 0 || image.height() == 0)
        return std::nullopt;
    return image;
}

std::optional<QImage> LoadPictureByMagic(QIODevice& stream) {
    if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly)) return std::nullopt;
    // A sequential device cannot seek, so it is read from where it stands.
    if (!stream.isSequential()) stream.seek(0);
    return LoadPictureByMagic(stream.readAll());
}

// 300 x 200 at size 100 gives 100 x 66, from 200 * 100 / 300 rounded down. The 64-bit sides keep
// the product from overflowing.
QSize ScaledPictureSize(QSize source, int size) {
    if (source.isEmpty() || size <= 0) return {};
    const int64_t w = source.width(), h = source.height();
    if (w >= h) return QSize(size, int(h * size / w));
    return QSize(int(w * size / h), size);
}

std::optional<QByteArray> ConvertToPNG(const QByteArray& bytes, int size) {
    if (size <= 0) return std::nullopt;
    const std::optional<QImage> picture = LoadPictureByMagic(bytes);
    if (!picture) return std::nullopt;
    // 1000 x 3 at size 100 gives a height of 0 here, which the next step raises to 1.
    QSize target = ScaledPictureSize(picture->size(), size);
    // A very thin picture keeps at least one pixel on its short side.
    target = target.expandedTo(QSize(1, 1));
    QImage scaled = picture->convertToFormat(QImage::Format_ARGB32)
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) { // scaling failed: a blank picture of the target size
        scaled = QImage(target, QImage::Format_ARGB32);
        scaled.fill(Qt::white);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!scaled.save(&out, "png")) return std::nullopt;
    return png;
}

std::optional<QImage> ResizePictureToBitmap(const std::optional<QImage>& picture, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    QImage source;
    if (picture && !picture->isNull()) {
        source = *picture;
    } else {
        source = QImage(200, 200, QImage::Format_RGB32);
        source.fill(QColor(0x78, 0x78, 0x78));
    }
    QImage out = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (out.isNull()) return std::nullopt;
    return out;
}

} // namespace kx
