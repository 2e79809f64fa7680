/*
 * Turns an event text into HTTP GET requests or mails on a worker thread of its own. The installed
 * hook queues the call to the main thread, where SendNotification checks the thread cap, the HTTP
 * switch and the request flags before it starts a thread. The thread copies the request list and
 * mail settings while it is constructed, so Execute reads no player settings. Two atomics link the
 * threads: a count of living thread objects and the address of the newest, which decides whose
 * failures reach the log.
 */
#include "broadcast/ov_notify.h"

#include "broadcast/ov_export.h"
#include "broadcast/ov_net.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QLocale>

#include <atomic>
#include <stdexcept>

namespace kx {

namespace {

std::atomic<int> gNotifyRunning{0};
// Compared as an address and not dereferenced, so it may outlast the object it names.
std::atomic<const void*> gNewestNotify{nullptr};

bool Flag(const TReq& r, TOVNotifyType t) {
    switch (t) {
    case ntServer:
        return r.NotifyServer;
    case ntSilence:
        return r.NotifySilence;
    case ntError:
        return r.NotifyErrors;
    }
    // Reached for a number outside the enum, which the hook's cast from int lets through; it
    // matches no request.
    return false;
}

// The braces fill TReq by position, so their order must follow its fields.
TReqList RequestList() {
    TReqList list;
    for (const THTTPRequest& r : *PlayerIni().HTTPReq)
        list.push_back({r.NotifyErrors(), r.NotifyServer(), r.NotifySilence(), r.HttpEncoding(), r.URL()});
    return list;
}

class TRThread final : public TThread {
public:
    TRThread(TOVNotifyType t, QString s)
        : TThread("Notification"), T(t), S(std::move(s)), Req(RequestList()) {
        // Counted on the caller's thread before Start, so the next SendNotification already sees
        // this one.
        gNotifyRunning.fetch_add(1);
        HTTPRequestUserAgent = PlayerIni().HTTPRequestUserAgent();
        EmailParams.Init();
        // The mail's date: the station clock when the event happened.
        const QDateTime now = GetStationNow();
        // Only mails carry this prefix; HTTP requests send the bare text.
        Stamp = QStringLiteral("[%1 %2] ")
                    .arg(QLocale().toString(now.date(), QLocale::ShortFormat),
                         QLocale().toString(now.time(), QLocale::LongFormat));
    }
    ~TRThread() override { gNotifyRunning.fetch_sub(1); }

protected:
    void Execute() override {
        for (size_t i = 0; i < Req.size(); ++i) {
            const TReq& r = Req[i];
            const bool isUnicode = r.HttpEncoding == 0;
            Dest = r.URL;
            if (!Flag(r, T)) continue;
            QString err;
            if (IsMailTarget(Dest)) {
                try {
                    SendEmail(Dest, Stamp + S, EmailParams);
                } catch (const std::exception& e) {
                    // Kept as text, so that one failed mail does not stop the remaining requests.
                    err = QString::fromUtf8(e.what());
                }
            } else {
                QString url = Dest;
                // The type goes in first, so nothing in the event's text can be taken for this
                // placeholder.
                url.replace(QStringLiteral("%msgtype"), NotifyTypeName(T));
                url.replace(QStringLiteral("%msgtext"), URLEncodeText(S, isUnicode));
                TNetOptions o;
                o.UserAgent = HTTPRequestUserAgent;
                NetGet(url, o, {}, err);
            }
            // Tested after each request: an older thread still sends all of its requests, but logs
            // nothing once a newer one is stored.
            if (err.isEmpty() || gNewestNotify.load() != this) continue;
            // The number is the place in the whole list, skipped requests included.
            Msg = QStringLiteral("Notification (#%1) error: %2").arg(i + 1).arg(MaskUrlCredentials(err));
            const QString line = Msg;
            RunInMainThread([line] {
                SuppressNextLogNotification();
                AddLogEntry(line, lkError);
            });
        }
    }

private:
    QString Dest;
    TOVNotifyType T;
    QString S, Msg, Stamp;
    TReqList Req;
    QString HTTPRequestUserAgent;
    TEmailParams EmailParams;
};

} // namespace

QString NotifyTypeName(TOVNotifyType type) {
    switch (type) {
    case ntServer:
        return QStringLiteral("server");
    case ntSilence:
        return QStringLiteral("silence");
    case ntError:
        return QStringLiteral("error");
    }
    return {};
}

void TEmailParams::Init() {
    TPlayerIni& ini = PlayerIni();
    EmailSubject = ini.EmailSubject();
    EmailFrom = ini.EmailFrom();
    EmailHost = ini.EmailHost();
    EmailPort = ini.EmailPort();
    EmailUser = ini.EmailUser();
    EmailPassword = ini.EmailPassword();
    EmailUseTLS = ini.EmailUseTLS();
    // Derived from the two fields above, so it must follow them.
    EmailImplicitTLS = EmailUseTLS && EmailPort == 465;
}

void SendNotification(const QString& text, TOVNotifyType type) {
    if (gNotifyRunning.load() >= kMaxNotifyThreads || !PlayerIni().bHTTPOn()) return;
    bool wanted = false;
    for (const TReq& r : RequestList())
        wanted = wanted || Flag(r, type);
    if (!wanted) return;
    auto* t = new TRThread(type, text);
    t->FreeOnTerminate = true;
    // Stored before Start, so the thread finds itself the newest from its first request on. After
    // Start the object may delete itself and must not be used.
    gNewestNotify.store(t);
    t->Start();
}

void SendEmail(const QString& recipients, const QString& body, const TEmailParams& params) {
    TMailServer server;
    server.Host = params.EmailHost;
    // Keeps the low 16 bits: 65561 becomes 25.
    server.Port = params.EmailPort & 0xFFFF;
    server.User = params.EmailUser;
    server.Password = params.EmailPassword;
    server.RequireTls = params.EmailUseTLS;
    server.ImplicitTls = params.EmailImplicitTLS;
    QList<TMailMessage> messages;
    for (const QString& piece : recipients.split(u',')) {
        const QString to = piece.trimmed();
        // Doubled or trailing commas leave empty pieces.
        if (to.isEmpty()) continue;
        messages.push_back({QStringLiteral("Orvalis"), params.EmailFrom, to, params.EmailSubject, body});
    }
    if (messages.isEmpty()) return;
    QString error;
    bool denied = false;
    if (SendMail(server, messages, error, &denied)) return;
    if (denied) throw std::runtime_error("E-mail authentication error.");
    throw std::runtime_error(error.toStdString());
}

QString URLEncodeText(const QString& text, bool utf8) {
    return QString::fromLatin1(UrlEncode(utf8 ? text.toUtf8() : sys::UnicodeToAnsi(text)));
}

void InstallNotificationHooks() {
    // Works on a copy of the current settings, so the other hooks survive.
    THostSettings host = *HostSettings();
    host.FormatTrackXML = [](const TPlaylistEntry& entry) { return FormatTrackXML(entry, false); };
    // The log may be written on any thread; the notification starts on the main one.
    host.Notify = [](int type, const QString& text) {
        QueueInMainThread([type, text] { SendNotification(text, TOVNotifyType(type)); });
    };
    SetHostSettings(std::move(host));
}

int NotifyThreadsRunning() {
    return gNotifyRunning.load();
}

} // namespace kx
