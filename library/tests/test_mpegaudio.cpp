/*
 * Checks the MPEG audio header parser on frames built in memory and on files made with ffmpeg.
 * SearchBlock looks for a header in a block of bytes, after which the version, layer, mode and
 * rates can be read from the object. ReadFromFile does this for a file on disk and returns false
 * if the file is missing.
 */
#include "library/MPEGaudio.h"
#include "library/tests/lib_media.h"
#include "tests/support/kx_need.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace kx;
using namespace kx::test;

namespace {

// MPEG 1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, no padding: 417 bytes.
QByteArray Frame128() {
    // 144 * 128000 / 44100 is 417.96, and without padding the fraction is dropped.
    QByteArray f(417, 0);
    f[0] = char(0xFF);
    f[1] = char(0xFB);
    f[2] = char(0x90);
    f[3] = char(0x44);
    // The filler starts after the 4 header bytes. It must not be 0xFF, or the body could hold a
    // second sync pattern and shift the position the tests expect.
    for (int i = 4; i < f.size(); ++i)
        f[i] = char(0x55);
    return f;
}

} // namespace

TEST(MPEGaudio, HeaderFieldsAndTwoFrameRule) {
    TMPEGaudio m;
    EXPECT_EQ(m.ChannelMode(), "Unknown");
    EXPECT_EQ(m.Version(), "MPEG ?");
    EXPECT_EQ(m.SampleRate(), 0);
    EXPECT_FALSE(m.Valid());

    // A lone sync pattern is passed over; two frames one frame apart count.
    const QByteArray lone = QByteArray("\xFF\xFB\x90\x44", 4) + QByteArray(100, 0);
    // The lone header is followed by 100 zero bytes, so the first real frame starts at 4 + 100 =
    // 104. One frame length after the lone header, at byte 417, lies filler from inside that
    // frame, so the lone header finds no partner.
    const QByteArray block = lone + Frame128() + Frame128() + Frame128();
    ASSERT_TRUE(m.SearchBlock(block));
    // A block in memory has no file behind it, so the length is set by hand before the values are
    // read.
    m.SetFileLength(block.size() + 417 * 1000);
    EXPECT_EQ(m.Frame().Position, 104);
    EXPECT_EQ(m.Frame().Size, 417);
    EXPECT_EQ(m.Version(), "MPEG 1");
    EXPECT_EQ(m.Layer(), "Layer III");
    EXPECT_EQ(m.ChannelMode(), "Joint Stereo");
    EXPECT_EQ(m.BitRate(), 128);
    EXPECT_EQ(m.SampleRate(), 44100);
    EXPECT_FALSE(m.VBR().Found);

    TMPEGaudio none;
    EXPECT_FALSE(none.SearchBlock(lone + QByteArray(4000, 0)));
}

TEST(MPEGaudio, FilesMadeByLame) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    QTemporaryDir dir;
    struct TCase {
        const char* name;
        QStringList args;
        bool vbr;
        const char* mode;
        int rate;
    };
    const TCase cases[] = {
        {"cbr.mp3", {}, false, "", 44100},                                  // "Info": not VBR
        {"vbr.mp3", {"-q:a", "4"}, true, "", 44100},                        // Xing
        {"mono22.mp3", {"-ac", "1", "-ar", "22050"}, false, "Mono", 22050}, // MPEG 2
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = dir.filePath(c.name);
        QStringList args = c.args;
        // A variable-rate case gets this fixed list, which names the encoder, in place of the
        // arguments in its table row.
        if (c.vbr) args = QStringList{"-c:a", "libmp3lame", "-q:a", "4"};
        ASSERT_TRUE(MakeAudio(f, args, 5.0));
        TMPEGaudio m;
        ASSERT_TRUE(m.ReadFromFile(f));
        EXPECT_TRUE(m.Frame().Found);
        EXPECT_EQ(m.VBR().Found, c.vbr);
        // An empty mode means that stereo or joint stereo are both fine and just Mono is wrong.
        if (*c.mode)
            EXPECT_EQ(m.ChannelMode(), c.mode);
        else
            EXPECT_NE(m.ChannelMode(), "Mono");
        EXPECT_EQ(m.SampleRate(), c.rate);
        EXPECT_TRUE(m.Valid());
        EXPECT_NEAR(m.Duration(), 5.0, 0.5);
        // ffmpeg writes its own Xing header with a "Lavc" vendor text.
        if (c.vbr) {
            EXPECT_EQ(m.Encoder(), "Xing") << m.VBR().VendorID.toStdString();
        }
    }
}

TEST(MPEGaudio, LargeID3v2TagMovesTheSearchToTheMiddle) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    QTemporaryDir dir;
    const QString src = dir.filePath("src.mp3"), f = dir.filePath("big.mp3");
    ASSERT_TRUE(MakeAudio(src, {}, 10.0));
    // An ID3v2 tag of 8000 zero bytes of padding in front of the audio.
    QByteArray head("ID3\x04\x00\x00", 6);
    const int size = 8000;
    // An ID3v2 size is stored as four bytes of 7 bits each, highest first, and does not count the
    // 10-byte header. 8000 = 62 * 128 + 64 gives the bytes 0, 0, 62, 64, so the audio file's own
    // bytes start at 8010.
    head.append(char((size >> 21) & 0x7F))
        .append(char((size >> 14) & 0x7F))
        .append(char((size >> 7) & 0x7F))
        .append(char(size & 0x7F));
    ASSERT_TRUE(WriteAll(f, head + QByteArray(size, 0) + ReadAll(src)));
    TMPEGaudio m;
    ASSERT_TRUE(m.ReadFromFile(f));
    EXPECT_TRUE(m.Frame().Found);
    EXPECT_EQ(m.BitRate(), 128);
    EXPECT_FALSE(m.ReadFromFile(dir.filePath("missing.mp3")));
}
