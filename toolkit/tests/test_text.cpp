/*
 * Checks the text helpers: rounding, duration and date texts, XML and URL escaping, comparisons,
 * random strings, fixed buffers, decoding and the version text. Several tests walk a table of
 * inputs and expected results, so a new case is one more row. The two escaping tests also pass
 * their output to xmllint or python3 and compare what comes back with the original. The duration
 * words and the application version are set for the whole process and stay set after the test that
 * changes them.
 */
#include "toolkit/kx_text.h"

#include "platform/system/kx_codepage.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_need.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include <set>

using namespace kx;
using kx::test::HaveTool;
using kx::test::RunTool;

// An exact half goes to the even neighbour, so 0.5 and 2.5 round down while 1.5 and 3.5 round up.
// The halves in the table are exact in a double, even 1e12 + 0.5, so they are true ties. That last
// result also needs more than 32 bits.
TEST(Text, RoundHalfEven) {
    const struct {
        double v;
        int64_t r;
    } cases[] = {{0.5, 0},
                 {1.5, 2},
                 {2.5, 2},
                 {3.5, 4},
                 {-0.5, 0},
                 {-1.5, -2},
                 {-2.5, -2},
                 {2.4999, 2},
                 {2.5001, 3},
                 {-2.6, -3},
                 {1e12 + 0.5, 1000000000000}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
}

TEST(Text, DurationTexts) {
    // Minutes run on past 59, as this form has no hour part. 59999 ms stays at 00:59, since the
    // unfinished second is cut off and not rounded up.
    EXPECT_EQ(MsToMinSec(3600000), "60:00");
    EXPECT_EQ(MsToMinSec(59999), "00:59");
    // Only this form shows zero as dashes; the forms with hours or tenths print it as an ordinary
    // time.
    EXPECT_EQ(MsToMinSec(0), QString::fromUtf8("\u2013\u2013:\u2013\u2013"));
    // The sign is written once in front and the digits come from the absolute value, so 61 seconds
    // below zero reads -01:01.
    EXPECT_EQ(MsToMinSec(-61000), "-01:01");
    // Hours do not wrap at 24: thirty hours stay 30 here, and only the form with days below splits
    // them off.
    EXPECT_EQ(MsToHourMinSec(3600000LL * 30 + 61000), "30:01:01");
    EXPECT_EQ(MsToHourMinSec(0), "0:00:00");
    EXPECT_EQ(MsToDayHourMinSec(86400000LL * 2 + 3600000LL * 5 + 7000), "2d 5:00:07");
    EXPECT_EQ(MsToMinSecTenths(61250), "01:01.2");
    EXPECT_EQ(MsToMinSecTenths(0), "00:00.0");
    // 64-bit durations do not wrap.
    EXPECT_EQ(MsToHourMinSec(int64_t(3000000) * 3600000), "3000000:00:00");

    const struct {
        const char* text;
        int seconds;
    } mmss[] = {{"03:45", 225}, {"3:45", 225}, {"12:05", 725}, {"xx:10", 10},
                {"02:yy", 127}, {"", 7},       {"99", 7}};
    // The second argument, 7, is the fallback. An unreadable minute part counts as 0, so xx:10
    // gives 10. An unreadable second part takes the fallback, so 02:yy gives 120 + 7 = 127. A text
    // without a colon, such as 99, gives the fallback alone.
    for (const auto& c : mmss)
        EXPECT_EQ(MinSecToSeconds(c.text, 7), c.seconds) << c.text;
}

TEST(Text, IsoDateTimes) {
    TDateTime v = 0;
    ASSERT_TRUE(TryParseIsoDateTime("2019-01-25 14:03:07", v));
    EXPECT_EQ(FormatIsoDateTime(v), "2019-01-25 14:03:07");
    // The value counts days from 1899-12-30, with the time of day as a fraction of 86400 seconds.
    // The tolerance of 1e-9 days is less than a tenth of a millisecond.
    EXPECT_NEAR(v, 43490 + (14 * 3600 + 3 * 60 + 7) / 86400.0, 1e-9);
    // Single digits for month, day and hour are accepted and the seconds may be left out, but
    // formatting always pads to two digits and writes the seconds.
    ASSERT_TRUE(TryParseIsoDateTime("2019-1-5 4:03", v));
    EXPECT_EQ(FormatIsoDateTime(v), "2019-01-05 04:03:00");
    ASSERT_TRUE(TryParseIsoDateTime("1899-12-30", v));
    EXPECT_EQ(v, 0);
    // Impossible dates and hours are refused rather than carried over into the next month or day,
    // and so is the T between date and time.
    for (const char* bad :
         {"2019-02-30 10:00", "2019-01-25 25:00", "25.01.2019", "2019-01-25T14:03", "", "x"})
        EXPECT_FALSE(TryParseIsoDateTime(bad, v)) << bad;
    // Negative day counts: the fraction is the time after the earlier date.
    EXPECT_EQ(QDateTimeFromDays(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_DOUBLE_EQ(DaysFromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
}

TEST(Text, DurationWords) {
    // Fixed words make the expected texts independent of whatever words were set before.
    SetDurationUnitWords("day(s)", "hour(s)", "minute(s)");
    QSpinBox minutes;
    minutes.setRange(0, 100000);
    QLabel label;
    const struct {
        int minutes;
        const char* text; // empty: hidden
    } cases[] = {{45, ""},
                 {90, "(1 hour(s) 30 minute(s))"},
                 {1440, "(1 day(s))"},
                 {1441, "(1 day(s) 1 minute(s))"},
                 {1500, "(1 day(s) 1 hour(s))"},
                 {60, "(1 hour(s))"}};
    for (const auto& c : cases) {
        minutes.setValue(c.minutes);
        // The label starts out visible with a wrong text, so a call that left either of them
        // untouched would be noticed.
        label.setText("stale");
        label.setVisible(true);
        MinutesToDurationLabel(&minutes, &label);
        EXPECT_EQ(label.text(), c.text) << c.minutes;
        // isHidden() tells whether the label itself was hidden. Units with a count of zero are
        // left out of the text: 1441 minutes is one day and one minute, with no hour between.
        EXPECT_EQ(!label.isHidden(), *c.text != 0) << c.minutes;
    }
}

TEST(Text, EscapeXmlIsWellFormedForXmllint) {
    // Line breaks must come out as character references: a parser turns a literal CR LF into a
    // single LF, and the text read back would differ. The tab stays as it is.
    QString raw = QString::fromUtf8("a&b<c>d\"e'f\tg\r\nh\u00e9");
    raw += QChar(0x01);                         // control: dropped
    raw += QChar(0xD83C), raw += QChar(0xDFB5); // a valid pair: kept
    raw += QChar(0xD800);                       // lone high: dropped
    raw += u'x';
    raw += QChar(0xDC00);                       // lone low: dropped
    raw += QChar(0xFFFE), raw += QChar(0xFFFF); // non-characters: dropped
    // U+FFFD is an allowed character in XML, unlike the two code points just before it, so it must
    // survive.
    raw += QChar(0xFFFD);
    const QString esc = EscapeXml(raw);
    EXPECT_EQ(esc, QString::fromUtf8("a&amp;b&lt;c&gt;d&quot;e&#39;f\tg&#13;&#10;h\u00e9\U0001F3B5x\uFFFD"));

    KX_NEED_TOOL("xmllint");
    // The same escaped text serves as attribute value and as element content, so the quotes must
    // be escaped as well as the markup characters.
    const QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"" + esc.toUtf8() + "\">" + esc.toUtf8() + "</r>";
    const auto r = RunTool("xmllint", {"--noout", "-"}, doc);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The parser reads back the original text minus what was dropped.
    // Element text: attribute values would have their tab and line breaks
    // normalised by the parser.
    const auto text = RunTool("xmllint", {"--xpath", "string(/r)", "-"}, doc);
    QString want = raw;
    want.remove(QChar(0x01)).remove(QChar(0xFFFE)).remove(QChar(0xFFFF));
    // Just the lone surrogates are taken out; the valid pair before them has other values and
    // stays.
    want.remove(want.indexOf(QChar(0xD800)), 1);
    want.remove(want.indexOf(QChar(0xDC00)), 1);
    QByteArray got = text.out;
    if (got.endsWith('\n') && !want.endsWith('\n')) got.chop(1); // xmllint ends its output with a line break
    EXPECT_EQ(QString::fromUtf8(got), want);
}

TEST(Text, UrlEncodeDecodesWithPython) {
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlEncode(QByteArray(1, char(233))), "%E9");
    EXPECT_EQ(UrlEncode("!$'()*-.@_~/"), "!$'()*-.@_%7E%2F");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // All 256 byte values go in, including zero, so no byte may be lost or treated as the end of
    // the text.
    const QByteArray enc = UrlEncode(all);
    // A percent sign in the input is itself encoded, so each one found here starts an escape. Both
    // digits after it must be upper case hex.
    for (qsizetype i = enc.indexOf('%'); i >= 0; i = enc.indexOf('%', i + 1))
        EXPECT_TRUE(QByteArray("0123456789ABCDEF").contains(enc[i + 1]) &&
                    QByteArray("0123456789ABCDEF").contains(enc[i + 2]))
            << enc.mid(i, 3).toStdString();

    KX_NEED_TOOL("python3");
    // Latin-1 maps each byte to the character with the same number, so the bytes come through the
    // script unchanged. unquote_plus also turns the plus signs back into spaces.
    const auto r = RunTool(
        "python3",
        {"-c", "import sys, urllib.parse; "
               "s = sys.stdin.read(); "
               "sys.stdout.buffer.write(urllib.parse.unquote_plus(s, encoding='latin-1').encode('latin-1'))"},
        enc);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, all);
}

TEST(Text, Comparisons) {
    // Runs of digits compare by value, so 2 comes before 10. Equal values with more leading zeros
    // come later, as in a01 and a1. The twenty digit number is beyond a signed 64-bit integer and
    // must still beat 9. The bracket sorts before Z because letters compare in lower case, and z
    // lies behind it.
    const struct {
        const char* a;
        const char* b;
        int r;
    } natural[] = {{"track2", "track10", -1},
                   {"Track10", "track9", 1},
                   {"abc", "ABC", 0},
                   {"a01", "a1", 1},
                   {"a1b", "a1c", -1},
                   {"x", "x1", -1},
                   {"file 99.mp3", "file 100.mp3", -1},
                   {"12345678901234567890", "9", 1},
                   {"ÄBC", "äbc", 0},
                   {"Äb", "äa", 1},
                   {"[", "Z", -1},
                   {"Zebra", "apple", 1},
                   {"/m/Ölsen 2.mp3", "/m/ölsen 10.mp3", -1}};
    for (const auto& c : natural) {
        EXPECT_EQ(CompareNatural(c.a, c.b), c.r) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, otherwise a sort using this comparison
        // could not rely on it.
        EXPECT_EQ(CompareNatural(c.b, c.a), -c.r) << c.b << " vs " << c.a;
    }
    // This comparison ignores accents as well as case, so an accented A sorts with the plain
    // letter and not behind z.
    const struct {
        const char* a;
        const char* b;
        int r;
    } linguistic[] = {{"\u00e9t\u00e9", "ETE", 0},
                      {"Caf\u00e9", "cafe", 0},
                      {"apple", "Banana", -1},
                      {"zebra", "\u00c4rger", 1}};
    for (const auto& c : linguistic)
        EXPECT_EQ(CompareTextLinguistic(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.r)
            << c.a << " vs " << c.b;
}

TEST(Text, RandomLettersAndShuffle) {
    std::set<QChar> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = RandomLetters(20);
        ASSERT_EQ(id.size(), 20);
        for (QChar c : id) {
            ASSERT_TRUE(c >= u'A' && c <= u'Y') << id.toStdString();
            seen.insert(c);
        }
    }
    // A to Y makes 25 letters; Z is not used. With 4000 letters drawn, missing one of them is
    // practically impossible.
    EXPECT_EQ(seen.size(), 25u);

    QStringList list;
    for (int i = 0; i < 50; ++i)
        list << QString::number(i);
    QStringList shuffled = list;
    ShuffleStrings(shuffled);
    // Could fail by pure chance, but only in one of 50! orders.
    EXPECT_NE(shuffled, list);
    // Both lists are sorted as text, where 10 comes before 2, so the original needs sorting too.
    // Equal results show that no entry was lost or doubled.
    shuffled.sort();
    list.sort();
    EXPECT_EQ(shuffled, list);
}

TEST(Text, FixedBuffers) {
    char buf[6];
    std::memset(buf, 'x', sizeof buf);
    // The last argument is the highest index that may be written, not the size: a limit of 5 needs
    // a buffer of 6. The x filled in before proves that the terminator is really written.
    StrToAnsiBuf(QString::fromUtf8("Caf\u00e9"), buf, 5);
    EXPECT_EQ(QByteArray(buf, 5), QByteArray("Caf\xE9\0", 5));
    StrToAnsiBuf("abcdefgh", buf, 5); // full buffer, no terminator
    EXPECT_EQ(QByteArray(buf, 6), "abcdef");

    char16_t wide[4];
    StrToWideBuf("ab", wide, 3);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[2], 0);
    StrToWideBuf("abcdef", wide, 3);
    // With limit 3 all four places hold text, so a reader of such a buffer must not expect a
    // terminator.
    EXPECT_EQ(wide[3], u'd');
}

TEST(Text, DecodeTextBytesAndVersion) {
    EXPECT_EQ(DecodeTextBytes("\xEF\xBB\xBFZ\xC3\xBC"), QString::fromUtf8("Z\u00fc"));
    // The length is given because the UTF-16 text contains a zero byte, at which a plain literal
    // would end.
    EXPECT_EQ(DecodeTextBytes(QByteArray("\xFF\xFEZ\0", 4)), "Z");
    EXPECT_EQ(DecodeTextBytes("Z\xC3\xBC"), QString::fromUtf8("Z\u00fc"));
    EXPECT_EQ(DecodeTextBytes("Caf\xE9"), QString::fromUtf8("Caf\u00e9")); // not UTF-8: the ANSI code page

    QCoreApplication::setApplicationVersion("4.2.1");
    // Three version parts are filled up to four with a zero. This has to be the first call in the
    // process, since the result is kept from then on, whatever path or version comes later.
    EXPECT_EQ(GetFileVersionText("/proc/self/exe"), "4.2.1.0");
    QCoreApplication::setApplicationVersion("9.9.9.9");
    EXPECT_EQ(GetFileVersionText("/bin/sh"), "4.2.1.0"); // the first result is kept
}
