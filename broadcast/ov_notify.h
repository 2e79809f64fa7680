#pragma once
// Notifications to the station staff: a server connection change of a
// stream output, an action of the silence detector and an error go to every
// request of the HTTP request list whose flag for that kind is on, as an
// HTTP GET request ("%msgtype" and "%msgtext" filled in) or, for a target
// that is an e-mail address, as a mail. Each notification runs on a
// short-lived thread of its own; only the newest one logs its failures, and
// those lines raise no further notification.

#include <QtCore/QString>

#include <vector>

namespace kx {

enum TOVNotifyType { ntServer = 0, ntSilence = 1, ntError = 2 };
// "server", "silence", "error".
QString NotifyTypeName(TOVNotifyType type);

struct TReq {
    bool NotifyErrors = false, NotifyServer = false, NotifySilence = false;
    int HttpEncoding = 0; // 0 UTF-8, otherwise ANSI
    QString URL;
};
using TReqList = std::vector<TReq>;

struct TEmailParams {
    QString EmailSubject = QStringLiteral("Notification");
    QString EmailFrom, EmailHost;
    int EmailPort = 25;
    QString EmailUser, EmailPassword;
    bool EmailUseTLS = false;
    // TLS from the first byte (SMTPS) rather than STARTTLS; Init sets it for
    // TLS on port 465, the SMTPS port.
    bool EmailImplicitTLS = false;
    // Copies the player settings of the same names.
    void Init();
};

// Notification threads allowed at once.
constexpr int kMaxNotifyThreads = 21;

// Starts a notification thread unless 21 run, HTTP requests are off or no
// request has the kind's flag. Main thread.
void SendNotification(const QString& text, TOVNotifyType type);
// One plain-text message per comma-separated address; throws
// std::runtime_error with the failure text ("E-mail authentication error."
// when the server refuses the login).
void SendEmail(const QString& recipients, const QString& body, const TEmailParams& params);
// The text's UTF-8 (utf8) or ANSI bytes URL-encoded.
QString URLEncodeText(const QString& text, bool utf8);
// Gives the event log its TRACK element and its notifications (the host
// settings' FormatTrackXML and Notify). Main thread.
void InstallNotificationHooks();
// Notification threads running now.
int NotifyThreadsRunning();

} // namespace kx
