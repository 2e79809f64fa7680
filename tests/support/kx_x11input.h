#pragma once
// Tests that drive the X server's pointer and keyboard as a user does
// (xdotool: moves, clicks, keys) take turns: the pointer and the keyboard
// focus are one per display, and tests that run at once on the same server
// would click into each other's windows. Hold one of these for the test;
// it waits for the display's lock file (flock, released when the holder
// ends, however it ends).

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kx::test {

class TX11InputLock {
public:
    TX11InputLock() {
        QByteArray display = qgetenv("DISPLAY");
        display.replace(':', '_').replace('/', '_');
        const QByteArray path = "/tmp/kx-x11-input-" + QByteArray::number(getuid()) + "-" + display + ".lock";
        FFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd >= 0) ::flock(FFd, LOCK_EX);
    }
    ~TX11InputLock() {
        if (FFd >= 0) ::close(FFd);
    }
    TX11InputLock(const TX11InputLock&) = delete;
    TX11InputLock& operator=(const TX11InputLock&) = delete;

private:
    int FFd = -1;
};

} // namespace kx::test
