// Titles carried inside Ogg Vorbis streams: oggenc's stream re-linked at
// each title, checked by ogginfo (a strict reader of Ogg streams) and
// decoded whole by ffmpeg; streams that take no titles (opusenc's, flac's,
// made-up ones) pass through byte for byte.
#include "platform/sound/kx_soundoggtitle.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kx::sound::TOggTitleStream;

// Feeds the stream in pieces of `piece` bytes; before the piece that holds
// byte titles[i].first, titles[i].second is set.
std::string Relink(const QByteArray& in, const std::vector<std::pair<qsizetype, std::string>>& titles,
                   qsizetype piece = 997) {
    TOggTitleStream s;
    std::string out;
    size_t next = 0;
    for (qsizetype at = 0; at < in.size(); at += piece) {
        for (; next < titles.size() && titles[next].first < at + piece; ++next)
            EXPECT_TRUE(s.SetTitle(titles[next].second));
        s.Put(reinterpret_cast<const uint8_t*>(in.constData() + at), size_t(std::min(piece, in.size() - at)),
              out);
    }
    return out;
}

struct TLink {
    int serial = 0;
    int audioPages = 0;
    qsizetype firstAudio = -1; // the offset of its first audio page
};

// The links of a stream in their order (pages read with libogg).
std::vector<TLink> Links(const std::string& data) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, long(data.size()));
    std::memcpy(buf, data.data(), data.size());
    ogg_sync_wrote(&sync, long(data.size()));
    std::vector<TLink> links;
    ogg_page pg;
    qsizetype at = 0;
    while (ogg_sync_pageout(&sync, &pg) == 1) {
        if (ogg_page_bos(&pg)) links.push_back({ogg_page_serialno(&pg), 0});
        if (!links.empty() && ogg_page_granulepos(&pg) > 0 && links.back().audioPages++ == 0)
            links.back().firstAudio = at;
        at += pg.header_len + pg.body_len;
    }
    ogg_sync_clear(&sync);
    return links;
}

class OggTitles : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const QString& name) const { return Dir.filePath(name); }
    // 10 s of a stereo tone at 44.1 kHz, encoded by the codec's own program
    // (Vorbis with a title and an artist of its own).
    QByteArray Encoded(const QString& codec) {
        const QString wav = Path("tone.wav"), out = Path("tone." + codec);
        EXPECT_EQ(kx::test::RunTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "10",
                                            "sine", "440", "vol", "0.5"})
                      .exitCode,
                  0);
        QStringList cmd;
        if (codec == "vorbis") cmd = {"oggenc", "-Q", "-b", "128", "-t", "Old", "-a", "Band", "-o", out, wav};
        if (codec == "opus") cmd = {"opusenc", "--quiet", wav, out};
        if (codec == "flac") cmd = {"flac", "-s", "-f", "--ogg", "-o", out, wav};
        EXPECT_EQ(kx::test::RunTool(cmd[0], cmd.mid(1)).exitCode, 0) << codec.toStdString();
        return kx::test::ReadAll(out);
    }
    // Samples per channel ffmpeg decodes, and what it says at level "error".
    std::pair<qsizetype, QByteArray> Decode(const QString& file) {
        const auto r = kx::test::RunTool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-ac", "1", "-ar",
                                                    "44100", "-f", "s16le", "-"});
        return {r.out.size() / 2, r.err};
    }
};

TEST_F(OggTitles, EachTitleBeginsALinkThatDecodesOnWithNothingLost) {
    const QByteArray in = Encoded("vorbis");
    ASSERT_GT(in.size(), 20000);
    // Untitled, the stream passes through byte for byte.
    EXPECT_EQ(Relink(in, {}), in.toStdString());

    // The first title comes before the headers are through: it goes into
    // them. The second comes once they are out, before the first audio page
    // is whole: the first link carries that page before the next begins.
    // "Zweite Runde – Ü" is UTF-8.
    const qsizetype firstAudio = Links(in.toStdString()).at(0).firstAudio;
    ASSERT_GT(firstAudio, 0);
    for (const qsizetype piece : {qsizetype(1), qsizetype(997)}) {
        SCOPED_TRACE(piece);
        const std::string out = Relink(in,
                                       {{0, "First"},
                                        {firstAudio + piece, "Zweite Runde \xE2\x80\x93 \xC3\x9C"},
                                        {in.size() * 6 / 10, "Third"}},
                                       piece);
        const QString file = Path("relinked.ogg");
        ASSERT_TRUE(kx::test::WriteAll(file, QByteArray::fromStdString(out)));
        const std::vector<TLink> links = Links(out);
        ASSERT_EQ(links.size(), 3u);
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_GT(links[i].audioPages, 0) << "link " << i;
            if (i > 0) {
                EXPECT_NE(links[i].serial, links[i - 1].serial);
            }
        }
        // ogginfo reads each link with its comments (the encoder's title
        // replaced, its other comments kept); nothing is amiss.
        const auto info = kx::test::RunTool("ogginfo", {file});
        const QString text = QString::fromUtf8(info.out + info.err);
        EXPECT_EQ(info.exitCode, 0) << text.toStdString();
        EXPECT_FALSE(text.contains("WARNING") || text.contains("ERROR")) << text.toStdString();
        QStringList titles;
        for (const auto& m : QRegularExpression("TITLE=([^\n]*)", QRegularExpression::CaseInsensitiveOption)
                                 .globalMatch(text))
            titles << m.captured(1);
        EXPECT_EQ(titles, QStringList({"First", "Zweite Runde – Ü", "Third"})) << text.toStdString();
        EXPECT_EQ(text.count("artist=Band"), 3); // oggenc writes its keys in small letters

        // Every sample of the encoder's stream is still there.
        const auto [samples, errors] = Decode(file);
        const auto [original, unused] = Decode(Path("tone.vorbis"));
        EXPECT_EQ(errors, QByteArray()) << errors.constData();
        EXPECT_NEAR(double(samples), double(original), 44100 * 0.05);
    }
}

// Made-up packets under one serial, or two such streams multiplexed (both
// first pages first, as the Ogg rules have it); first: the first packet.
QByteArray MadeStream(int streams, const std::string& first) {
    std::vector<ogg_stream_state> os(static_cast<size_t>(streams));
    for (int i = 0; i < streams; ++i)
        ogg_stream_init(&os[size_t(i)], 100 + i);
    QByteArray out;
    const std::string body(300, 'x');
    for (int n = 0; n < 20; ++n)
        for (auto& s : os) {
            const std::string& packet = n == 0 ? first : body;
            ogg_packet op{};
            op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.data()));
            op.bytes = long(packet.size());
            op.b_o_s = n == 0;
            op.granulepos = n * 1000;
            op.packetno = n;
            ogg_stream_packetin(&s, &op);
            ogg_page pg;
            while (ogg_stream_flush(&s, &pg) > 0)
                out += QByteArray(reinterpret_cast<const char*>(pg.header), pg.header_len) +
                       QByteArray(reinterpret_cast<const char*>(pg.body), pg.body_len);
        }
    for (auto& s : os)
        ogg_stream_clear(&s);
    return out;
}

TEST_F(OggTitles, StreamsThatTakeNoTitlesPassThroughUntouched) {
    const std::string vorbisLike = "\x01vorbis" + std::string(30, '\0');
    struct TCase {
        const char* name;
        QByteArray data;
    };
    const TCase cases[] = {
        {"Opus", Encoded("opus")},
        {"FLAC", Encoded("flac")},
        {"an unknown codec", MadeStream(1, "\x01vorbiz" + std::string(30, '\0'))},
        {"two Vorbis-like streams multiplexed", MadeStream(2, vorbisLike)},
        {"not Ogg at all", QByteArray(5000, '\xFF')},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.data.size(), 1000);
        TOggTitleStream s;
        std::string out;
        s.Put(reinterpret_cast<const uint8_t*>(c.data.constData()), 1000, out);
        EXPECT_FALSE(s.SetTitle("Ignored"));
        EXPECT_FALSE(s.TakesTitles());
        s.Put(reinterpret_cast<const uint8_t*>(c.data.constData()) + 1000, size_t(c.data.size() - 1000), out);
        EXPECT_EQ(out, c.data.toStdString());
    }
}

TEST(OggTitleText, Utf8StaysAndAnsiIsReadInTheSystemCodePage) {
    EXPECT_EQ(kx::sound::TitleAsUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_EQ(kx::sound::TitleAsUtf8("Caf\xE9"), "Caf\xC3\xA9");
    EXPECT_EQ(kx::sound::TitleAsUtf8("plain"), "plain");
}

} // namespace
