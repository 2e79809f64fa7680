// Cover pictures: Base64 text of Ogg picture blocks, the block itself, and
// the picture kind by magic bytes.
#include "library/kx_tagpicture.h"
#include "toolkit/kx_picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray decoded;
    if (kx::DecodeBase64Picture(bytes, decoded)) (void)kx::DecodeFlacPictureBlock(decoded);
    const QByteArray picture = kx::DecodeFlacPictureBlock(bytes);
    if (picture.size() > bytes.size()) __builtin_trap();
    (void)kx::PictureKindByMagic(bytes.left(16));
    return 0;
}
