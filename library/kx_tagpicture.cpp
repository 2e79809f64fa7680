/*
 * Unwraps a picture in two steps: DecodeBase64Picture turns text into a block, and
 * DecodeFlacPictureBlock skips the block's header to reach the image bytes.
 */
#include "library/kx_tagpicture.h"

namespace kx {

QByteArray DecodeFlacPictureBlock(const QByteArray& block) {
    const auto* d = reinterpret_cast<const uint8_t*>(block.constData());
    const int64_t n = block.size();
    int64_t pos = 0;
    auto be32 = [&](int64_t at) {
        return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
               uint32_t(d[at + 3]);
    };
    if (n < 8) return {};
    pos = 4; // picture type
    const int64_t mimeLen = be32(pos);
    pos += 4;
    // Lengths are unsigned 32-bit values held in 64 bits and checked by subtraction, so a huge one
    // cannot overflow; the 4 keeps room for the next length field.
    if (mimeLen > n - pos - 4) return {};
    pos += mimeLen;
    const int64_t descLen = be32(pos);
    pos += 4;
    if (descLen > n - pos - 20) return {};
    pos += descLen + 20;
    return block.mid(pos);
}

bool DecodeBase64Picture(const QByteArray& text, QByteArray& out) {
    out.clear();
    QByteArray t = text.trimmed();
    if (t.isEmpty()) return false;
    for (char c : t) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        if (!ok) return false;
    }
    // Padding is dropped and rebuilt, so "QUI" and "QUI=" decode alike; one character left over
    // from groups of four cannot be Base64.
    while (t.endsWith('='))
        t.chop(1);
    if (t.contains('=') || t.size() % 4 == 1) return false;
    while (t.size() % 4 != 0)
        t.append('=');
    auto r = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return false;
    out = *r;
    return true;
}

} // namespace kx
