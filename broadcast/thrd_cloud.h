#pragma once
// The connection values of the hosted streaming service: the service
// directory lists the names of its streaming servers; each server answers
// "/encoderwizard?user=…&pass=…" with an XML document that carries the
// account's "host", "port" and "password", or with "FAIL".
//
// TCloudThread asks them on a thread of its own and reports through its end
// handler on the main thread. The request addresses carry the password in
// their query (the service asks for it there): they are never logged.

#include "toolkit/kx_threads.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace kx {

// Where the service lives. The program uses the defaults; tests point them
// at a local server.
struct TCloudService {
    // The directory of streaming servers.
    QString DirectoryUrl = QStringLiteral("https://cloud.orvalis.net/cloudsrv");
    // A streaming server's base address: "%1" is the server's name.
    QString ServerUrl = QStringLiteral("https://%1.cloud.orvalis.net");
    // A certificate authority file trusted besides the system's (tests).
    QString CaFile;
};

// An HTTPS GET: TLS 1.2 or later, certificates checked, redirects followed,
// no cookies, 15000 ms to connect and between data, user agent
// "Orvalis/player". False with a reason in error on a network fault, a
// refused certificate or an HTTP error status. Any thread.
bool CloudHttpGet(const QString& url, const QString& caFile, QString& answer, QString& error);

// The directory answer: names separated by commas or blanks, quotes
// allowed; empty names dropped.
QStringList ParseCloudServerList(const QString& answer);

// The values of the service's XML answer: the trimmed "host", "port" and
// "password" attributes of the element that carries them (the last one).
struct TCloudSettings {
    QString Host, Port, Password;
};
bool ParseCloudSettings(const QString& xml, TCloudSettings& out);

class TCloudThread : public TThread {
public:
    TCloudThread(QString username, QString password, TCloudService service, std::function<void()> onDone);

    // Read after the end handler has run.
    QStringList Res; // "ERR" for an unreachable server, else an XML answer
    QString Err;     // "Failed to obtain server address." when the directory failed

protected:
    void Execute() override;

private:
    QString FUsername, FPassword;
    TCloudService FService;
    std::function<void()> FOnDone;
};

// The message of a finished request when it gave no configuration
// ("Account not found." or "Unable to process request at this moment,
// please try again."), and the XML answer when there is one.
QString CloudResultText(const TCloudThread& thread, QString* xml);

} // namespace kx
