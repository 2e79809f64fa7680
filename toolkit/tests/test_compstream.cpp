// The component text and binary formats: writing rules, the reader's tokens
// and errors, applying a stream to an object, round trips, fixtures written
// in the form the Windows program wrote.
#include "settings_fixture.h"
#include "tests/support/kx_sourcepath.h"
#include "toolkit/kx_compstream.h"
#include "toolkit/kx_settings.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace kx;
using kxtest::TTestIni;

namespace {

// The object is first turned into a stored tree and the tree is then encoded, so an expected
// string in these tests pins down both WriteComponent and EncodeText.
QByteArray Text(const TKxComponent& c) {
    return EncodeText(WriteComponent(c));
}

QByteArray Wrap(const QByteArray& body) {
    return "object TTestIni\r\n" + body + "end\r\n";
}

// The path is built from __FILE__, so the fixtures are looked up beside this source file and not
// in the working directory.
QString Fixture(const char* name) {
    return kx::test::SourceFolder(__FILE__) + QStringLiteral("/fixtures/") + QString::fromLatin1(name);
}

} // namespace

TEST(ComponentText, NewObjectWritesOnlyOrdinalKeysWithoutDefaults) {
    TTestIni o;
    // The whole text is compared, so key order and missing keys count as well. Mask and Big are
    // written although they are 0, while Title, Level, Small, Recent and Blob leave no line in a
    // new object.
    EXPECT_EQ(Text(o), QByteArray("object TTestIni\r\n"
                                  "  Flag = True\r\n"
                                  "  Count = 450\r\n"
                                  "  Mask = 0\r\n"
                                  "  Big = 0\r\n"
                                  "  Mode = mdTwo\r\n"
                                  "  Styles = []\r\n"
                                  "  Back = clWindow\r\n"
                                  "  MainFont.Charset = DEFAULT_CHARSET\r\n"
                                  "  MainFont.Color = clWindowText\r\n"
                                  "  MainFont.Height = -11\r\n"
                                  "  MainFont.Name = 'Tahoma'\r\n"
                                  "  MainFont.Style = []\r\n"
                                  "  Columns = <>\r\n"
                                  "  Tabs = <>\r\n"
                                  "end\r\n"));
}

TEST(ComponentText, WritingRules) {
    // A row changes a new object through set and names a fragment of the text it must then
    // produce. The fragments include the indentation and CR LF, so they also fix where lines
    // break.
    struct TCase {
        const char* what;
        std::function<void(TTestIni&)> set;
        QByteArray expected; // must appear in the text
    };
    // 64 and 65 units sit on both sides of the limit for one quoted piece: the first stays behind
    // the equals sign, the second moves to a new line and is split as 64 + 1.
    const QString s64(64, QLatin1Char('a')), s65(65, QLatin1Char('a'));
    // Some expected numbers are derived. U+0424 is 1060 decimal, and U+1D11E becomes the
    // surrogates D834 and DD1E, 55348 and 56606. The cardinal 4294967295 has the same 32 bits as
    // -1. Floats keep 16 significant digits and are then filled with zeros to 18 decimals, so 1/3
    // ends in 300; from 10^16 up, and for tiny values, the exponent form is used.
    const TCase cases[] = {
        {"64 units stay on the line", [&](TTestIni& o) { o.Title = s64; },
         "  Title = '" + s64.toLatin1() + "'\r\n"},
        {"65 units start a new line and split after 64", [&](TTestIni& o) { o.Title = s65; },
         "  Title = \r\n    '" + s64.toLatin1() + "' +\r\n    'a'\r\n"},
        {"apostrophe", [](TTestIni& o) { o.Title = "It's"; }, "  Title = 'It'#39's'\r\n"},
        {"line break", [](TTestIni& o) { o.Title = "Line one\r\nLine two"; }, "'Line one'#13#10'Line two'"},
        {"cyrillic", [](TTestIni& o) { o.Title = QString::fromUtf8("Фa"); }, "  Title = #1060'a'\r\n"},
        {"outside the BMP: two escapes", [](TTestIni& o) { o.Title = QString::fromUtf8("𝄞"); },
         "#55348#56606"},
        {"escapes count as units for the 64 limit", [](TTestIni& o) { o.Title = QString(65, QChar(0x424)); },
         QByteArray("  Title = \r\n    ") + QByteArray("#1060").repeated(64) + " +\r\n    #1060\r\n"},
        {"red by name", [](TTestIni& o) { o.Back = 0x0000FF; }, "  Back = clRed\r\n"},
        {"unnamed colour as integer", [](TTestIni& o) { o.Back = 0x123456; }, "  Back = 1193046\r\n"},
        {"system colour", [](TTestIni& o) { o.Back = clBtnFace; }, "  Back = clBtnFace\r\n"},
        {"charset", [](TTestIni& o) { o.Charset = RUSSIAN_CHARSET; }, "  Charset = RUSSIAN_CHARSET\r\n"},
        {"cardinal", [](TTestIni& o) { o.Mask = 4294967295u; }, "  Mask = -1\r\n"},
        {"int64", [](TTestIni& o) { o.Big = 5000000000; }, "  Big = 5000000000\r\n"},
        {"quarter", [](TTestIni& o) { o.Level = 0.25; }, "  Level = 0.250000000000000000\r\n"},
        {"half", [](TTestIni& o) { o.Level = 0.5; }, "  Level = 0.500000000000000000\r\n"},
        {"minus three", [](TTestIni& o) { o.Level = -3; }, "  Level = -3.000000000000000000\r\n"},
        {"one third", [](TTestIni& o) { o.Level = 1.0 / 3; }, "  Level = 0.333333333333333300\r\n"},
        {"16 digits", [](TTestIni& o) { o.Level = 1234.5678901234567; },
         "  Level = 1234.567890123457000000\r\n"},
        {"-35 dB", [](TTestIni& o) { o.Level = 0.0177827941; }, "  Level = 0.017782794100000000\r\n"},
        {"large value in exponent form", [](TTestIni& o) { o.Level = 2e17; },
         "  Level = 2.000000000000000E+17\r\n"},
        {"rounds up to 10^16", [](TTestIni& o) { o.Level = 9999999999999999.0; },
         "  Level = 1.000000000000000E+16\r\n"},
        {"tiny value is not lost", [](TTestIni& o) { o.Level = 1.5e-20; },
         "  Level = 1.500000000000000E-20\r\n"},
        {"single", [](TTestIni& o) { o.Mix = 2.5f; }, "  Mix = 2.500000000000000000\r\n"},
        {"enum", [](TTestIni& o) { o.Mode = kxtest::mdOne; }, "  Mode = mdOne\r\n"},
        {"set in ordinal order",
         [](TTestIni& o) {
             // The members are included in reverse on purpose: the expected order fsBold,
             // fsStrikeOut can then come only from their ordinals and not from the order of the
             // calls.
             o.Styles.Include(fsStrikeOut);
             o.Styles.Include(fsBold);
         },
         "  Styles = [fsBold, fsStrikeOut]\r\n"},
        {"declared default skipped, other value written", [](TTestIni& o) { o.Small = 3; },
         "  Small = 3\r\n"},
        {"Tag only when not 0", [](TTestIni& o) { o.Tag = 9; }, "object TTestIni\r\n  Tag = 9\r\n"},
        {"font sub-properties",
         [](TTestIni& o) {
             // These three keys are absent from a new object's text, so setting them must add
             // lines. The assignments run Pitch, Quality, Orientation, but the text has
             // Orientation, Pitch, Style, Quality, so the order of assignment plays no part.
             o.MainFont->Pitch = fpFixed;
             o.MainFont->Quality = fqClearType;
             o.MainFont->Orientation = 900;
         },
         "  MainFont.Name = 'Tahoma'\r\n  MainFont.Orientation = 900\r\n  MainFont.Pitch = fpFixed\r\n"
         "  MainFont.Style = []\r\n  MainFont.Quality = fqClearType\r\n"},
        {"collection",
         [](TTestIni& o) {
             // The first item leaves Version alone and gets no Version line; the second sets it to
             // 2 and does. Idx is written for both although it is 0.
             o.Columns->Add().Width = 10;
             auto& c = o.Columns->Add();
             c.Width = 20;
             c.Version = 2;
         },
         "  Columns = <\r\n    item\r\n      Width = 10\r\n      Idx = 0\r\n    end\r\n    item\r\n"
         "      Width = 20\r\n      Idx = 0\r\n      Version = 2\r\n    end>\r\n"},
        {"collection in a collection item", [](TTestIni& o) { o.Tabs->Add().Cols->Add().Width = 7; },
         "  Tabs = <\r\n    item\r\n      Cols = <\r\n        item\r\n          Width = 7\r\n"
         "          Idx = 0\r\n        end>\r\n    end>\r\n"},
        {"string list",
         [](TTestIni& o) {
             // List entries follow the same escaping as plain strings: the a-umlaut is U+00E4, so
             // it splits its entry into '/m/'#228'.mp3'.
             o.Recent = QStringList{"/m/one.mp3", QString::fromUtf8("/m/ä.mp3")};
         },
         "  Recent.Strings = (\r\n    '/m/one.mp3'\r\n    '/m/'#228'.mp3')\r\n"},
        {"binary in 32-byte chunks", [](TTestIni& o) { o.Blob = QByteArray(33, '\x01'); },
         "  Blob = {\r\n    " + QByteArray("01").repeated(32) + "\r\n    01}\r\n"},
        {"short binary on the line", [](TTestIni& o) { o.Blob = QByteArray("\xAB\x01", 2); },
         "  Blob = {AB01}\r\n"},
    };
    for (const auto& c : cases) {
        // A new object per row keeps one row's settings out of the text of the next.
        TTestIni o;
        c.set(o);
        const QByteArray text = Text(o);
        EXPECT_TRUE(text.contains(c.expected)) << c.what << "\n" << text.constData();
        // The text must be pure ASCII, since letters beyond it are expected as # escapes. The cast
        // to uchar matters because char may be signed, and a byte such as 0xE4 would then be
        // negative and pass the test for less than 128.
        for (char ch : text)
            EXPECT_TRUE(uchar(ch) < 128) << c.what;
    }
}

TEST(ComponentText, NonAsciiNamesGetByteOrderMark) {
    TStoredObject o;
    o.ClassName = "TTestIni";
    // Both the property name and the identifier value hold letters outside ASCII. Unlike a quoted
    // string they are not escaped, so the text has to carry UTF-8 and announces it with the mark.
    o.Props.push_back({QString::fromUtf8("Größe"), TStoredValue::Ident(QString::fromUtf8("wertÄ"))});
    const QByteArray text = EncodeText(o);
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                "object TTestIni\r\n"));
    // Reading the text back shows that the mark is recognised and that both names are decoded as
    // UTF-8.
    EXPECT_TRUE(SameObject(DecodeText(text), o));
    o.Props.clear();
    // Here the same word is a string value. It is written with # escapes, the text stays ASCII and
    // no mark is needed.
    o.Props.push_back({"Title", TStoredValue::String(QString::fromUtf8("Größe"))});
    EXPECT_FALSE(EncodeText(o).startsWith("\xEF"));
}

TEST(ComponentText, ReaderValuesAndErrors) {
    // A row takes one of three forms. With check set, the text must load and satisfy it; with
    // error set, decoding must fail with that message; with neither, the end line is removed and a
    // parser error with any message will do.
    struct TCase {
        const char* what;
        QByteArray body;
        std::function<bool(const TTestIni&)> check; // empty: expect an error
        const char* error;                          // expected message
    };
    // The skipping rows rely on the fixture's start values, such as Count 450 and Mode mdTwo, to
    // show that a key was left alone. A set with one unknown member is dropped as a whole: fsBold
    // is not kept from [fsBold, fsNope]. 5000000000 exceeds 32 bits, so Count ignores it while Big
    // takes it. $00FF00 is lime because the low byte is red and the middle one green.
    const TCase cases[] = {
        {"float from integer", "  Level = 1\r\n", [](auto& o) { return o.Level == 1.0; }, nullptr},
        {"float", "  Level = 0.25\r\n", [](auto& o) { return o.Level == 0.25; }, nullptr},
        {"float with exponent", "  Level = 2.5E-1\r\n", [](auto& o) { return o.Level == 0.25; }, nullptr},
        {"colour name ignoring case", "  Back = CLWINDOWTEXT\r\n",
         [](auto& o) { return uint32_t(o.Back()) == 0xFF000008u; }, nullptr},
        {"colour as hex integer", "  Back = $00FF00\r\n", [](auto& o) { return o.Back == clLime; }, nullptr},
        {"cardinal -1", "  Mask = -1\r\n", [](auto& o) { return o.Mask == 4294967295u; }, nullptr},
        {"escaped and joined string", "  Title = 'It'#39's'#13#10 +\r\n    ' more'\r\n",
         [](auto& o) { return o.Title == "It's\r\n more"; }, nullptr},
        {"two apostrophes", "  Title = 'It''s'\r\n", [](auto& o) { return o.Title == "It's"; }, nullptr},
        {"booleans ignore case", "  Flag = TRUE\r\n  Quiet = true\r\n",
         [](auto& o) { return o.Flag && o.Quiet; }, nullptr},
        {"unknown property skipped", "  NoSuchKey = 5\r\n  Gone.Sub = 'x'\r\n  Count = 7\r\n",
         [](auto& o) { return o.Count == 7; }, nullptr},
        {"wrong kind skipped, next applied",
         "  Count = 'text'\r\n  Level = 'x'\r\n  Mix = 1.5s\r\n  Small = 4\r\n",
         [](auto& o) { return o.Count == 450 && o.Level == 0 && o.Mix == 0 && o.Small == 4; }, nullptr},
        {"int64 value skipped for a 32-bit key", "  Count = 5000000000\r\n  Big = 5000000000\r\n",
         [](auto& o) { return o.Count == 450 && o.Big == 5000000000; }, nullptr},
        {"unknown enum and set member skipped", "  Mode = mdNine\r\n  Styles = [fsBold, fsNope]\r\n",
         [](auto& o) { return o.Mode == kxtest::mdTwo && o.Styles == 0; }, nullptr},
        {"set", "  Styles = [fsUnderline,fsBold]\r\n",
         [](auto& o) { return o.Styles.Has(fsUnderline) && o.Styles.Has(fsBold) && !o.Styles.Has(fsItalic); },
         nullptr},
        {"nested key of a font", "  MainFont.Style = [fsItalic]\r\n  mainfont.color = clRed\r\n",
         [](auto& o) { return o.MainFont->Style.Has(fsItalic) && o.MainFont->Color == clRed; }, nullptr},
        {"binary across lines", "  Blob = {\r\n    0A0b\r\n    FF}\r\n",
         [](auto& o) { return o.Blob() == QByteArray("\x0A\x0B\xFF", 3); }, nullptr},
        {"unterminated string", "  Title = 'abc\r\n", {}, "Invalid string constant on line 2"},
        {"bad value", "  Count = @\r\n", {}, "Invalid property value on line 2"},
        {"line too long", "  Title = '" + QByteArray(4090, 'x') + "'\r\n", {}, "Line too long on line 2"},
        {"missing end", "  Count = 1\r\n", {}, nullptr},
    };
    for (const auto& c : cases) {
        TTestIni o;
        QByteArray text = Wrap(c.body);
        // The 5 bytes are "end" and its CR LF, the tail that Wrap put there. Removing them leaves
        // an object that is never closed.
        if (!c.check && !c.error) text.chop(5); // drop "end\r\n"
        if (c.check) {
            ReadComponent(o, DecodeText(text));
            EXPECT_TRUE(c.check(o)) << c.what;
            // The object is told once that loading is finished, also in the rows where some of the
            // properties were skipped.
            EXPECT_EQ(o.LoadedCalls, 1) << c.what;
        } else {
            try {
                // No object takes part: these errors come from the parser alone, before there is a
                // tree to apply.
                DecodeText(text);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const EParserError& e) {
                if (c.error) {
                    EXPECT_STREQ(e.what(), c.error) << c.what;
                }
            }
        }
    }
}

TEST(ComponentText, EncodingMarks) {
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The six bytes are the UTF-16 little-endian mark and the two letters o and b.
    QByteArray utf16("\xFF\xFE"
                     "o\0b\0",
                     6);
    try {
        DecodeText(utf16);
        ADD_FAILURE();
    } catch (const EParserError& e) {
        EXPECT_STREQ(e.what(), "ANSI or UTF8 encoding expected on line 1");
    }
    // One object serves both reads below; the second Title replaces the first, so the two checks
    // do not disturb each other.
    TTestIni o;
    // UTF-8 with a mark: raw bytes inside a quoted piece are UTF-8.
    ReadComponent(o, DecodeText("\xEF\xBB\xBF" + Wrap("  Title = '\xC3\xA4'\r\n")));
    EXPECT_EQ(o.Title(), QString::fromUtf8("ä"));
    // No mark: the configured ANSI code page (windows-1252).
    ReadComponent(o, DecodeText(Wrap("  Title = '\xE4\x80'\r\n")));
    // Byte 80 tells the code pages apart: windows-1252 has the euro sign there, whereas Latin-1
    // has a control character. Byte E4 is the a-umlaut in both.
    EXPECT_EQ(o.Title(), QString::fromUtf8("ä€"));
}

TEST(ComponentText, SyntaxErrorAppliesNothing) {
    TTestIni o;
    // The faulty string follows a valid Count line. DecodeText must finish the whole tree before
    // ReadComponent is entered, so its exception leaves the object untouched: Count keeps 450 and
    // LoadedCalls stays 0.
    EXPECT_THROW(ReadComponent(o, DecodeText(Wrap("  Count = 1\r\n  Title = 'x\r\n"))), EParserError);
    EXPECT_EQ(o.Count, 450);
    EXPECT_EQ(o.LoadedCalls, 0);
}

TEST(ComponentText, CollectionsAndListsOnLoad) {
    TTestIni o;
    // Two items are added by hand and stand for those a constructor would create. Their number
    // shows below whether a load kept, replaced or extended the collection.
    o.Columns->Add().Width = 1;
    o.Columns->Add().Width = 2;
    // An empty stored collection keeps the constructor's items…
    ReadComponent(o, DecodeText(Wrap("  Columns = <>\r\n")));
    EXPECT_EQ(o.Columns->Count(), 2);
    // …a non-empty one replaces them.
    ReadComponent(o, DecodeText(Wrap("  Columns = <\r\n    item\r\n      Width = 9\r\n      Bogus = 1\r\n"
                                     "    end>\r\n")));
    // This is an assertion because the next line indexes item 0. The count of 1 also shows that
    // the two old items are gone and that the unknown key Bogus did not cost the item its place.
    ASSERT_EQ(o.Columns->Count(), 1);
    EXPECT_EQ((*o.Columns)[0].Width, 9);
    // The old entry must vanish on loading: a string list is replaced by the stored one and not
    // appended to it.
    o.Recent = QStringList{"old"};
    ReadComponent(o, DecodeText(Wrap("  Recent.Strings = (\r\n    'a'\r\n    'b')\r\n")));
    EXPECT_EQ(o.Recent(), (QStringList{"a", "b"}));
}

TEST(ComponentText, OtherClassNameLoadsAllTheSame) {
    TTestIni o;
    // ReadComponent adds the names of properties it could not apply to this list. The class
    // TSomethingElse is not an error, so Extra, which the object does not have, is the one entry
    // expected.
    QStringList skipped;
    ReadComponent(o, DecodeText("object Foo: TSomethingElse\r\n  Count = 3\r\n  Extra = 1\r\nend\r\n"),
                  &skipped);
    EXPECT_EQ(o.Count, 3);
    // The name before the colon in the header becomes the object's own Name, even though the class
    // name after it is ignored.
    EXPECT_EQ(o.Name(), "Foo");
    EXPECT_EQ(skipped, QStringList{"Extra"});
}

// The format has a 64-bit mantissa with a visible leading 1 and an exponent biased by 3FFF, with
// the sign in its top bit. For -3.0, which is -1.5 times 2, the mantissa is C000000000000000; the
// exponent 4000 with the sign bit 8000 gives C000.
TEST(Extended80, KnownEncodingsAndRounding) {
    struct TCase {
        double value;
        uint64_t mantissa;
        uint16_t signExp;
    };
    const TCase cases[] = {
        {1.0, 0x8000000000000000ull, 0x3FFF},
        {0.5, 0x8000000000000000ull, 0x3FFE},
        {0.25, 0x8000000000000000ull, 0x3FFD},
        {-3.0, 0xC000000000000000ull, 0xC000},
        {0.0, 0, 0},
        {-0.0, 0, 0x8000},
        {INFINITY, 0x8000000000000000ull, 0x7FFF},
    };
    for (const auto& c : cases) {
        const auto e = TExtended80::FromDouble(c.value);
        EXPECT_EQ(e.Mantissa, c.mantissa) << c.value;
        EXPECT_EQ(e.SignExponent, c.signExp) << c.value;
        // The sign is compared apart from the value because -0.0 == 0.0 is true, so the next check
        // alone would not notice a lost sign.
        EXPECT_EQ(std::signbit(e.ToDouble()), std::signbit(c.value));
        EXPECT_EQ(e.ToDouble(), c.value);
    }
    // Pi as the FPU holds it (64-bit mantissa) rounds to the double pi.
    EXPECT_EQ((TExtended80{0xC90FDAA22168C235ull, 0x4000}.ToDouble()), M_PI);
    // The largest exponent means infinity when the mantissa is just its top bit, as in the table,
    // and not a number when further bits are set, as here.
    EXPECT_TRUE(std::isnan((TExtended80{0xC000000000000000ull, 0x7FFF}.ToDouble())));
    // 1e-310 and 5e-324 are subnormal doubles, which the wider exponent of the 80-bit form holds
    // as normal numbers. Each value fits its 64-bit mantissa, so the way there and back must be
    // exact.
    for (double v : {1e-310, 123456.789, -1e300, 5e-324, 0.1, 1.0 / 3})
        EXPECT_EQ(TExtended80::FromDouble(v).ToDouble(), v) << v;
}

namespace {

// A tree with every value kind, the reader-only ones included.
TStoredObject EveryKind() {
    TStoredObject o;
    o.ClassName = "TAll";
    o.Name = "All";
    auto add = [&](const char* n, TStoredValue v) { o.Props.push_back({n, std::move(v)}); };
    add("Null", TStoredValue::Kind(vaNull));
    add("Nil", TStoredValue::Kind(vaNil));
    add("F", TStoredValue::Kind(vaFalse));
    add("T", TStoredValue::Kind(vaTrue));
    // The four integers lie at the edges of the 8, 16, 32 and 64-bit ranges, so a wrong choice of
    // width would change the value or the bytes. The 32-bit minimum is written as a subtraction
    // because the literal 2147483648 does not fit an int.
    add("I8", TStoredValue::Integer(-128));
    add("I16", TStoredValue::Integer(32767));
    add("I32", TStoredValue::Integer(-2147483647 - 1));
    add("I64", TStoredValue::Integer(INT64_MIN));
    add("Ext", TStoredValue::Extended(0.1));
    add("ExtBig", TStoredValue::Extended(-1.5e300));
    add("Str", TStoredValue::String("plain"));
    // 300 characters do not fit a length of one byte, so this string needs the long form, while
    // the short ones around it can do without.
    add("LStr", TStoredValue::String(QString(300, QLatin1Char('L'))));
    add("UStr", TStoredValue::String(QString::fromUtf8("äöü 𝄞")));
    add("WStr", TStoredValue::String(QString::fromUtf8("ЖЖЖ")));
    add("Empty", TStoredValue::String(QString()));
    add("Ident", TStoredValue::Ident("clRed"));
    TStoredValue set = TStoredValue::Kind(vaSet);
    set.Set = QStringList{"fsBold", "fsItalic"};
    add("Set", set);
    TStoredValue bin = TStoredValue::Kind(vaBinary);
    // 100 bytes make three full text lines of 32 and a rest of 4. The factor 7 runs past 255 and
    // wraps, so the bytes cover high values as well as low ones.
    for (int i = 0; i < 100; ++i)
        bin.Bytes.append(char(i * 7));
    add("Bin", bin);
    TStoredValue single = TStoredValue::Kind(vaSingle);
    // Float is wider than a single, so it holds the nearest single to 0.1 and not 0.1 itself. The
    // writer must round for single precision to produce 0.1s.
    single.Float = 0.1f;
    add("Single", single);
    TStoredValue cur = TStoredValue::Kind(vaCurrency);
    // Currency is kept as an integer count of ten-thousandths: -123456789 stands for -12345.6789.
    cur.Int = -123456789;
    add("Currency", cur);
    TStoredValue date = TStoredValue::Kind(vaDate);
    date.Float = 45000.123456789;
    add("Date", date);
    TStoredValue list = TStoredValue::Kind(vaList);
    // The list mixes kinds and contains a set, and item 1 of the collection below holds the list
    // again, so nesting is exercised in both forms.
    list.List = {TStoredValue::String("a"), TStoredValue::Integer(5), TStoredValue::Kind(vaTrue), set};
    add("List", list);
    TStoredValue coll = TStoredValue::Kind(vaCollection);
    coll.Items.resize(2);
    coll.Items[0].Props.push_back({"X", TStoredValue::Integer(1)});
    // An item's index is optional and is marked by HasIndex. The first item has none and the
    // second prints as "item [3]"; the stored 3 is unrelated to its position, which is 1.
    coll.Items[1].HasIndex = true;
    coll.Items[1].Index = 3;
    coll.Items[1].Props.push_back({"Y", list});
    add("Coll", coll);
    TStoredObject child;
    // The flags decide how the child's header is written: ffInline gives the word inline in place
    // of object, and ffChildPos makes ChildPos appear as [2] at the end.
    child.Flags = ffInline | ffChildPos;
    child.ChildPos = 2;
    child.ClassName = "TChild";
    child.Name = "Kid";
    child.Props.push_back({"Z", TStoredValue::Integer(1)});
    o.Children.push_back(child);
    return o;
}

} // namespace

TEST(ComponentStream, RoundTripsKeepEveryKind) {
    const TStoredObject all = EveryKind();
    const QByteArray bin = EncodeBinary(all);
    EXPECT_TRUE(SameObject(DecodeBinary(bin), all));
    // binary -> text -> binary
    const QByteArray text = ObjectBinaryToText(bin);
    // Whole byte arrays are compared, so the text must keep enough to restore each value's kind
    // and width, not just its meaning.
    EXPECT_EQ(ObjectTextToBinary(text), bin) << text.constData();
    // text -> binary -> text
    EXPECT_EQ(ObjectBinaryToText(ObjectTextToBinary(text)), text);
    // The reader-only kinds carry their suffixes.
    EXPECT_TRUE(text.contains("Single = 0.1s\r\n")) << text.constData();
    EXPECT_TRUE(text.contains("Currency = -12345.6789c\r\n"));
    EXPECT_TRUE(text.contains("Date = 45000.123456789d\r\n"));
    EXPECT_TRUE(text.contains("item [3]\r\n"));
    EXPECT_TRUE(text.contains("inline Kid: TChild [2]\r\n"));
}

TEST(ComponentStream, VaDoubleReadsAsItsValue) {
    TStoredObject o;
    o.ClassName = "TTestIni";
    // The kind is set by hand and the tree is sent through the binary form before it reaches the
    // float key Level. 0.75 has an exact binary value, so the plain comparison holds.
    TStoredValue d = TStoredValue::Kind(vaDouble);
    d.Float = 0.75;
    o.Props.push_back({"Level", d});
    TTestIni t;
    ReadComponent(t, DecodeBinary(EncodeBinary(o)));
    EXPECT_EQ(t.Level, 0.75);
    EXPECT_TRUE(ObjectBinaryToText(EncodeBinary(o)).contains("Level = 0.750000000000000000"));
}

TEST(ComponentStream, EveryPropertyKindReadsBackEqual) {
    TTestIni a;
    // The same filled object is sent through the text and the binary form, each time into a new
    // target, so both forms have to meet the same expectations.
    kxtest::FillAll(a);
    for (bool binary : {false, true}) {
        TTestIni b;
        b.Columns->Add(); // replaced by the stored items
        const TStoredObject tree = WriteComponent(a);
        ReadComponent(b, binary ? DecodeBinary(EncodeBinary(tree)) : DecodeText(EncodeText(tree)));
        EXPECT_EQ(Text(b), Text(a));
        EXPECT_EQ(b.Title(), a.Title());
        EXPECT_EQ(b.Mask, 4294967295u);
        // The number has few significant digits, so the 16 that the text form writes are enough to
        // give back the identical double.
        EXPECT_EQ(b.Level, 0.0177827941);
        EXPECT_EQ(b.When, 45000.75);
        EXPECT_EQ(b.Blob(), a.Blob());
        // The list has an empty entry in the middle and one with an apostrophe: the first must not
        // be dropped and the second needs escaping in the text form.
        EXPECT_EQ(b.Tabs->GetItem(0).Notes(), (QStringList{"a", "", "c'"}));
        EXPECT_EQ(b.Tabs->GetItem(0).Cols->GetItem(0).Width, 5);
        EXPECT_EQ(b.Runtime, 7); // not stored
    }
}

TEST(ComponentStream, BinaryLayout) {
    TStoredObject o;
    o.ClassName = "TX";
    o.Props.push_back({"A", TStoredValue::Integer(300)});
    o.Props.push_back({"B", TStoredValue::Extended(0.25)});
    o.Props.push_back({"S", TStoredValue::String("hi")});
    // After the signature come class name and object name, each behind a length byte; the object
    // name is empty, hence 00. A property is its name, a kind byte and the value, low byte first:
    // 300 is 012C and gives 2C 01. The two zeros at the end close the property list and the child
    // list. The literals are split so that a letter such as A or B is not taken as part of the hex
    // escape before it, and the size is given because of the zero bytes.
    const QByteArray expected("TPF0"
                              "\x02TX\x00"
                              "\x01"
                              "A\x03\x2C\x01"
                              "\x01"
                              "B\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFD\x3F"
                              "\x01"
                              "S\x06\x02hi"
                              "\x00\x00",
                              4 + 4 + 5 + 13 + 6 + 2);
    // Hex strings are compared so that a failure prints bytes that can be read.
    EXPECT_EQ(EncodeBinary(o).toHex(' '), expected.toHex(' '));
    // Truncated and foreign streams fail with a read error.
    EXPECT_THROW(DecodeBinary(expected.left(expected.size() - 3)), EReadError);
    EXPECT_THROW(DecodeBinary("XPF0\x02TX\x00\x00\x00"), EReadError);
}

TEST(ComponentFixtures, WindowsTextFileLoads) {
    QFile f(Fixture("windows_settings.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.contains("\r\n")); // the fixture keeps its CR LF
    TTestIni o;
    QStringList skipped;
    ReadComponent(o, DecodeText(bytes), &skipped);
    // The equality is exact: OldKey is the one key the object does not know, and all others in the
    // fixture must have been applied.
    EXPECT_EQ(skipped, QStringList{"OldKey"});
    EXPECT_FALSE(o.Flag);
    EXPECT_EQ(o.Count, 1000);
    EXPECT_EQ(o.Mask, 4294967295u);
    EXPECT_DOUBLE_EQ(o.Level, 0.0070794578438);
    EXPECT_EQ(o.Title(), QString::fromUtf8("Фонотека \"Kestrane\"\r\nIt's a ") +
                             QString(60, QLatin1Char('-')) + QStringLiteral("end"));
    EXPECT_EQ(o.Mode, kxtest::mdThree);
    EXPECT_EQ(o.Back, clBtnFace);
    EXPECT_EQ(o.MainFont->Charset, RUSSIAN_CHARSET);
    EXPECT_EQ(o.MainFont->Color, clNavy);
    EXPECT_EQ(o.MainFont->Name(), "Segoe UI");
    EXPECT_TRUE(o.MainFont->Style.Has(fsBold));
    // An assertion is used because item 1 is read next and exists only if both items were loaded.
    ASSERT_EQ(o.Columns->Count(), 2);
    EXPECT_EQ((*o.Columns)[1].Width, 250);
    EXPECT_EQ((*o.Columns)[1].Version, 1);
    EXPECT_EQ(o.Recent(), (QStringList{"C:\\Music\\One.mp3", QString::fromUtf8("C:\\Музыка\\Two.mp3")}));
    EXPECT_EQ(o.When, 43490.5);
}

TEST(ComponentFixtures, WindowsBinaryStreamLoads) {
    // A resume-state style stream: Count (int16), Level (extended 0.25),
    // Title (vaString in the code page, é = E9), Flag False.
    const QByteArray bin("TPF0\x08TTestIni\x00"
                         "\x05"
                         "Count\x03\xE8\x03"
                         "\x05"
                         "Level\x05\x00\x00\x00\x00\x00\x00\x00\x80\xFD\x3F"
                         "\x05"
                         "Title\x06\x03"
                         "caf"
                         "\x04"
                         "Flag\x08"
                         "\x00\x00",
                         4 + 10 + 9 + 17 + 11 + 6 + 2);
    TTestIni o;
    ReadComponent(o, DecodeBinary(bin));
    EXPECT_EQ(o.Count, 1000);
    EXPECT_EQ(o.Level, 0.25);
    EXPECT_EQ(o.Title(), "caf");
    // A new object has Flag True, so False here can come only from the stream.
    EXPECT_FALSE(o.Flag);
}

// What one form holds is written back to it unchanged: class names that
// the binary form's length byte alone would misread (empty, 240 bytes and
// more), infinite and undefined numbers and long currency values in the text
// form; names the binary form cannot hold are refused when read.
TEST(ComponentStream, EdgeValuesSurviveTheirForm) {
    // A length of 0 writes the same byte that closes a list of children. 239 and 240 are the last
    // length below and the first one inside the range the reader could take for something else,
    // and 255 is the most a single length byte can hold.
    for (const qsizetype length : {qsizetype(0), qsizetype(239), qsizetype(240), qsizetype(255)}) {
        SCOPED_TRACE(length);
        TStoredObject root;
        root.ClassName = "TRoot";
        TStoredObject child;
        child.ClassName = QString(length, u'C');
        child.Name = "Kid";
        child.Props.push_back({"Count", TStoredValue::Integer(3)});
        root.Children.push_back(child);
        // The same child is added twice, so a first child that is read too short or too long also
        // spoils the second.
        root.Children.push_back(child);
        EXPECT_TRUE(SameObject(DecodeBinary(EncodeBinary(root)), root));
    }
    // a name that is not UTF-8 (it would come back longer) is a damaged stream
    EXPECT_THROW(DecodeBinary(QByteArray("TPF0\x04T\xff\xfeX\x00\x00\x00", 11)), EReadError);

    TStoredObject o;
    o.ClassName = "TTestIni";
    o.Props.push_back({"Up", TStoredValue::Extended(std::numeric_limits<double>::infinity())});
    o.Props.push_back({"Down", TStoredValue::Extended(-std::numeric_limits<double>::infinity())});
    o.Props.push_back({"Undefined", TStoredValue::Extended(std::numeric_limits<double>::quiet_NaN())});
    const QByteArray text = EncodeText(o);
    EXPECT_TRUE(text.contains("Up = INF\r\n  Down = -INF\r\n  Undefined = NAN\r\n")) << text.constData();
    const TStoredObject back = DecodeText(text);
    // The tree holds a NaN, which is not equal to itself, so SameObject has to count two NaNs as
    // the same for this to pass.
    EXPECT_TRUE(SameObject(back, o)) << EncodeText(back).constData();
    EXPECT_EQ(DecodeText(Wrap("  Minus = -Inf\r\n")).Props.at(0).Value.Type, vaExtended);
    // These words look the same for both kinds, so the kind cannot be recovered from the text. The
    // check therefore compares the text written again and not the trees.
    for (const TValueType kind : {vaSingle, vaDate}) { // no suffix of their own there
        TStoredObject k;
        k.ClassName = "TTestIni";
        TStoredValue nan = TStoredValue::Kind(kind), inf = TStoredValue::Kind(kind);
        nan.Float = std::numeric_limits<double>::quiet_NaN();
        inf.Float = -std::numeric_limits<double>::infinity();
        k.Props = {{"A", nan}, {"B", inf}};
        const QByteArray t = EncodeText(k);
        EXPECT_TRUE(t.contains("A = NAN\r\n  B = -INF\r\n")) << t.constData();
        EXPECT_EQ(EncodeText(DecodeText(t)), t);
    }
    // INFO begins with INF, but it must stay an identifier.
    EXPECT_EQ(DecodeText(Wrap("  Name = INFO\r\n")).Props.at(0).Value.Type, vaIdent) << "only the word itself";

    // currency is exact to its last digit, whatever its length; beyond its
    // range it ends at its limits
    const struct {
        const char* text;
        int64_t value;
    } money[] = {
        {"-36028780266966.2209c", -360287802669662209LL},
        {"922337203685477.5807c", std::numeric_limits<int64_t>::max()},
        {"-922337203685477.5808c", std::numeric_limits<int64_t>::min()},
        {"0.00005c", 1},
        {"1e300c", std::numeric_limits<int64_t>::max()},
    };
    for (const auto& m : money) {
        const TStoredObject c = DecodeText(Wrap(QByteArray("  Cash = ") + m.text + "\r\n"));
        // Int has meaning here only for a currency value, so a wrong kind ends the test before it
        // is compared.
        ASSERT_EQ(c.Props.at(0).Value.Type, vaCurrency) << m.text;
        EXPECT_EQ(c.Props.at(0).Value.Int, m.value) << m.text;
        EXPECT_TRUE(SameObject(DecodeText(EncodeText(c)), c)) << m.text;
    }

    // A name of 256 bytes is one more than a length byte can express. The four bodies try it as a
    // property name, a dotted path, an identifier value and a set member. The path counts as a
    // whole: "Font." and 251 letters make 256.
    const QByteArray longName(256, 'n');
    for (const QByteArray& body : {"  " + longName + " = 1\r\n", "  Font." + QByteArray(251, 'n') + " = 1\r\n",
                                   "  Mode = " + longName + "\r\n", "  Styles = [" + longName + "]\r\n"}) {
        try {
            DecodeText(Wrap(body));
            ADD_FAILURE() << body.left(40).constData() << ": no error";
        } catch (const EParserError& e) {
            // Error holds the bare message, whereas what() adds the line number to it.
            EXPECT_EQ(e.Error, "Name too long");
        }
    }
    // 255 is the longest name that is still accepted, which fixes the limit from the other side.
    EXPECT_NO_THROW(DecodeText(Wrap("  " + QByteArray(255, 'n') + " = 1\r\n")));
}

TEST(ComponentStream, DamagedInputOnlyEverRaises) {
    // Seeded random damage to a full text and binary stream: every outcome is
    // a value or a parse/read error, never a crash or a hang.
    TTestIni full;
    kxtest::FillAll(full);
    const QByteArray text = EncodeText(WriteComponent(full));
    const QByteArray bin = EncodeBinary(WriteComponent(full));
    // The fixed seed makes the damage the same in every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The multiplication wraps modulo 2^32, which is well defined for unsigned numbers. The
        // low bits of such a generator repeat after short periods, so the shift drops the lowest
        // eight.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds damage the binary stream and even rounds the text, 1500 of each, starting
        // from an undamaged copy.
        const bool binary = round % 2;
        QByteArray b = binary ? bin : text;
        const int cuts = 1 + int(next() % 4);
        for (int k = 0; k < cuts; ++k) {
            const qsizetype at = qsizetype(next() % uint32_t(b.size()));
            switch (next() % 3) {
            case 0:
                b[at] = char(next());
                break;
            case 1:
                // The range may reach past the end; QByteArray then removes just what is there.
                b.remove(at, 1 + qsizetype(next() % 16));
                break;
            default:
                b.truncate(at);
            }
            // The next pass would take a remainder by the size, which must not be 0. The empty
            // input is still decoded below.
            if (b.isEmpty()) break;
        }
        // Damage may leave a readable stream with changed values, so each round loads into an
        // object of its own.
        TTestIni o;
        try {
            // Just the two error types below are caught. Another exception would leave the loop
            // and fail the test, and a crash would end the program.
            ReadComponent(o, binary ? DecodeBinary(b) : DecodeText(b));
            ++parsed;
        } catch (const EParserError&) {
        } catch (const EReadError&) {
        }
    }
    // At least one damaged input must still load; otherwise the rounds might all stop at the first
    // check and ReadComponent would not be reached.
    EXPECT_GT(parsed, 0);
}
