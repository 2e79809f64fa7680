// Podcast feeds and the small HTTP fetches of network streams (feeds and
// station artwork), on libcurl with certificate checks on.
#include "audio/audio_netstream.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>

#include <curl/curl.h>

#include <mutex>

namespace kx {

// Wider than what HttpGet accepts: icy and mms addresses count as network streams here but are
// refused there. Blanks around the address and letter case do not matter.
bool IsNetworkAddress(const QString& address) {
    const QString a = address.trimmed();
    for (const char* scheme : {"http://", "https://", "icy://", "mms://"})
        if (a.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// State shared by the three libcurl callbacks of one HttpGet call. It lives on that call's stack,
// which is enough because the transfer blocks until it is done. Cut tells a deliberate stop from a
// real failure.
struct TFetch {
    QByteArray Body;
    qint64 Limit = 0;
    bool CutOnZeroLength = false;
    bool Cut = false;
    const std::atomic<bool>* Stop = nullptr;
};

size_t FetchBody(char* p, size_t size, size_t count, void* user) {
    auto& f = *static_cast<TFetch*>(user);
    const size_t n = size * count;
    // With a limit of 100 and 90 bytes held, a block of 20 adds 10 and sets Cut, while a block of
    // exactly 10 fits and leaves Cut unset.
    const qint64 room = f.Limit - f.Body.size();
    if (qint64(n) > room) {
        f.Body.append(p, qsizetype(std::max<qint64>(0, room)));
        f.Cut = true;
        return 0; // ends the transfer: nothing beyond the limit is kept
    }
    // Doubling keeps the number of copies low: with a limit of 3 MiB the capacity can go from 1 to
    // 2 and then to 3 MiB, not 4.
    if (f.Body.size() + qsizetype(n) > f.Body.capacity()) // grow, but never past the limit
        f.Body.reserve(qsizetype(std::min<qint64>(f.Limit, std::max<qint64>(2 * f.Body.capacity(), f.Body.size() + n))));
    f.Body.append(p, qsizetype(n));
    return n;
}

size_t FetchHeader(char* p, size_t size, size_t count, void* user) {
    auto& f = *static_cast<TFetch*>(user);
    const QByteArray line = QByteArray(p, qsizetype(size * count)).trimmed().toLower();
    // The line is in lower case by now, so any spelling of the header matches; 15 is the length of
    // "content-length:". Returning 0 makes libcurl end the transfer with a write error, as in
    // FetchBody.
    if (f.CutOnZeroLength && line.startsWith("content-length:") && line.mid(15).trimmed() == "0") {
        f.Cut = true;
        return 0;
    }
    return size * count;
}

int FetchProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& f = *static_cast<TFetch*>(user);
    // A nonzero result aborts the transfer. libcurl also calls this while no data arrives, so a
    // stop request gets through on a stalled connection; HttpGet then reports an error, because
    // Cut is not set.
    return f.Stop && f.Stop->load() ? 1 : 0;
}

} // namespace

// Tries the text as it stands, then with a named zone turned into a number, then with seconds
// added: "10:15 GMT" becomes "10:15 +0000" and then "10:15:00 +0000". Text that fails all attempts
// gives an invalid date, which callers must check.
QDateTime ParseInternetDate(const QString& text) {
    QString s = text.simplified();
    QDateTime d = QDateTime::fromString(s, Qt::RFC2822Date);
    if (d.isValid()) return d;
    // the zone names of the Internet date format, which Qt reads only as numbers
    static const std::pair<const char*, const char*> zones[] = {
        {"GMT", "+0000"}, {"UTC", "+0000"}, {"UT", "+0000"},  {"Z", "+0000"},   {"EST", "-0500"}, {"EDT", "-0400"},
        {"CST", "-0600"}, {"CDT", "-0500"}, {"MST", "-0700"}, {"MDT", "-0600"}, {"PST", "-0800"}, {"PDT", "-0700"}};
    const qsizetype blank = s.lastIndexOf(u' ');
    if (blank < 0) return d;
    const QString zone = s.mid(blank + 1).toUpper();
    for (const auto& [name, offset] : zones)
        if (zone == QLatin1String(name)) {
            s = s.left(blank + 1) + QLatin1String(offset);
            break;
        }
    d = QDateTime::fromString(s, Qt::RFC2822Date);
    if (d.isValid()) return d;
    // a time without seconds
    static const QRegularExpression hhmm(QStringLiteral("( \\d{1,2}:\\d{2})( [+-]\\d{4})$"));
    // The pattern expects a numeric offset at the end, so this step relies on the zone replacement
    // above.
    s.replace(hhmm, QStringLiteral("\\1:00\\2"));
    return QDateTime::fromString(s, Qt::RFC2822Date);
}

// Blocks the calling thread until the transfer ends. Ok means status 200, possibly with a body cut
// at the limit, which Cut shows; on an error the body stays empty and Error holds the reason. A
// null stop means the fetch cannot be cancelled.
THttpResult HttpGet(const QString& url, qint64 limit, bool cutOnZeroLength, const std::atomic<bool>* stop) {
    static std::once_flag init;
    // libcurl's global setup must run once before any handle exists, even when the first fetches
    // come from several threads together.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    THttpResult r;
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        r.Error = QStringLiteral("only http and https addresses are fetched");
        return r;
    }
    TFetch f;
    f.Limit = limit;
    f.CutOnZeroLength = cutOnZeroLength;
    f.Stop = stop;
    f.Body.reserve(qsizetype(std::min<qint64>(limit, 1 << 20)));
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        r.Error = QStringLiteral("the HTTP client could not be created");
        return r;
    }
    CURL* c = curl.get();
    const QByteArray u = url.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The check on url above sees only the first address; this keeps redirects to the same two
    // schemes.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Gives up after 30 seconds below one byte per second. There is no limit on the total time, so
    // a slow transfer that keeps moving may go on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 7.1; Trident/5.0)");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, FetchBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, FetchHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &f);
    // libcurl calls the progress function only with this option off, and without it stop would
    // have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, FetchProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &f);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
    r.Cut = f.Cut;
    // A callback that cut the transfer makes libcurl report a write error, which counts as success
    // here; a write error without Cut remains a failure.
    if (rc != CURLE_OK && !(f.Cut && rc == CURLE_WRITE_ERROR)) {
        r.Error = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        return r;
    }
    // libcurl reports no error for replies such as 404, so the status is checked separately.
    if (r.Status != 200) {
        r.Error = QStringLiteral("HTTP status %1").arg(r.Status);
        return r;
    }
    r.Body = std::move(f.Body);
    r.Ok = true;
    return r;
}

// Reads the feed in one pass. addr, title and date belong to the current item and are weighed at
// its end tag; best holds the date of the episode chosen so far, so the items may come in any
// order.
TPodcastEpisode ScanPodcastFeed(const QByteArray& xml) {
    TPodcastEpisode out;
    QXmlStreamReader r(xml);
    bool inItem = false, taken = false;
    QString addr, title;
    QDateTime date, best;
    QString lastItemAddr;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD) {
            out.Error = QStringLiteral("a feed with a document type declaration is refused");
            break;
        }
        if (t == QXmlStreamReader::StartElement) {
            const QStringView name = r.name();
            if (name == u"item") {
                inItem = true;
                addr.clear();
                title.clear();
                date = QDateTime();
            } else if (!inItem && name == u"title") {
                out.FeedTitle = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            } else if (inItem && name == u"enclosure") {
                addr = r.attributes().value(QStringLiteral("url")).toString().trimmed();
                // Kept for feeds without a usable date: the last enclosure read then serves as the
                // episode.
                lastItemAddr = addr;
            } else if (inItem && name == u"pubDate") {
                date = ParseInternetDate(r.readElementText());
            } else if (inItem && name == u"title") {
                title = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            }
        } else if (t == QXmlStreamReader::EndElement && r.name() == u"item" && inItem) {
            inItem = false;
            // the newest dated episode with an address wins
            if (!addr.isEmpty() && date.isValid() && (!best.isValid() || date > best)) {
                // Of items dated the 3rd, 5th and 4th, the second stays. With equal dates the one
                // read first stays, as the comparison is strict.
                best = date;
                out.Url = addr;
                out.Title = title;
                taken = true;
            }
        }
    }
    // A feed cut off at the size limit ends in the middle of the document, which is no error here;
    // the items completed before that point count.
    if (r.hasError() && out.Error.isEmpty() && r.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        out.Error = r.errorString();
    if (!taken) {
        out.Url = lastItemAddr;
        out.Title.clear();
    }
    return out;
}

// Either Url holds an http or https address and Error is empty, or Url is empty and Error says
// why.
TPodcastEpisode ResolvePodcastUrl(const QString& address, const std::atomic<bool>* stop) {
    QString a = address.trimmed();
    // The suffix is eight characters long with its blank.
    if (a.endsWith(QLatin1String(" podcast"), Qt::CaseInsensitive)) a.chop(8);
    a = a.trimmed();
    const THttpResult got = HttpGet(a, kPodcastFeedLimit, false, stop);
    TPodcastEpisode ep;
    if (!got.Ok) {
        ep.Error = QStringLiteral("the feed cannot be read: %1").arg(got.Error);
        return ep;
    }
    ep = ScanPodcastFeed(got.Body);
    if (ep.Url.isEmpty()) {
        if (ep.Error.isEmpty()) ep.Error = QStringLiteral("the feed has no episode");
        return ep;
    }
    ep.Error.clear(); // what was read before a fault in the feed still counts
    // a feed from outside opens only network addresses
    if (!ep.Url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !ep.Url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // Only the scheme goes into the message, such as "file:"; without a colon indexOf gives -1
        // and the text is empty.
        ep.Error = QStringLiteral("the episode address is not an http or https address: %1")
                       .arg(ep.Url.left(ep.Url.indexOf(':') + 1));
        ep.Url.clear();
    }
    return ep;
}

} // namespace kx
