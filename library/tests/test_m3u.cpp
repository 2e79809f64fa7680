/*
 * Checks the M3U playlist readers against small lists that the tests write into a temporary folder
 * or pass as text. The loaders fill an entry array and return the item count, and the tests
 * compare file names, titles and times. An entry's time is in milliseconds, while GetM3UDuration
 * adds up the #EXTINF numbers in seconds. LoadM3U on a file also reads the tags of the tracks, so
 * that test sets up the tag loader and the track database before the call.
 */
#include "library/TagEdit.h"
#include "library/m3u_playlist.h"
#include "library/tests/lib_media.h"
#include "tests/support/kx_need.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace kx;
using namespace kx::test;

namespace {

QByteArray Utf16LE(const QString& s) {
    // The mark has to come first: this list is saved as w.m3u, and without a mark that extension
    // selects the ANSI code page. size() counts 16-bit units, so the byte length is twice that.
    QByteArray b("\xFF\xFE");
    b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return b;
}

} // namespace

TEST(M3U, FastReadingOfExtendedLines) {
    QTemporaryDir dir;
    const QString list = dir.filePath("list.m3u");
    // The list mixes the line ends \r\n, \n and a bare \r; the second \r in a row makes the blank
    // item. A repeated #EXTM3U line gives no item, while another line starting with # is taken as
    // a file name. The last #EXTINF has no line after it and adds nothing, which leaves 8 items.
    ASSERT_TRUE(WriteAll(list, "#EXTM3U\r\n"
                               "#EXTINF:-1,Radio Title\r\n"
                               "http://stream.example/live\n"
                               "#EXTINF:215\n"
                               "sub/Artist - Song.mp3\r"
                               "\r"
                               "#EXTM3U\n"
                               "#comment line\n"
                               "saytime\n"
                               "x.command\n"
                               "/abs/Other - Track.mp3\n"
                               "x\n"
                               "#EXTINF:12,dangling"));
    TPlaylistEntryArr entries(5000);
    ASSERT_EQ(LoadM3UFast(list, entries), 8);
    ASSERT_EQ(entries.size(), 8u) << "shrunk to the item count";
    EXPECT_EQ(entries[0].filename, "http://stream.example/live");
    // The seconds are multiplied by 1000 with no special case for -1, so a stream gets -1000.
    EXPECT_EQ(entries[0].time, -1000);
    EXPECT_EQ(entries[0].title, "Radio Title");
    EXPECT_EQ(entries[1].filename, dir.path() + "/sub/Artist - Song.mp3");
    EXPECT_EQ(entries[1].time, 0) << "no comma: duration 0";
    EXPECT_EQ(entries[1].title, "215") << "no comma: the number is the title";
    EXPECT_EQ(entries[2].filename, "") << "a blank line is an item";
    EXPECT_EQ(entries[3].filename, dir.path() + "/#comment line");
    // Command items keep their text, while an ordinary relative name such as entry 1 gets the
    // list's folder in front.
    EXPECT_EQ(entries[4].filename, "saytime");
    EXPECT_EQ(entries[5].filename, "x.command");
    EXPECT_EQ(entries[6].filename, "/abs/Other - Track.mp3");
    EXPECT_EQ(entries[6].artist, "Other");
    EXPECT_EQ(entries[6].title, "Track");
    EXPECT_EQ(entries[7].filename, "x") << "shorter than 2 characters: left as it is";

    TPlaylistEntryArr keep(3);
    EXPECT_EQ(LoadM3UFast(dir.filePath("missing.m3u"), keep), 0);
    EXPECT_EQ(keep.size(), 3u) << "a missing file leaves the array";
}

TEST(M3U, EncodingsByMarkAndExtension) {
    QTemporaryDir dir;
    const QString text = QString::fromUtf8("#EXTM3U\n#EXTINF:10,Caf\u00e9\n/m/a.mp3\n");
    ASSERT_TRUE(WriteAll(dir.filePath("u.m3u8"), text.toUtf8()));
    ASSERT_TRUE(WriteAll(dir.filePath("u.m3u"), text.toUtf8()));
    ASSERT_TRUE(WriteAll(dir.filePath("w.m3u"), Utf16LE(text)));
    ASSERT_TRUE(WriteAll(dir.filePath("b.m3u"), "\xEF\xBB\xBF" + text.toUtf8()));
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 14 bytes up to the first line feed, 8 for the path and 1 for its line feed make 23.
    ASSERT_TRUE(WriteAll(dir.filePath("z.m3u8"), QByteArray("#EXTINF:5,A\0B\n/m/z.mp3\n", 23)));
    TPlaylistEntryArr e;
    LoadM3UFast(dir.filePath("u.m3u8"), e);
    EXPECT_EQ(e[0].title, QString::fromUtf8("Caf\u00e9"));
    LoadM3UFast(dir.filePath("u.m3u"), e);
    // The two UTF-8 bytes of é, C3 A9, are read as two separate characters.
    EXPECT_EQ(e[0].title, QString::fromUtf8("Caf\u00c3\u00a9")) << "no mark, .m3u: the ANSI code page";
    LoadM3UFast(dir.filePath("w.m3u"), e);
    EXPECT_EQ(e[0].title, QString::fromUtf8("Caf\u00e9"));
    LoadM3UFast(dir.filePath("b.m3u"), e);
    EXPECT_EQ(e[0].title, QString::fromUtf8("Caf\u00e9"));
    ASSERT_EQ(LoadM3UFast(dir.filePath("z.m3u8"), e), 1);
    // The zero byte comes back as character 20 (decimal), so the title is not cut off at A.
    EXPECT_EQ(e[0].title, QString("A") + QChar(20) + "B");
    EXPECT_EQ(GetM3UDuration(dir.filePath("w.m3u")), 10);
}

TEST(M3U, DurationsAndPathRules) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAll(dir.filePath("d.m3u"),
                         "#EXTM3U\n#EXTINF:100,a\n#EXTINF:7,b\nx\n#EXTINF:bad,c\ny\n#EXTINF:-5,d"));
    // 100 is counted and the #EXTINF:7 line right after it is passed over; "bad" counts as 0 and
    // -5 is subtracted, even with no line after it: 100 + 0 - 5 = 95.
    EXPECT_EQ(GetM3UDuration(dir.filePath("d.m3u")), 95) << "the line after #EXTINF is skipped";
    ASSERT_TRUE(WriteAll(dir.filePath("n.m3u"), "#EXTINF:100,a\nx\n"));
    EXPECT_EQ(GetM3UDuration(dir.filePath("n.m3u")), 0) << "not an extended M3U";
    EXPECT_EQ(GetM3UDuration(dir.filePath("none.m3u")), 0);

    EXPECT_TRUE(IsRelativePath("music\\a.mp3"));
    EXPECT_FALSE(IsRelativePath("C:\\a.mp3"));
    EXPECT_FALSE(IsRelativePath("\\\\server\\share\\a.mp3"));
    EXPECT_FALSE(IsRelativePath("http://x/y"));
    EXPECT_EQ(MakeAbsolutePath("lists\\a.mp3", "D:\\lists\\p.m3u"), "D:\\lists\\lists\\a.mp3");
    // A path with one leading backslash starts at the root of the list's drive, or of its share in
    // the next case, and not in the list's folder.
    EXPECT_EQ(MakeAbsolutePath("\\music\\a.mp3", "D:\\lists\\p.m3u"), "D:\\music\\a.mp3");
    EXPECT_EQ(MakeAbsolutePath("\\music\\a.mp3", "\\\\srv\\share\\p.m3u"), "\\\\srv\\share\\music\\a.mp3");
    EXPECT_TRUE(IsCommandItem("TTS:hello"));
    EXPECT_TRUE(IsCommandItem("pause 5"));
    EXPECT_FALSE(IsCommandItem("song.mp3"));
}

TEST(M3U, FromTextAndFullMode) {
    TPlaylistEntryArr e;
    // With these flags the first argument is the list itself; further down, with both flags false,
    // it is a file name. This part stands before the ffmpeg requirement because it needs no audio
    // file.
    EXPECT_EQ(LoadM3U("#EXTM3U\n#EXTINF:3,T\n/a/b.mp3\n", e, true, true), 1);
    EXPECT_EQ(e[0].filename, "/a/b.mp3");
    EXPECT_EQ(e[0].time, 3000);
    KX_NEED(HaveFfmpeg(), "ffmpeg");
    QTemporaryDir dir;
    InitTagLoader({});
    TDatabaseParams p;
    p.DBPath = dir.filePath("tracks.db");
    InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, p);
    ASSERT_TRUE(MakeAudio(dir.filePath("t.mp3"), {"-metadata", "title=From Tags", "-metadata", "album=Alb"}));
    ASSERT_TRUE(WriteAll(dir.filePath("full.m3u"), "#EXTM3U\n#EXTINF:1,Ignored Title\nt.mp3\n"));
    ASSERT_EQ(LoadM3U(dir.filePath("full.m3u"), e, false, false), 1);
    // The title from the file's tags replaces the one in the list, but the time still comes from
    // #EXTINF: 1 s gives 1000.
    EXPECT_EQ(e[0].title, "From Tags");
    EXPECT_EQ(e[0].album, "Alb");
    EXPECT_EQ(e[0].time, 1000);
}
