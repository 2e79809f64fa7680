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
