#pragma once
// One small libcurl layer for the player's short network jobs: HTTP GET
// (requests, notifications, downloads), FTP upload and download, and SMTP
// mail. Every call is blocking and meant for a worker thread.
//
// Common rules: certificates are verified (the file named by the
// environment variable CURL_CA_BUNDLE is trusted in place of the system's
// store when set), TLS below 1.2 is never offered, no cookies are kept,
// redirects are followed to http and https only, and an address of another
// scheme than the call allows is refused before anything is opened.
// Error texts never carry a user name or password written in an address.

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace kx {

// Receives the body of a transfer; false stops it with an error.
using TNetSink = std::function<bool(const char* data, size_t size)>;

struct TNetOptions {
    int ConnectTimeoutMs = 15000;
    // A transfer that moves no byte for this long fails.
    int StallTimeoutMs = 15000;
    QString UserAgent;
    // Schemes the address (and for HTTP its redirects) may use, lower case.
    QStringList Schemes{QStringLiteral("http"), QStringLiteral("https")};
    // A certificate file trusted in place of the system's store (empty: the
    // store, or CURL_CA_BUNDLE when set).
    QString CaFile;
    // HTTP: called once before the first body byte with the announced
    // length (-1 unknown).
    std::function<void(int64_t total)> Total;
    // Polled during the transfer; true ends it with the error "cancelled".
    std::function<bool()> Cancelled;
};

// The address with "user:password@" of its authority replaced by "***@".
// Also used on whole log lines that quote an address.
QString MaskUrlCredentials(const QString& text);
// The scheme of the address in lower case ("" when it has none).
QString UrlScheme(const QString& url);

// GET into the sink (nullptr: the answer is read and dropped). An answer
// status from 400 on fails with "HTTP <code>" followed by the answer body
// in quotes, cut to 200 characters on one line. Returns true on success;
// error is set otherwise.
bool NetGet(const QString& url, const TNetOptions& options, const TNetSink& sink, QString& error);

// One part of a multipart/form-data body: a file part when FileName is set.
struct TFormPart {
    QString Name, FileName, ContentType;
    QByteArray Data;
};

// POST of a multipart/form-data body; the answer goes to the sink as with
// NetGet, and a status from 400 on fails the same way.
bool NetPostForm(const QString& url, const QList<TFormPart>& parts, const TNetOptions& options,
                 const TNetSink& sink, QString& error);

struct TFtpTarget {
    QString Host;
    int Port = 21;
    QString User, Password;
    bool Passive = true;
    QString Dir; // remote folder; empty: the login folder
};

// Stores the bytes as the remote file name (replacing it), binary transfer.
bool FtpUpload(const TFtpTarget& target, const QString& remoteName, const QByteArray& bytes,
               const TNetOptions& options, QString& error);

struct TMailServer {
    QString Host;
    int Port = 25;
    QString User, Password;
    bool RequireTls = false; // STARTTLS with a verified certificate, or nothing is sent
    // With RequireTls: TLS from the first byte (SMTPS, as on port 465)
    // instead of STARTTLS on a plain connection.
    bool ImplicitTls = false;
    int TimeoutMs = 15000;
};

struct TMailMessage {
    QString FromName, FromAddress, To, Subject, Body;
};

// Sends one plain-text UTF-8 message per message over one connection.
// A refused login fails with loginDenied set.
bool SendMail(const TMailServer& server, const QList<TMailMessage>& messages, QString& error,
              bool* loginDenied = nullptr);

} // namespace kx
