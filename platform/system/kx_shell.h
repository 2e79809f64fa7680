#pragma once
// The desktop around us: the freedesktop trash, the file manager over D-Bus
// (org.freedesktop.FileManager1), opening files and addresses with xdg-open,
// and powering the machine off or restarting it through logind.
//
// Callers check the user's rights before asking for a power action. Any
// thread (D-Bus calls block the calling thread until answered).

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

#include <functional>

class QObject;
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

// Why a launch failed, in words for the operator (names what was to open).
using TLaunchFailed = std::function<void(const QString& reason)>;

// The same, watched without waiting: onFailed runs later, from the event
// loop of the calling thread, when xdg-open cannot be started (missing, not
// executable) or ends with a non-zero status (it found no program for the
// item, or that program failed to start). It never runs once context is
// gone. False when xdg-open could not be started at all (onFailed still
// runs, from the event loop). Main thread (or another thread with an event
// loop, context living there).
bool OpenWithDefaultApp(const QString& pathOrUrl, TLaunchFailed onFailed, QObject* context);

// ShowItemInFileManager without blocking: the file manager is asked over the
// bus asynchronously, and the folder opened with the watched xdg-open above
// when none answers. Failures reach onFailed as above.
void ShowItemInFileManager(const QString& path, TLaunchFailed onFailed, QObject* context,
                           const QDBusConnection& bus = QDBusConnection::sessionBus());

// The words for how xdg-open ended: its documented exit statuses.
QString XdgOpenFailureText(const QString& pathOrUrl, int exitStatus);

enum class TPowerAction { PowerOff, Reboot };
// The logind request for a power action: not interactive, so logind neither
// asks the user nor waits for an authentication agent.
QDBusMessage LogindPowerMessage(TPowerAction action);
// Sends it on the bus (the system bus in production); false with *error set
// when logind refuses or does not answer.
bool RequestPowerAction(TPowerAction action, const QDBusConnection& bus = QDBusConnection::systemBus(),
                        QString* error = nullptr);

} // namespace kx::sys
