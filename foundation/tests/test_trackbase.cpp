// Music library file: exact line layout, escaping, 64-bit sizes, xmllint as
// the outside reader, round trips and damaged files.

#include "foundation/ov_trackbase.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace kx;

namespace {

// Title, file name, time and size depend on the number, so a test can tell which track it got
// back; the artist is the same for all.
TPlaylistEntry Track(int i) {
    TPlaylistEntry e;
    e.title = QStringLiteral("Title %1").arg(i);
    e.artist = QStringLiteral("Artist");
    e.filename = QStringLiteral("/music/%1.mp3").arg(i);
    e.time = 180000 + i;
    e.size = 4000000 + i;
    return e;
}

} // namespace

// The file starts with the UTF-8 mark and its lines end in CR LF. The three lines before the first
// track matter to the tests below, which count lines.
TEST(TrackBase, EmptyLibraryIsTheHeaderAndClosingLine) {
    EXPECT_EQ(TTrackBase::FormatBase({}),
              QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                         "<TracksList>\r\n<Version version=\"1\"/>\r\n</TracksList>\r\n"));
}

TEST(TrackBase, TrackLineLayout) {
    TPlaylistEntry e;
    e.title = "Rock & Roll";
    e.artist = "A";
    e.time = 1;
    // Larger than 2147483647, so a size that passed through a signed 32-bit number would come out
    // wrong.
    e.size = 3000000000LL;
    e.bitrate = 320;
    e.Rating = 5;
    // The array counts from 0 and the attributes from 1, so element 4 is written as OVField5.
    e.OVField[4] = "five";
    const QByteArray bytes = TTrackBase::FormatBase({e});
    // Index 3 is the first track, after the declaration, the opening tag and the version.
    // Splitting at the line feed leaves the carriage return on the line, which is why the expected
    // text ends in one.
    const QByteArray line = bytes.split('\n')[3];
    EXPECT_EQ(line,
              QByteArray("<Track title=\"Rock &amp; Roll\" artist=\"A\" album=\"\" year=\"\" comment=\"\" "
                         "genre=\"\" filename=\"\" duration=\"1\" filesize=\"3000000000\" bitrate=\"320\" "
                         "DateAdded=\"\" BPM=\"\" Rating=\"5\" Language=\"\" Gender=\"0\" PlayCount=\"0\" "
                         "DateLastPlayed=\"\" Identifier=\"\" StartDate=\"\" EndDate=\"\" OVField1=\"\" "
                         "OVField2=\"\" OVField3=\"\" OVField4=\"\" OVField5=\"five\" />\r"));
}

TEST(TrackBase, XmllintAcceptsItAndEveryFieldRoundTrips) {
    QTemporaryDir dir;
    TPlaylistEntry e;
    e.title = "<b>\"Rock\" & 'Roll'</b>";
    e.artist = "Line\r\nbreak\ttab";
    // The clef lies beyond U+FFFF: two units in a QString and four bytes in UTF-8, so it would
    // show a conversion that goes unit by unit.
    e.album = QStringLiteral("Ünïcødé 𝄞");
    e.year = "1999";
    e.comment = "c";
    e.genre = "g";
    e.filename = "/music/a&b.mp3";
    e.time = 5000000000LL; // beyond 32 bits
    e.size = 3LL * 1024 * 1024 * 1024;
    e.bitrate = 128;
    e.DateAdded = "2019-01-05 10:00:00";
    e.BPM = "120";
    e.Rating = 7;
    e.Language = "en<gb>";
    e.Gender = 2;
    e.PlayCount = 12;
    e.DateLastPlayed = "2019-01-06 11:00:00";
    e.Identifier = "ID&1";
    e.StartDate = "2019-01-01";
    e.EndDate = "2020-01-01";
    for (int i = 0; i < 5; ++i)
        e.OVField[size_t(i)] = QStringLiteral("f%1<").arg(i);
    const QString f = dir.filePath("lib.xml");
    TTrackBase::SaveBase(f, {e, Track(1)});

    // The outside check runs where the tool is installed; the round trip below does not depend on
    // it.
    if (test::HaveTool("xmllint")) {
        const auto r = test::RunTool("xmllint", {"--noout", f});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The string() function returns the attribute with its entities resolved, so a match shows
        // that another parser reads the same title out of the escaped text.
        const auto t = test::RunTool("xmllint", {"--xpath", "string(/TracksList/Track[1]/@title)", f});
        QString title = QString::fromUtf8(t.out);
        if (title.endsWith(u'\n')) title.chop(1); // xmllint ends its answer with a line break
        EXPECT_EQ(title, e.title);
    }

    TPlaylistEntryArr list;
    QString err;
    TTrackBase::LoadBase(f, list, err, true);
    ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_EQ(list.size(), 2u);
    const TPlaylistEntry& r = list[0];
    EXPECT_EQ(r.title, e.title);
    // The escaped line break survives; a literal tab is normalised to a blank.
    EXPECT_EQ(r.artist, "Line\r\nbreak tab");
    EXPECT_EQ(std::tie(r.album, r.year, r.comment, r.genre, r.filename),
              std::tie(e.album, e.year, e.comment, e.genre, e.filename));
    EXPECT_EQ(r.time, e.time);
    EXPECT_EQ(r.size, e.size);
    EXPECT_EQ(std::tie(r.bitrate, r.Rating, r.Gender, r.PlayCount),
              std::tie(e.bitrate, e.Rating, e.Gender, e.PlayCount));
    EXPECT_EQ(
        std::tie(r.DateAdded, r.BPM, r.Language, r.DateLastPlayed, r.Identifier, r.StartDate, r.EndDate),
        std::tie(e.DateAdded, e.BPM, e.Language, e.DateLastPlayed, e.Identifier, e.StartDate, e.EndDate));
    EXPECT_EQ(r.OVField, e.OVField);
    EXPECT_EQ(list[1].title, "Title 1");
}

TEST(TrackBase, ExtensionsClearFlagAndDamagedFiles) {
    QTemporaryDir dir;
    const QString upper = dir.filePath("lib.XML");
    TTrackBase::SaveBase(upper, {Track(1), Track(2)});
    // The list starts with one track and the error with an old text. A successful read without the
    // clear flag adds two tracks to make three, and empties the error.
    TPlaylistEntryArr list{Track(0)};
    QString err = "old";
    TTrackBase::LoadBase(upper, list, err, false); // appends
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(list.size(), 3u);

    ASSERT_TRUE(test::WriteAll(dir.filePath("lib.txt"), TTrackBase::FormatBase({Track(1)})));
    // The content is a valid library, but the extension is not .xml, whose letter case did not
    // matter above. Nothing is read and no error is given, yet the clear flag still empties the
    // list.
    TTrackBase::LoadBase(dir.filePath("lib.txt"), list, err, true);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(err.isEmpty());

    // Cut in the middle of the second track: an error and nothing added.
    const QByteArray whole = TTrackBase::FormatBase({Track(1), Track(2)});
    ASSERT_TRUE(test::WriteAll(dir.filePath("cut.xml"), whole.left(whole.indexOf("Title 2"))));
    list = {Track(0)};
    TTrackBase::LoadBase(dir.filePath("cut.xml"), list, err, false);
    EXPECT_FALSE(err.isEmpty());
    // The first track was complete before the cut and is dropped all the same: a damaged file adds
    // either everything or nothing.
    EXPECT_EQ(list.size(), 1u);

    // A file that is not there is reported through the error text, as damage is, and not by an
    // exception.
    TTrackBase::LoadBase(dir.filePath("missing.xml"), list, err, false);
    EXPECT_FALSE(err.isEmpty());

    // Numbers that are not numbers read as 0.
    ASSERT_TRUE(test::WriteAll(dir.filePath("n.xml"),
                               "<TracksList><Track duration=\"x\" filesize=\"99999999999999999999\" "
                               "Rating=\"\"/></TracksList>"));
    // The file size does not fit into 64 bits and reads as 0 instead of the largest value. The
    // track itself is kept, since a bad number is not an error in the file.
    TTrackBase::LoadBase(dir.filePath("n.xml"), list, err, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].time, 0);
    EXPECT_EQ(list[0].size, 0);
}

TEST(TrackBase, FailedSaveRaisesAndKeepsTheOldFile) {
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder, so saving fails whatever rights the user
    // running the test has.
    ASSERT_TRUE(test::WriteAll(dir.filePath("file"), "x"));
    EXPECT_THROW(TTrackBase::SaveBase(dir.filePath("file/lib.xml"), {Track(1)}), EFileStreamError);
}

TEST(TrackBase, TerminatedThreadKeepsWhatWasRead) {
    QTemporaryDir dir;
    TPlaylistEntryArr many;
    for (int i = 0; i < 50; ++i)
        many.push_back(Track(i));
    const QString f = dir.filePath("lib.xml");
    TTrackBase::SaveBase(f, many);
    struct TIdle : TThread {
        void Execute() override {}
    } thread;
    // The thread is already marked as terminated when reading begins. The reader still takes in
    // one track before it stops, so 1 of 50 is kept, and unlike damage the early end gives no
    // error.
    thread.Terminate();
    TPlaylistEntryArr list;
    QString err;
    TTrackBase::LoadBase(f, list, err, true, &thread);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(err.isEmpty());
}

TEST(TrackBase, ReaderFollowsXmlRules) {
    QTemporaryDir dir;
    // The accepted rows cover single quotes, character references (&#x41; is A, &#66; is B),
    // blanks around the equals sign and a tab read as a blank. The rejected ones are a document
    // type, an unclosed track, a bare less-than sign in a value, an unknown entity, character 0,
    // two attributes without a blank between them, a second root and an empty file.
    struct TCase {
        const char* xml;
        bool ok;
        const char* title;
    } cases[] = {
        {"<TracksList><Track title='a &apos;b&apos; &#x41;&#66;'/></TracksList>", true, "a 'b' AB"},
        {"<?xml version=\"1.0\"?>\n<!-- note -->\n<TracksList>\n <Version version=\"1\"/>\n <Track  title = "
         "\"x\tx\" ></Track>\n</TracksList>\n",
         true, "x x"},
        {"<!DOCTYPE x [<!ENTITY a \"b\">]><TracksList><Track title=\"&a;\"/></TracksList>", false, ""},
        {"<TracksList><Track title=\"a\"></TracksList>", false, ""},
        {"<TracksList><Track title=\"a<b\"/></TracksList>", false, ""},
        {"<TracksList><Track title=\"&bogus;\"/></TracksList>", false, ""},
        {"<TracksList><Track title=\"&#0;\"/></TracksList>", false, ""},
        {"<TracksList><Track title=\"a\"title2=\"b\"/></TracksList>", false, ""},
        {"<TracksList/><TracksList/>", false, ""},
        {"", false, ""},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(test::WriteAll(dir.filePath("c.xml"), c.xml));
        TPlaylistEntryArr list;
        QString err;
        TTrackBase::LoadBase(dir.filePath("c.xml"), list, err, true);
        EXPECT_EQ(err.isEmpty(), c.ok) << c.xml << " -> " << err.toStdString();
        if (c.ok && (c.title[0] != 0)) {
            ASSERT_EQ(list.size(), 1u) << c.xml;
            EXPECT_EQ(list[0].title, QString::fromUtf8(c.title));
        }
        if (test::HaveTool("xmllint")) { // the outside parser agrees
            // The row with a document type is well-formed XML, so xmllint accepts it while this
            // reader refuses it. It is the one row where the two may differ.
            EXPECT_EQ(test::RunTool("xmllint", {"--noout", dir.filePath("c.xml")}).exitCode == 0,
                      c.ok || QByteArray(c.xml).contains("DOCTYPE"))
                << c.xml;
        }
    }
}

// Large files are read a piece at a time: tags, values, entities and
// comments that straddle the end of a piece, and a value longer than two
// pieces, read as they do in a small file; an error past the first piece
// names its line.
TEST(TrackBase, LargeFilesReadInPiecesGiveTheSameList) {
    QTemporaryDir dir;
    TPlaylistEntryArr tracks;
    for (int i = 0; i < 4000; ++i) {
        TPlaylistEntry e = Track(i);
        // lengths vary, so the pieces end at every kind of place
        e.comment = QString(i % 97, QChar(u'c')) + QStringLiteral(" & <%1> \"é\"").arg(i);
        // The note takes three bytes in UTF-8, so a piece can also end inside a character.
        e.album = QStringLiteral("Album ♪ %1").arg(i % 13);
        if (i == 1234) e.title = QString(700 * 1024, QChar(u't')); // longer than two pieces
        tracks.push_back(e);
    }
    const QByteArray bytes = TTrackBase::FormatBase(tracks);
    for (int pad : {0, 1, 7, 4093}) {
        // a comment of a few lines in front moves every boundary
        QByteArray text = bytes;
        // The comment goes in after the declaration, because XML allows nothing but the mark in
        // front of that.
        text.insert(text.indexOf("<TracksList>"), "<!-- " + QByteArray(pad, 'x') + "\r\n -->\r\n");
        const QString f = dir.filePath("big.xml");
        ASSERT_TRUE(test::WriteAll(f, text));
        TPlaylistEntryArr list;
        QString err;
        TTrackBase::LoadBase(f, list, err, true);
        ASSERT_TRUE(err.isEmpty()) << pad << ": " << err.toStdString();
        // A fatal check, because the loop below indexes the list up to the number of tracks
        // written.
        ASSERT_EQ(list.size(), tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i)
            ASSERT_TRUE(list[i].title == tracks[i].title && list[i].comment == tracks[i].comment &&
                        list[i].album == tracks[i].album && list[i].filename == tracks[i].filename &&
                        list[i].time == tracks[i].time)
                << pad << ": track " << i;
    }
    // A damaged track on line 3503 (the header takes three lines, the comment two).
    QByteArray damaged = bytes;
    damaged.insert(damaged.indexOf("<TracksList>"), "<!-- x\r\n -->\r\n");
    const qsizetype at = damaged.indexOf("title=\"Title 3500\"");
    // The replacement is as long as the original, so just the attribute name is damaged and no
    // line moves.
    damaged.replace(at, 5, "ti<le");
    ASSERT_TRUE(test::WriteAll(dir.filePath("bad.xml"), damaged));
    TPlaylistEntryArr list{Track(0)};
    QString err;
    TTrackBase::LoadBase(dir.filePath("bad.xml"), list, err, false);
    EXPECT_TRUE(err.endsWith(QStringLiteral("(line 3506)"))) << err.toStdString();
    // The 3500 good tracks before the damage are dropped as well, though they came from earlier
    // pieces; the track already in the list stays.
    EXPECT_EQ(list.size(), 1u);
}
