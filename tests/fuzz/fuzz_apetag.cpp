// APEv2 tag parser: any bytes as the end of a file or a stream.
#include "library/APETag.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    kx::TAPETag tag;
    tag.ReadFromSource(kx::MemorySource(bytes));
    if (tag.Exists()) {
        (void)tag.SeekField(QStringLiteral("Title"));
        (void)tag.SeekFieldD(QStringLiteral("PlaybackLevel"));
        // What we read, we write back and read again the same.
        // (behind an ID3v1 block, so that "TAG" inside a value is never taken for one)
        const QByteArray built = tag.Build() + QByteArray("TAG") + QByteArray(125, '\0');
        kx::TAPETag again;
        again.ReadFromSource(kx::MemorySource(built));
        if (again.Fields().size() != tag.Fields().size() && tag.Fields().size() < kx::kApeMaxItems)
            __builtin_trap();
    }
    return 0;
}
