#include "tests/support/kx_xvfb.h"

#include "toolkit/kx_gldriver.h"

#include <QtCore/QByteArray>
#include <QtCore/QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace kx::test {

void EnsureXServer(int argc, char** argv) {
    if (qgetenv("KX_TEST_X11") != "1") return;
    KeepGlDriverLoaded();
    // Without a session bus D-Bus would start one of its own on the X server
    // (autolaunch), which outlives the test and holds xvfb-run open: point the
    // tests at none instead.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kx-no-session-bus");
    if (!qgetenv("DISPLAY").isEmpty()) return;
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty() || qEnvironmentVariableIsSet("KX_TEST_X11_STARTED")) {
        std::fprintf(stderr, "no X server and no xvfb-run: rendering offscreen\n");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    qputenv("KX_TEST_X11_STARTED", "1"); // once: a server that does not come up is not tried again
    // xvfb-run -a takes the first free display from the one given: starting
    // apart keeps test programs that start at once from picking the same one.
    const std::string first = std::to_string(100 + getpid() % 20000);
    const std::string path = xvfbRun.toStdString();
    std::vector<char*> args{const_cast<char*>(path.c_str()), const_cast<char*>("-n"),
                            const_cast<char*>(first.c_str()), const_cast<char*>("-a"),
                            const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1280x1024x24 -nolisten tcp")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    std::perror("xvfb-run");
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace kx::test
