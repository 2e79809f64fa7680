// File streams against FFmpeg's own tools: sample counts, sample values,
// exact seeks, and files that must fail cleanly.
#include "platform/sound/kx_soundlength.h"
#include "platform/sound/tests/sound_media.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <cmath>

using namespace soundtest;

namespace {

class Decoding : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    }
    static void TearDownTestSuite() { BASS_Free(); }
    TMedia Media() { return AllFormats()[size_t(GetParam())]; }
};

float MaxDiff(const float* a, const float* b, size_t n) {
    float d = 0;
    for (size_t i = 0; i < n; ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

TEST_P(Decoding, WholeFileEqualsFfmpegDecode) {
    const TMedia m = Media();
    ASSERT_TRUE(QFile::exists(m.path)) << m.name.toStdString();
    const std::vector<float> ref = FfmpegDecode(m.path);
    const int64_t probe = FfprobeSamples(m.path);
    const std::string path = Utf8(m.path);
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                            BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    ASSERT_EQ(info.chans, 2u);
    const QWORD len = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    const std::vector<float> ours = ReadAllFloat(h);
    EXPECT_EQ(int64_t(ours.size() / 2), probe) << m.name.toStdString();
    EXPECT_EQ(ours.size(), ref.size()) << m.name.toStdString();
    EXPECT_EQ(len, QWORD(ours.size() * 4)) << "pre-scanned length, " << m.name.toStdString();
    EXPECT_LE(MaxDiff(ours.data(), ref.data(), std::min(ours.size(), ref.size())), 1e-6f)
        << m.name.toStdString();
    // at the end: -1 and "ended"
    float x[8];
    EXPECT_EQ(BASS_ChannelGetData(h, x, sizeof x), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_P(Decoding, SeekLandsOnTheExactSample) {
    const TMedia m = Media();
    const std::vector<float> ref = FfmpegDecode(m.path);
    const int64_t frames = int64_t(ref.size() / 2);
    const std::string path = Utf8(m.path);
    for (DWORD prescan : {DWORD(BASS_STREAM_PRESCAN), DWORD(0)}) {
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | prescan);
        ASSERT_NE(h, 0u);
        // forwards, backwards, near the end, the start again
        for (int64_t n : {frames / 2 + 777, int64_t(12345), frames - 3000, int64_t(0), int64_t(1)}) {
            const int k = 2048;
            ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(n) * 8, BASS_POS_BYTE))
                << m.name.toStdString() << " " << n;
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(n) * 8);
            std::vector<float> got(size_t(k) * 2);
            const DWORD bytes = BASS_ChannelGetData(h, got.data(), DWORD(got.size() * 4));
            const size_t want = size_t(std::min<int64_t>(k, frames - n)) * 2;
            ASSERT_EQ(bytes, want * 4) << m.name.toStdString() << " at " << n;
            EXPECT_LE(MaxDiff(got.data(), ref.data() + n * 2, want), 1e-6f)
                << m.name.toStdString() << " at " << n << (prescan ? " (pre-scanned)" : "");
        }
        BASS_StreamFree(h);
    }
}

// Every sample format and channel layout the decoders give is converted
// straight from the decoded frame into the reader's buffer, a slice at a
// time: read in pieces that cut across frames, the whole file must still
// equal ffmpeg's decode, mixed down to mono it must equal the average of
// ffmpeg's channels, and a seek must land on the exact sample.
TEST(DecodingLayouts, EverySampleFormatAndLayoutEqualsFfmpeg) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    struct TCase {
        const char* name;
        QStringList encode; // ffmpeg output options
        DWORD flags;
        int srcChans, chans; // in the file, from the stream
    } cases[] = {
        {"u8.wav", {"-c:a", "pcm_u8"}, 0, 2, 2},
        {"s24.wav", {"-c:a", "pcm_s24le"}, 0, 2, 2},
        {"f32.wav", {"-c:a", "pcm_f32le"}, 0, 2, 2},
        {"f64.wav", {"-c:a", "pcm_f64le"}, 0, 2, 2},
        {"mono.wav", {"-ac", "1"}, 0, 1, 1},
        {"six.flac", {"-ac", "6"}, 0, 6, 6},
        {"s24.flac", {"-sample_fmt", "s32"}, 0, 2, 2},
        {"down.mp3", {"-b:a", "128k"}, BASS_SAMPLE_MONO, 2, 1},
        {"down6.wav", {"-ac", "6"}, BASS_SAMPLE_MONO, 6, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = MediaDir().filePath(c.name);
        ASSERT_TRUE(soundtest::Run("ffmpeg", QStringList{"-v", "error", "-y", "-i", SourceWav(), "-t", "2"} + c.encode +
                                                 QStringList{file}));
        const std::vector<float> ffmpeg = FfmpegDecode(file);
        const int srcChans = c.srcChans;
        std::vector<float> ref;
        if (c.chans == srcChans) {
            ref = ffmpeg;
        } else { // the average of the channels, summed in order as float
            for (size_t i = 0; i + size_t(srcChans) <= ffmpeg.size(); i += size_t(srcChans)) {
                float v = 0;
                for (int k = 0; k < srcChans; ++k)
                    v += ffmpeg[i + size_t(k)];
                ref.push_back(v / float(srcChans));
            }
        }
        const std::string path = Utf8(file);
        const HSTREAM h =
            BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | c.flags);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        ASSERT_EQ(int(info.chans), c.chans);
        std::vector<float> ours, piece(size_t(1001) * c.chans); // 1001 frames: never a decoder frame
        for (;;) {
            const DWORD got = BASS_ChannelGetData(h, piece.data(), DWORD(piece.size() * 4));
            if (got == DWORD(-1) || got == 0) break;
            ours.insert(ours.end(), piece.begin(), piece.begin() + got / 4);
        }
        ASSERT_EQ(ours.size(), ref.size());
        EXPECT_LE(MaxDiff(ours.data(), ref.data(), ref.size()), 1e-6f);
        const int64_t at = int64_t(ref.size()) / c.chans / 2 + 11;
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(at) * 4 * c.chans, BASS_POS_BYTE));
        ASSERT_EQ(BASS_ChannelGetData(h, piece.data(), DWORD(piece.size() * 4)), DWORD(piece.size() * 4));
        EXPECT_LE(MaxDiff(piece.data(), ref.data() + at * c.chans, piece.size()), 1e-6f);
        BASS_StreamFree(h);
    }
    BASS_Free();
}

INSTANTIATE_TEST_SUITE_P(Formats, Decoding, ::testing::Range(0, 6), [](const auto& info) {
    return AllFormats()[size_t(info.param)].name.toStdString();
});

class BadFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    }
    static void TearDownTestSuite() { BASS_Free(); }
};

TEST_F(BadFiles, GiveAnErrorCodeNeverACrash) {
    AllFormats();
    const QString dir = MediaDir().path();
    const QByteArray flac = kx::test::ReadAll(dir + "/t.flac");
    const QByteArray m4a = kx::test::ReadAll(dir + "/t.m4a");
    ASSERT_FALSE(flac.isEmpty());
    kx::test::WriteAll(dir + "/empty.mp3", {});
    kx::test::WriteAll(dir + "/garbage.mp3", QByteArray(5000, '\x5a'));
    kx::test::WriteAll(dir + "/header.flac", flac.left(20));
    kx::test::WriteAll(dir + "/head.m4a", m4a.left(300));
    struct {
        const char* file;
        int error;
    } cases[] = {{"missing.mp3", BASS_ERROR_FILEOPEN},
                 {"empty.mp3", BASS_ERROR_FILEFORM},
                 {"garbage.mp3", BASS_ERROR_FILEFORM},
                 {"header.flac", BASS_ERROR_FILEFORM},
                 {"head.m4a", BASS_ERROR_FILEFORM}};
    for (auto& c : cases) {
        const std::string p = Utf8(dir + "/" + c.file);
        EXPECT_EQ(BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT), 0u)
            << c.file;
        EXPECT_EQ(BASS_ErrorGetCode(), c.error) << c.file;
    }
    // Cut in the middle: it opens, plays what is there and ends.
    for (const char* f : {"t.mp3", "t.flac", "t.ogg", "t.opus", "t.m4a"}) {
        const QByteArray whole = kx::test::ReadAll(dir + "/" + f);
        const QString cut = dir + "/cut_" + f;
        kx::test::WriteAll(cut, whole.left(whole.size() * 6 / 10));
        const std::string p = Utf8(cut);
        const HSTREAM h = BASS_StreamCreateFile(FALSE, p.c_str(), 0, 0,
                                                BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_STREAM_PRESCAN);
        if (h == 0) {
            EXPECT_NE(BASS_ErrorGetCode(), 0) << f;
            continue;
        }
        const std::vector<float> all = ReadAllFloat(h);
        EXPECT_LT(all.size(), size_t(44100 * 2 * 6)) << f;
        BASS_ChannelSetPosition(h, QWORD(all.size() / 4) * 8, BASS_POS_BYTE);
        BASS_StreamFree(h);
    }
}

TEST_F(BadFiles, FormatFlagsOffsetAndUnicodeNames) {
    AllFormats();
    const QString dir = MediaDir().path();
    // A file whose name needs UTF-16, read as 16-bit mono.
    const QString named = dir + QString::fromUtf8("/Tëst ♪.wav");
    QFile::copy(SourceWav(), named);
    const std::u16string wide = named.toStdU16String();
    const HSTREAM h = BASS_StreamCreateFile(FALSE, wide.c_str(), 0, 0,
                                            BASS_STREAM_DECODE | BASS_SAMPLE_MONO | BASS_UNICODE);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info;
    BASS_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.chans, 1u);
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_WAV_PCM));
    const std::vector<float> ref = FfmpegDecode(SourceWav());
    std::vector<int16_t> s16(1000);
    ASSERT_EQ(BASS_ChannelGetData(h, s16.data(), 2000), 2000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_NEAR(s16[i] / 32768.0, (ref[2 * i] + ref[2 * i + 1]) / 2, 1.0 / 32768) << i;
    EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE)), 6.0);
    BASS_StreamFree(h);
    // The same file from memory, as a window of a bigger buffer.
    QByteArray bytes = QByteArray(100, 'x') + kx::test::ReadAll(SourceWav());
    const HSTREAM hm = BASS_StreamCreateFile(TRUE, bytes.constData(), 100, QWORD(bytes.size() - 100),
                                             BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(hm, 0u) << BASS_ErrorGetCode();
    const std::vector<float> all = ReadAllFloat(hm);
    EXPECT_EQ(all.size(), ref.size());
    BASS_StreamFree(hm);
}

} // namespace

namespace {

void CountEnd(HSYNC, DWORD, DWORD, void* user) {
    ++*static_cast<int*>(user);
}

TEST_F(BadFiles, LoopingRestartsAtTheFirstSampleAndLevelsAndSpectrumRead) {
    const std::string flac = Utf8(AllFormats()[5].path);
    const std::vector<float> ref = FfmpegDecode(AllFormats()[5].path);
    const HSTREAM h = BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0,
                                            BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_SAMPLE_LOOP);
    ASSERT_NE(h, 0u);
    int ends = 0;
    BASS_ChannelSetSync(h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, CountEnd, &ends);
    std::vector<float> two(ref.size() * 2);
    ASSERT_EQ(BASS_ChannelGetData(h, two.data(), DWORD(two.size() * 4)), DWORD(two.size() * 4));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), two.begin() + long(ref.size())));
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(ref.size() * 4)); // back at the start
    // the source is two tones at -6 dB: peak about 0.5 per channel
    float levels[2] = {0, 0};
    ASSERT_TRUE(BASS_ChannelGetLevelEx(h, levels, 0.05f, BASS_LEVEL_STEREO));
    EXPECT_NEAR(levels[0], 0.5f, 0.05f);
    EXPECT_NEAR(levels[1], 0.5f, 0.05f);
    // a spectrum of 512 points has its largest value in the bin of 440 Hz or the sweep
    std::vector<float> fft(256);
    ASSERT_NE(BASS_ChannelGetData(h, fft.data(), BASS_DATA_FFT512), DWORD(-1));
    const int bin440 = int(std::lround(440.0 * 512 / 44100));
    EXPECT_GT(fft[size_t(bin440)], 0.05f);
    BASS_StreamFree(h);
}

} // namespace

namespace {

// A file's length read from its header is the length a stream opened on it
// reports, to the sample: for every format (those whose header is not
// complete open a stream), for MP3 with and without its length header and
// with a cover picture, and for files that cannot be read.
TEST(FileLength, HeaderLengthEqualsTheStreamsLength) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    std::vector<QString> files;
    for (const TMedia& m : AllFormats())
        files.push_back(m.path);
    const QString dir = MediaDir().path();
    const QString cover = dir + "/cover.png";
    ASSERT_TRUE(soundtest::Run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v",
                                          "1", cover}));
    const struct {
        const char* name;
        QStringList args;
    } made[] = {
        {"noxing.mp3", {"-i", SourceWav(), "-write_xing", "0", "-b:a", "96k"}},
        {"cover.mp3", {"-i", SourceWav(), "-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "png", "-disposition:v",
                       "attached_pic", "-b:a", "128k"}},
        {"mono22.wav", {"-i", SourceWav(), "-ac", "1", "-ar", "22050", "-c:a", "pcm_s24le"}},
        {"six.ogg", {"-i", SourceWav(), "-ac", "6", "-c:a", "libvorbis"}},
        {"48k.opus", {"-i", SourceWav(), "-c:a", "libopus", "-b:a", "64k"}},
    };
    for (const auto& m : made) {
        const QString f = dir + "/" + m.name;
        ASSERT_TRUE(soundtest::Run("ffmpeg", QStringList{"-v", "error", "-y"} + m.args + QStringList{f})) << m.name;
        files.push_back(f);
    }
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        const std::string path = Utf8(f);
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u);
        const double stream = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
        BASS_StreamFree(h);
        double header = -1;
        ASSERT_TRUE(kx::sound::FileLengthSeconds(path, header));
        EXPECT_EQ(header, stream);
    }
    double seconds = 0;
    EXPECT_FALSE(kx::sound::FileLengthSeconds(Utf8(dir + "/missing.mp3"), seconds));
    EXPECT_FALSE(kx::sound::FileLengthSeconds(Utf8(dir), seconds));
    QFile text(dir + "/text.mp3");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("This is a playlist, not a sound.\n").repeated(100));
    text.close();
    EXPECT_FALSE(kx::sound::FileLengthSeconds(Utf8(text.fileName()), seconds));
    BASS_Free();
}

} // namespace

namespace {

// Files are opened by their demuxer when extension and signature agree,
// else FFmpeg probes them: misnamed files, an MPEG file with junk before
// its first frame and files behind an ID3v2 tag decode as ffmpeg decodes
// them.
TEST(FileKinds, MisnamedAndTaggedFilesDecodeAsFfmpegDecodesThem) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    const std::vector<TMedia> media = AllFormats();
    const QString dir = MediaDir().path();
    auto bytesOf = [](const QString& f) { return kx::test::ReadAll(f); };
    // An ID3v2.4 tag of 30 bytes: a title frame.
    QByteArray id3("ID3\x04\x00\x00\x00\x00\x00\x14", 10);
    id3 += QByteArray("TIT2\x00\x00\x00\x0A\x00\x00\x03", 11) + "A title!\x00";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"wav-named.mp3", bytesOf(media[0].path)},
        {"mp3-named.wav", bytesOf(media[1].path)},
        {"ogg-named.flac", bytesOf(media[3].path)},
        {"junk-first.mp3", QByteArray(700, '\x55') + bytesOf(media[1].path)},
        {"tagged.flac", id3 + bytesOf(media[5].path)},
        {"tagged.mp3", id3 + bytesOf(media[1].path).mid(bytesOf(media[1].path).indexOf("\xFF\xFB"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = dir + "/" + c.name;
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        const std::vector<float> ref = FfmpegDecode(f);
        ASSERT_FALSE(ref.empty());
        const std::string path = Utf8(f);
        const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        const std::vector<float> ours = ReadAllFloat(h);
        BASS_StreamFree(h);
        ASSERT_EQ(ours.size(), ref.size());
        EXPECT_LE(MaxDiff(ours.data(), ref.data(), ref.size()), 1e-6f);
    }
    BASS_Free();
}

} // namespace

namespace {

// Only complete audio of the format its extension says counts as whole: the
// library programs write into no other file. Trailing tags are no damage; a
// cut, empty, misnamed or foreign file is.
TEST(FileKinds, WholeAudioIsCompleteAndOfItsNamedFormat) {
    const std::vector<TMedia> media = AllFormats();
    const QString dir = MediaDir().path();
    for (const TMedia& m : media)
        EXPECT_TRUE(kx::sound::FileIsWholeAudio(Utf8(m.path))) << m.name.toStdString();
    const QByteArray mp3 = kx::test::ReadAll(media[1].path);
    const QByteArray wav = kx::test::ReadAll(media[0].path);
    // An APE tag footer of no items, then an ID3v1 tag: what taggers append.
    QByteArray ape("APETAGEX", 8);
    for (const uint32_t v : {2000u, 32u, 0u, 0u})
        ape += QByteArray(reinterpret_cast<const char*>(&v), 4);
    ape += QByteArray(8, '\0');
    const QByteArray id3v1 = "TAG" + QByteArray(125, ' ');
    const struct {
        const char* name;
        QByteArray bytes;
        bool whole;
    } cases[] = {
        {"tags-after.mp3", mp3 + ape + id3v1, true},
        {"empty.mp3", {}, false},
        {"last-frame-cut.mp3", mp3.left(mp3.size() - 200), false},
        {"cut-in-header.mp3", mp3.left(20), false},
        {"cut-before-tags.mp3", mp3.left(mp3.size() - 200) + id3v1, false},
        {"text.mp3", QByteArray("This is a playlist, not a sound.\n").repeated(100), false},
        {"wav-named.mp3", wav, false},
        {"mp3-named.wav", mp3, false},
        {"wav-named.flac", wav, false},
        {"unknown.xyz", wav, false},
        {"noextension", wav, false},
    };
    for (const auto& c : cases) {
        const QString f = dir + "/" + c.name;
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        EXPECT_EQ(kx::sound::FileIsWholeAudio(Utf8(f)), c.whole) << c.name;
    }
    EXPECT_FALSE(kx::sound::FileIsWholeAudio(Utf8(dir + "/missing.mp3")));
    EXPECT_FALSE(kx::sound::FileIsWholeAudio(Utf8(dir)));
}

} // namespace
