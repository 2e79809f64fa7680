// The helper's conversion mode: one file through the preset's encoder.
#include "library/ov_helper.h"

#include "foundation/ov_messages.h"
#include "foundation/ov_settings.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_process.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kx {

// Produces the program and its arguments as a list, so no shell quoting is needed. The folder
// prefix is removed first, so that the encoder mapping sees the bare program name.
QStringList ConversionArguments(const QString& command, const QString& input, const QString& output) {
    QString cmd = command.trimmed();
    // The Windows program kept its encoders in a "plugins" folder.
    for (const char* prefix : {"plugins\\", "plugins/"})
        if (cmd.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) cmd = cmd.mid(int(strlen(prefix)));
    // Split before the paths are put in: a file name with blanks or quotes then stays one
    // argument.
    QStringList args = QProcess::splitCommand(LinuxEncoderCommandLine(cmd));
    if (args.isEmpty()) return {};
    bool placed = false;
    // Starts at 1 because the program name is not searched for placeholders. One placeholder
    // anywhere turns off the appending below, so a command with only "%1" gets no output path
    // added.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i].contains(QLatin1String("%1")) || args[i].contains(QLatin1String("%2"))) {
            placed = true;
            args[i].replace(QLatin1String("%1"), input).replace(QLatin1String("%2"), output);
        }
    }
    if (!placed) args << input << output;
    return args;
}

namespace {

// How far the encoder has read the input file (bytes), from its open file
// descriptors; -1 when it has none open on it.
int64_t ReadPosition(pid_t pid, const QString& input) {
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System)) {
        // The link targets are full resolved paths, so input has to be canonical for this to
        // match; RunHelperConversion passes it that way.
        if (QFileInfo(fdDir + u'/' + fd).symLinkTarget() != input) continue;
        QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("pos:")) return line.mid(4).trimmed().toLongLong();
    }
    return -1;
}

QString FreeName(const QString& folder, const QString& base, const QString& ext) {
    QString name = folder + u'/' + base + u'.' + ext;
    // Numbering starts at 2: when "song.mp3" exists the next tries are "song (2).mp3" and "song
    // (3).mp3".
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = folder + QStringLiteral("/%1 (%2).%3").arg(base).arg(n).arg(ext);
    return name;
}

} // namespace

int RunHelperConversion(int32_t window, const QString& file, const QString& outFolder, const QString& ext,
                        const QString& command) {
    constexpr int kMax = 1000;
    auto report = [window](int32_t what, int32_t value) {
        int32_t answer = 0;
        // A window that cannot be reached counts as the answer 0, so the conversion goes on
        // without it.
        if (!ipc::SendDirect(window, WM_PROGRESS, what, value, 2000, &answer)) return 0;
        return answer;
    };
    const QString input = QFileInfo(file).canonicalFilePath();
    // Without dots and slashes ".mp3" becomes "mp3", and the extension cannot lead into another
    // folder. If nothing is left, no conversion starts.
    const QString cleanExt = QString(ext).remove(u'.').remove(u'/');
    const QString base = QFileInfo(file).completeBaseName();
    int rc = 1;
    if (!input.isEmpty() && !cleanExt.isEmpty() && QFileInfo(outFolder).isDir()) {
        // Written under a temporary name: a stopped or failed run leaves no partial file.
        const QString temp =
            outFolder + QStringLiteral("/.%1.part%2.%3").arg(base).arg(::getpid()).arg(cleanExt);
        const QStringList args = ConversionArguments(command, input, temp);
        auto child = args.isEmpty() ? nullptr : sys::StartProcess(args);
        if (child) {
            report(0, kMax);
            // At least 1, since an empty input would otherwise cause a division by zero below.
            const int64_t size = std::max<int64_t>(1, QFileInfo(input).size());
            bool stopped = false;
            int32_t shown = 0;
            // The wait also paces the loop: progress is looked up about every 200 ms until the
            // encoder ends.
            while (!child->Wait(200)) {
                const int64_t pos = ReadPosition(child->Pid(), input);
                // Without a position nothing is reported in this round, so no stop answer is
                // fetched either.
                if (pos < 0) continue;
                // An encoder may read parts of its input again: the bar never goes back.
                shown = std::max(shown, int32_t(std::min<int64_t>(kMax, pos * kMax / size)));
                if (report(1, shown) == 1) {
                    ::kill(child->Pid(), SIGTERM);
                    // The encoder gets three seconds to end by itself before it is killed. The
                    // wait after that makes sure it is gone before its partial file is removed.
                    if (!child->Wait(3000)) ::kill(child->Pid(), SIGKILL);
                    child->Wait();
                    stopped = true;
                    break;
                }
            }
            // Exit code 0 alone is not enough: the output must also hold data and the rename must
            // succeed, or rc stays 1.
            if (!stopped && child->ExitCode() == 0 && QFileInfo(temp).size() > 0 &&
                QFile::rename(temp, FreeName(outFolder, base, cleanExt)))
                rc = 0;
        }
        // After a successful rename the temporary name no longer exists and this does nothing;
        // otherwise it clears the partial output.
        QFile::remove(temp);
    }
    // Posted on every path, even when no encoder was started, so it tells the window that the run
    // is over and not that it succeeded; the return value tells that.
    ipc::PostDirect(window, WM_PROGRESS, 2, 0);
    return rc;
}

} // namespace kx
