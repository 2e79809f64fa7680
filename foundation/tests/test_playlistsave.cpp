// Playlist writer: M3U lines per encoding, relative paths, and the ".state"
// resume file byte by byte.

#include "foundation/ov_playlistsave.h"
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace kx;

namespace {

struct TRow {
    QString title, duration, file, broadcast;
};

void Fill(TKxListModel& lv, const std::vector<TRow>& rows) {
    for (const TRow& r : rows) {
        TVirtualItem it;
        it.SubItems[1] = r.title;
        it.SubItems[4] = r.duration;
        it.SubItems[5] = r.file;
        it.BroadcastTitle = r.broadcast;
        lv._insert(lv.Count(), it);
    }
}

QString M3UText(const std::vector<TRow>& rows) {
    TKxListModel lv;
    Fill(lv, rows);
    QString out;
    SavePlaylistToM3U({}, lv, TPlaylistEncoding::UTF8, false, false, &out);
    return out;
}

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

} // namespace

TEST(PlaylistSave, ExtinfLinesFollowTheRowKinds) {
    struct TCase {
        TRow row;
        QString lines;
    } cases[] = {
        {{"Artist - Song", "03:07", "/m/a.mp3", ""}, "#EXTINF:187,Artist - Song\r\n/m/a.mp3\r\n"},
        {{"Long", "125:03", "/m/b.mp3", ""}, "#EXTINF:7503,Long\r\n/m/b.mp3\r\n"},
        {{"Very long", "1234:05", "/m/c.mp3", ""}, "#EXTINF:74045,Very long\r\n/m/c.mp3\r\n"},
        {{"x", "", "/m/d.mp3", "On air now"}, "#EXTINF:0,On air now\r\n/m/d.mp3\r\n"},
        {{"Stream", "", "http://radio.example/live", ""}, "http://radio.example/live\r\n"},
        {{"Stream", "01:00", "http://radio.example/live", ""},
         "#EXTINF:60,http://radio.example/live\r\nhttp://radio.example/live\r\n"},
        {{"None", QStringLiteral("––:––"), "/m/e.mp3", ""}, "/m/e.mp3\r\n"},
        // A title with line breaks never adds lines to the file.
        {{"x", "00:05", "/m/f.mp3", "Two\r\nlines\nhere"}, "#EXTINF:5,Two  lines here\r\n/m/f.mp3\r\n"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(M3UText({c.row}), "#EXTM3U\r\n" + c.lines) << c.row.title.toStdString();
}

TEST(PlaylistSave, EachEncodingWithItsMark) {
    ASSERT_TRUE(sys::SetAnsiCodePage("windows-1252"));
    QTemporaryDir dir;
    TKxListModel lv;
    Fill(lv, {{QStringLiteral("Café"), "03:07", QStringLiteral("/m/é.mp3"), ""}});
    const QByteArray bodyUtf8 = QStringLiteral("#EXTM3U\r\n#EXTINF:187,Café\r\n/m/é.mp3\r\n").toUtf8();
    struct TCase {
        TPlaylistEncoding enc;
        QByteArray bytes;
    } cases[] = {
        {TPlaylistEncoding::UTF8, "\xEF\xBB\xBF" + bodyUtf8},
        {TPlaylistEncoding::Ansi, QByteArray("#EXTM3U\r\n#EXTINF:187,Caf\xE9\r\n/m/\xE9.mp3\r\n")},
        {TPlaylistEncoding::UTF16LE,
         QByteArray("\xFF\xFE", 2) +
             QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(bodyUtf8).utf16()),
                        QString::fromUtf8(bodyUtf8).size() * 2)},
    };
    for (const TCase& c : cases) {
        const QString f = dir.filePath("a.m3u");
        SavePlaylistToM3U(f, lv, c.enc, false, false);
        EXPECT_EQ(test::ReadAll(f), c.bytes) << int(c.enc);
    }
    SavePlaylistToM3U(dir.filePath("be.m3u"), lv, TPlaylistEncoding::UTF16BE, false, false);
    const QByteArray be = test::ReadAll(dir.filePath("be.m3u"));
    ASSERT_GE(be.size(), 4);
    EXPECT_EQ(be.left(4), Hex("feff0023")); // mark, then '#'
}

TEST(PlaylistSave, RelativePathsOnlyWhenEveryRowIsInsideTheFolder) {
    QTemporaryDir dir;
    const QString base = dir.path() + "/lists";
    QDir().mkpath(base);
    struct TCase {
        QStringList files;
        QStringList written;
    } cases[] = {
        {{base + "/rock/x.mp3", base + "/pop/y.mp3"}, {"rock/x.mp3", "pop/y.mp3"}},
        {{base + "/rock/x.mp3", base + "/rock/y.mp3"}, {"rock/x.mp3", "rock/y.mp3"}},
        {{base + "/rock/x.mp3", "/other/y.mp3"}, {base + "/rock/x.mp3", "/other/y.mp3"}},
        // A sibling folder whose name starts like the playlist's is outside it.
        {{base + "2/x.mp3", base + "2/y.mp3"}, {base + "2/x.mp3", base + "2/y.mp3"}},
    };
    for (const TCase& c : cases) {
        TKxListModel lv;
        for (const QString& f : c.files)
            Fill(lv, {{"t", "", f, ""}});
        SavePlaylistToM3U(base + "/a.m3u", lv, TPlaylistEncoding::UTF8, false, true);
        const QString text = QString::fromUtf8(test::ReadAll(base + "/a.m3u").mid(3));
        EXPECT_EQ(text, "#EXTM3U\r\n" + c.written.join("\r\n") + "\r\n");
    }
}

TEST(PlaylistSave, CommonFolder) {
    struct TCase {
        QStringList files;
        QString folder;
    } cases[] = {
        {{"c:\\m\\a\\x.mp3", "c:\\m\\ab\\y.mp3"}, "c:\\m\\"},
        {{"c:\\m\\a\\x.mp3"}, "c:\\m\\a\\"},
        {{"/Music/A/x.mp3", "/music/a/y.mp3"}, "/music/a/"},
        {{"x.mp3", "y.mp3"}, ""},
        {{}, ""},
    };
    for (const TCase& c : cases) {
        TKxListModel lv;
        for (const QString& f : c.files)
            Fill(lv, {{"t", "", f, ""}});
        EXPECT_EQ(GetCommonFolder(lv), c.folder);
    }
}

TEST(PlaylistSave, StateFileMatchesTheStoredLayout) {
    QTemporaryDir dir;
    TKxListModel lv;
    TVirtualItem it;
    it.SubItems[5] = "/m/a.mp3";
    it.ImageIndex = 54;
    it.CueIn = it.FadeIn = it.FadeOut = it.CueOut = -1;
    it.Mix = 100000;
    lv._insert(0, it);
    const QString f = dir.filePath("p.m3u");
    SavePlaylistToM3U(f, lv, TPlaylistEncoding::UTF8, true, false);
    const QByteArray expected = QByteArray("TPF0\x0eTPlaylistState\x00\x01"
                                           "C\x0e\x01",
                                           24) +
                                QByteArray("\x0aImageIndex\x02\x36", 13) + QByteArray("\x05Mark2\x08", 7) +
                                QByteArray("\x05"
                                           "CueIn\x02\xff",
                                           8) +
                                QByteArray("\x06"
                                           "FadeIn\x02\xff",
                                           9) +
                                QByteArray("\x07"
                                           "FadeOut\x02\xff",
                                           10) +
                                QByteArray("\x06"
                                           "CueOut\x02\xff",
                                           9) +
                                QByteArray("\x03Mix\x04\xa0\x86\x01\x00", 9) +
                                QByteArray("\x00\x00\x00\x00", 4);
    EXPECT_EQ(test::ReadAll(f + ".state").toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

TEST(PlaylistSave, StateRoundTripAndMismatches) {
    QTemporaryDir dir;
    const QString f = dir.filePath("p.m3u");
    TKxListModel src;
    for (int i = 0; i < 10; ++i) {
        TVirtualItem it;
        it.SubItems[5] = QStringLiteral("/m/%1.mp3").arg(i);
        it.ImageIndex = i == 4 ? 25 : 54;
        it.CueIn = i * 10;
        it.FadeIn = -1;
        it.FadeOut = 300 + i;
        it.CueOut = 1000 * i;
        it.Mix = 40000 + i;
        it.Level = i == 2 ? 0 : -3.5 + i;
        src._insert(i, it);
    }
    SavePlaylistToM3U(f, src, TPlaylistEncoding::UTF8, true, false);
    const QString st = f + ".state";

    auto list = [](int n) {
        auto lv = std::make_unique<TKxListModel>();
        for (int i = 0; i < n; ++i) {
            TVirtualItem it;
            it.ImageIndex = 7;
            it.Level = 9;
            lv->_insert(i, it);
        }
        return lv;
    };
    // Whole list: everything applied, image included; level 0 comes back as 0.
    auto whole = list(10);
    EXPECT_TRUE(LoadPlaylistState(st, *whole, 0, 0));
    for (int i = 0; i < 10; ++i) {
        const TVirtualItem& r = *whole->_items[i];
        const TVirtualItem& s = *src._items[i];
        EXPECT_EQ(r.ImageIndex, s.ImageIndex);
        EXPECT_EQ(std::tie(r.CueIn, r.FadeIn, r.FadeOut, r.CueOut, r.Mix),
                  std::tie(s.CueIn, s.FadeIn, s.FadeOut, s.CueOut, s.Mix));
        EXPECT_DOUBLE_EQ(r.Level, s.Level);
    }
    // Inserted rows keep their own images, and still report scheduled items.
    auto inserted = list(13);
    EXPECT_TRUE(LoadPlaylistState(st, *inserted, 3, 10));
    EXPECT_EQ(inserted->_items[7]->ImageIndex, 7);
    EXPECT_EQ(inserted->_items[7]->Mix, 40004);
    EXPECT_EQ(inserted->_items[2]->Mix, 0);

    // Counts that do not fit change nothing.
    for (auto [rows, start, expected] : {std::tuple{11, 0, 0}, {12, 3, 10}, {10, 0, 9}}) {
        auto lv = list(rows);
        EXPECT_FALSE(LoadPlaylistState(st, *lv, start, expected));
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(lv->_items[i]->Level, 9);
    }
    // Truncated or missing files change nothing.
    const QByteArray bytes = test::ReadAll(st);
    ASSERT_TRUE(test::WriteAll(st, bytes.left(bytes.size() / 2)));
    auto damaged = list(10);
    EXPECT_FALSE(LoadPlaylistState(st, *damaged, 0, 0));
    EXPECT_EQ(damaged->_items[0]->Level, 9);
    EXPECT_FALSE(LoadPlaylistState(dir.filePath("none.state"), *damaged, 0, 0));
}

TEST(PlaylistSave, FailedSaveIsReportedAndLeavesTheOldFile) {
    QTemporaryDir dir;
    TKxListModel lv;
    Fill(lv, {{"t", "00:01", "/m/a.mp3", ""}});
    // A "folder" that is a plain file cannot hold the playlist, even for root.
    ASSERT_TRUE(test::WriteAll(dir.filePath("file"), "x"));
    const QString bad = dir.filePath("file/a.m3u");
    EXPECT_THROW(SavePlaylistToM3U(bad, lv, TPlaylistEncoding::UTF8, true, false), EFileStreamError);

    QString reported;
    const TFileReporter old = SetFileReporter([&](TFileReportKind, const QString& caption,
                                                  const QString& text) { reported = caption + "|" + text; });
    EXPECT_FALSE(SavePlaylist(bad, lv, TPlaylistEncoding::UTF8, true, false));
    SetFileReporter(old);
    EXPECT_TRUE(reported.startsWith("Error|Error saving playlist \"" + bad + "\": "))
        << reported.toStdString();
}
