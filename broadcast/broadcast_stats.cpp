/*
 * Polls streaming servers for listener counts and publishes a total. The reader thread copies one
 * output's settings under the broadcast lock, releases it for the request and takes it again to
 * store the result, after checking that the output is still the same one. Requests go through
 * libcurl, or through the encoder's caster for an own Icecast mount, and the XML answers are
 * reduced to numbers. Failures travel as EStatsError up to ReadStatReader, which turns them into
 * text on the output. The total and peak have a lock of their own, so readers of them do not wait
 * for a pass.
 */
#include "broadcast/broadcast_stats.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QXmlStreamReader>

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <shared_mutex>
#include <string>

namespace kx {

namespace {

// ---------------------------------------------------------------- module state

std::shared_mutex gTotalsLock; // guards gTotal and gPeak
int gTotal = 0, gPeak = 0;
std::unique_ptr<TStatsReaderThrd> gThread; // main thread only

// Read afresh by each StatsHttpGet call, so a change applies from the next request on.
TStatsTimeouts gTimeouts;

// ---------------------------------------------------------------- HTTP

struct TTransfer {
    std::string Body;
    std::string StatusLine; // of the last response (after redirects)
};

// libcurl may deliver the body in several pieces, so they are appended. Returning any count other
// than the one received would make it fail the transfer.
size_t WriteBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    t->Body.append(data, size * n);
    return size * n;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<TTransfer*>(user);
    std::string line(data, size * n);
    // Each response in a redirect chain begins with its own status line, and the later one
    // overwrites the earlier. The line ending is cut off, so what stays is for example "HTTP/1.1
    // 404 Not Found".
    if (line.rfind("HTTP/", 0) == 0) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        t->StatusLine = line;
    }
    return size * n;
}

// Removes a credential from a text meant for the operator.
QString WithoutSecret(QString text, const QString& secret) {
    if (!secret.isEmpty()) {
        text.replace(secret, QStringLiteral("***"));
        // The secret can also appear in its URL-encoded form, as in a request address, so that
        // form is masked too.
        const QString encoded = QString::fromLatin1(UrlEncode(secret.toUtf8()));
        if (encoded != secret) text.replace(encoded, QStringLiteral("***"));
    }
    return text;
}

// "http://" or "https://" in front of an address, tested without regard to
// case; the address keeps its scheme when it has one.
QString WithScheme(const QString& address) {
    const QString low = address.toLower();
    if (low.startsWith(QLatin1String("http://")) || low.startsWith(QLatin1String("https://"))) return address;
    return QStringLiteral("http://") + address;
}

// Surrounding blanks are accepted, so " 42 " gives 42. Empty text, other text and numbers beyond
// the int range give 0 instead of an error.
int ToCount(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The SHOUTcast read of a host with its port and optionally "," and a stream id.
void ShoutcastRead(TStatReader& sr, const QString& server, const std::function<bool()>& cancelled) {
    // "host:8000,2" splits into the host "host:8000" and stream 2; without a comma stream 1 is
    // asked for.
    const int comma = server.indexOf(u',');
    const QString host = comma < 0 ? server : server.left(comma);
    const QString sid = comma < 0 ? QStringLiteral("1") : server.mid(comma + 1);
    const QString url = WithScheme(host) + QStringLiteral("/admin.cgi?pass=") +
                        QString::fromLatin1(UrlEncode(sys::UnicodeToAnsi(sr.Password))) +
                        QStringLiteral("&mode=viewxml&page=1&sid=") + sid;
    const QString xml = StatsHttpGet(url, {}, {}, cancelled);
    const QStringList v =
        ReadXmlValues(xml, {QStringLiteral("CURRENTLISTENERS"), QStringLiteral("PEAKLISTENERS")});
    sr.L = ToCount(v[0]);
    // A missing peak element gives 0 here, not -1. Pass then finds it no higher than the stored
    // peak and goes by the current count.
    sr.PL = ToCount(v[1]);
}

void IcecastServerRead(TStatReader& sr, const std::function<bool()>& cancelled) {
    const QString base = WithScheme(sr.RelayServer);
    // The prefix "admin:" in the password selects the administrator's statistics; its six
    // characters are cut off before the rest is sent. Any other password logs in as "source" and
    // can ask only about the one mount.
    if (sr.Password.startsWith(QLatin1String("admin:"))) {
        const QString xml = StatsHttpGet(base + QStringLiteral("/admin/stats"), QStringLiteral("admin"),
                                         sr.Password.mid(6), cancelled);
        // Without a mount the first listeners element in the answer is taken; with one, the count
        // comes from that mount's own source element.
        sr.L = sr.RelayMount.isEmpty() ? ToCount(ReadXmlValues(xml, {QStringLiteral("listeners")})[0])
                                       : ReadMountListeners(xml, sr.RelayMount);
    } else {
        const QString url = base + QStringLiteral("/admin/listclients?mount=") +
                            QString::fromLatin1(UrlEncode(sys::UnicodeToAnsi(sr.RelayMount)));
        const QString xml = StatsHttpGet(url, QStringLiteral("source"), sr.Password, cancelled);
        sr.L = ToCount(ReadXmlValues(xml, {QStringLiteral("Listeners")})[0]);
    }
}

// The own Icecast mount through the caster of the output's encoder. The
// mount's statistics answer to the source credentials, so a bare password
// goes as the user "source". The answer holds the server's counters first
// (its "listeners" is the whole server's), then the mount's own source
// element, whose count is the output's.
void OwnIcecastRead(TStatReader& sr) {
    const QString pass = sr.Password.contains(u':') ? sr.Password : QStringLiteral("source:") + sr.Password;
    const char* xml = BASS_Encode_CastGetStats(sr.hEncoder, BASS_ENCODE_STATS_ICE, pass.toUtf8().constData());
    // A null answer carries no reason of its own, so the BASS error code is read at once, before
    // another BASS call on this thread can replace it.
    if (!xml) throw EStatsError(GetBassErrorText(BASS_ErrorGetCode(), true).toStdString());
    // The mount is cut out with its slash, so "host:8000/live" gives "/live", which must equal the
    // mount attribute exactly. An address without a slash names no mount and counts as 0.
    const qsizetype slash = sr.sServer.indexOf(u'/');
    sr.L = slash < 0 ? 0 : ReadMountListeners(QString::fromUtf8(xml), sr.sServer.mid(slash));
}

} // namespace

TStatsTimeouts& StatsTimeouts() {
    return gTimeouts;
}

// ---------------------------------------------------------------- StatsHttpGet

QString StatsHttpGet(const QString& url, const QString& user, const QString& password,
                     const std::function<bool()>& cancelled) {
    // libcurl needs its global set-up before other use; call_once makes simultaneous first callers
    // wait until it is finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi) throw EStatsError("the HTTP client could not be created");
    TTransfer t;
    const QByteArray u = url.toUtf8(), name = user.toUtf8(), pass = password.toUtf8();
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // The limit is repeated for redirects, so a server cannot send the request on to another kind
    // of address.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its time-outs, which do not mix with a program of
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(gTimeouts.ConnectMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(gTimeouts.RequestMs));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    // An answer that needs no login gets no credentials. ShoutcastRead leaves both empty because
    // its password is part of the query.
    if (!name.isEmpty() || !pass.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, name.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    curl_multi_add_handle(multi.get(), c);
    int running = 1;
    bool aborted = false;
    // The multi interface is used for a single transfer because it returns between steps, which
    // gives the loop a chance to poll cancelled(). An empty cancelled function means the request
    // runs until it finishes or times out.
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (!running) break;
        if (cancelled && cancelled()) {
            aborted = true;
            break;
        }
        // short slices, so that a stop is seen within a few tens of ms
        curl_multi_poll(multi.get(), nullptr, 0, 25, nullptr);
    }
    CURLcode rc = CURLE_OK;
    int left = 0;
    // The multi interface reports a transfer's own result only through this message queue;
    // curl_multi_perform returning CURLM_OK does not mean that the transfer succeeded.
    while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
        if (m->msg == CURLMSG_DONE) rc = m->data.result;
    // The easy handle is detached before any of the throws below, so both handles can then be
    // cleaned up separately.
    curl_multi_remove_handle(multi.get(), c);
    if (aborted) throw EStatsError("cancelled");
    if (rc != CURLE_OK)
        throw EStatsError(WithoutSecret(QString::fromUtf8(curl_easy_strerror(rc)), password).toStdString());
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // To libcurl a 404 is a completed transfer with rc still CURLE_OK, so HTTP errors have to be
    // recognised by the status code.
    if (status >= 400) {
        const QString line = t.StatusLine.empty() ? QStringLiteral("HTTP error %1").arg(status)
                                                  : QString::fromUtf8(t.StatusLine.c_str()).trimmed();
        throw EStatsError(WithoutSecret(line, password).toStdString());
    }
    return QString::fromUtf8(t.Body.data(), qsizetype(t.Body.size()));
}

// ---------------------------------------------------------------- XML

QStringList ReadXmlValues(const QString& xml, const QStringList& names) {
    QStringList out;
    // One empty entry per name is put in first, so callers can index the result even when the text
    // is empty or malformed.
    for (qsizetype i = 0; i < names.size(); ++i)
        out << QString();
    QList<bool> taken(names.size(), false);
    int found = 0;
    QXmlStreamReader r(xml);
    while (found < names.size() && !r.atEnd()) {
        const auto token = r.readNext();
        // A DTD stops the read before entities it declares could be expanded.
        if (token == QXmlStreamReader::DTD) return QStringList(out.size(), QString());
        if (token != QXmlStreamReader::StartElement) continue;
        const QString name = r.name().toString();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // An entry already filled is passed over, so later elements of the same name do not
            // replace the first value.
            if (taken[i] || name.compare(names[i], Qt::CaseInsensitive) != 0) continue;
            taken[i] = true;
            ++found;
            // This reads on to the element's end tag, so elements nested in a match add their text
            // to it and are not matched themselves.
            out[i] = r.readElementText(QXmlStreamReader::IncludeChildElements);
            break;
        }
    }
    return out;
}

int ReadMountListeners(const QString& xml, const QString& mount) {
    QXmlStreamReader r(xml);
    bool inSource = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::DTD) return 0;
        if (token != QXmlStreamReader::StartElement) continue;
        // Counts in front of the wanted source are passed over. If the server reports 40 listeners
        // first and the source "/live" then has 7, asking for "/live" gives 7.
        if (!inSource) {
            inSource = r.name().compare(QLatin1String("source"), Qt::CaseInsensitive) == 0 &&
                       r.attributes().value(QLatin1String("mount")) == mount;
        } else if (r.name().compare(QLatin1String("listeners"), Qt::CaseInsensitive) == 0) {
            return ToCount(r.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    return 0;
}

// ---------------------------------------------------------------- one read

void ReadStatReader(TStatReader& sr, const std::function<bool()>& cancelled) {
    // The results are reset first, so a type that reads nothing reports 0 listeners, no peak and
    // no error.
    sr.L = 0;
    sr.PL = -1;
    sr.IntSrv = false;
    sr.FStatError.clear();
    try {
        switch (sr.RelayType) {
        case -1:
            if (sr.sServer.startsWith(QLatin1String("[I"))) {
                // No request is made for such an address. The flag tells Pass to go on with the
                // count already stored on the output.
                sr.IntSrv = true;
                return;
            }
            switch (GetServerAddressKind(sr.sServer)) {
            case 0:
            case 2:
                ShoutcastRead(sr, sr.sServer, cancelled);
                break;
            case 1:
                OwnIcecastRead(sr);
                break;
            default: // 5: Windows Media outputs have no client count here
                break;
            }
            break;
        case 0:
            // For a SHOUTcast relay the mount field holds the stream id. "host:8000" with "2"
            // becomes "host:8000,2", the form ShoutcastRead takes apart again.
            ShoutcastRead(sr,
                          sr.RelayMount.isEmpty() ? sr.RelayServer : sr.RelayServer + u',' + sr.RelayMount,
                          cancelled);
            break;
        case 1:
            IcecastServerRead(sr, cancelled);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        sr.L = 0;
        sr.PL = -1;
        // Masked here as well, because ShoutcastRead gives StatsHttpGet no separate password to
        // look for and the caster's errors do not pass through that function.
        sr.FStatError = WithoutSecret(QString::fromUtf8(e.what()), sr.Password);
    }
}

// ---------------------------------------------------------------- the thread

TStatsReaderThrd::TStatsReaderThrd(TPlayerIni& settings) : TThread("StatsReader"), FSettings(settings) {}

// The thread must have ended before the members go, since Execute still uses the event, its lock
// and the settings reference.
TStatsReaderThrd::~TStatsReaderThrd() {
    Terminate();
    WaitFor();
}

void TStatsReaderThrd::TerminatedSet() {
    {
        std::lock_guard l(FEventLock);
        // The flag is set under the lock and stays set until a wait consumes it, so a stop that
        // arrives between two waits is not lost.
        FSignalled = true;
    }
    FEvent.notify_all();
}

bool TStatsReaderThrd::WaitTerminateEvent(int64_t ms) {
    std::unique_lock l(FEventLock);
    // The predicate ignores spurious wake-ups and returns at once if the flag was set before the
    // wait began. False means that the time ran out.
    const bool signalled = FEvent.wait_for(l, std::chrono::milliseconds(ms), [this] { return FSignalled; });
    FSignalled = false; // auto-reset
    return signalled;
}

int TStatsReaderThrd::Pass() {
    Total = 0;
    TListenerTotal total;
    const auto cancelled = [this] { return Terminated(); };
    // The loop goes by index and asks for the count again each round, because outputs can be added
    // or removed while the lock is free.
    for (int i = 0;; ++i) {
        if (Terminated()) break;
        TStatReader sr;
        {
            TBroadcastLock lock;
            TBroadcastOutputs& outs = *FSettings.BOutputs;
            if (i >= outs.Count()) break;
            const TBroadcastOutput& o = outs.GetItem(i);
            // With broadcasting disabled as a whole every output is skipped and the pass returns
            // 0.
            if (!o.bEnabled() || !FSettings.bEnableBroadcast()) continue;
            sr.InEncoder = o.ID;
            sr.Source = o.ListenerSource();
            sr.hEncoder = o.hEncoder;
            sr.sServer = WithoutHttpScheme(o.sServer());
            sr.Password = o.sPassword();
            if (o.bUseRelay()) {
                sr.RelayServer = o.sRelayAddress();
                sr.RelayMount = o.sRelayMount();
                sr.RelayType = o.iRelayType();
                // A relay is asked with its own administrator password, which replaces the
                // output's password set above.
                sr.Password = o.sAdminPassword();
            }
        }
        ReadStatReader(sr, cancelled);
        if (Terminated()) break; // a cancelled read says nothing about the server
        if (OnAfterRead) OnAfterRead(i);
        TBroadcastLock lock;
        TBroadcastOutputs& outs = *FSettings.BOutputs;
        // Another output may stand at this index after the unlocked read. The result is then
        // dropped, as it belongs to the ID it was prepared for.
        if (i >= outs.Count() || outs.GetItem(i).ID != sr.InEncoder) continue;
        TBroadcastOutput& o = outs.GetItem(i);
        if (sr.IntSrv) sr.L = o.FListeners;
        // The peak is only ever raised. With 12 stored, a server peak of 15 gives 15, while a
        // server peak of 10 with 14 current listeners gives 14.
        if (sr.PL != -1 && sr.PL > o.FPeakListeners)
            o.SetPeakListeners(sr.PL);
        else if (sr.L > o.FPeakListeners)
            o.SetPeakListeners(sr.L);
        // A failed read is stored too, as 0 listeners with its error text; a good read stores an
        // empty text and so clears an earlier error.
        o.SetListeners(sr.L);
        o.StatsError = sr.FStatError;
        // Two outputs with the same listener source add to the total once, though each keeps its
        // own count.
        total.Add(sr.Source, sr.L);
        Total = total.Total();
        const TDateTime now = NowDateTime();
        const int minute = TimeOf(now).minute();
        // Passes start a little over 10 s apart, so several fall into one minute and only the
        // first adds a sample. The test is for a different minute, not a greater one, because 59
        // is followed by 0.
        if (minute != o.LastQMinute) {
            o.LastQMinute = minute;
            if (o.Q) o.Q->Push(TBOListeners{o.FListeners, now});
        }
    }
    return Total;
}

bool TStatsReaderThrd::PassAndPublish() {
    const int total = Pass();
    // A terminated pass may have covered only some of the outputs, so its sum is not published.
    if (Terminated()) return false;
    std::unique_lock l(gTotalsLock);
    gTotal = total;
    // Totals of 30, 50 and 40 in turn leave the peak at 50.
    if (gPeak < total) gPeak = total;
    return true;
}

void TStatsReaderThrd::Execute() {
    while (!Terminated()) {
        if (!PassAndPublish()) break;
        // The wait begins after the pass, so slow servers lengthen the interval beyond 10 s.
        // Terminate ends it early.
        WaitTerminateEvent(10000);
    }
}

// ---------------------------------------------------------------- module

void StartStatsReader(TPlayerIni& settings) {
    // While a thread exists, a further call does nothing and its settings are ignored. The thread
    // holds the settings by reference, so they must outlive it, including one still ending in the
    // background.
    if (gThread) return;
    gThread = std::make_unique<TStatsReaderThrd>(settings);
    gThread->Start();
}

void StopStatsReader() {
    if (!gThread) return;
    gThread->Terminate();
    // A request in flight notices the stop at its next poll, so this wait is normally short.
    // Either branch leaves gThread empty, and the reader can be started again.
    if (gThread->WaitFor(250))
        gThread.reset();
    else
        FreeThreadInBackground(std::move(gThread));
}

bool StatsReaderRunning() {
    return gThread != nullptr;
}

int GetTotalListeners() {
    std::shared_lock l(gTotalsLock);
    return gTotal;
}

int GetPeakListeners() {
    std::shared_lock l(gTotalsLock);
    return gPeak;
}

// The peak is left alone, and the next published pass overwrites this total.
void SetTotalListeners(int n) {
    std::unique_lock l(gTotalsLock);
    gTotal = n;
}

// A later pass changes this value only if its total is higher, so setting 0 starts the peak
// afresh.
void SetPeakListeners(int n) {
    std::unique_lock l(gTotalsLock);
    gPeak = n;
}

} // namespace kx
