/*
 * Wraps libcurl for HTTP and FTP downloads, form posts, FTP uploads and mail. Every public
 * transfer makes its own client with MakeClient, applies CommonOptions, adds what its protocol
 * needs and blocks until curl has finished, so it belongs on a worker when the caller must not
 * wait. NetGet and NetPostForm check the scheme first and share PerformHttp, which feeds the
 * answer to the caller's sink; uploads and mail are read from memory through ReadBytes. Failures
 * come back as false with a text in which credentials are masked.
 */
#include "broadcast/ov_net.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace kx {

namespace {

constexpr int kErrorBodyChars = 200;
// Collecting stops once this size is reached. The test comes before the append, so the last block
// may run past it.
constexpr qsizetype kErrorBodyBytes = 4096;

using TCurlPtr = std::unique_ptr<CURL, void (*)(CURL*)>;

TCurlPtr NewCurl() {
    static std::once_flag once;
    // The global setup must run once, before the first client, even when several workers arrive
    // together; call_once makes the others wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return TCurlPtr(curl_easy_init(), curl_easy_cleanup);
}

// curl does not copy a list given as an option, so the object has to outlive the transfer that
// uses it. The strings added are copied.
struct TSlist {
    curl_slist* List = nullptr;
    ~TSlist() { curl_slist_free_all(List); }
    void Add(const QByteArray& s) { List = curl_slist_append(List, s.constData()); }
};

// Options every transfer shares; the strings must outlive the transfer, so
// the caller keeps the byte arrays.
void CommonOptions(CURL* c, const TNetOptions& o, const QByteArray& schemes, const QByteArray& agent,
                   char* errorBuffer) {
    // Keeps curl from using signals for its timeouts, which is unsuitable for a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes.constData());
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // The certificate must lead to a known authority and, with the value 2 below, must also be
    // issued for the host being called.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // The caller's file wins, then the environment variable, which the curl command reads but the
    // library does not; without either, curl's built-in default applies.
    if (!o.CaFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, o.CaFile.toLocal8Bit().constData()); // curl copies it
    else if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca)
        curl_easy_setopt(c, CURLOPT_CAINFO, ca);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(o.ConnectTimeoutMs));
    // A transfer is given up when it stays below 1 byte per second for the stall time. There is no
    // limit on the total time, so a long download goes on while data flows.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl wants whole seconds, so the time is rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
    // At least 1 is passed, because 0 would switch the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (o.StallTimeoutMs + 999) / 1000)));
    if (!agent.isEmpty()) curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // CurlError relies on the empty start: it takes the buffer when curl has filled it and
    // otherwise the general text for the code.
    errorBuffer[0] = 0;
}

QString CurlError(CURLcode rc, const char* errorBuffer) {
    return MaskUrlCredentials(QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)));
}

// A client, or an error text when none could be made.
TCurlPtr MakeClient(QString& error) {
    TCurlPtr curl = NewCurl();
    if (!curl) error = QStringLiteral("the network client could not be created");
    return curl;
}

// "scheme://host:port" (an IPv6 literal in brackets).
QByteArray ServerUrl(const char* scheme, const QString& host, int port) {
    QString h = host.trimmed();
    // "::1" becomes "[::1]", since the colons of the literal would otherwise run into the one
    // before the port. Brackets and colons are exempt from the encoding below; a "/" or "@" in the
    // entry is encoded and cannot change the structure of the URL.
    if (h.contains(u':') && !h.startsWith(u'[')) h = u'[' + h + u']';
    return QByteArray(scheme) + "://" + QUrl::toPercentEncoding(h, "[]:") + ':' +
           QByteArray::number(port & 0xFFFF);
}

// The error of a failed transfer, a password never in it.
QString TransferError(CURLcode rc, const char* errorBuffer, const QString& password) {
    QString error = CurlError(rc, errorBuffer);
    if (!password.isEmpty()) error.replace(password, QStringLiteral("***"));
    return error;
}

QByteArray SchemeList(const QStringList& schemes) {
    return schemes.join(u',').toLatin1();
}

bool SchemeAllowed(const QString& url, const QStringList& schemes, QString& error) {
    const QString scheme = UrlScheme(url);
    // UrlScheme answers in lower case, so the list must hold lower-case names. An address without
    // a scheme is refused here and not left to curl's guess.
    if (!scheme.isEmpty() && schemes.contains(scheme)) return true;
    error = QStringLiteral("Unsupported address: %1").arg(MaskUrlCredentials(url));
    return false;
}

// Shared by the two callbacks of one transfer. The flags record why a callback stopped it, which
// curl's own result code does not tell.
struct TGetState {
    CURL* Curl = nullptr;
    const TNetSink* Sink = nullptr;
    const TNetOptions* Options = nullptr;
    QByteArray ErrorBody;
    bool SinkFailed = false;
    bool TotalSent = false;
    bool Cancelled = false;
};

size_t GetWrite(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TGetState*>(user);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(s->Curl, CURLINFO_RESPONSE_CODE, &status);
    // The body of an error answer is kept for the message and never reaches the sink, so an error
    // page does not end up in the caller's data.
    if (status >= 400) {
        if (s->ErrorBody.size() < kErrorBodyBytes) s->ErrorBody.append(data, qsizetype(n));
        return n;
    }
    // The size is announced once, before the first block; it is -1 when the server does not give
    // one. An answer without a body announces nothing.
    if (!s->TotalSent && s->Options && s->Options->Total) {
        s->TotalSent = true;
        curl_off_t total = -1;
        curl_easy_getinfo(s->Curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        s->Options->Total(int64_t(total));
    }
    // With an empty sink the data is dropped and counts as received. A count other than n makes
    // curl abort the transfer, which is how a refusing sink ends it.
    if (s->Sink && *s->Sink && !(*s->Sink)(data, n)) {
        s->SinkFailed = true;
        return 0;
    }
    return n;
}

// The answer body quoted in an error line: one line, at most 200 characters.
QString OneLine(const QByteArray& body) {
    QString s = QString::fromUtf8(body).simplified();
    if (s.size() > kErrorBodyChars) s.truncate(kErrorBodyChars);
    return s;
}

int TransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<TGetState*>(user);
    if (s->Options && s->Options->Cancelled && s->Options->Cancelled()) {
        s->Cancelled = true;
        // Any value but 0 makes curl abort.
        return 1;
    }
    return 0;
}

// Runs a prepared HTTP transfer whose answer goes to the sink.
bool PerformHttp(CURL* c, const QString& url, const TNetOptions& options, const TNetSink& sink,
                 char* errorBuffer, QString& error) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // A redirect may lead to http or https only, whatever schemes the first address was allowed.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    TGetState state;
    state.Curl = c;
    state.Sink = &sink;
    state.Options = &options;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, GetWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
    if (options.Cancelled) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &state);
        // curl leaves the progress callback uncalled by default; without this line a cancel
        // request would go unnoticed.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode rc = curl_easy_perform(c);
    // The flags are tested before rc, since curl reports both cases as errors of its own and the
    // caller would get a less telling text.
    if (state.Cancelled) {
        error = QStringLiteral("cancelled");
        return false;
    }
    if (state.SinkFailed) {
        error = QStringLiteral("the received data could not be written");
        return false;
    }
    if (rc != CURLE_OK) {
        error = CurlError(rc, errorBuffer);
        return false;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl counts an answer such as 404 as a completed transfer, so the status needs its own test.
    // It is limited to HTTP because the same field holds the server's reply numbers after an FTP
    // transfer.
    if (status >= 400 && UrlScheme(url).startsWith(QLatin1String("http"))) {
        error = QStringLiteral("HTTP %1 \"%2\"").arg(status).arg(OneLine(state.ErrorBody));
        return false;
    }
    return true;
}

// Each path segment percent-encoded; a leading "/" (a folder from the root)
// becomes "%2F" so curl does not take it as relative to the login folder.
QByteArray FtpPath(const QString& dir, const QString& name) {
    QByteArray path;
    QString d = dir;
    // "/web/now" with "np.xml" gives "%2F" + "web/" + "now/" + "np.xml"; "web" gives "web/np.xml"
    // below the login folder. Empty parts are skipped, so doubled slashes do no harm, and an empty
    // folder leaves just the name.
    if (d.startsWith(u'/')) path = "%2F";
    for (const QString& part : d.split(u'/', Qt::SkipEmptyParts))
        path += QUrl::toPercentEncoding(part) + '/';
    path += QUrl::toPercentEncoding(name);
    return path;
}

struct TReadState {
    const QByteArray* Bytes = nullptr;
    qsizetype Pos = 0;
};

size_t ReadBytes(char* buffer, size_t size, size_t count, void* user) {
    auto* r = static_cast<TReadState*>(user);
    // Hands out what fits: 40000 bytes through a 16384-byte buffer go as 16384, 16384 and 7232.
    // After that n is 0, which tells curl that the data has ended.
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), r->Bytes->size() - r->Pos);
    std::memcpy(buffer, r->Bytes->constData() + r->Pos, size_t(n));
    r->Pos += n;
    return size_t(n);
}

QString NoBreaks(QString s) {
    // Header values pass through here: a line break in a name or subject would otherwise end its
    // line and start a new header.
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

QByteArray HeaderWord(const QString& text) {
    bool ascii = true;
    for (QChar ch : text)
        ascii = ascii && ch.unicode() < 128;
    // Plain ASCII is written as it stands; other text becomes a MIME encoded word, as header lines
    // are ASCII: "Zoë" gives "=?UTF-8?B?Wm/Dqw==?=".
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray MailText(const TMailMessage& m) {
    const QString from = NoBreaks(m.FromAddress).trimmed();
    QByteArray t;
    t += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    t += "From: " + HeaderWord(NoBreaks(m.FromName)) + " <" + from.toUtf8() + ">\r\n";
    t += "To: <" + NoBreaks(m.To).trimmed().toUtf8() + ">\r\n";
    t += "Subject: " + HeaderWord(NoBreaks(m.Subject)) + "\r\n";
    t += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
         "8bit\r\n\r\n";
    QByteArray body = m.Body.toUtf8();
    // All line ends are first brought to a single LF and then to CR LF. Going straight to CR LF
    // would double the CR of lines that already had one.
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    body.replace("\n", "\r\n");
    // A line holding a single point would end the message early.
    if (body.startsWith('.')) body.prepend('.');
    body.replace("\r\n.", "\r\n..");
    t += body + "\r\n";
    return t;
}

} // namespace

QString UrlScheme(const QString& url) {
    // Only the colon is required, not "//", so "localhost:8000" yields "localhost" as its scheme,
    // and SchemeAllowed refuses it unless that name is listed.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = re.match(url.trimmed());
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

QString MaskUrlCredentials(const QString& text) {
    // Matches from "://" to an "@" with no slash, blank or quote between, so an "@" later in the
    // path is left alone. Every address in the text is treated, which lets whole messages be
    // passed in.
    static const QRegularExpression re(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s\"]*@"));
    QString s = text;
    s.replace(re, QStringLiteral("\\1***@"));
    return s;
}

bool NetGet(const QString& url, const TNetOptions& options, const TNetSink& sink, QString& error) {
    if (!SchemeAllowed(url, options.Schemes, error)) return false;
    const TCurlPtr curl = MakeClient(error);
    if (!curl) return false;
    CURL* c = curl.get();
    char errorBuffer[CURL_ERROR_SIZE];
    const QByteArray u = url.trimmed().toUtf8(), schemes = SchemeList(options.Schemes),
                     agent = options.UserAgent.toUtf8();
    CommonOptions(c, options, schemes, agent, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    // Matters for ftp addresses: the bytes arrive unconverted, as they would not in text mode.
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024);
    return PerformHttp(c, url, options, sink, errorBuffer, error);
}

bool NetPostForm(const QString& url, const QList<TFormPart>& parts, const TNetOptions& options,
                 const TNetSink& sink, QString& error) {
    if (!SchemeAllowed(url, options.Schemes, error)) return false;
    const TCurlPtr curl = MakeClient(error);
    if (!curl) return false;
    CURL* c = curl.get();
    char errorBuffer[CURL_ERROR_SIZE];
    const QByteArray u = url.trimmed().toUtf8(), schemes = SchemeList(options.Schemes),
                     agent = options.UserAgent.toUtf8();
    CommonOptions(c, options, schemes, agent, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    std::unique_ptr<curl_mime, void (*)(curl_mime*)> mime(curl_mime_init(c), curl_mime_free);
    for (const TFormPart& p : parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        // curl copies the name, data, file name and type of a part, so the temporaries may go at
        // the end of each line. The data is given with its length and may contain zero bytes.
        curl_mime_name(part, p.Name.toUtf8().constData());
        curl_mime_data(part, p.Data.constData(), size_t(p.Data.size()));
        if (!p.FileName.isEmpty()) curl_mime_filename(part, p.FileName.toUtf8().constData());
        if (!p.ContentType.isEmpty()) curl_mime_type(part, p.ContentType.toUtf8().constData());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // A POST answered by a redirect is followed as the POST it was.
    curl_easy_setopt(c, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    return PerformHttp(c, url, options, sink, errorBuffer, error);
}

bool FtpUpload(const TFtpTarget& target, const QString& remoteName, const QByteArray& bytes,
               const TNetOptions& options, QString& error) {
    const TCurlPtr curl = MakeClient(error);
    if (!curl) return false;
    CURL* c = curl.get();
    char errorBuffer[CURL_ERROR_SIZE];
    const QByteArray u = ServerUrl("ftp", target.Host, target.Port) + '/' + FtpPath(target.Dir, remoteName);
    const QByteArray schemes = "ftp", agent, user = target.User.toUtf8(), pass = target.Password.toUtf8();
    CommonOptions(c, options, schemes, agent, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // An empty user name means the customary anonymous login.
    curl_easy_setopt(c, CURLOPT_USERNAME, user.isEmpty() ? "anonymous" : user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    // "-" selects active mode, in which the server connects back to this machine, with curl
    // choosing the local address.
    if (!target.Passive) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
    TReadState r{&bytes, 0};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadBytes);
    curl_easy_setopt(c, CURLOPT_READDATA, &r);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        error = TransferError(rc, errorBuffer, target.Password);
        return false;
    }
    return true;
}

bool SendMail(const TMailServer& server, const QList<TMailMessage>& messages, QString& error,
              bool* loginDenied) {
    // Cleared first, so the caller can tell a refused login from every other failure, including a
    // client that could not be made.
    if (loginDenied) *loginDenied = false;
    const TCurlPtr curl = MakeClient(error);
    if (!curl) return false;
    CURL* c = curl.get();
    char errorBuffer[CURL_ERROR_SIZE];
    TNetOptions o;
    o.ConnectTimeoutMs = server.TimeoutMs;
    o.StallTimeoutMs = server.TimeoutMs;
    // SMTPS speaks TLS from the first byte; otherwise the plain connection
    // is upgraded with STARTTLS when TLS is required.
    const bool implicitTls = server.RequireTls && server.ImplicitTls;
    const QByteArray u = ServerUrl(implicitTls ? "smtps" : "smtp", server.Host, server.Port);
    const QByteArray schemes = implicitTls ? "smtps" : "smtp", agent, user = server.User.toUtf8(), pass = server.Password.toUtf8();
    CommonOptions(c, o, schemes, agent, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // CURLUSESSL_ALL makes the transfer fail when the server offers no TLS, so neither login nor
    // mail falls back to plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(server.RequireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // All messages go through one client, which lets curl keep the connection open between them.
    // The first failure ends the loop: messages before it have already been sent, those after it
    // have not. An empty list succeeds without connecting.
    for (const TMailMessage& m : messages) {
        const QByteArray from = '<' + NoBreaks(m.FromAddress).trimmed().toUtf8() + '>';
        TSlist rcpt;
        rcpt.Add('<' + NoBreaks(m.To).trimmed().toUtf8() + '>');
        const QByteArray text = MailText(m);
        TReadState r{&text, 0};
        curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.List);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadBytes);
        curl_easy_setopt(c, CURLOPT_READDATA, &r);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(text.size()));
        const CURLcode rc = curl_easy_perform(c);
        // The list is freed at the end of this round while the client lives on, so its pointer is
        // taken back first.
        curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
        if (rc != CURLE_OK) {
            if (rc == CURLE_LOGIN_DENIED && loginDenied) *loginDenied = true;
            error = TransferError(rc, errorBuffer, server.Password);
            return false;
        }
    }
    return true;
}

} // namespace kx
