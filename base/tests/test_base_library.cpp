// The library model: opening and saving library files, the filter, header
// sorting, removal by shown rows, totals and the cell texts.
#include "base/base_columns.h"
#include "base/base_library.h"
#include "base_fixture.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>

#include <clocale>

using namespace kx;
using basetest::Entry;

namespace {

// Exercises the library model through its public calls, with a new temporary folder and an empty
// library for each fixture test, since gtest builds a fresh fixture object every time. Entries go
// in through Load or Append, and what a filter, sort or removal leaves is read back as a list of
// titles or through row and index lookups. The locale check spans two processes: one test builds a
// German locale and starts the test program again under it, and a test that is disabled in
// ordinary runs does the checking there.
class BaseLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { basetest::SettingsOnce(); }
    QTemporaryDir Dir;
    TBaseLibrary Lib;

    // List() holds the shown rows in their present order, while List2() holds the whole library,
    // so these titles reflect both filter and sort.
    QStringList ShownTitles() const {
        QStringList out;
        for (const TBaseEntry* e : Lib.List())
            out << e->E.title;
        return out;
    }
};

TEST_F(BaseLibraryTest, SaveWritesExactlyTheLibraryFormatAndXmllintAcceptsIt) {
    // The texts hold what XML has to escape or could lose: an ampersand, angle brackets, quotes, a
    // line break and non-ASCII letters.
    TPlaylistEntryArr in{Entry("Adele", "Hello & <Goodbye>", 295000), Entry("Björk", "Jóga \"live\"", 0),
                         Entry("Zed", "Line\nbreak", 1)};
    in[1].Gender = 6;
    in[1].OVField[2] = QStringLiteral("custom");
    const QString file = Dir.filePath("lib.xml");
    TTrackBase::SaveBase(file, in);
    // Load returns an error text, so an empty string means success.
    ASSERT_EQ(Lib.Load(file), QString());
    EXPECT_EQ(Lib.BFName, file);
    EXPECT_FALSE(Lib.LibraryModified);
    ASSERT_EQ(Lib.Count(), 3);
    const QString out = Dir.filePath("out.xml");
    Lib.Save(out, false);
    // The comparison is with the format of the original array, not of the loaded entries, so a
    // value lost while loading fails here too.
    EXPECT_EQ(test::ReadAll(out), TTrackBase::FormatBase(in));
    KX_NEED_TOOL("xmllint");
    const auto r = test::RunTool("xmllint", {"--noout", out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST_F(BaseLibraryTest, DamagedFileLeavesAnEmptyLibraryWithItsName) {
    const QString file = Dir.filePath("bad.xml");
    // The text breaks off inside a tag, so the parser fails after it has already entered the list
    // of tracks.
    ASSERT_TRUE(test::WriteAll(file, "<?xml version=\"1.0\"?><Tracks><Track artist=\"a\" "));
    // An entry is present beforehand, so the zero counts below prove that a failed load also drops
    // the old contents.
    Lib.Append({Entry("a", "b")});
    EXPECT_FALSE(Lib.Load(file).isEmpty());
    EXPECT_EQ(Lib.Count(), 0);
    EXPECT_EQ(Lib.RowCount(), 0);
    EXPECT_EQ(Lib.BFName, file);
    // Not an ".xml" file: no entries and no error.
    EXPECT_EQ(Lib.Load(QStringLiteral("hidden")), QString());
    EXPECT_EQ(Lib.Count(), 0);
}

TEST_F(BaseLibraryTest, FilterTable) {
    TPlaylistEntryArr in{Entry("Abba", "Waterloo", 165000), Entry("abba", "SOS", 200000),
                         Entry("Queen", "Bohemian Rhapsody", 355000), Entry("Ärzte", "Schrei nach Liebe", 0)};
    in[2].genre = QStringLiteral("Rock");
    Lib.Append(in);
    struct Case {
        // Index of the search box, numbered like the columns: 0 artist, 1 title, 4 genre, 6 time,
        // 7 file name.
        int field;
        QString text;
        QStringList titles;
    };
    const Case cases[] = {
        {0, "abb", {"Waterloo", "SOS"}},   // case-insensitive substring
        {0, "ärz", {"Schrei nach Liebe"}}, // locale upper case beyond ASCII
        {6, "02:45", {"Waterloo"}},        // the time field is the shown duration
        {6, "––", {"Schrei nach Liebe"}},  // zero duration shows dashes
        {4, "ro", {"Bohemian Rhapsody"}},
        {7, "queen - ", {"Bohemian Rhapsody"}}, // file name
        {1, "zzz", {}},
    };
    for (const Case& c : cases) {
        TBaseSearchTexts t;
        // The other boxes stay empty and so restrict nothing.
        t[size_t(c.field)] = c.text;
        EXPECT_TRUE(Lib.ApplyFilter(t));
        EXPECT_EQ(ShownTitles(), c.titles) << c.text.toStdString();
        // Each shown row must map back to the very same object in the full list, compared by
        // pointer. For "ro", row 0 maps to library index 2.
        for (int r = 0; r < Lib.RowCount(); ++r)
            EXPECT_EQ(Lib.List2()[size_t(Lib.LibraryIndexOfRow(r))].get(), Lib.Row(r));
    }
    // Two boxes must both match.
    TBaseSearchTexts both;
    both[0] = "abba";
    // The artist box alone leaves "Waterloo" and "SOS"; the title box alone would leave all but
    // "Waterloo". Only "SOS" passes both.
    both[1] = "s";
    Lib.ApplyFilter(both);
    EXPECT_EQ(ShownTitles(), QStringList{"SOS"});
    // A filter that matches every entry behaves as no filter.
    TBaseSearchTexts all;
    all[1] = "";
    Lib.ApplyFilter(all);
    EXPECT_FALSE(Lib.FilterActive());
    EXPECT_EQ(Lib.RowCount(), Lib.Count());
}

TEST_F(BaseLibraryTest, StoppedPassKeepsTheRowsFoundSoFar) {
    TPlaylistEntryArr in;
    for (int i = 0; i < 100; ++i)
        in.push_back(Entry("a", QString::number(i)));
    Lib.Append(in);
    TBaseSearchTexts t;
    t[0] = "a";
    // The callback decides whether the pass goes on. Every entry matches, so refusing at 10 leaves
    // entries 0 to 9, and the false result tells the caller that the pass was cut short.
    EXPECT_FALSE(Lib.ApplyFilter(t, [](int i, int) { return i < 10; }));
    EXPECT_EQ(Lib.RowCount(), 10);
}

TEST_F(BaseLibraryTest, HeaderClickSequences) {
    TPlaylistEntryArr in{Entry("b", "y", 3000), Entry("A", "z", 1000), Entry("a", "x", 2000)};
    Lib.Append(in);
    // Artist sorts by artist, then title, case-insensitively.
    EXPECT_TRUE(Lib.SortByColumn(0));
    EXPECT_EQ(Lib.SortDirection, 1);
    // "A" and "a" count as the same artist, so the title decides and "x" precedes "z". A
    // case-sensitive order would give z, x, y.
    EXPECT_EQ(ShownTitles(), (QStringList{"x", "z", "y"}));
    EXPECT_TRUE(Lib.SortByColumn(0));
    EXPECT_EQ(Lib.SortDirection, -1);
    EXPECT_EQ(ShownTitles(), (QStringList{"y", "z", "x"}));
    // Another column after a descending sort sorts ascending.
    EXPECT_TRUE(Lib.SortByColumn(6));
    EXPECT_EQ(Lib.SortDirection, 1);
    EXPECT_EQ(ShownTitles(), (QStringList{"z", "x", "y"}));
    // The library takes the order.
    EXPECT_EQ(Lib.Entries(false)[0].title, "z");
    // A filter is reset by a header click.
    TBaseSearchTexts t;
    t[1] = "x";
    Lib.ApplyFilter(t);
    // Without an active filter the check after the click would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(Lib.FilterActive());
    Lib.SortByColumn(6);
    EXPECT_FALSE(Lib.FilterActive());
    // "#" and the user fields leave the order alone.
    const QStringList before = ShownTitles();
    // False means that the column does not sort, and the rows must then stay as they were.
    EXPECT_FALSE(Lib.SortByColumn(kBaseRowNumberColumn));
    EXPECT_FALSE(Lib.SortByColumn(23));
    EXPECT_EQ(ShownTitles(), before);
}

TEST_F(BaseLibraryTest, BpmSortsAsNumberWithTextsFirst) {
    TPlaylistEntryArr in{Entry("a", "120"), Entry("a", "95"), Entry("a", "none")};
    // Each title names its own BPM, so the shown titles reveal the order. Compared as text, "120"
    // would come before "95"; "fast" is no number and goes ahead of both.
    in[0].BPM = "120";
    in[1].BPM = "95";
    in[2].BPM = "fast";
    Lib.Append(in);
    Lib.SortByColumn(10);
    EXPECT_EQ(ShownTitles(), (QStringList{"none", "95", "120"}));
}

TEST_F(BaseLibraryTest, RemovingFilteredRowsKeepsIdsAndIndexes) {
    Lib.Append({Entry("a", "1"), Entry("b", "2"), Entry("a", "3"), Entry("b", "4")});
    // The id is taken before the removal, because the index of "3" changes with it.
    const int64_t id3 = Lib.List2()[2]->Id;
    TBaseSearchTexts t;
    t[0] = "a";
    Lib.ApplyFilter(t);
    // The argument holds shown row numbers, not library indexes. With "1" gone the library is 2,
    // 3, 4, so "3" moves from index 2 to 1 and becomes shown row 0.
    Lib.RemoveRows({0}); // "1"
    EXPECT_EQ(Lib.Count(), 3);
    EXPECT_EQ(ShownTitles(), QStringList{"3"});
    EXPECT_EQ(Lib.LibraryIndexOfRow(0), 1);
    EXPECT_EQ(Lib.FindById(id3)->E.title, "3");
}

TEST_F(BaseLibraryTest, TotalsMarkZeroDurations) {
    Lib.Append({Entry("a", "1", 60000), Entry("a", "2", 0), Entry("a", "3", 1000)});
    const TBaseTotal all = Lib.LibraryTotal();
    EXPECT_EQ(all.Ms, 61000);
    EXPECT_TRUE(all.Open);
    // Open depends only on the rows asked for: rows 0 and 2 both have a duration, row 1 has none.
    EXPECT_FALSE(Lib.RowsTotal({0, 2}).Open);
    EXPECT_TRUE(Lib.RowsTotal({1}).Open);
}

TEST_F(BaseLibraryTest, SizeTextsInTheLocale) {
    struct Case {
        int64_t bytes;
        const char* c;
        const char* de;
    };
    // The unit changes only above 1000 and above 1000000, yet the divisor is 1024. So 1000 stays
    // in bytes, 1001 / 1024 gives 0.98 KB, and 1000001 / 1048576 gives 0.95 MB.
    const Case cases[] = {{0, "0 b", "0 b"},
                          {58, "58 b", "58 b"},
                          {1000, "1000 b", "1000 b"},
                          {1001, "0.98 KB", "0,98 KB"},
                          {1000000, "976.56 KB", "976,56 KB"},
                          {1000001, "0.95 MB", "0,95 MB"}};
    // The default locale is shared by the whole process, so it is kept here and put back for the
    // tests that follow.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    for (const Case& c : cases)
        EXPECT_EQ(BaseSizeText(c.bytes), QString::fromUtf8(c.c));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases)
        EXPECT_EQ(BaseSizeText(c.bytes), QString::fromUtf8(c.de));
    QLocale::setDefault(saved);
}

// The program's own start under a German locale made with localedef: the
// test program started again with LANG/LC_ALL of that locale formats as
// the program does (the application object takes the locale from there).
TEST(BaseLocale, SizeTextsUnderARealGermanLocale) {
    KX_NEED_TOOL("localedef");
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    // The folder must bear the exact name given in LANG and LC_ALL, because the C library looks
    // for that name below LOCPATH.
    const QString target = locales.filePath("de_DE.UTF-8");
    // The exit code is not looked at; whether the folder exists decides if the test can go on.
    kx::test::RunTool("localedef", {"-i", "de_DE", "-f", "UTF-8", target});
    KX_NEED(QFileInfo::exists(target), "the de_DE locale's sources (the locales package)");
    kx::test::TChildTest child("BaseLocaleChild.DISABLED_SizeTexts",
                               {"LOCPATH=" + locales.path(), "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"}, true);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.Finish(60000)) << child.Output().constData();
    EXPECT_EQ(child.ExitCode(), 0) << child.Output().constData();
    // gtest also exits with 0 when no test matched the name, so the output must show that one test
    // really ran.
    EXPECT_TRUE(child.Output().contains("[  PASSED  ] 1 test")) << child.Output().constData();
}

// The child of the test above.
TEST(BaseLocaleChild, DISABLED_SizeTexts) {
    // A null second argument only queries the locale and changes nothing.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "de_DE.UTF-8") << "the C library took the made locale";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(QLocale().name(), "de_DE");
    EXPECT_EQ(BaseSizeText(0), "0 b");
    EXPECT_EQ(BaseSizeText(1001), "0,98 KB");
    EXPECT_EQ(BaseSizeText(1000001), "0,95 MB");
    TPlaylistEntry e = Entry("A", "T", 0, "/m/a.mp3");
    e.size = 1001;
    EXPECT_EQ(BaseCellText(e, 8, 0, TBaseCellContext{}), "0,98 KB");
}

TEST_F(BaseLibraryTest, CellTexts) {
    TPlaylistEntry e = Entry("A", "T", 0, "/m/x/song.mp3");
    e.Rating = 0;
    e.bitrate = 320;
    e.Gender = 6;
    e.StartDate = "2024-03-05";
    e.EndDate = "garbage";
    e.OVField[4] = "five";
    TBaseCellContext ctx;
    EXPECT_EQ(BaseCellText(e, 6, 0, ctx), QStringLiteral("––:––"));
    EXPECT_EQ(BaseCellText(e, 7, 0, ctx), "/m/x/song.mp3");
    // Selects the file name cell: the default context shows the full path, 1 the name followed by
    // the path, 2 the name alone.
    ctx.FnPlaylistColType = 1;
    EXPECT_EQ(BaseCellText(e, 7, 0, ctx), "song.mp3  (/m/x/song.mp3)");
    ctx.FnPlaylistColType = 2;
    EXPECT_EQ(BaseCellText(e, 7, 0, ctx), "song.mp3");
    EXPECT_EQ(BaseCellText(e, 11, 0, ctx), "");
    EXPECT_EQ(BaseCellText(e, 16, 0, ctx), "320");
    EXPECT_EQ(BaseCellText(e, 13, 0, ctx), "Duet");
    // The row index counts from zero and the shown number from one, so 41 gives "42".
    EXPECT_EQ(BaseCellText(e, 17, 41, ctx), "42");
    EXPECT_EQ(BaseCellText(e, 19, 0, ctx), QLocale().monthName(3, QLocale::ShortFormat) + " 05");
    // A date that cannot be read gives an empty cell, not the raw text.
    EXPECT_EQ(BaseCellText(e, 20, 0, ctx), "");
    EXPECT_EQ(BaseCellText(e, 25, 0, ctx), "five");
    EXPECT_EQ(BaseCellText(e, 18, 0, ctx), ""); // no profile categories
}

} // namespace
