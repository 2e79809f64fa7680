// MPEG frame search with Xing and VBRI headers, and every figure derived from it.
#include "library/MPEGaudio.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::TMPEGaudio m;
    m.SearchBlock(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    m.SetFileLength(int64_t(size) * 1000);
    (void)m.Version();
    (void)m.Layer();
    (void)m.ChannelMode();
    (void)m.BitRate();
    (void)m.SampleRate();
    (void)m.Duration();
    (void)m.Encoder();
    (void)m.Valid();
    return 0;
}
