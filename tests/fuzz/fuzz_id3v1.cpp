// ID3v1 block decoding and encoding in the configured code page.
#include "library/ID3v1.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::TID3v1Block block{};
    memcpy(block.data(), data, size < block.size() ? size : block.size());
    const kx::TID3v1Fields f = kx::DecodeID3v1(block);
    const kx::TID3v1Block back = kx::EncodeID3v1(f);
    if (memcmp(back.data(), "TAG", 3) != 0) __builtin_trap();
    (void)kx::ID3v1GenreIndex(f.Title);
    return 0;
}
