// Now-playing export: the TRACK element and the export documents byte for
// byte (also under a German locale, and read by xmllint), the files a
// reader sees while exports race, the thread cap, the artwork file, FTP
// uploads to pyftpdlib and the HTTP requests a recording server receives.

#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/ov_export.h"
#include "broadcast/ov_notify.h"
#include "broadcast/tests/broadcast_fixture.h"
#include "broadcast/tests/net_fixture.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_text.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include <atomic>
#include <clocale>
#include <thread>

using namespace kx;
using namespace nettest;

namespace {

// The en dash, U+2013. It stands in for the digits of an unset duration, and the text exports are
// expected to turn it into a plain "-".
const QString kDash = QString(QChar(0x2013));

// Fills the fields with the characters that need care. The spaces around the artist are expected
// to be trimmed, while the leading space of the filename must survive into the XML.
TPlaylistEntry Track() {
    TPlaylistEntry e;
    e.artist = "  Nina & \"Co\" ";
    e.title = "Tea\tTime";
    e.album = "Live <1>";
    e.year = "1999";
    e.genre = "Pop";
    e.comment = "it's";
    e.filename = " /music/a b.mp3";
    // In milliseconds: 3723 whole seconds are 62 minutes and 3 seconds, so minutes run past 59 and
    // do not roll over into hours.
    e.time = 3723456; // 62:03
    e.PlayCount = 7;
    e.DateLastPlayed = "2026-01-01 10:00:00";
    // Also milliseconds, but written as seconds with two decimals: 1234 gives "1.23" and 5678
    // gives "5.68".
    e.Intro = 1234;
    e.Outro = 5678;
    e.Language = "de";
    // The CR LF in the third field comes out as character references, whereas the tab in the title
    // above becomes a space. The empty fields must still yield empty F2 and F4 attributes.
    e.OVField = {"f1", "", "x\r\ny", "", "f5"};
    return e;
}

class Export : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Gives the application a version when none is found, so that the version attribute in the
        // document test is not empty.
        if (GetFileVersionText({}).isEmpty()) QCoreApplication::setApplicationVersion("5.1.0.7");
        // Show name, cast title and artwork live outside the fixture, so what an earlier test set
        // would otherwise show up in the next test's output.
        SetShowName({});
        SetPlaylistCastTitle({});
        SetExportArtwork(nullptr);
    }
    void TearDown() override {
        // Waits for running exports first, because a writer may still call the hook that is
        // cleared on the next line.
        EXPECT_TRUE(ExportsIdle());
        SetExportWriterHook({});
        StopTitleThread();
        NetTest::TearDown();
    }
    static bool Idle() { return ExportsIdle(); }
    QString NowPlayingFile() const { return NowPlayingExportPath(); }
    // Exports and waits until the writers are done, so a caller can read the resulting files
    // straight away. The ASSERT leaves only this helper: after a timeout the calling test carries
    // on, with the failure recorded.
    void Run(const TPlaylistEntry& e, const TPlaylistEntry* next = nullptr, bool stopped = false) {
        QString text;
        ExportNowPlaying(e, next, stopped, text);
        ASSERT_TRUE(Idle());
    }
    static QByteArray Png(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    }
};

// ---------------------------------------------------------------- the TRACK element

TEST_F(Export, TrackElementTable) {
    TPlaylistEntry full = Track();
    // The two spaces before PLAYCOUNT are intended. They enclose the place of the optional STARTED
    // attribute, which is empty here and filled in the documents below.
    const QString fullXml =
        "<TRACK ARTIST=\"Nina &amp; &quot;Co&quot;\" TITLE=\"Tea Time\" ALBUM=\"Live &lt;1&gt;\" "
        "YEAR=\"1999\" "
        "GENRE=\"Pop\" COMMENT=\"it&#39;s\" FILENAME=\" /music/a b.mp3\" DURATION=\"62:03\"  PLAYCOUNT=\"7\" "
        "LASTPLAYED=\"2026-01-01 10:00:00\" INTRO=\"1.23\" OUTRO=\"5.68\" LANGUAGE=\"de\" F1=\"f1\" F2=\"\" "
        "F3=\"x&#13;&#10;y\" F4=\"\" F5=\"f5\" />";
    TPlaylistEntry nul;
    // NUL and BEL are dropped without a replacement, giving "abc", unlike the tab, which turns
    // into a space.
    nul.title = QString("a") + QChar(0) + "b" + QChar(7) + "c";
    // 999 ms rounds down to "00:00". Only an entry without a time, like the empty one below, gets
    // the dashes.
    nul.time = 999; // under a second
    struct Case {
        const char* Name;
        TPlaylistEntry Entry;
        QString Expected;
    } cases[] = {
        {"empty entry", TPlaylistEntry{},
         "<TRACK ARTIST=\"\" TITLE=\"\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" FILENAME=\"\" "
         "DURATION=\"" +
             kDash + kDash + ":" + kDash + kDash +
             "\"  PLAYCOUNT=\"0\" LASTPLAYED=\"\" INTRO=\"0.00\" OUTRO=\"0.00\" LANGUAGE=\"\" F1=\"\" "
             "F2=\"\" F3=\"\" "
             "F4=\"\" F5=\"\" />"},
        {"all fields, tab, CR LF, escapes", full, fullXml},
        {"NUL and other controls", nul,
         "<TRACK ARTIST=\"\" TITLE=\"abc\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" FILENAME=\"\" "
         "DURATION=\"00:00\"  "
         "PLAYCOUNT=\"0\" LASTPLAYED=\"\" INTRO=\"0.00\" OUTRO=\"0.00\" LANGUAGE=\"\" F1=\"\" F2=\"\" "
         "F3=\"\" F4=\"\" "
         "F5=\"\" />"},
    };
    // Runs the whole table plus the extended element, so that the same expectations can be checked
    // again under a second locale.
    const auto check = [&](const char* where) {
        for (const Case& c : cases)
            EXPECT_EQ(FormatTrackXML(c.Entry, false), c.Expected) << where << ": " << c.Name;
        // The extended element: cast title, listeners, and the show only when set.
        SetBroadcastTitleText("Nina – Tea");
        QString cast = FormatTrackXMLWithCast(full, false);
        // chopped(3) takes off the closing " />" so that further attributes can be appended before
        // the element is closed again.
        EXPECT_EQ(cast, fullXml.chopped(3) + " CASTTITLE=\"Nina – Tea\" LISTENERS=\"" +
                            QString::number(GetTotalListeners()) + "\" />")
            << where;
        SetShowName("Morning & Co");
        cast = FormatTrackXMLWithCast(full, false);
        EXPECT_TRUE(cast.endsWith("\" SHOWNAME=\"Morning &amp; Co\" />")) << where << cast.toStdString();
        // Without this the second call of check would find a SHOWNAME attribute in its first
        // comparison, which expects none.
        SetShowName({});
    };
    check("C locale");
    const QLocale before;
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    // German writes a decimal comma, so a number formatted through the locale would give
    // INTRO="1,23". Qt and the C library keep separate locales, hence both are switched.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    check("de_DE");
    // Both locales are process-wide and must be put back for the tests that follow.
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(before);
}

// A report line of the event log carries the same element.
TEST_F(Export, EventLogLineCarriesTheElement) {
    // Has to come before HostSettings() is used below. The string obtained through the host
    // settings must equal that of the direct call.
    InstallNotificationHooks();
    const TPlaylistEntry e = Track();
    EXPECT_EQ(HostSettings()->FormatTrackXML(e), FormatTrackXML(e, false));
}

// ---------------------------------------------------------------- documents

TEST_F(Export, DocumentsByteExact) {
    // Fixes the time that appears as STARTED. The QDateTime is built in local time, and the
    // expected attribute is local time too. The clock is declared before its scope object and so
    // outlives it.
    TVirtualClock clock(0, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch());
    TScopedClock scope(clock);
    // Format 0 is the XML document; 1 and 2, used further down, are the plain text forms.
    PlayerIni().iExportFormat = 0;
    PlayerIni().IncludeNextTrack = true;
    SetBroadcastTitleText("Nina – Tea");
    const QString version = GetFileVersionText({});
    TPlaylistEntry cur;
    cur.artist = "Nina";
    cur.title = "Tea";
    cur.time = 61000;
    TPlaylistEntry next;
    next.artist = "Zoë";
    next.title = "Next";
    next.time = 120000;
    // Serves twice: as CASTTITLE of the next track in the XML, and as the second line of the text
    // export.
    next.Identifier = "Zoë – Next";
    const QString started = " STARTED=\"2026-03-04 05:06:07\"";
    // Leaves the element open, without " />", because the current and the next track end
    // differently: only the current one has LISTENERS.
    const auto track = [&](const QString& a, const QString& t, const QString& d) {
        return "<TRACK ARTIST=\"" + a + "\" TITLE=\"" + t +
               "\" ALBUM=\"\" YEAR=\"\" GENRE=\"\" COMMENT=\"\" FILENAME=\"\" DURATION=\"" + d + "\" " +
               started +
               " PLAYCOUNT=\"0\" LASTPLAYED=\"\" INTRO=\"0.00\" OUTRO=\"0.00\" LANGUAGE=\"\" F1=\"\" F2=\"\" "
               "F3=\"\" "
               "F4=\"\" F5=\"\"";
    };
    const QString head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<PLAYER name=\"Orvalis\" version=\"" +
                         version + "\">\r\n";
    const QString curLine = track("Nina", "Tea", "01:01") + " CASTTITLE=\"Nina – Tea\" LISTENERS=\"" +
                            QString::number(GetTotalListeners()) + "\" />";
    // Follows the current track's element directly; the line break comes only after the closing
    // NEXTTRACK tag.
    const QString nextEl =
        "<NEXTTRACK>" + track("Zoë", "Next", "02:00") + " CASTTITLE=\"Zoë – Next\" /></NEXTTRACK>";

    Run(cur, &next);
    const QByteArray withNext = ReadAll(NowPlayingFile());
    // The three leading bytes are the UTF-8 byte order mark.
    EXPECT_EQ(withNext, "\xEF\xBB\xBF" + (head + curLine + nextEl + "\r\n</PLAYER>").toUtf8());
    // IncludeNextTrack is still on, but with a null next track the NEXTTRACK element is left out
    // altogether.
    Run(cur);
    const QByteArray without = ReadAll(NowPlayingFile());
    EXPECT_EQ(without, "\xEF\xBB\xBF" + (head + curLine + "\r\n</PLAYER>").toUtf8());
    for (const QByteArray& doc : {withNext, without}) {
        const QString f = Base.filePath("doc.xml");
        WriteAll(f, doc);
        // Exit code 0 means that xmllint could parse the document, so it is well formed.
        const auto r = test::RunTool("xmllint", {"--noout", f});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Text formats: UTF-8 with its mark, or the ANSI code page without;
    // the next track's display title on a second line, en dashes as "-".
    PlayerIni().iExportFormat = 2;
    Run(cur, &next);
    EXPECT_EQ(ReadAll(NowPlayingFile()), "\xEF\xBB\xBF" + QString("Nina - Tea\r\nZoë - Next").toUtf8());
    PlayerIni().iExportFormat = 1;
    // A next track is still passed in below, yet with the option off the file holds one line only.
    PlayerIni().IncludeNextTrack = false;
    Run(cur, &next);
    EXPECT_EQ(ReadAll(NowPlayingFile()), QByteArray("Nina - Tea"));
    SetBroadcastTitleText("Zoë");
    Run(cur);
    // In the ANSI code page ë is the single byte EB, where UTF-8 would need two.
    EXPECT_EQ(ReadAll(NowPlayingFile()), QByteArray("Zo\xEB"));
}

// ---------------------------------------------------------------- files

TEST_F(Export, SilenceRewritesOnlyTheFileAndMissingArtworkDeletes) {
    PlayerIni().ArtworkExport = true;
    PlayerIni().StrNowPlayingEmpty = "Off air";
    SetBroadcastTitleText("On air");
    // 700 by 200 is scaled to 350 by 100: the longer side is brought down to 350 and the ratio is
    // kept.
    const QByteArray pic = Png(700, 200);
    SetExportArtwork(&pic);
    TPlaylistEntry e;
    e.title = "On air";
    Run(e);
    EXPECT_EQ(ReadAll(NowPlayingFile()), "\xEF\xBB\xBFOn air");
    const QImage art(ArtworkExportPath());
    EXPECT_EQ(art.size(), QSize(350, 100));
    const QByteArray artBytes = ReadAll(ArtworkExportPath());

    // The broadcast title still reads "On air" during this run, so finding "Off air" in the file
    // shows that the text did not come from there.
    TPlaylistEntry silent;
    silent.filename = "Off air";
    // The picture is already gone for the silent run as well. That the file survives it, and is
    // deleted by the next run with the same null artwork, is down to the stopped flag.
    SetExportArtwork(nullptr);
    Run(silent, nullptr, true);
    EXPECT_EQ(ReadAll(NowPlayingFile()), "\xEF\xBB\xBFOff air");
    EXPECT_EQ(ReadAll(ArtworkExportPath()), artBytes); // the silence export leaves it

    Run(e); // a track without picture removes the picture
    EXPECT_FALSE(QFile::exists(ArtworkExportPath()));
    EXPECT_TRUE(QDir(DataFolder()).entryList({"*.~*"}).isEmpty()); // no temporary left behind
}

// One thread reads the file in a tight loop while 200 exports replace it. Every version has a
// fixed length and a single repeated letter, so both a truncated file and a mix of two exports can
// be told from a complete one.
TEST_F(Export, ReaderNeverSeesAPartialFile) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    QString firstBad;
    std::mutex badLock;
    const QString path = NowPlayingFile();
    std::thread reader([&] {
        while (!stop) {
            QFile f(path);
            // The file does not exist until the first export has written it, so a failed open is
            // simply tried again and not counted.
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray b = f.readAll();
            ++reads;
            // A complete file has 4102 bytes: 3 of mark, 4096 equal letters and "END". The size
            // test must come before at(3), which needs at least four bytes.
            const bool ok = b.startsWith("\xEF\xBB\xBF") && b.size() == 3 + 4096 + 3 &&
                            b.mid(3, 4096) == QByteArray(4096, b.at(3)) && b.endsWith("END");
            if (!ok) {
                ++bad;
                std::lock_guard l(badLock);
                if (firstBad.isEmpty()) firstBad = QString::fromLatin1(b.left(40));
            }
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Waits for a free thread slot, since an export beyond the cap is refused and its title
        // would be lost.
        ASSERT_TRUE(WaitFor([] { return ExportThreadsRunning(0) < kMaxExportThreads; }));
        // The letter goes round the alphabet. The last pass has i = 199, and 199 % 26 = 17 gives
        // 'r', which must be the letter left in the file.
        SetBroadcastTitleText(QString(4096, QChar('a' + i % 26)) + "END");
        QString text;
        ExportNowPlaying(TPlaylistEntry{}, nullptr, false, text);
    }
    ASSERT_TRUE(Idle());
    // Set only after the exports are idle, so that the reader overlaps them to the end. The join
    // makes firstBad readable without its lock.
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0) << firstBad.toStdString();
    // The newest export is the one that stays.
    EXPECT_EQ(ReadAll(path).mid(3, 1), QByteArray(1, char('a' + 199 % 26)));
    // A refused export would log a line starting with "NowPlaying", so an empty result also shows
    // that none was turned away.
    EXPECT_TRUE(LogMatching("NowPlaying").isEmpty());
}

// Holds the writers at a gate until the cap is reached, then starts one more export, which must be
// refused with a single log line.
TEST_F(Export, EleventhExportWhileWritersHangIsRefused) {
    bctest::TGate gate;
    gate.Close();
    SetExportWriterHook([&] { gate.Pass(); });
    SetBroadcastTitleText("x");
    QString text;
    for (int i = 0; i < kMaxExportThreads; ++i)
        ExportNowPlaying(TPlaylistEntry{}, nullptr, false, text);
    // Once this many have arrived, the slots are known to be taken, and the next export is certain
    // to meet the cap.
    ASSERT_TRUE(WaitFor([&] { return gate.Arrived() == kMaxExportThreads; }));
    EXPECT_TRUE(LogMatching("too many threads").isEmpty());
    ExportNowPlaying(TPlaylistEntry{}, nullptr, false, text);
    EXPECT_TRUE(WaitFor([&] { return !LogMatching("too many threads").isEmpty(); }));
    EXPECT_EQ(LogMatching("NowPlaying can not be updated: too many threads.").size(), 1);
    // The hook refers to the local gate, so the writers have to be let through and finished before
    // the test returns.
    gate.Open();
    EXPECT_TRUE(Idle());
}

// ---------------------------------------------------------------- FTP

TEST_F(Export, FtpUploadsPassiveAndActive) {
    TFtpPeer ftp;
    KX_NEED(ftp.Start(), "python3-pyftpdlib");
    ASSERT_TRUE(QDir(ftp.Root()).mkpath("up/site"));
    PlayerIni().bFTPOn = true;
    PlayerIni().sFTPServer = "127.0.0.1";
    PlayerIni().iFTPPort = ftp.Port;
    PlayerIni().sFTPUser = "u";
    PlayerIni().sFTPPassword = "pw";
    PlayerIni().sFTPDir = "up/site";
    PlayerIni().ArtworkExport = true;
    PlayerIni().iExportFormat = 1; // the local file is ANSI, the upload UTF-8 all the same
    // The title differs between the two rounds, so an upload left over from the passive one cannot
    // satisfy the check of the active one.
    for (const bool passive : {true, false}) {
        PlayerIni().bFTPPasv = passive;
        const QString title = passive ? "Zoë passive" : "Zoë – active";
        SetBroadcastTitleText(title);
        const QByteArray pic = Png(100, 400);
        SetExportArtwork(&pic);
        Run(TPlaylistEntry{});
        const QString remote = ftp.Root() + "/up/site/";
        // Expected as UTF-8 without a byte order mark, unlike the local UTF-8 text file, which has
        // one.
        EXPECT_EQ(ReadAll(remote + "nowplaying.txt"), QString(title).replace(kDash, "-").toUtf8()) << passive;
        EXPECT_EQ(ReadAll(remote + "artwork.png"), ReadAll(ArtworkExportPath())) << passive;
        EXPECT_EQ(QImage(remote + "artwork.png").height(), 350); // the longer side
    }
    EXPECT_TRUE(LogMatching("FTP error").isEmpty()) << Log().join('\n').toStdString();

    // A wrong password: one line, without the password, and no notification.
    QStringList notes;
    THostSettings host;
    // Records notifications, so that one raised by the failed login would show up in notes.
    host.Notify = [&](int type, const QString& t) { notes << QString::number(type) + t; };
    SetHostSettings(host);
    PlayerIni().sFTPPassword = "s3cret-pw";
    Run(TPlaylistEntry{});
    ASSERT_TRUE(WaitFor([&] { return !LogMatching("FTP error: ").isEmpty(); }));
    const QStringList lines = LogMatching("FTP error: ");
    EXPECT_EQ(lines.size(), 1);
    EXPECT_FALSE(lines.join("").contains("s3cret")) << lines.join("").toStdString();
    EXPECT_TRUE(notes.isEmpty()) << notes.join("; ").toStdString();
}

// ---------------------------------------------------------------- HTTP requests

TEST_F(Export, HttpRequestsEncodingsAgentAndSkips) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    PlayerIni().bHTTPOn = true;
    PlayerIni().HTTPRequestUserAgent = "TestAgent/1";
    PlayerIni().XMLExportFileName = "";
    THTTPRequests& list = *PlayerIni().HTTPReq;
    // Adds one entry to the request list. Of the five added below only the first two may reach the
    // server: the third is a mail address, the fourth is disabled and the fifth has playback
    // notification off.
    const auto add = [&](const QString& url, int enc, bool enabled = true, bool playback = true) {
        THTTPRequest& r = list.Add();
        r.URL = url;
        r.HttpEncoding = enc;
        r.Enabled = enabled;
        r.NotifyPlayback = playback;
    };
    // Encoding 0 escapes artist and title as UTF-8, so é becomes %C3%A9. Encoding 1 on the next
    // line uses one byte, %E9. The cast title is UTF-8 in both.
    add(http.Url("/u?a=%artist&t=%title&c=%casttitle"), 0);
    add(http.Url("/a?a=%artist&t=%title&c=%casttitle"), 1);
    add("staff@x.test", 0);
    add(http.Url("/disabled"), 0, false);
    add(http.Url("/noplayback"), 0, true, false);
    SetBroadcastTitleText("Céline – Ü");
    TPlaylistEntry e;
    e.artist = "Céline & Co";
    e.title = "Ünder 100%";
    Run(e);
    ASSERT_TRUE(WaitFor([&] { return http.Requests().size() >= 2; }));
    const QList<QJsonObject> got = http.Requests();
    ASSERT_EQ(got.size(), 2) << http.Paths().join(' ').toStdString();
    const QString cast = "c=C%C3%A9line+%E2%80%93+%C3%9C";
    EXPECT_EQ(got[0]["path"].toString(), "/u?a=C%C3%A9line+%26+Co&t=%C3%9Cnder+100%25&" + cast);
    EXPECT_EQ(got[1]["path"].toString(), "/a?a=C%E9line+%26+Co&t=%DCnder+100%25&" + cast);
    for (const QJsonObject& o : got)
        EXPECT_EQ(o["ua"].toString(), "TestAgent/1");
    EXPECT_TRUE(Log().filter("HTTP Request").isEmpty()) << Log().join('\n').toStdString();

    // Stopped: no request.
    Run(e, nullptr, true);
    EXPECT_EQ(http.Requests().size(), 2);

    // The air-time service gets artist and title split from a title that
    // holds both; the split stays for the requests after it.
    list.Clear();
    // The service's host name sits in the query only, so the request still goes to the local
    // server while the URL contains the name.
    add(http.Url("/tunein?h=") + kTuneInAirTimeHost + "&a=%artist&t=%title", 0);
    add(http.Url("/p?a=%artist&t=%title"), 0);
    TPlaylistEntry both;
    // The artist is left empty, and "Adele - Hello" is expected to arrive as a=Adele and t=Hello.
    both.title = "Adele - Hello";
    Run(both);
    EXPECT_EQ(http.Paths().mid(2),
              (QStringList{"/tunein?h=air.radiotime.com&a=Adele&t=Hello", "/p?a=Adele&t=Hello"}));
}

// The same request is made twice: first the server's certificate is unknown and the request must
// fail before it reaches the server, then the certificate is supplied and it must succeed.
TEST_F(Export, HttpsNeedsATrustedCertificate) {
    THttpPeer http;
    KX_NEED(http.Start(true), "python3 and openssl");
    PlayerIni().bHTTPOn = true;
    PlayerIni().XMLExportFileName = "";
    PlayerIni().HTTPReq->Add().URL = http.TlsUrl("/tls");
    Run(TPlaylistEntry{});
    ASSERT_TRUE(WaitFor([&] { return !LogMatching("HTTP Request (#1) error: ").isEmpty(); }));
    EXPECT_TRUE(http.Paths().isEmpty());
    // Set only around the run, which waits for the export to finish, and removed afterwards so
    // that later tests do not inherit it.
    qputenv("CURL_CA_BUNDLE", http.Cert().toLocal8Bit());
    Run(TPlaylistEntry{});
    qunsetenv("CURL_CA_BUNDLE");
    EXPECT_EQ(http.Paths(), QStringList{"/tls"});
    // Still the one line from the first run; the successful request adds none.
    EXPECT_EQ(LogMatching("HTTP Request").size(), 1);
}

// Two exports overlap, and both send their two requests, but the errors of only one of them may be
// logged: two lines, not four.
TEST_F(Export, OnlyTheNewestHttpThreadReports) {
    THttpPeer http;
    KX_NEED(http.Start(), "python3");
    PlayerIni().bHTTPOn = true;
    PlayerIni().XMLExportFileName = "";
    PlayerIni().HTTPReq->Add().URL = http.Url("/slow500");
    PlayerIni().HTTPReq->Add().URL = http.Url("/500");
    QString text;
    ExportNowPlaying(TPlaylistEntry{}, nullptr, false, text);
    ExportNowPlaying(TPlaylistEntry{}, nullptr, false, text);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(http.Paths().count("/slow500"), 2);
    EXPECT_EQ(http.Paths().count("/500"), 2);
    // The number after # is the position in the request list, counted from 1. In the second line
    // "broken server " is 14 characters, and with 186 times x makes up the limit of 200.
    const QStringList lines = LogMatching("HTTP Request (#");
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("HTTP Request (#1) error: HTTP 500 \"slow\"")) << lines[0].toStdString();
    // The error body quoted on one line, cut to 200 characters.
    EXPECT_TRUE(
        lines[1].endsWith("HTTP Request (#2) error: HTTP 500 \"broken server " + QString(186, 'x') + "\""))
        << lines[1].toStdString();
}

} // namespace
