// The component text form of settings files: any bytes as a file. What reads
// is written back the same way every time (text is a fixed point after one
// write: numbers keep the digits the text form writes) and crosses to the
// binary form and back unchanged.
#include "toolkit/kx_compstream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kx::TStoredObject o;
    try {
        o = kx::DecodeText(bytes);
    } catch (const kx::EParserError&) {
        return 0;
    }
    try {
        const QByteArray text = kx::EncodeText(o);
        if (kx::EncodeText(kx::DecodeText(text)) != text) __builtin_trap();
        if (!kx::SameObject(kx::DecodeBinary(kx::EncodeBinary(o)), o)) __builtin_trap();
    } catch (const std::exception&) {
        __builtin_trap(); // what we wrote, we must read
    }
    return 0;
}
