/*
 * Fetches the encoder settings of a cloud account over HTTPS on a worker thread. Execute gets a
 * list of server names from the directory, then asks one server after another until a reply is
 * XML. Transfers run through HttpGet, which gives up when the owning thread is terminated. The
 * outcome stays in Err and Res, which have no lock here and so are to be read once the done
 * callback has been queued to the main thread; CloudResultText turns them into a message or the
 * XML that ParseCloudSettings reads.
 */
#include "broadcast/thrd_cloud.h"

#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kx {

namespace {

constexpr long kTimeoutMs = 15000;
// Stands in Res for a server whose transfer failed, so that CloudResultText can tell this from a
// refused account.
const QString kErrMark = QStringLiteral("ERR");

// libcurl aborts the transfer if the returned count differs from what it passed in.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// A result other than 0 makes libcurl abort, which is how Terminate ends a running transfer;
// without an owner it runs on.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* thread = static_cast<const TThread*>(user);
    return thread && thread->Terminated() ? 1 : 0;
}

// On failure only error is set and answer keeps its old value.
bool HttpGet(const QString& url, const QString& caFile, const TThread* owner, QString& answer,
             QString& error) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        error = QStringLiteral("the HTTP client could not be created");
        return false;
    }
    CURL* c = curl.get();
    const QByteArray u = url.toUtf8();
    const QByteArray ca = caFile.toLocal8Bit();
    QByteArray body;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https too, since the query can carry the account's password.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // no data for 15 s ends the transfer
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutMs / 1000);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Orvalis/player");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    // Without this libcurl never calls Progress.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, owner);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports a 404 as a completed transfer, so the status needs its own check.
    if (status < 200 || status >= 300) {
        error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }
    answer = QString::fromUtf8(body);
    return true;
}

} // namespace

bool CloudHttpGet(const QString& url, const QString& caFile, QString& answer, QString& error) {
    return HttpGet(url, caFile, nullptr, answer, error);
}

// Quotes are dropped but protect separators: a, "b c" gives a and b c. The empty piece between
// comma and space is skipped.
QStringList ParseCloudServerList(const QString& answer) {
    QStringList names;
    QString cur;
    bool quoted = false;
    auto flush = [&] {
        const QString n = cur.trimmed();
        if (!n.isEmpty()) names << n;
        cur.clear();
    };
    for (QChar ch : answer) {
        if (ch == u'"') {
            quoted = !quoted;
        } else if (!quoted && (ch == u',' || ch.isSpace())) {
            flush();
        } else {
            cur += ch;
        }
    }
    flush();
    return names;
}

// A later matching element overwrites all three fields, emptying those it lacks; without a match,
// out is untouched.
bool ParseCloudSettings(const QString& xml, TCloudSettings& out) {
    QXmlStreamReader r(xml);
    bool found = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (!a.hasAttribute(QStringLiteral("host")) && !a.hasAttribute(QStringLiteral("port")) &&
            !a.hasAttribute(QStringLiteral("password")))
            continue;
        out.Host = a.value(QStringLiteral("host")).toString().trimmed();
        out.Port = a.value(QStringLiteral("port")).toString().trimmed();
        out.Password = a.value(QStringLiteral("password")).toString().trimmed();
        found = true;
    }
    return found;
}

TCloudThread::TCloudThread(QString username, QString password, TCloudService service,
                           std::function<void()> onDone)
    : TThread("CloudWizard"), FUsername(std::move(username)), FPassword(std::move(password)),
      FService(std::move(service)), FOnDone(std::move(onDone)) {}

void TCloudThread::Execute() {
    QString answer, error;
    if (!HttpGet(FService.DirectoryUrl, FService.CaFile, this, answer, error)) {
        Err = QStringLiteral("Failed to obtain server address.");
    } else {
        // Encoding keeps a & or = in the password from splitting the query: a&b becomes a%26b.
        const QString q = QStringLiteral("user=") + QString::fromLatin1(QUrl::toPercentEncoding(FUsername)) +
                          QStringLiteral("&pass=") + QString::fromLatin1(QUrl::toPercentEncoding(FPassword));
        for (const QString& name : ParseCloudServerList(answer)) {
            if (Terminated()) break;
            // The name is filled in before q is added, so arg cannot take the percent codes in q
            // for place markers.
            const QString url = FService.ServerUrl.arg(name) + QStringLiteral("/encoderwizard?") + q;
            QString reply;
            if (!HttpGet(url, FService.CaFile, this, reply, error)) {
                Res << kErrMark;
                continue;
            }
            const QString t = reply.trimmed();
            // Any other reply leaves no trace in Res, and the next server is asked.
            if (t != QStringLiteral("FAIL") && t.startsWith(QStringLiteral("<?xml"))) {
                Res << reply;
                break;
            }
        }
    }
    if (FOnDone) QueueInMainThread(FOnDone);
}

// An empty result means success. XML wins over earlier marks: ERR followed by XML is a success,
// ERR alone asks to try again, and an empty Res means no account.
QString CloudResultText(const TCloudThread& thread, QString* xml) {
    if (!thread.Err.isEmpty()) return thread.Err;
    for (const QString& line : thread.Res)
        if (line.trimmed().startsWith(QStringLiteral("<?xml"))) {
            if (xml) *xml = line;
            return {};
        }
    return thread.Res.contains(kErrMark)
               ? QStringLiteral("Unable to process request at this moment, please try again.")
               : QStringLiteral("Account not found.");
}

} // namespace kx
