#include "platform/system/kx_shell.h"

#include "platform/system/kx_process.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QObject>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace kx::sys {

int MoveToTrash(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return ENOENT;
    QFile file(path);
    if (file.moveToTrash()) return 0;
    return file.error() == QFileDevice::PermissionsError ? EACCES : EIO;
}

bool ShowItemInFileManager(const QString& path, const QDBusConnection& bus) {
    const QString full = QFileInfo(path).absoluteFilePath();
    if (bus.isConnected()) {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // a well-formed URI: blanks and other reserved characters percent-encoded
        msg << QStringList{QUrl::fromLocalFile(full).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return OpenWithDefaultApp(QFileInfo(full).absolutePath());
}

bool OpenWithDefaultApp(const QString& pathOrUrl) {
    if (pathOrUrl.isEmpty()) return false;
    return StartDetached({QStringLiteral("xdg-open"), pathOrUrl});
}

namespace {

// Watches one started xdg-open to its end, then goes. Going with its parent
// earlier leaves the child to be reaped in the background.
class TLaunchWatch : public QObject {
public:
    TLaunchWatch(std::unique_ptr<TChildProcess> child, QString target, TLaunchFailed onFailed,
                 QObject* parent)
        : QObject(parent), FChild(std::move(child)), FTarget(std::move(target)),
          FOnFailed(std::move(onFailed)) {
        FEndFd = FChild->OpenEndDescriptor();
        // Without process descriptors only the start is known.
        if (FEndFd < 0) {
            deleteLater();
            return;
        }
        auto* n = new QSocketNotifier(FEndFd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, n] {
            n->setEnabled(false);
            Ended();
        });
    }
    ~TLaunchWatch() override {
        if (FEndFd >= 0) ::close(FEndFd);
    }

private:
    void Ended() {
        FChild->Wait(0);
        const int status = FChild->Signaled() ? -1 : FChild->ExitCode();
        // The callback may open a modal box: this object is done before it runs.
        const TLaunchFailed onFailed = std::move(FOnFailed);
        const QString target = FTarget;
        deleteLater();
        if (status != 0 && onFailed) onFailed(XdgOpenFailureText(target, status));
    }

    std::unique_ptr<TChildProcess> FChild;
    QString FTarget;
    TLaunchFailed FOnFailed;
    int FEndFd = -1;
};

// Runs the callback from the event loop, unless context is gone by then.
void ReportLater(QObject* context, const TLaunchFailed& onFailed, const QString& reason) {
    if (!onFailed) return;
    QObject* at = context ? context : QCoreApplication::instance();
    if (!at) {
        onFailed(reason);
        return;
    }
    QTimer::singleShot(0, at, [onFailed, reason] { onFailed(reason); });
}

} // namespace

QString XdgOpenFailureText(const QString& pathOrUrl, int exitStatus) {
    QString why;
    switch (exitStatus) {
    case 1:
        why = QStringLiteral("xdg-open did not accept its command line");
        break;
    case 2:
        why = QStringLiteral("it does not exist");
        break;
    case 3:
        why = QStringLiteral("a program xdg-open needs was not found");
        break;
    case 4:
        why = QStringLiteral("no program could open it");
        break;
    case -1:
        why = QStringLiteral("xdg-open was killed");
        break;
    default:
        why = QStringLiteral("xdg-open failed");
        break;
    }
    return exitStatus < 0 ? QStringLiteral("Unable to open \"%1\": %2.").arg(pathOrUrl, why)
                          : QStringLiteral("Unable to open \"%1\": %2 (xdg-open exit status %3).")
                                .arg(pathOrUrl, why)
                                .arg(exitStatus);
}

bool OpenWithDefaultApp(const QString& pathOrUrl, TLaunchFailed onFailed, QObject* context) {
    if (pathOrUrl.isEmpty()) {
        ReportLater(context, onFailed, QStringLiteral("Unable to open: there is nothing to open."));
        return false;
    }
    TSpawnOptions options;
    int error = 0;
    auto child = StartProcess({QStringLiteral("xdg-open"), pathOrUrl}, options, &error);
    if (!child) {
        ReportLater(context, onFailed,
                    QStringLiteral("Unable to open \"%1\": xdg-open could not be started (%2).")
                        .arg(pathOrUrl, SystemErrorText(error)));
        return false;
    }
    QObject* parent = context ? context : QCoreApplication::instance();
    if (parent) new TLaunchWatch(std::move(child), pathOrUrl, std::move(onFailed), parent); // owned by parent
    return true;
}

void ShowItemInFileManager(const QString& path, TLaunchFailed onFailed, QObject* context,
                           const QDBusConnection& bus) {
    const QString full = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(full).absolutePath();
    if (!bus.isConnected()) {
        OpenWithDefaultApp(folder, std::move(onFailed), context);
        return;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    msg << QStringList{QUrl::fromLocalFile(full).toString(QUrl::FullyEncoded)} << QString();
    QObject* parent = context ? context : QCoreApplication::instance();
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000), parent);
    // The watcher goes with context, so the answer is never handled after it.
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch,
                     [watch, folder, onFailed = std::move(onFailed), context] {
                         watch->deleteLater();
                         if (watch->isError()) OpenWithDefaultApp(folder, onFailed, context);
                     });
}

QDBusMessage LogindPowerMessage(TPowerAction action) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        action == TPowerAction::PowerOff ? QStringLiteral("PowerOff") : QStringLiteral("Reboot"));
    msg << false; // interactive
    return msg;
}

bool RequestPowerAction(TPowerAction action, const QDBusConnection& bus, QString* error) {
    if (!bus.isConnected()) {
        if (error) *error = QStringLiteral("The system bus is not available.");
        return false;
    }
    const QDBusMessage reply = bus.call(LogindPowerMessage(action), QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    if (error) *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

} // namespace kx::sys
