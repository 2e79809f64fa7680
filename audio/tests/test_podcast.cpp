// Podcast feeds from a local Python HTTP server: the newest dated episode,
// the last one without dates, a feed that breaks off, a 25 MiB feed cut at
// 20 MiB, a billion-laughs DTD, addresses and redirects that leave the web,
// a self-signed https feed; and the chosen episode playing with its title.
#include "audio/audio_netstream.h"
#include "audio/tests/engine_fixture.h"
#include "foundation/ov_errorreport.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pyserver.h"
#include "tests/support/kx_tonemeter.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace kx;
using namespace audiotest;

namespace {

// One server for the whole suite: feeds by path, episodes from a folder, an
// https twin with a self-signed certificate.
class TFeedServer {
public:
    // Both are 0 until Start picks free ports. TlsPort is public because Url builds plain http
    // addresses only, so the tests put the https ones together themselves.
    int Port = 0, TlsPort = 0;
    // Makes the certificate and the episodes, then launches the server script on both ports. It
    // gives false when python3 or openssl is missing, when the certificate cannot be made or when
    // the server does not start.
    bool Start() {
        if (!kx::test::HaveTool("python3") || !kx::test::HaveTool("openssl")) return false;
        const QString cert = FDir.filePath("c.pem"), key = FDir.filePath("k.pem");
        if (kx::test::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                          "-days", "1", "-keyout", key, "-out", cert})
                .exitCode != 0)
            return false;
        // Each episode has a pitch of its own, so the rendered sound tells which one was chosen:
        // 1000 Hz for the newest, 440 Hz for the file that the older dated items share, 660 Hz for
        // the last undated one.
        for (const auto& [name, freq] : {std::pair{"old.mp3", 440}, {"new.mp3", 1000}, {"last.mp3", 660}})
            kx::test::RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         QStringLiteral("sine=frequency=%1:duration=20").arg(freq), "-b:a", "128k",
                                         FDir.filePath(name)});
        Port = soundtest::FreePort();
        TlsPort = soundtest::FreePort();
        // One handler serves both ports, with https on a daemon thread. The dated items are out of
        // order with the newest in the middle, so neither the first nor the last place gives the
        // right answer. The slice [:-16] takes off the 16 characters of "</channel></rss>", so
        // that a faulty item can follow a good one. In the laughs feed each of nine entities
        // repeats the one before ten times, so &lol9; would expand to 10^9 copies of "lol".
        const QString script = QStringLiteral(R"PY(
import http.server, ssl, threading, sys, os, ctypes
ctypes.CDLL(None).prctl(1, 9)  # ends with the test process, however that ends
port, tls, folder, cert, key = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
base = 'http://127.0.0.1:%d' % port
def item(title, url, date=None):
    d = '<pubDate>%s</pubDate>' % date if date else ''
    return '<item><title>%s</title>%s<enclosure url="%s" type="audio/mpeg"/></item>' % (title, d, url)
def feed(items, title='Test Feed'):
    return ('<?xml version="1.0"?><rss version="2.0"><channel><title>%s</title>%s</channel></rss>'
            % (title, ''.join(items))).encode()
dated = [item('Old one', base + '/old.mp3', 'Mon, 01 Jun 2026 10:00:00 GMT'),
         item('New one', base + '/new.mp3', 'Wed, 03 Jun 2026 10:00:00 GMT'),
         item('Middle one', base + '/old.mp3', 'Tue, 02 Jun 2026 10:00:00 GMT')]
laughs = '<!DOCTYPE lolz [<!ENTITY lol "lol">' + ''.join(
    '<!ENTITY lol%d "%s">' % (i, ('&lol%d;' % (i - 1) if i > 1 else '&lol;') * 10) for i in range(1, 10)) + ']>'
feeds = {
    '/feed.xml': feed(dated),
    '/feed': feed(dated),
    '/nodates.xml': feed([item('First', base + '/old.mp3'), item('Last', base + '/last.mp3'),
                          '<item><title>No enclosure</title></item>']),
    '/broken.xml': feed([item('Before the break', base + '/new.mp3', 'Wed, 03 Jun 2026 10:00:00 GMT')])[:-16]
                   + ('<item><title>After</oops>' + item('Lost', base + '/old.mp3', 'Thu, 04 Jun 2026 10:00:00 GMT')
                   + '</channel></rss>').encode(),
    '/laughs.xml': ('<?xml version="1.0"?>' + laughs + '<rss><channel><title>&lol9;</title>'
                    + dated[1] + '</channel></rss>').encode(),
    '/fileenc.xml': feed([item('Local', 'file:///etc/passwd', 'Wed, 03 Jun 2026 10:00:00 GMT')]),
    '/dataenc.xml': feed([item('Inline', 'data:audio/mpeg;base64,AAAA', 'Wed, 03 Jun 2026 10:00:00 GMT')]),
}
redirects = {'/tofeed.xml': '/feed.xml', '/tofile.xml': 'file:///etc/passwd',
             '/todata.xml': 'data:text/xml;base64,PHJzcy8+'}
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        p = self.path.split('?')[0]
        if p in redirects:
            self.send_response(302); self.send_header('Location', redirects[p])
            self.send_header('Content-Length', '0'); self.end_headers(); return
        if p == '/big.xml':
            # 25 MiB: two items, then a comment that never ends in time
            head = feed(dated)[:-len('</channel></rss>')] + b'<!--'
            size = 25 << 20
            self.send_response(200); self.send_header('Content-Type', 'text/xml')
            self.send_header('Content-Length', str(size)); self.end_headers()
            try:
                self.wfile.write(head); left = size - len(head); chunk = b'x' * 65536
                while left > 0:
                    n = min(left, len(chunk)); self.wfile.write(chunk[:n]); left -= n
            except Exception: pass
            return
        body = feeds.get(p)
        ctype = 'text/xml'
        if body is None and p.endswith('.mp3') and os.path.exists(folder + p):
            body = open(folder + p, 'rb').read(); ctype = 'audio/mpeg'
        if body is None:
            self.send_response(404); self.send_header('Content-Length', '0'); self.end_headers(); return
        self.send_response(200); self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body))); self.end_headers()
        try: self.wfile.write(body)
        except Exception: pass
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', tls), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
threading.Thread(target=s.serve_forever, daemon=True).start()
http.server.ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY");
        // The arguments must keep the order in which the script unpacks sys.argv: port, tls,
        // folder, cert, key.
        return FServer.Start(script,
                             {QString::number(Port), QString::number(TlsPort), FDir.path(), cert, key},
                             Url("/feed.xml"));
    }
    // The path needs its leading slash. It is inserted as given, so "/feed.xml podcast" yields an
    // address with the parameter still behind it. It is also filled in last, so a percent sign in
    // it is not taken for a placeholder.
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(Port).arg(path);
    }

private:
    // Holds the certificate, the key and the episodes the server reads. It is declared before
    // FServer and so destroyed after it: the folder outlives the server object.
    QTemporaryDir FDir;
    kx::test::TPyServer FServer;
};

// The lambda runs once, on the first call, and all tests share its server. If Start fails, the
// pointer stays null for the rest of the run and no second try is made. The static keeps
// ownership, so callers must not delete the result.
TFeedServer* Server() {
    static std::unique_ptr<TFeedServer> server = [] {
        auto s = std::make_unique<TFeedServer>();
        if (!s->Start()) s.reset();
        return s;
    }();
    return server.get();
}

struct PodcastFeeds : ::testing::Test {
    void SetUp() override {
        // Checked here because the test bodies dereference Server() without testing it for null.
        KX_NEED(Server(), "python3, openssl and ffmpeg");
    }
};

// Resolves each address and compares the whole result. In /nodates.xml the last item has no
// enclosure and is passed over, and the title is expected empty although the chosen item is called
// "Last". In /broken.xml the item behind the fault carries a later date, 4 June, so picking it up
// would show as /old.mp3.
TEST_F(PodcastFeeds, EpisodeChoice) {
    const TFeedServer& s = *Server();
    struct TCase {
        const char* path;
        const char* feedTitle;
        const char* title;
        const char* episode;
    } cases[] = {
        {"/feed.xml", "Test Feed", "New one", "/new.mp3"},            // the newest dated item
        {"/feed.xml podcast", "Test Feed", "New one", "/new.mp3"},    // the parameter is dropped
        {"/nodates.xml", "Test Feed", "", "/last.mp3"},               // no dates: the last enclosure
        {"/broken.xml", "Test Feed", "Before the break", "/new.mp3"}, // items before the fault count
        {"/tofeed.xml", "Test Feed", "New one", "/new.mp3"},          // a redirect on the web
        {"/big.xml", "Test Feed", "New one", "/new.mp3"},             // cut at 20 MiB
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path);
        const TPodcastEpisode ep = ResolvePodcastUrl(s.Url(QLatin1String(c.path)));
        // No error is expected for the broken and the cut feed either, as both hold a usable item
        // before the point where they stop.
        EXPECT_EQ(ep.Error, "");
        EXPECT_EQ(ep.FeedTitle, QLatin1String(c.feedTitle));
        EXPECT_EQ(ep.Title, QLatin1String(c.title));
        EXPECT_EQ(ep.Url, s.Url(QLatin1String(c.episode)));
    }
}

// Feeds write their dates with zone names as often as with numbers.
TEST(PodcastDates, InternetDates) {
    // The one moment that every valid text below stands for: 12:00 at +0200, 05:00 EST (-5 h) and
    // 03:00 PDT (-7 h) are all 10:00 UTC. The cases also leave out the weekday or the seconds, use
    // lower case for the zone and add spaces around the text. An ISO date and an empty text must
    // give an invalid result.
    const QDateTime utc(QDate(2026, 6, 3), QTime(10, 0), Qt::UTC);
    struct TCase {
        const char* text;
        QDateTime want;
    } cases[] = {
        {"Wed, 03 Jun 2026 10:00:00 GMT", utc},
        {"Wed, 03 Jun 2026 10:00:00 +0000", utc},
        {"03 Jun 2026 12:00:00 +0200", utc},
        {"Wed, 3 Jun 2026 05:00:00 EST", utc},
        {"Wed, 03 Jun 2026 03:00:00 pdt", utc},
        {"  Wed, 03 Jun 2026 10:00 UT ", utc},
        {"2026-06-03", QDateTime()},
        {"", QDateTime()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime got = ParseInternetDate(QLatin1String(c.text));
        EXPECT_EQ(got.isValid(), c.want.isValid());
        // An invalid want means only that the text must be refused, so there is no time to
        // compare.
        if (c.want.isValid()) {
            EXPECT_EQ(got.toUTC(), c.want);
        }
    }
}

// What leaves the web or could blow up is refused with an error.
TEST_F(PodcastFeeds, RefusedFeeds) {
    const TFeedServer& s = *Server();
    struct TCase {
        // A full address rather than a path, since some cases use the https port or a file:
        // address that Url cannot build.
        QString address;
        const char* error;
    } cases[] = {
        {s.Url("/laughs.xml"), "document type declaration"},
        {s.Url("/fileenc.xml"), "not an http or https address: file:"},
        {s.Url("/dataenc.xml"), "not an http or https address: data:"},
        {s.Url("/tofile.xml"), "the feed cannot be read"},
        {s.Url("/todata.xml"), "the feed cannot be read"},
        {QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(s.TlsPort), "the feed cannot be read"},
        {QStringLiteral("file:///etc/passwd"), "the feed cannot be read"},
        {s.Url("/missing.xml"), "HTTP status 404"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const TPodcastEpisode ep = ResolvePodcastUrl(c.address);
        // Besides the error text the episode address must be empty, so a caller is left with
        // nothing to play.
        EXPECT_EQ(ep.Url, "");
        EXPECT_TRUE(ep.Error.contains(QLatin1String(c.error))) << ep.Error.toStdString();
    }
    // the self-signed server does answer: only its certificate is refused
    EXPECT_EQ(kx::test::RunTool("curl", {"-s", "-k", "-o", "/dev/null",
                                         QStringLiteral("https://127.0.0.1:%1/feed.xml").arg(s.TlsPort)})
                  .exitCode,
              0);
}

// The 25 MiB feed: the transfer stops at the limit, nothing beyond is kept.
TEST_F(PodcastFeeds, BigFeedIsCutAtTheLimit) {
    // A transfer stopped at the limit still counts as a success: Ok stays true, and Cut is what
    // tells it from a complete body.
    const THttpResult r = HttpGet(Server()->Url("/big.xml"), kPodcastFeedLimit, false, nullptr);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_TRUE(r.Cut);
    EXPECT_EQ(r.Body.size(), kPodcastFeedLimit);
    // Allows 1 MiB of slack over the 20 MiB. A buffer grown by doubling, say from 16 to 32 MiB,
    // would fail here although its size is right.
    EXPECT_LE(r.Body.capacity(), kPodcastFeedLimit + (1 << 20)); // grown to the limit, no further
}

// The episode plays on the air, its title is announced and the feed's title
// is the station's name; an entry with the parameter "podcast" is one too.
struct PodcastPlay : StackFixture {
    // This override replaces the base class's SetUp, so it has to call it itself; without that
    // there would be no stack, owner or capture for the tests.
    void SetUp() override {
        KX_NEED(Server(), "python3, openssl and ffmpeg");
        StackFixture::SetUp();
    }
};

TEST_F(PodcastPlay, NewestEpisodePlaysWithItsTitle) {
    // The first entry is the bare feed address. The second has no .xml ending and is marked by the
    // parameter.
    for (const QString& entry : {Server()->Url("/feed.xml"), Server()->Url("/feed") + " podcast"}) {
        SCOPED_TRACE(entry.toStdString());
        // Drops the events of the previous round, so that the nsTitle found below belongs to this
        // entry.
        owner.net.clear();
        TNewStream ns;
        ns.Init();
        ns.FN = entry;
        TAudioEngine* e = stack->NewStream(ns);
        ASSERT_NE(e, nullptr);
        // The test does not call Play: it waits for the engine to reach the playing state by
        // itself once the feed is resolved and the episode opened.
        ASSERT_TRUE(MainThreadWaitFor([e] { return e->EngineState() == esPlay; }, 15000));
        // The title gets a wait of its own, because playing does not imply that it has been
        // announced yet.
        ASSERT_TRUE(MainThreadWaitFor([&] { return e->NetStream()->SongTitle() == "New one"; }, 5000));
        EXPECT_TRUE(e->NetStream()->IsPodcast());
        EXPECT_EQ(e->NetStream()->StreamName(), "Test Feed");
        // Searches the whole list, as other events may have come after the title.
        EXPECT_NE(std::find(owner.net.begin(), owner.net.end(), nsTitle), owner.net.end());
        // The start of the rendered stretch in milliseconds, hence the factor 48 to get frames.
        // The levels are taken from 500 to 1900 ms of the 2000, which keeps the start and the end
        // of the stretch out of the measurement.
        const int64_t t0 = AdvanceLive(e->NetStream()->Channel(), 2000);
        const std::vector<float> rendered = cap->Samples();
        const kx::test::TToneMeter m(rendered, 2);
        EXPECT_GT(m.Level(1000, (t0 + 500) * 48, (t0 + 1900) * 48), 0.05f); // the newest episode's tone
        // 440 Hz is the tone of old.mp3, which both older dated items point to, so its absence
        // rules out either of them.
        EXPECT_LT(m.Level(440, (t0 + 500) * 48, (t0 + 1900) * 48), 0.01f);
        // Both rounds play the same 1000 Hz episode. If this one went on sounding, the next round
        // could pass on its tone.
        e->Stop();
    }
}

// The stream is still created for a refused feed. The failure arrives later as an nsError event,
// with a general code on the stream and the actual reason in the error report.
TEST_F(PodcastPlay, RefusedFeedIsAnErrorOfTheItem) {
    QStringList reports;
    // The sink writes to a local list by reference, so it must be taken out again before the test
    // returns.
    SetErrorSink([&](const QString& t) { reports << t; });
    TNewStream ns;
    ns.Init();
    ns.FN = Server()->Url("/fileenc.xml");
    TAudioEngine* e = stack->NewStream(ns);
    // The list is empty until the first event arrives, and back() on an empty vector is undefined,
    // so the emptiness check has to come first.
    ASSERT_TRUE(MainThreadWaitFor([&] { return !owner.net.empty() && owner.net.back() == nsError; }, 15000));
    // The code says only that the file could not be opened; which address was refused, and why, is
    // in the reported text.
    EXPECT_EQ(e->NetStream()->ErrCode(), BASS_ERROR_FILEOPEN);
    EXPECT_TRUE(reports.join('\n').contains("not an http or https address: file:")) << reports.join('\n').toStdString();
    SetErrorSink({});
}

} // namespace
