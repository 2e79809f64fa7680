// The INI codec: order and comments survive, keys update in place, byte-order
// marks and the ANSI code page, CR LF, typed reads.
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_ini.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace kx;

TEST(IniFile, KeepsOrderCommentsAndUpdatesInPlace) {
    TKxIniFile ini;
    ini.SetBytes("; written by hand\r\n[Stats]\r\nTotalLaunches=41\r\n; keep me\r\nRunningTime = 3600\r\n\r\n"
                 "[Setup]\r\nLanguage=En\r\n");
    // Section and key names are matched without regard to case.
    EXPECT_EQ(ini.ReadInteger("stats", "totallaunches"), 41);
    // The blanks around the equals sign are not part of the key or the value.
    EXPECT_EQ(ini.ReadInteger("Stats", "RunningTime"), 3600);
    ini.WriteInteger("Stats", "TotalLaunches", 42);
    ini.WriteString("Stats", "New", "x=y");
    ini.WriteString("Other", "K", "v");
    // The new key goes after the last key of its section, before the blank line, and the new
    // section goes to the end after a blank line of its own. The untouched RunningTime line keeps
    // its blanks.
    EXPECT_EQ(ini.Bytes(), QByteArray("; written by hand\r\n[Stats]\r\nTotalLaunches=42\r\n; keep me\r\n"
                                      "RunningTime = 3600\r\nNew=x=y\r\n\r\n[Setup]\r\nLanguage=En\r\n\r\n"
                                      "[Other]\r\nK=v\r\n"));
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Stats", "Setup", "Other"}));
    EXPECT_EQ(ini.ReadSection("Stats"), (QStringList{"TotalLaunches", "RunningTime", "New"}));
    // Only the first equals sign divides key from value.
    EXPECT_EQ(ini.ReadString("Stats", "New"), "x=y");
    ini.DeleteKey("Stats", "RunningTime");
    EXPECT_FALSE(ini.ValueExists("Stats", "RunningTime"));
    EXPECT_TRUE(ini.ValueExists("Stats", "New"));
}

TEST(IniFile, TypedReadsAndDefaults) {
    TKxIniFile ini;
    // The text after the closing bracket does not belong to the section's name, which stays A.
    ini.SetBytes("[A] ; trailing "
                 "text\nI=-12\nH=$FF\nX=0x10\nBad=12abc\nB0=0\nB1=7\nBin=0A0bFF\nU=4294967295\n"
                 "Dup=first\nDup=second\n");
    EXPECT_EQ(ini.ReadInteger("A", "I"), -12);
    EXPECT_EQ(ini.ReadInteger("A", "H"), 255);
    EXPECT_EQ(ini.ReadInteger("A", "X"), 16);
    // A value that is only partly a number counts as none: 12abc gives the default 5, not 12.
    EXPECT_EQ(ini.ReadInteger("A", "Bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("A", "Missing", 9), 9);
    // 4294967295 is 2^32 - 1, which wraps to -1 in a signed 32-bit integer.
    EXPECT_EQ(ini.ReadInteger("A", "U"), -1);
    EXPECT_FALSE(ini.ReadBool("A", "B0", true));
    EXPECT_TRUE(ini.ReadBool("A", "B1"));
    EXPECT_TRUE(ini.ReadBool("A", "Bad", true));
    EXPECT_EQ(ini.ReadBinary("A", "Bin"), QByteArray("\x0A\x0B\xFF", 3));
    // Of two equal keys the first one wins.
    EXPECT_EQ(ini.ReadString("A", "Dup"), "first");
    ini.WriteBinary("A", "Bin", QByteArray(12 * 4, '\x01'));
    // 48 bytes become 96 hex digits in one value, with no break or shortening.
    EXPECT_EQ(ini.ReadString("A", "Bin"), QString("01").repeated(48));
    // A line break cannot smuggle a new key or section into the file.
    ini.WriteString("A", "T", "one\r\n[Evil]\r\nx=1");
    EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST(IniFile, EncodingsByMarkAndCodePage) {
    QTemporaryDir dir;
    struct TCase {
        const char* what;
        QByteArray bytes;
        TIniEncoding encoding;
    };
    // The three files hold the same text in different encodings. The UTF-16 row states its length
    // because its zero bytes would otherwise end the literal early: 2 bytes of mark and 11
    // characters of 2 bytes make 24.
    const TCase cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF[S]\r\nK=\xC3\xA4\xE2\x82\xAC\r\n", TIniEncoding::Utf8},
        {"UTF-16 LE mark", QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE4\0\xAC\x20\r\0\n\0", 24),
         TIniEncoding::Utf16LE},
        {"ANSI", "[S]\r\nK=\xE4\x80\r\n", TIniEncoding::Ansi},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("f.ini");
        ASSERT_TRUE(kx::test::WriteAll(path, c.bytes));
        TKxIniFile ini(path);
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.what;
        EXPECT_EQ(ini.ReadString("S", "K"), QString::fromUtf8("ä€")) << c.what;
        ini.UpdateFile(); // rewritten as it was read
        EXPECT_EQ(kx::test::ReadAll(path), c.bytes) << c.what;
    }
    // Text the code page cannot hold is not turned into '?'.
    TKxIniFile ini(dir.filePath("new.ini"));
    ini.WriteString("S", "K", QString::fromUtf8("Жанр"));
    ini.UpdateFile();
    // A fresh object reads the file, so the text must have survived on disk together with whatever
    // tells its encoding.
    EXPECT_EQ(TKxIniFile(dir.filePath("new.ini")).ReadString("S", "K"), QString::fromUtf8("Жанр"));
    TKxIniFile plain(dir.filePath("plain.ini"));
    plain.WriteString("S", "K", "abc");
    // Plain ASCII text gets no byte-order mark.
    EXPECT_EQ(plain.Bytes(), QByteArray("[S]\r\nK=abc\r\n"));
}

TEST(IniFile, MissingAndUnwritableFiles) {
    QTemporaryDir dir;
    TKxIniFile missing(dir.filePath("none.ini"));
    // A file that does not exist is no load error. It reads as empty, so the defaults apply.
    EXPECT_TRUE(missing.LoadError().isEmpty());
    EXPECT_EQ(missing.ReadString("S", "K", "def"), "def");
    TKxIniFile bad(dir.filePath("no/such/folder/x.ini"));
    bad.WriteString("S", "K", "v");
    // Opening and writing the value pass without an exception even though the folder is missing.
    // The failure shows only here, when the file has to be stored.
    EXPECT_THROW(bad.UpdateFile(), std::exception);
}
