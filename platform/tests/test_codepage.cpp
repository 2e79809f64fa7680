#include "platform/system/kx_codepage.h"

#include <gtest/gtest.h>

using namespace kx::sys;

TEST(CodePage, DefaultIsWindows1252AndRoundTrips) {
    EXPECT_EQ(AnsiCodePage(), "windows-1252");
    EXPECT_EQ(AnsiToUnicode("caf\xE9 \x80"), QString::fromUtf8("café €"));
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("café €")), QByteArray("caf\xE9 \x80"));
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("Ж")), QByteArray("?"));
}

TEST(CodePage, NamedAndConfiguredCodePages) {
    EXPECT_EQ(DecodeCodePage("\xC6", "windows-1251"), QString::fromUtf8("Ж"));
    EXPECT_FALSE(SetAnsiCodePage("no-such-code-page"));
    ASSERT_TRUE(SetAnsiCodePage("windows-1251"));
    EXPECT_EQ(AnsiToUnicode("\xC6"), QString::fromUtf8("Ж"));
    ASSERT_TRUE(SetAnsiCodePage("windows-1252"));
}

TEST(CodePage, WindowsCodePageNumbers) {
    struct TCase {
        uint32_t number;
        const char* name;
        const char* bytes;
        const char* text;
    };
    const TCase cases[] = {
        {1251, "windows-1251", "\xC6", "Ж"},    {1250, "windows-1250", "\x8A", "Š"},
        {932, "windows-932", "\x82\xA0", "あ"}, {65001, "UTF-8", "\xC3\xA4", "ä"},
        {28592, "ISO-8859-2", "\xA9", "Š"},     {866, "cp866", "\x86", "Ж"},
        {20866, "KOI8-R", "\xF6", "Ж"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageName(c.number), QByteArray(c.name));
        EXPECT_EQ(DecodeCodePage(c.bytes, CodePageName(c.number)), QString::fromUtf8(c.text)) << c.number;
    }
    EXPECT_TRUE(CodePageName(0).isEmpty());
    EXPECT_EQ(DecodeCodePage("\xE9", CodePageName(0)), QString::fromUtf8("é")); // the configured one
    EXPECT_FALSE(SetAnsiCodePage(CodePageName(99999)));
}
