/*
 * Runs a "download" command on a thread of its own: the command text is split into parts, a
 * podcast feed is resolved to an episode address, and the data goes into a temporary file or a
 * null stream. Scheme and target are checked before the transfer starts. Each failure leaves
 * Execute early through one error report, while success posts a log line to the main thread. An
 * atomic count shared by the thread objects backs Running.
 */
#include "broadcast/thrd_download.h"

#include "audio/audio_netstream.h"
#include "broadcast/ov_net.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>

#include <atomic>
#include <cstdio>

namespace kx {

namespace {
std::atomic<int> gDownloads{0};
}

TDownloadCommand ParseDownloadCommand(const QString& command) {
    TDownloadCommand c;
    // Skips the 9 characters of "download " unchecked. "download podcast A my file.mp3" gives
    // Podcast, Address "A" and Target "my file.mp3", since the first blank after the address ends
    // it.
    QString rest = command.mid(9);
    if (rest.startsWith(QLatin1String("podcast "))) {
        c.Podcast = true;
        rest.remove(0, 8);
    }
    const qsizetype blank = rest.indexOf(u' ');
    if (blank < 0) {
        c.Address = rest;
    } else {
        c.Address = rest.left(blank);
        c.Target = rest.mid(blank + 1);
    }
    return c;
}

// The count follows the object's life, from here to the destructor, so a thread made but not yet
// started counts too.
TDownloadThrd::TDownloadThrd(QString command) : TThread("Download"), InCmd(std::move(command)) {
    gDownloads.fetch_add(1);
}

TDownloadThrd::~TDownloadThrd() {
    gDownloads.fetch_sub(1);
}

int TDownloadThrd::Running() {
    return gDownloads.load();
}

void TDownloadThrd::Execute() {
    const TDownloadCommand cmd = ParseDownloadCommand(InCmd);
    QString address = cmd.Address;
    const auto fail = [](const QString& message) {
        ReportError(MaskUrlCredentials(QStringLiteral("Download file error: ") + message));
    };
    if (cmd.Podcast) {
        const TPodcastEpisode ep = ResolvePodcastUrl(address);
        if (ep.Url.isEmpty()) {
            fail(ep.Error.isEmpty() ? QStringLiteral("no episode in the feed %1").arg(address) : ep.Error);
            return;
        }
        address = ep.Url;
    }
    // Checked after the podcast step, so an address taken from a feed must pass as well.
    const QString scheme = UrlScheme(address);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("ftp")) {
        fail(QStringLiteral("Unsupported address: %1").arg(address));
        return;
    }
    if (!cmd.Target.isEmpty() && !CheckRemotePath(cmd.Target, true)) {
        fail(QStringLiteral("The target is outside the allowed folders: %1").arg(cmd.Target));
        return;
    }
    TNetOptions o;
    o.UserAgent = QStringLiteral("Orvalis/player");
    o.Schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp")};
    QString error;
    qint64 bytes = 0;
    bool ok = false;
    if (cmd.Target.isEmpty()) {
        TNullStream null;
        ok = NetGet(
            address, o, [&](const char* d, size_t n) { return null.write(d, qint64(n)) == qint64(n); },
            error);
        bytes = null.size();
    } else {
        // The temporary file lies beside the target, hence on the same file system, where rename
        // can replace the old file in one step.
        const QString tmp = cmd.Target + QStringLiteral(".part~");
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail(f.errorString());
            return;
        }
        ok = NetGet(
            address, o, [&](const char* d, size_t n) { return f.write(d, qint64(n)) == qint64(n); }, error);
        if (ok && !f.flush()) {
            ok = false;
            error = f.errorString();
        }
        bytes = f.size();
        f.close();
        // std::rename replaces an existing target; QFile::rename would refuse.
        if (ok &&
            std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(cmd.Target).constData()) != 0) {
            ok = false;
            error = QString::fromLocal8Bit(strerror(errno));
        }
        if (!ok) QFile::remove(tmp);
    }
    if (!ok) {
        fail(error);
        return;
    }
    const QString target = cmd.Target.isEmpty() ? QStringLiteral("NUL") : cmd.Target;
    const QString line =
        QStringLiteral("Download complete [%1] (%2 Kbytes saved to %3)")
            .arg(MaskUrlCredentials(address), QLocale().toString(double(bytes) / 1024.0, 'f', 0), target);
    RunInMainThread([line] { AddLogEntry(line, lkNone); });
}

void StartDownload(const QString& command) {
    auto* t = new TDownloadThrd(command);
    // Set before Start, because the thread may finish at once; t must not be used afterwards.
    t->FreeOnTerminate = true;
    t->Start();
}

} // namespace kx
