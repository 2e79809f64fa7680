#pragma once
// The first MPEG audio frame of a file with its Xing or VBRI header: channel
// mode, bit rate, sample rate, duration and a guess of the encoder. One
// object per file; any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

namespace kx {

struct VBRData {
    bool Found = false;
    char ID[4] = {0, 0, 0, 0}; // "Xing" or "VBRI"
    int32_t Frames = 0;
    int32_t Bytes = 0;
    uint8_t Scale = 0;
    QByteArray VendorID; // encoder text of a Xing header, 8 bytes
};

struct FrameData {
    bool Found = false;
    int32_t Position = 0;
    uint16_t Size = 0;
    bool Xing = false;
    uint8_t Data[4] = {0, 0, 0, 0};
    uint8_t VersionID = 0;
    uint8_t LayerID = 0;
    bool ProtectionBit = false;
    uint16_t BitRateID = 0;
    uint16_t SampleRateID = 0;
    bool PaddingBit = false;
    bool PrivateBit = false;
    uint8_t ModeID = 0;
    uint8_t ModeExtensionID = 0;
    bool CopyrightBit = false;
    bool OriginalBit = false;
    uint8_t EmphasisID = 0;
};

class TMPEGaudio {
public:
    static constexpr int kBlockSize = 3458; // twice the largest frame
    static constexpr int kMaxFrame = 1729;

    TMPEGaudio() { ResetData(); }

    // True unless an I/O error occurred.
    bool ReadFromFile(const QString& FileName);
    // Searches one block as read from the file (shorter blocks count as zero-padded).
    bool SearchBlock(const QByteArray& block);

    int32_t ID3V2Size = 0; // bytes skipped at the start of the file

    QString Version() const;
    QString Layer() const;
    QString ChannelMode() const;
    uint16_t BitRate() const;
    uint16_t SampleRate() const;
    double Duration() const;
    uint8_t EncoderID() const;
    QString Encoder() const;
    bool Valid() const;

    const FrameData& Frame() const { return FFrame; }
    const VBRData& VBR() const { return FVBR; }
    int64_t FileLength() const { return FFileLength; }
    void SetFileLength(int64_t length) { FFileLength = length; }

private:
    void ResetData();
    int Coefficient() const;
    int Padding() const;

    int64_t FFileLength = 0;
    QByteArray FVendorID;
    VBRData FVBR;
    FrameData FFrame;
};

} // namespace kx
