#pragma once
// The desktop around us: the freedesktop trash, the file manager over D-Bus
// (org.freedesktop.FileManager1), opening files and addresses with xdg-open,
// and powering the machine off or restarting it through logind.
//
// Callers check the user's rights before asking for a power action. Any
// thread (D-Bus calls block the calling thread until answered).

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace kx::sys {

// Moves a file or folder into the user's trash. 0 on success, else an errno
// value (ENOENT for a missing file).
int MoveToTrash(const QString& path);

// Opens a folder window of the file manager with the item selected; when no
// file manager answers on the bus, opens the item's folder with xdg-open.
bool ShowItemInFileManager(const QString& path, const QDBusConnection& bus = QDBusConnection::sessionBus());

// Opens a file or an address with the user's default program (xdg-open).
bool OpenWithDefaultApp(const QString& pathOrUrl);

enum class TPowerAction { PowerOff, Reboot };
// The logind request for a power action: not interactive, so logind neither
// asks the user nor waits for an authentication agent.
QDBusMessage LogindPowerMessage(TPowerAction action);
// Sends it on the bus (the system bus in production); false with *error set
// when logind refuses or does not answer.
bool RequestPowerAction(TPowerAction action, const QDBusConnection& bus = QDBusConnection::systemBus(),
                        QString* error = nullptr);

} // namespace kx::sys
