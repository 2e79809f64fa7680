#pragma once
// Pictures as Ogg files carry them: Base64 text of a FLAC picture block. Any thread.

#include <QtCore/QByteArray>

namespace kx {

// The picture inside a FLAC picture block; empty when the block is malformed.
QByteArray DecodeFlacPictureBlock(const QByteArray& block);
// Base64 (standard alphabet) with or without padding; false when the text is not Base64.
bool DecodeBase64Picture(const QByteArray& text, QByteArray& out);

} // namespace kx
