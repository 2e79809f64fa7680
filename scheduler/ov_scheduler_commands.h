#pragma once
// Helpers of the scheduler's commands that other parts may share: how a
// "send" device name becomes a device file or a local socket, and how a
// command's folder is found when the interpreter has lower-cased it.
// Any thread.

#include <QtCore/QString>

namespace kx {

// "com1" .. "comN" name the serial ports ttyS0 .. ttyS(N-1); other names
// are returned as they are.
QString MapComPortName(const QString& name);

// Where a "send" command writes.
struct TSendTarget {
    enum TKind { None, Device, Socket } Kind = None;
    QString Path;  // the device file or the socket
    QString Error; // why there is none
};
// name as the command gives it: "pipe\x" is the local socket x in
// $XDG_RUNTIME_DIR; any other name is an entry of deviceFolder, matched
// without regard to case, that is a character device. Names holding a
// separator (or "." / "..") name nothing.
TSendTarget ResolveSendTarget(const QString& name, const QString& deviceFolder);

// The path as it is when it exists; else, component by component, the
// entries that match without regard to case (the first in listing order).
QString ResolveCaseInsensitivePath(const QString& path);

} // namespace kx
