/*
 * Answers message boxes without a user and runs the two commands that reach outside the program. A
 * message goes to standard error, the event log and the recorded list, and the caller gets its own
 * unattended answer back. Both commands cut off a fixed-length prefix, so the command word must be
 * matched before they are called. Device writes finish on a detached thread, possibly after the
 * call has returned.
 */
#include "shell/ov_shellservices.h"

#include "foundation/ov_errorreport.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace kx {

namespace {

QString ButtonName(int button) {
    switch (button) {
    case dbYes:
        return QStringLiteral("Yes");
    case dbNo:
        return QStringLiteral("No");
    case dbCancel:
        return QStringLiteral("Cancel");
    default:
        return QStringLiteral("OK");
    }
}

} // namespace

int IShellDialogs::MessageDlg(const QString& text, const QString& caption, TDlgKind kind, unsigned buttons,
                              int unattended) {
    (void)buttons;
    // The three-argument arg() fills all places in one pass, so a "%1" inside the text stays as it
    // is.
    const QString line = QStringLiteral("%1: %2 [%3]")
                             .arg(caption, QString(text).replace(u'\n', u' '), ButtonName(unattended));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    AddLogEntry(line, kind == TDlgKind::Error || kind == TDlgKind::Warning ? lkError : lkSystem);
    Record(text, caption, unattended);
    return unattended;
}

void IShellScheduler::ProcessRunCommand(const QString& command) {
    // "run" and one blank, then the program and its arguments, split as a
    // command line is (quotes group words; no shell runs it).
    const QStringList args = QProcess::splitCommand(command.mid(4));
    if (args.isEmpty()) {
        ReportError(QStringLiteral("run command error: %1 (%2)").arg(command, QStringLiteral("no program")));
        return;
    }
    int error = 0;
    if (!sys::StartDetached(args, &error))
        AddLogEntry(QStringLiteral("run command error: %1 (%2)").arg(sys::SystemErrorText(error), command),
                    lkError);
}

void IShellScheduler::ProcessSendCommand(const QString& command) {
    const QString rest = command.mid(5).trimmed();
    const int blank = rest.indexOf(u' ');
    // The text is trimmed, so -1 means a device without text.
    if (blank <= 0) {
        ReportError(QStringLiteral("send: Invalid command syntax"));
        return;
    }
    // "send ttyS0 ATZ" gives /dev/ttyS0 and the bytes ATZ, CR, LF.
    QString device = rest.left(blank);
    if (!device.contains(u'/')) device = QStringLiteral("/dev/") + device;
    const QByteArray bytes = rest.mid(blank + 1).toLocal8Bit() + "\r\n";
    // Captured by value, since the thread can outlive this call.
    std::thread([device, bytes] {
        SetCurrentThreadName("SendCommand");
        // With O_NONBLOCK a device that is not ready does not stall the thread; a partial write
        // counts as a failure.
        const int fd =
            ::open(QFile::encodeName(device).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            ReportError(QStringLiteral("send: cannot write to \"%1\" (%2)")
                            .arg(device, QString::fromLocal8Bit(strerror(errno))));
        if (fd >= 0) ::close(fd);
    }).detach();
}

} // namespace kx
