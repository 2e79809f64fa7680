// The CSV table read back by python3's csv module, M3U playlists read back
// by the playlist reader, and the print page filled from its template.
#include "base/base_exports.h"
#include "base_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "library/m3u_playlist.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>

using namespace kx;
using basetest::Entry;

namespace {

// The export functions take pointers to entries. These point into the given array, which must
// outlive the result and must not be resized meanwhile.
std::vector<const TPlaylistEntry*> Ptrs(const TPlaylistEntryArr& a) {
    std::vector<const TPlaylistEntry*> out;
    for (const auto& e : a)
        out.push_back(&e);
    return out;
}

class BaseExportTest : public ::testing::Test {
protected:
    void SetUp() override { basetest::SettingsOnce(); }
    QTemporaryDir Dir;
};

// Checks the raw bytes first and then lets an independent CSV reader take the table apart, so that
// quoting and line breaks are judged by more than the program's own rules.
TEST_F(BaseExportTest, CsvReadBackByPython) {
    // A comma, quotes, a line break and an empty artist are the values most likely to shift or
    // split columns.
    TPlaylistEntryArr in{Entry("Lennon, John", "Say \"Hi\"", 185000), Entry("Plain", "Two\r\nlines", 0, "/m/p.mp3"),
                         Entry("", "Blank field", 61000)};
    in[0].Gender = 6;
    in[0].bitrate = 320;
    in[0].PlayCount = 7;
    in[0].Language = "en";
    in[0].BPM = "128";
    const QByteArray csv = FormatBaseCsv(Ptrs(in));
    // The UTF-8 byte order mark. Python reads the file as utf-8-sig to drop it; otherwise it would
    // become part of the first heading.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(csv.contains("\"Lennon, John\",\"Say \"\"Hi\"\"\""));
    // Every line ends in CR LF.
    EXPECT_EQ(csv.count("\n"), csv.count("\r\n"));
    EXPECT_EQ(csv.count("\r\n"), 5); // four lines and the break inside a title
    const QString file = Dir.filePath("lib.csv");
    ASSERT_TRUE(test::WriteAll(file, csv));
    // Asked for only here, so the checks on the bytes above run even where python3 is not
    // installed.
    KX_NEED_TOOL("python3");
    // The empty newline setting stops Python from translating line ends, without which the CR LF
    // inside the title would come back as a bare LF.
    const auto r = test::RunTool(
        "python3", {"-c", "import csv,json,sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                          "    print(json.dumps(list(csv.reader(f))))\n",
                    file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(rows.size(), 4);
    const QStringList head{"artist", "title", "album", "year", "comment", "genre", "filename",
                           "duration", "bitrate", "BPM", "gender", "language", "playcount"};
    EXPECT_EQ(rows[0].toVariant().toStringList(), head);
    const QStringList first = rows[1].toVariant().toStringList();
    ASSERT_EQ(first.size(), 13);
    EXPECT_EQ(first[0], "Lennon, John");
    EXPECT_EQ(first[1], "Say \"Hi\"");
    // 185000 ms are 185 seconds, that is 3 minutes and 5 seconds.
    EXPECT_EQ(first[7], "03:05");
    EXPECT_EQ(first[8], "320");
    EXPECT_EQ(first[9], "128");
    EXPECT_EQ(first[10], "Duet");
    EXPECT_EQ(first[11], "en");
    EXPECT_EQ(first[12], "7");
    const QStringList second = rows[2].toVariant().toStringList();
    EXPECT_EQ(second[1], "Two\r\nlines"); // the line break survives inside its quotes
    // A length of 0 counts as unknown and is written as dashes, not as 00:00.
    EXPECT_EQ(second[7], QStringLiteral("––:––"));
    EXPECT_EQ(rows[3].toVariant().toStringList()[0], "");
}

// A blank, a comma, a quote or a control character puts the value in quotes, and quotes inside are
// doubled. A letter outside ASCII alone does not.
TEST_F(BaseExportTest, CsvQuotingTable) {
    const std::pair<QString, QString> cases[] = {
        {"", ""}, {"plain", "plain"}, {"a b", "\"a b\""}, {"a,b", "\"a,b\""}, {"a\"b", "\"a\"\"b\""},
        {QString("a") + QChar(1), QString("\"a") + QChar(1) + "\""}, {"tab\there", "\"tab\there\""},
        {"ü", "ü"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CsvValue(in), out) << in.toStdString();
}

TEST_F(BaseExportTest, M3URoundingAndReadBack) {
    // Exact halves go to the even second: 184500 gives 184, 185500 gives 186, and both 1500 and
    // 2500 give 2.
    const std::pair<int64_t, int64_t> rounding[] = {{185499, 185}, {184500, 184}, {185500, 186}, {0, 0}, {499, 0},
                                                    {500, 0}, {1500, 2}, {2500, 2}};
    for (const auto& [ms, s] : rounding)
        EXPECT_EQ(M3USeconds(ms), s) << ms;
    // The music files are never created, so the lengths read back below can come only from the
    // playlist's own lines.
    QTemporaryDir music;
    TPlaylistEntryArr in{Entry(" Artist ", " Title ", 185499, music.filePath("one.mp3")),
                         Entry("Multi\nLine", "Ti\rtle", 184500, music.filePath("two.mp3")),
                         Entry("Bad", "Path", 1000, music.filePath("bad\nname.mp3")),
                         Entry("Ünï", "Cödé", 185500, music.filePath("drei ü.mp3"))};
    QStringList skipped;
    // A playlist has one path per line, so a path with a line break cannot be written. That entry
    // is left out and its name reported, while breaks in artist or title become blanks.
    const QByteArray bytes = FormatBaseM3U(Ptrs(in), &skipped);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF#EXTM3U\r\n"));
    EXPECT_TRUE(bytes.contains("#EXTINF:185,Artist - Title\r\n"));
    EXPECT_TRUE(bytes.contains("#EXTINF:184,Multi Line - Ti tle\r\n"));
    EXPECT_EQ(skipped, QStringList{in[2].filename});
    const QString file = Dir.filePath("out.m3u8");
    ASSERT_TRUE(test::WriteAll(file, bytes));
    TPlaylistEntryArr back;
    ASSERT_EQ(LoadM3U(file, back, true, false), 3);
    EXPECT_EQ(back[0].filename, in[0].filename);
    // Only whole seconds survive the round trip: 185499 ms are written as 185 and come back as
    // 185000.
    EXPECT_EQ(back[0].time, 185000);
    EXPECT_EQ(back[1].time, 184000);
    // The third entry was skipped, so the third one read back is the fourth one written.
    EXPECT_EQ(back[2].filename, in[3].filename);
    EXPECT_EQ(back[2].time, 186000);
}

TEST_F(BaseExportTest, PrintPageEscapesAndNumbers) {
    // The part between the two markers is repeated for each entry; what lies before and after it
    // is printed once.
    const QString tmpl = "<html><body><table>\r\n<!--LIBRARYLISTITEMSTART--><tr><td>%index</td><td>%artist</td>"
                         "<td>%title</td></tr>\r\n<!--LIBRARYLISTITEMEND-->\r\n</table></body></html>";
    const TPrintTemplate parts = SplitLibraryTemplate(tmpl);
    // A start marker followed directly by HTML keeps that first character.
    EXPECT_TRUE(parts.Item.startsWith("<tr>"));
    // Values with markup must come out escaped. Those that look like macros must not be expanded
    // again, as replacing one macro after another over the whole text would do.
    TPlaylistEntryArr in{Entry("A & B", "<script>alert(1)</script>"), Entry("%index", "100%title"),
                         Entry("C", "D")};
    const QString page = FillLibraryPage(parts, Ptrs(in));
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("<td>1</td><td>A &amp; B</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"));
    // A value that reads like a macro prints as it is.
    EXPECT_TRUE(page.contains("<td>2</td><td>%index</td><td>100%title</td>"));
    EXPECT_TRUE(page.contains("<td>3</td><td>C</td><td>D</td>"));
    EXPECT_TRUE(page.startsWith("<html><body><table>"));
    EXPECT_TRUE(page.endsWith("</table></body></html>"));
}

TEST_F(BaseExportTest, TemplateWithoutMarkers) {
    const TPrintTemplate none = SplitLibraryTemplate("<p>%title</p>");
    // Without a start marker the whole template is the header, so nothing is repeated and the
    // macro in it stays as text.
    EXPECT_EQ(none.Header, "<p>%title</p>");
    EXPECT_TRUE(none.Item.isEmpty());
    const TPrintTemplate noEnd = SplitLibraryTemplate("head<!--LIBRARYLISTITEMSTART-->%title");
    EXPECT_EQ(noEnd.Header, "head");
    // With no end marker, everything after the start marker belongs to the repeated part and the
    // footer is empty.
    EXPECT_EQ(noEnd.Item, "%title");
    EXPECT_TRUE(noEnd.Footer.isEmpty());
}

} // namespace
