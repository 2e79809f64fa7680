#include "platform/system/kx_shell.h"

#include "platform/system/kx_process.h"

#include <cerrno>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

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
