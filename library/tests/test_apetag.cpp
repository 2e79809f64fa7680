/*
 * Checks the ID3v1 block functions and TAPETag against files whose bytes are put together by hand.
 * Small builders produce length-prefixed items, 32-byte frames and 128-byte blocks, so a test can
 * compare a whole file with the expected sequence instead of trusting the reader to undo the
 * writer. The usual path is to store a few plain bytes as audio, edit fields in memory, write the
 * tag, then read it back through a fresh object. The fixture sets the suffix that sends a path to
 * a stream beside the file rather than to the end of the file itself.
 */
#include "library/APETag.h"
#include "library/ID3v1.h"
#include "library/tests/lib_media.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_safefile.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

// Shifts the value out lowest byte first, so the result is the same on a host of either byte
// order: 2000 (0x7D0) gives D0 07 00 00.
QByteArray Le(uint32_t v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Serves as header and footer alike, as the two differ in flags alone. The size passed in counts
// the items plus one 32-byte frame, not both frames.
QByteArray Frame(uint32_t size, uint32_t count, uint32_t flags) {
    return "APETAGEX" + Le(2000) + Le(size) + Le(count) + Le(flags) + QByteArray(8, 0);
}

// The length prefix counts the value's bytes, not the key or its closing zero. Item("Rating",
// "-7") is 4 + 4 + 6 + 1 + 2 = 17 bytes with a prefix of 2.
QByteArray Item(const QByteArray& key, const QByteArray& value) {
    return Le(uint32_t(value.size())) + Le(0) + key + QByteArray(1, 0) + value;
}

// The title is copied without a length check, so callers must keep it within the 30-byte title
// field. The zero fill ends a shorter title.
QByteArray Id3v1(const char* title) {
    QByteArray b(128, 0);
    memcpy(b.data(), "TAG", 3);
    memcpy(b.data() + 3, title, strlen(title));
    b[127] = 17;
    return b;
}

class ApeTagTest : public ::testing::Test {
protected:
    // Each test gets its own fixture object and so an empty folder, which is deleted with it.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    void SetUp() override { SetApeStreamSuffix(":orvalisinfo"); }
};

} // namespace

// The odd spellings are pinned on purpose: correcting one in the list fails here. The position in
// the list is the genre number, so the order is fixed too.
TEST(ID3v1, GenreListAsSpelt) {
    const QStringList& g = ID3v1Genres();
    // Stops the test on a wrong size, because the lines below index up to 147.
    ASSERT_EQ(g.size(), 148);
    EXPECT_EQ(g[0], "Blues");
    EXPECT_EQ(g[67], "Psychadelic");
    EXPECT_EQ(g[92], "Progessive Rock");
    EXPECT_EQ(g[144], "Trash Metal");
    EXPECT_EQ(g[147], "Synthpop");
    // The lookup ignores case and outer blanks. An unknown name gives 255, which lies outside the
    // list's 0 to 147.
    EXPECT_EQ(ID3v1GenreIndex("  rock "), 17);
    EXPECT_EQ(ID3v1GenreIndex("Nonesuch"), 255);
}

TEST_F(ApeTagTest, ID3v1BlockWriteReadRemove) {
    const QString f = Path("line.in");
    ASSERT_TRUE(WriteAll(f, "audio"));
    TID3v1Fields in;
    // The text has 33 characters, so the cut drops the three exclamation marks. In a one-byte
    // encoding 30 characters are 30 bytes; in UTF-8 the "é" would take two and cost one more
    // letter.
    in.Title = QString::fromUtf8("Caf\u00e9 exactly thirty characters!!!"); // cut at 30 bytes
    in.Artist = "Artist";
    in.Year = "2004";
    in.Genre = 17;
    const TID3v1Block block = EncodeID3v1(in);
    ASSERT_TRUE(WriteID3v1Block(f, block));
    EXPECT_EQ(ReadAll(f).size(), 5 + 128);
    ASSERT_TRUE(WriteID3v1Block(f, block)); // overwritten, not appended again
    EXPECT_EQ(ReadAll(f).size(), 5 + 128);
    TID3v1Block back;
    ASSERT_TRUE(ReadID3v1Block(f, back));
    const TID3v1Fields out = DecodeID3v1(back);
    EXPECT_EQ(out.Title, in.Title.left(30));
    // Offset 11 is 5 bytes of audio, 3 of "TAG" and 3 of "Caf". The cast matters where char is
    // signed, as 0xE9 would otherwise compare as a negative number.
    EXPECT_EQ(uint8_t(ReadAll(f)[5 + 3 + 3]), 0xE9); // "é" in windows-1252
    EXPECT_EQ(out.Artist, "Artist");
    EXPECT_EQ(out.Genre, 17);
    ASSERT_TRUE(WriteID3v1Block(f, TID3v1Block{})); // a block without "TAG" removes it
    EXPECT_EQ(ReadAll(f), "audio");
    // A 128-byte file that starts with "TAG" is one block for the ID3v1 writer.
    ASSERT_TRUE(WriteAll(f, Id3v1("x")));
    ASSERT_TRUE(WriteID3v1Block(f, block));
    EXPECT_EQ(ReadAll(f).size(), 128);
    EXPECT_FALSE(WriteID3v1Block(Path("missing.in"), block));
}

TEST_F(ApeTagTest, WritesTheExactLayout) {
    const QString f = Path("a.mpc");
    ASSERT_TRUE(WriteAll(f, "AUDIO"));
    TAPETag tag;
    tag.EditField("Title", QString::fromUtf8("T\u00fctel"));
    tag.EditField("Rating", int32_t(-7));
    tag.EditField("PlaybackLevel", -1.5);
    tag.EditField("Empty", QString()); // not added
    ASSERT_TRUE(tag.WriteToFile(f));
    const QByteArray items =
        Item("Title", "T\xc3\xbctel") + Item("Rating", "-7") + Item("PlaybackLevel", "-1.5");
    // The items take 20 + 17 + 26 = 63 bytes ("ü" counts as two), so both frames carry 95. The
    // count stays 3 because the empty field was dropped.
    const uint32_t size = uint32_t(items.size() + 32);
    EXPECT_EQ(ReadAll(f), "AUDIO" + Frame(size, 3, 0xA0000000u) + items + Frame(size, 3, 0x80000000u));

    TAPETag back;
    ASSERT_TRUE(back.ReadFromFile(f));
    ASSERT_TRUE(back.Exists());
    EXPECT_EQ(back.SeekField("title"), QString::fromUtf8("T\u00fctel"));
    EXPECT_EQ(back.SeekFieldD("PLAYBACKLEVEL"), -1.5);
    back.EditField("title", QString()); // empty value leaves the item
    EXPECT_EQ(back.SeekField("Title"), QString::fromUtf8("T\u00fctel"));
    // The name matches without regard to case, and the edit replaces the item in place, taking
    // over the new spelling. With "rating" deleted, two items remain and "TITLE" is still first.
    back.EditField("TITLE", QString("New"));
    back.DeleteField("rating");
    ASSERT_TRUE(back.WriteToFile(f));
    TAPETag again;
    again.ReadFromFile(f);
    ASSERT_EQ(again.Fields().size(), 2u);
    EXPECT_EQ(again.Fields()[0].Name, "TITLE");
    EXPECT_TRUE(ReadAll(f).startsWith("AUDIOAPETAGEX"));
}

TEST_F(ApeTagTest, KeepsTheID3v1BlockLastAndRemovesCleanly) {
    const QString f = Path("b.mp3");
    const QByteArray id3 = Id3v1("song");
    ASSERT_TRUE(WriteAll(f, "AUDIO" + id3));
    // The second pass meets the tag of the first in front of the ID3v1 block and must replace it.
    // One header and one footer give the two "APETAGEX" counted below, and the value left is 101.
    for (int i = 0; i < 2; ++i) {
        TAPETag tag;
        tag.EditField("CueIn", int32_t(100 + i));
        ASSERT_TRUE(tag.WriteToFile(f));
    }
    const QByteArray bytes = ReadAll(f);
    EXPECT_TRUE(bytes.endsWith(id3));
    // The pattern is "TAG" plus the "s" of "song", so the "TAG" inside "APETAGEX" is not counted.
    EXPECT_EQ(bytes.count("TAG\x73"), 1); // the block once
    EXPECT_EQ(bytes.count("APETAGEX"), 2);
    TAPETag tag;
    tag.ReadFromFile(f);
    EXPECT_EQ(tag.SeekField("CueIn"), "101");
    ASSERT_TRUE(tag.RemoveTagFromFile(f));
    EXPECT_EQ(ReadAll(f), "AUDIO" + id3);
    // A file of exactly 128 bytes starting with "TAG" is audio for the APE code.
    ASSERT_TRUE(WriteAll(f, id3));
    ASSERT_TRUE(tag.WriteToFile(f));
    EXPECT_TRUE(ReadAll(f).startsWith(id3 + "APETAGEX"));
}

TEST_F(ApeTagTest, WmaEndingInZeroGetsOneByte) {
    const QString f = Path("c.wma");
    // The explicit length keeps the zero byte, at which a plain C string would end.
    ASSERT_TRUE(WriteAll(f, QByteArray("AU\0", 3)));
    TAPETag tag;
    tag.EditField("A", QString("1"));
    ASSERT_TRUE(tag.WriteToFile(f));
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // \x1E escape. The 12 bytes are 3 of audio, the added one and 8 of "APETAGEX".
    EXPECT_TRUE(ReadAll(f).startsWith(QByteArray("AU\0\x1E"
                                                 "APETAGEX",
                                                 12)));
}

// Reading reports success even for a refused tag; Exists and the number of fields tell what was
// accepted. Each case then writes a new tag over the damaged one, where a false size must not move
// the cut into the audio.
TEST_F(ApeTagTest, HostileTagsAreRefusedAndNeverCutAudio) {
    struct TCase {
        const char* name;
        QByteArray tail;
        size_t items; // items kept
        bool exists;
    };
    const QByteArray ok = Item("K", "v");
    QByteArray many;
    // The size of this tag is right (500 * 11 + 32 = 5532), which leaves the item count as the
    // reason for refusal.
    for (int i = 0; i < 500; ++i)
        many += Item("K", "v");
    // The prefix claims 20 * 1024 * 1024 + 1 bytes, while a single one follows.
    const QByteArray bigValue = Le(20971521) + Le(0) + "Big" + QByteArray(1, 0) + "x";
    const QByteArray noTerminator = Le(1) + Le(0) + QByteArray(600, 'k');
    // 0xFFFFFFF0 is -16 when taken as a signed 32-bit number.
    const QByteArray negative = Le(0xFFFFFFF0u) + Le(0) + "N" + QByteArray(1, 0);
    // A frame with an impossible size or count loses the whole tag. A bad item, or a count of 50
    // with one item present, keeps the good item read before it.
    const TCase cases[] = {
        {"size beyond the file", ok + Frame(1u << 30, 1, 0x80000000u), 0, false},
        {"size below a footer", ok + Frame(5, 1, 0x80000000u), 0, false},
        {"500 items", many + Frame(uint32_t(many.size() + 32), 500, 0x80000000u), 0, false},
        {"20 MB value", ok + bigValue + Frame(uint32_t(ok.size() + bigValue.size() + 32), 2, 0x80000000u), 1,
         true},
        {"key without terminator",
         ok + noTerminator + Frame(uint32_t(ok.size() + noTerminator.size() + 32), 2, 0x80000000u), 1, true},
        {"negative value size",
         ok + negative + Frame(uint32_t(ok.size() + negative.size() + 32), 2, 0x80000000u), 1, true},
        {"count above the items", ok + Frame(uint32_t(ok.size() + 32), 50, 0x80000000u), 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString f = Path("h.ape");
        const QByteArray audio(4000, 'A');
        ASSERT_TRUE(WriteAll(f, audio + c.tail));
        TAPETag tag;
        EXPECT_TRUE(tag.ReadFromFile(f));
        EXPECT_EQ(tag.Exists(), c.exists);
        EXPECT_EQ(tag.Fields().size(), c.items);
        tag.EditField("New", QString("1"));
        ASSERT_TRUE(tag.WriteToFile(f));
        EXPECT_TRUE(ReadAll(f).startsWith(audio)) << "audio cut";
    }
}

TEST_F(ApeTagTest, ReadOnlyFileStaysReadOnly) {
    const QString f = Path("ro.mp3");
    ASSERT_TRUE(WriteAll(f, "AUDIO"));
    // The folder stays writable, so replacing the file by a renamed copy would still be possible;
    // the refusal has to come from the file's own mode.
    ASSERT_EQ(chmod(QFile::encodeName(f).constData(), 0444), 0);
    TAPETag tag;
    tag.EditField("A", QString("1"));
    EXPECT_FALSE(tag.WriteToFile(f));
    EXPECT_FALSE(tag.LastError().isEmpty());
    EXPECT_EQ(ReadAll(f), "AUDIO");
    // Zeroed first, so a failing stat leaves mode 0 and the comparison below fails.
    struct stat st {};
    stat(QFile::encodeName(f).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    TAPETag stream;
    stream.EditField("A", QString("1"));
    EXPECT_FALSE(stream.WriteToFile(f + ":orvalisinfo"));
}

TEST_F(ApeTagTest, StreamBesideTheFileHoldsExactlyTheTag) {
    const QString f = Path("s.wav");
    ASSERT_TRUE(WriteAll(f, "RIFF-audio"));
    TAPETag missing;
    EXPECT_TRUE(missing.ReadFromFile(f + ":ORVALISINFO")); // suffix without regard to case
    EXPECT_FALSE(missing.Exists());
    TAPETag tag;
    tag.EditField("CueIn", int32_t(1234));
    tag.EditField("OVField1", QString::fromUtf8("\u00e9t\u00e9"));
    // This write also finds out whether the file system takes extended attributes, on which the
    // rest of the test depends.
    KX_NEED(tag.WriteToFile(f + ":orvalisinfo"),
            "extended attributes on the temporary folder's file system: " << tag.LastError().toStdString());
    EXPECT_EQ(ReadAll(f), "RIFF-audio");
    if (HaveTool("getfattr")) {
        // The attribute is named after the suffix without its colon, in the "user." namespace. Its
        // raw value must equal the built tag, with nothing added around it.
        const auto r = RunTool("getfattr", {"--only-values", "-n", "user.orvalisinfo", f});
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, tag.Build());
    }
    TAPETag back;
    ASSERT_TRUE(back.ReadFromFile(f + ":orvalisinfo"));
    EXPECT_EQ(back.SeekField("cuein"), "1234");
    // Tag writes of the file keep the stream (the file is replaced by a copy).
    TAPETag fileTag;
    fileTag.EditField("Title", QString("x"));
    ASSERT_TRUE(fileTag.WriteToFile(f));
    back.ReadFromFile(f + ":orvalisinfo");
    EXPECT_EQ(back.SeekField("CueIn"), "1234");
    ASSERT_TRUE(back.RemoveTagFromFile(f + ":orvalisinfo"));
    back.ReadFromFile(f + ":orvalisinfo");
    EXPECT_FALSE(back.Exists());
}

TEST_F(ApeTagTest, MutagenReadsOursAndWeReadMutagens) {
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    const QString f = Path("m.mp3");
    ASSERT_TRUE(MakeAudio(f));
    // Taken before any tag exists, then compared after our write and again after mutagen's, to
    // show that neither touched the audio.
    const QByteArray md5 = AudioMd5(f);
    TAPETag tag;
    tag.EditField("Title", QString::fromUtf8("Gr\u00fc\u00dfe \u266b"));
    tag.EditField("CueIn", int32_t(1500));
    ASSERT_TRUE(tag.WriteToFile(f));
    EXPECT_EQ(AudioMd5(f), md5);
    auto r = Mutagen("import sys\nfrom mutagen.apev2 import APEv2\nt=APEv2(sys.argv[1])\n"
                     "sys.stdout.buffer.write((str(t['Title'])+'|'+str(t['CueIn'])).encode())",
                     {f});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QString::fromUtf8("Gr\u00fc\u00dfe \u266b|1500"));
    r = Mutagen(
        "import sys\nfrom mutagen.apev2 import APEv2\nt=APEv2(sys.argv[1])\nt['Artist']='M\u00f6tley'\n"
        "t['CueIn']='42'\nt.save()",
        {f});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    TAPETag back;
    ASSERT_TRUE(back.ReadFromFile(f));
    EXPECT_EQ(back.SeekField("artist"), QString::fromUtf8("M\u00f6tley"));
    EXPECT_EQ(back.SeekField("CueIn"), "42");
    EXPECT_EQ(AudioMd5(f), md5);
}

TEST_F(ApeTagTest, RewriteKeepsModeAndLeavesNoTemporaryFiles) {
    const QString f = Path("mode.mp3");
    ASSERT_TRUE(WriteAll(f, "AUDIO"));
    // With the common umask of 022 a new file would get 0644, so 0640 shows that the mode was
    // carried over to the rewritten file.
    ASSERT_EQ(chmod(QFile::encodeName(f).constData(), 0640), 0);
    TAPETag tag;
    tag.EditField("A", QString("1"));
    ASSERT_TRUE(tag.WriteToFile(f));
    struct stat st {};
    stat(QFile::encodeName(f).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"mode.mp3"});
    // A tail position outside the file is refused before anything is written.
    QString error;
    // 1 << 20 is 1048576, while the file holds 5 + 32 + 11 + 32 = 80 bytes.
    EXPECT_FALSE(ReplaceFileTail(f, 1 << 20, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ReadAll(f).startsWith("AUDIOAPETAGEX"));
}
