/*
 * Checks small helpers by comparing their results with fixed tables: title conversion, XML items,
 * encoder names, silent outputs, minute lists and joined texts. Some of them take the data folder,
 * custom names or output devices from services installed for the whole program. Those tests
 * install theirs with a TFoundationScope and call SetFoundationServices again after changing them.
 */
#include "foundation/ov_utils.h"
#include "foundation_testutil.h"

#include "platform/system/kx_codepage.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace kx;
using kx::test::TFoundationScope;
using kx::test::WriteSettled;

TEST(TitleConversion, ConvertFileSectionAndDefaultFile) {
    QTemporaryDir dir;
    TFoundationServices s;
    s.DataFolder = [p = dir.path() + "/"] { return p; };
    TFoundationScope scope(s);
    const QString file = dir.filePath("conv.ini");
    // Single-character keys in [Convert] count. The line from [Other], the comment, the key "long"
    // and "x" with no value must have no effect, and "==equals" maps the equals sign itself.
    ASSERT_TRUE(WriteSettled(
        file,
        "[Other]\nb=z\n[Convert]\r\na=b\r\n; comment\r\n\xC3\xA9=e\r\n&=and\r\n==equals\r\nx=\r\nlong=no\r\n",
        100));
    EXPECT_EQ(ConvertTitleText("Abba", file), "bbbb"); // keys without regard to case
    // Traced: a gives b, é gives e, & gives "and", = gives "equals", and x stays x. A replacement
    // is not converted again.
    EXPECT_EQ(ConvertTitleText(QString::fromUtf8("Caf\u00e9 & x=1"), file), "Cbfe and xequals1");
    EXPECT_EQ(ConvertTitleText("Abba", dir.filePath("missing.ini")), "Abba");

    ASSERT_TRUE(WriteSettled(file, "[Other]\na=b\n", 90)); // changed: read again
    EXPECT_EQ(ConvertTitleText("Abba", file), "Abba");

    // ANSI text (windows-1252 "é") in the default file of the data folder.
    ASSERT_TRUE(sys::SetAnsiCodePage("windows-1252"));
    // The single byte E9 before '=' is not valid UTF-8, so the file is read with the ANSI code
    // page set above. The call below names no file and so uses this one.
    ASSERT_TRUE(WriteSettled(dir.filePath("textconversion.txt"), "[Convert]\n\xE9=e\n", 80));
    EXPECT_EQ(ConvertTitleText(QString::fromUtf8("Caf\u00e9")), "Cafe");
}

TEST(XmlItems, MakeAndParseRoundTrip) {
    EXPECT_EQ(MakeXMLItem({}), "<item />");
    const TNameValueList values = {
        {"title", "Rock & \"Roll\" <live>"}, {"artist", "O'Neil\r\nBand"}, {"n", ""}};
    const QString xml = MakeXMLItem(values);
    // CR and LF are written as character references, because an XML parser turns raw line breaks
    // in an attribute into spaces and the round trip would lose them.
    EXPECT_EQ(xml,
              "<item title=\"Rock &amp; &quot;Roll&quot; &lt;live&gt;\" artist=\"O&#39;Neil&#13;&#10;Band\" "
              "n=\"\" />");
    bool ok = false;
    EXPECT_EQ(ParseXMLItem(xml, &ok), values);
    EXPECT_TRUE(ok);

    // A real XML parser agrees that the text is well-formed.
    if (test::HaveTool("xmllint")) {
        const auto r = test::RunTool("xmllint", {"--noout", "-"}, xml.toUtf8());
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Attributes of both items end up in one list in document order, and the element x is passed
    // over. In the cut text below, the pairs read before the damage are kept while ok turns false.
    const TNameValueList two = ParseXMLItem("<r><item a=\"1\" b=\"2\"/><x c=\"3\"/><item d=\"4\"/></r>", &ok);
    EXPECT_EQ(two, (TNameValueList{{"a", "1"}, {"b", "2"}, {"d", "4"}}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(ParseXMLItem("<item a=\"1\"/><item b=", &ok), (TNameValueList{{"a", "1"}}));
    EXPECT_FALSE(ok);
}

TEST(EncoderFormats, Names) {
    TFoundationServices s;
    TFoundationScope scope(s);
    const char* names[] = {"MP3", "OGG", "AAC", "AAC+", "FLAC", "OPUS", "WMA"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetEncoderFormatName(i), QString(names[i]));
    EXPECT_EQ(GetEncoderFormatName(7), "");
    EXPECT_EQ(GetEncoderFormatName(-1), "");
    // Custom names follow the seven built-in ones, so index 7 is the first of them and 9 is past
    // the end. Installing the services again puts the change into effect.
    s.CustomEncoderNames = [] { return QStringList{"Custom A", "Custom B"}; };
    SetFoundationServices(s);
    EXPECT_EQ(GetEncoderFormatName(7), "Custom A");
    EXPECT_EQ(GetEncoderFormatName(8), "Custom B");
    EXPECT_EQ(GetEncoderFormatName(9), "");
}

TEST(MainOutputs, Silent) {
    TFoundationServices s;
    TFoundationScope scope(s);
    // An output is silent if its first number is -1, whatever the second, or if both are 0. The
    // third entry {0, 5} changes nothing, so just the first two outputs count.
    const struct {
        std::vector<TOutputDeviceInfo> outputs;
        bool silent;
    } cases[] = {
        {{}, true},
        {{{-1, 3}, {-1, 3}}, true},
        {{{0, 0}, {-1, 2}}, true},
        {{{0, 0}, {0, 0}, {0, 5}}, true},
        {{{0, 1}, {-1, 0}}, false},
        {{{0, 0}, {1, 0}}, false}, // no-sound counts on the shared method only
        {{{2, 0}}, false},
    };
    for (const auto& c : cases) {
        s.OutputDevices = [o = c.outputs] { return o; };
        SetFoundationServices(s);
        EXPECT_EQ(MainOutputsSilent(), c.silent);
    }
}

TEST(MinuteList, Parse) {
    const struct {
        const char* text;
        bool ok;
        std::vector<int> values;
    } cases[] = {
        {"0,15,30,45", true, {0, 15, 30, 45}},
        {"5, 59", true, {5, 59}},
        {"5,60", false, {5, 60}},
        {"a", false, {-1}},
        {"", false, {-1}},
        {"1,,2", false, {1, -1, 2}},
        {"-0", true, {0}},
    };
    for (const auto& c : cases) {
        // Starts with a value of its own to show that the list is replaced, even on failure. An
        // unreadable entry becomes -1 and 60 is kept as it is; either one makes the result false.
        std::vector<int> values{99};
        EXPECT_EQ(ParseMinuteList(c.text, values), c.ok) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST(JoinTexts, WithSeparator) {
    EXPECT_EQ(JoinWithSeparator("Artist", "", u'-'), "Artist");
    EXPECT_EQ(JoinWithSeparator("A", "B", u'-'), "A - B");
    // Both parts are trimmed before the test for emptiness, so a lone blank counts as missing and
    // no separator is written.
    EXPECT_EQ(JoinWithSeparator(" ", " B\n", u'/'), "B");
    EXPECT_EQ(JoinWithSeparator("", "", u'-'), "");
}
