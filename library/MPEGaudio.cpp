/*
 * Finds one MPEG audio frame in a file and derives the technical data from its four header bytes.
 * ReadFromFile resets the object, then hands SearchBlock a block from the start and, if that gives
 * nothing, one from the middle of the file. SearchBlock fills FFrame and, when a Xing or VBRI
 * header is present, FVBR; the getters compute their answers from these two and FFileLength.
 * Without a frame the reset values make the rate tables give 0 and the names read as unknown.
 * ID3V2Size has to be set before ReadFromFile, which uses it as the start offset.
 */
#include "library/MPEGaudio.h"

#include <QtCore/QFile>

#include <cmath>
#include <cstring>

namespace kx {

namespace {

// kbit/s by [MPEG 1 ? 0 : 1][layer index 1 = III, 2 = II, 3 = I][bit-rate index]
const uint16_t kBitRates[2][4][16] = {
    {{0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
    {{0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}}};

// Rows follow the two version bits of the header: 0 = MPEG 2.5, 1 = reserved, 2 = MPEG 2, 3 = MPEG
// 1. A zero marks a reserved value.
const uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0}, {0, 0, 0, 0}, {22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

// Tests the 11 sync bits and refuses the reserved version, layer, sample rate and emphasis values.
// Bit-rate index 0 (free format) is refused too, because no frame length can be computed from it.
bool IsHeader(const uint8_t* b) {
    if (b[0] != 0xFF || b[1] < 0xE0) return false;
    const int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3, rate = b[2] >> 4, sr = (b[2] >> 2) & 3;
    return version != 1 && layer != 0 && rate != 0 && rate != 15 && sr != 3 && (b[3] & 3) != 2;
}

FrameData Decode(const uint8_t* b) {
    FrameData f;
    memcpy(f.Data, b, 4);
    f.VersionID = (b[1] >> 3) & 3;
    f.LayerID = (b[1] >> 1) & 3;
    // The bit is inverted in the header: 0 means that a CRC follows, so true stands for a
    // protected frame here.
    f.ProtectionBit = (b[1] & 1) == 0;
    f.BitRateID = b[2] >> 4;
    f.SampleRateID = (b[2] >> 2) & 3;
    f.PaddingBit = (b[2] >> 1) & 1;
    f.PrivateBit = b[2] & 1;
    f.ModeID = b[3] >> 6;
    f.ModeExtensionID = (b[3] >> 4) & 3;
    f.CopyrightBit = (b[3] >> 3) & 1;
    f.OriginalBit = (b[3] >> 2) & 1;
    f.EmphasisID = b[3] & 3;
    return f;
}

uint16_t TableBitRate(const FrameData& f) {
    if (f.VersionID == 1 || f.LayerID == 0 || f.BitRateID > 15) return 0;
    return kBitRates[f.VersionID == 3 ? 0 : 1][f.LayerID][f.BitRateID];
}

uint16_t TableSampleRate(const FrameData& f) {
    return f.VersionID < 4 && f.SampleRateID < 4 ? kSampleRates[f.VersionID][f.SampleRateID] : 0;
}

// Samples per frame divided by 8, for example 1152 / 8 = 144 for MPEG 1 Layer III. FrameLength,
// BitRate and Duration all rest on this factor, so they change together.
int Coeff(const FrameData& f) {
    if (f.VersionID == 3) return f.LayerID == 3 ? 48 : 144;
    if (f.LayerID == 3) return 24;
    if (f.LayerID == 2) return 144;
    return 72;
}

int Pad(const FrameData& f) {
    return f.PaddingBit ? (f.LayerID == 3 ? 4 : 1) : 0;
}

// 128 kbit/s at 44100 Hz in MPEG 1 Layer III gives 144 * 128 * 1000 / 44100 = 417 after
// truncation, or 418 with the padding byte. A reserved sample rate gives 0 instead of a division
// by zero.
int FrameLength(const FrameData& f) {
    const int sr = TableSampleRate(f);
    if (sr == 0) return 0;
    return int(int64_t(Coeff(f)) * TableBitRate(f) * 1000 / sr) + Pad(f);
}

int32_t Be32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]));
}

} // namespace

// Zero would be a real value for the version (MPEG 2.5) and the mode (Stereo), so "nothing found"
// is marked with reserved or out-of-range IDs instead.
void TMPEGaudio::ResetData() {
    FFileLength = 0;
    FVendorID.clear();
    FVBR = VBRData{};
    FFrame = FrameData{};
    FFrame.VersionID = 1;
    FFrame.SampleRateID = 3;
    FFrame.ModeID = 4;
    FFrame.ModeExtensionID = 4;
    FFrame.EmphasisID = 2;
}

// Leaves the object unchanged when it finds nothing. FVBR is written only if such a header is
// present and FFileLength not at all, so start from a freshly reset object and set the length
// separately.
bool TMPEGaudio::SearchBlock(const QByteArray& input) {
    QByteArray block = input.left(kBlockSize);
    if (block.size() < kBlockSize) block.append(kBlockSize - block.size(), '\0');
    const auto* d = reinterpret_cast<const uint8_t*>(block.constData());
    const int n = int(block.size());
    for (int p = 0; p <= n - kMaxFrame; ++p) {
        if (!IsHeader(d + p)) continue;
        const FrameData f = Decode(d + p);
        const int len = FrameLength(f);
        // A sync pattern can turn up by chance, so a second header must stand exactly where this
        // frame ends. The bound comes first: p = 1729 with a length of 1729 would need 3462 bytes,
        // but the block has 3458.
        if (len <= 0 || p + len + 4 > n || !IsHeader(d + p + len)) continue;
        FFrame = f;
        FFrame.Found = true;
        // Counted from the start of the block, not of the file.
        FFrame.Position = p;
        FFrame.Size = uint16_t(len);
        // Stays true when the six bytes after the header are all zero; EncoderID uses this as a
        // hint.
        FFrame.Xing = true;
        for (int i = 4; i < 10; ++i)
            if (d[p + i] != 0) FFrame.Xing = false;
        const bool mono = f.ModeID == 3;
        // The four header bytes plus the Layer III side information: 32 bytes for MPEG 1 stereo,
        // 17 for MPEG 1 mono and MPEG 2 stereo, 9 for MPEG 2 mono.
        const int off = f.VersionID == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
        const int v = p + off;
        if (v + 128 <= n && memcmp(d + v, "Xing", 4) == 0) {
            FVBR.Found = true;
            memcpy(FVBR.ID, "Xing", 4);
            FVBR.Frames = Be32(d + v + 8);
            FVBR.Bytes = Be32(d + v + 12);
            FVBR.Scale = d[v + 119];
            FVBR.VendorID = QByteArray(reinterpret_cast<const char*>(d + v + 120), 8);
        } else if (v + 18 <= n && memcmp(d + v, "VBRI", 4) == 0) {
            FVBR.Found = true;
            memcpy(FVBR.ID, "VBRI", 4);
            FVBR.Scale = d[v + 9];
            FVBR.Bytes = Be32(d + v + 10);
            FVBR.Frames = Be32(d + v + 14);
        }
        return true;
    }
    return false;
}

bool TMPEGaudio::ReadFromFile(const QString& FileName) {
    ResetData();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const int64_t size = f.size();
    const int32_t skip = ID3V2Size;
    FFileLength = size;
    if (!f.seek(std::max<int64_t>(0, skip))) return false;
    QByteArray block = f.read(kBlockSize);
    if (f.error() != QFileDevice::NoError) return false;
    bool found = SearchBlock(block);
    // A short first block already reached the end of the file, so a second look is worthwhile only
    // after a full one.
    if (!found && block.size() == kBlockSize) {
        if (!f.seek(std::max<int64_t>(0, (size - skip) / 2))) return false;
        block = f.read(kBlockSize);
        if (f.error() != QFileDevice::NoError) return false;
        found = SearchBlock(block);
    }
    if (!found) {
        // Finding no frame still counts as a successful read. The reset also clears the length,
        // hence its restoration below.
        ResetData();
        FFileLength = size;
    }
    return true;
}

int TMPEGaudio::Coefficient() const {
    return Coeff(FFrame);
}

int TMPEGaudio::Padding() const {
    return Pad(FFrame);
}

QString TMPEGaudio::Version() const {
    static const char* names[] = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
    return QString::fromLatin1(names[FFrame.VersionID & 3]);
}

QString TMPEGaudio::Layer() const {
    static const char* names[] = {"Layer ?", "Layer III", "Layer II", "Layer I"};
    return QString::fromLatin1(names[FFrame.LayerID & 3]);
}

QString TMPEGaudio::ChannelMode() const {
    static const char* names[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};
    return QString::fromLatin1(names[std::min<int>(FFrame.ModeID, 4)]);
}

uint16_t TMPEGaudio::BitRate() const {
    if (FVBR.Found && FVBR.Frames > 0) {
        const double sr = TableSampleRate(FFrame);
        if (sr <= 0) return 0;
        // Reverses FrameLength for the average frame: 417 bytes at 44100 Hz give 417 * 44100 / 144
        // / 1000 = 127.7, rounded to 128. The clamp keeps the conversion to uint16_t defined for
        // damaged header values.
        const double v = ((double(FVBR.Bytes) / FVBR.Frames) - Padding()) * sr / Coefficient() / 1000.0;
        return uint16_t(std::clamp(std::nearbyint(v), 0.0, 65535.0));
    }
    return TableBitRate(FFrame);
}

uint16_t TMPEGaudio::SampleRate() const {
    return TableSampleRate(FFrame);
}

// With a frame count the length is exact: 1000 frames of 144 * 8 = 1152 samples at 44100 Hz last
// 26.12 s. Otherwise a constant bit rate is assumed: 4,000,000 bytes at 128 kbit/s last 250 s.
double TMPEGaudio::Duration() const {
    if (!FFrame.Found) return 0;
    const double sr = TableSampleRate(FFrame);
    if (FVBR.Found && FVBR.Frames > 0) return sr > 0 ? double(Coefficient()) * FVBR.Frames * 8 / sr : 0;
    const double br = TableBitRate(FFrame);
    if (br <= 0) return 0;
    return double(FFileLength - ID3V2Size - FFrame.Position) / br / 1000.0 * 8;
}

uint8_t TMPEGaudio::EncoderID() const {
    if (!FFrame.Found) return 0;
    if (FVBR.Found) {
        const QByteArray v = FVBR.VendorID.left(4);
        if (v == "LAME") return 3;
        if (v == "GOGO" || v == "MPGE") return 5;
        if (memcmp(FVBR.ID, "Xing", 4) == 0) return 1;
        if (memcmp(FVBR.ID, "VBRI", 4) == 0) return 2;
        return 0;
    }
    // Without a VBR header the encoder is guessed from header bits. Later tests overwrite earlier
    // ones, so their order is their priority: a dual-channel protected frame ends as 6 whatever
    // matched before.
    uint8_t r = FFrame.OriginalBit && FFrame.ProtectionBit ? 3 : 2;
    if (TableBitRate(FFrame) <= 160 && FFrame.ModeID == 0) r = 4;
    if (FFrame.CopyrightBit && FFrame.OriginalBit && !FFrame.ProtectionBit) r = 1;
    if (FFrame.Xing && FFrame.OriginalBit) r = 1;
    if (FFrame.LayerID == 2) r = 7;
    if (FFrame.ModeID == 2 && FFrame.ProtectionBit) r = 6;
    return r;
}

QString TMPEGaudio::Encoder() const {
    static const char* names[] = {"Unknown", "Xing", "FhG", "LAME", "Blade", "GoGo", "Shine", "QDesign"};
    const uint8_t id = EncoderID();
    QString text = QString::fromLatin1(names[id & 7]);
    const QByteArray& v = FVBR.VendorID;
    // ID 3 can also come from the guess, with an empty VendorID, so the size is checked before
    // indexing. "LAME3.99" becomes "LAME 3.99".
    if (id == 3 && v.size() > 7) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (digit(v[4]) && v[5] == '.' && digit(v[6]) && digit(v[7]))
            text += QLatin1Char(' ') + QString::fromLatin1(v.mid(4, 4));
    }
    return text;
}

// The table rates already lie within 8 to 448, so these limits catch a rate of 0 and implausible
// averages from a VBR header.
bool TMPEGaudio::Valid() const {
    const int br = BitRate();
    return FFrame.Found && br >= 8 && br <= 448 && Duration() >= 0.1;
}

} // namespace kx
