/*
 * Runs the update check and the installer download on worker threads and hands their outcome to
 * the main thread. A check posts the installed version, splits the reply into version and date,
 * stores both in the process-wide result and only then queues the caller's callback. That result
 * and the dialog flag are touched on the main thread alone, so the worker reaches them through
 * RunInMainThread or queued calls. A download streams into a temporary file that takes the final
 * name once the transfer is complete. Queued calls capture copies, because the worker may already
 * be freed when they run.
 */
#include "dialogs/ov_update.h"

#include "foundation/ov_datafolder.h"
#include "mainwindow/ov_mainmenus.h"
#include "toolkit/kx_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

namespace kx {

namespace {

// Written and read on the main thread only.
TUpdateCheckResult gResult;
bool gCheckDialogOpen = false;
std::atomic<int> gRunningChecks{0};

QString Base(const char* name) {
    QString s = qEnvironmentVariable(name).trimmed();
    while (s.endsWith(u'/'))
        s.chop(1);
    return s;
}

} // namespace

TSupportAddresses SupportAddresses() {
    return {Base("ORVALIS_UPDATE_URL"), Base("ORVALIS_DOWNLOAD_URL"), Base("ORVALIS_BUGREPORT_URL"),
            qEnvironmentVariable("ORVALIS_SUPPORT_CA")};
}

TNetOptions SupportNetOptions() {
    TNetOptions o;
    o.ConnectTimeoutMs = 15000;
    o.StallTimeoutMs = 15000;
    o.UserAgent = QStringLiteral("Orvalis/player");
    o.CaFile = SupportAddresses().CaFile;
    return o;
}

TUpdateCheckResult GetUpdateCheckResult() {
    return gResult;
}

// The count decides, not the content: "2.1\n" has one line and gives "n/a", while "2.1\nMay\n"
// splits into three pieces, counts as two lines and gives "2.1" and "May". An empty reply counts
// as one line.
void SplitUpdateReply(const QString& reply, QString& latestVer, QString& latestDate) {
    QString text = reply;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');
    // A text ending in a line break has no further line after it.
    const qsizetype count = lines.size() - (text.endsWith(u'\n') ? 1 : 0);
    if (count < 2) {
        latestVer = QStringLiteral("n/a");
        latestDate.clear();
        return;
    }
    latestVer = lines[0].trimmed();
    latestDate = lines[1].trimmed();
}

TCheckOutcome CheckOutcome(const QString& installedVer, const QString& latestVer) {
    // Usability is tested first, so a reply without a proper version is reported as a failed check
    // and not as being up to date.
    if (!UsableVersion(latestVer)) return TCheckOutcome::Failed;
    return UpdateNoticeDue(installedVer, latestVer) ? TCheckOutcome::Newer : TCheckOutcome::Latest;
}

bool RequestLatestVersion(const QString& installedVer, QString& reply, QString& error) {
    const QString base = SupportAddresses().UpdateService;
    if (base.isEmpty()) {
        error = QStringLiteral("no update service is configured");
        return false;
    }
    QByteArray body;
    bool tooLong = false;
    const TNetSink sink = [&](const char* data, size_t size) {
        // A chunk that would take the body past the limit is refused whole, and returning false
        // tells the transfer to stop. A reply of exactly 65536 bytes still fits.
        if (body.size() + qsizetype(size) > kMaxUpdateReply) {
            tooLong = true;
            return false;
        }
        body.append(data, qsizetype(size));
        return true;
    };
    const QList<TFormPart> form{{QStringLiteral("version"), {}, {}, installedVer.toUtf8()},
                                {QStringLiteral("program"), {}, {}, QByteArrayLiteral("player")}};
    if (!NetPostForm(base + QStringLiteral("/script/checkupdate3.php"), form, SupportNetOptions(), sink, error)) {
        // The transfer's own message would not tell that the sink stopped it, so the real cause
        // replaces it.
        if (tooLong) error = QStringLiteral("the reply is longer than %1 bytes").arg(kMaxUpdateReply);
        return false;
    }
    reply = QString::fromUtf8(body);
    return true;
}

TCheckLatestThrd::TCheckLatestThrd(bool silent, std::function<void()> terminateCallback, bool checkFormExists,
                                   std::function<void(const QString&)> onError)
    : TThread("update check"), FSilent(silent), FTerminateCallback(std::move(terminateCallback)),
      CheckFormExists(checkFormExists), FOnError(std::move(onError)) {
    // The thread frees itself when it ends, so nobody may keep a pointer to it after Start.
    FreeOnTerminate = true;
    // Writes the shared result, so the object has to be constructed on the main thread.
    gResult.InstalledVer = GetFileVersionText(QCoreApplication::applicationFilePath());
    // Counted from construction and not from the start of Execute, so a check is included before
    // its thread gets to run. CheckTerminated takes it off again.
    ++gRunningChecks;
}

void TCheckLatestThrd::Execute() {
    QString reply, error;
    // The worker takes its copy of the version on the main thread, which owns the shared result,
    // and waits until it has it.
    const QString installed = [] {
        QString v;
        RunInMainThread([&v] { v = gResult.InstalledVer; });
        return v;
    }();
    if (!RequestLatestVersion(installed, reply, error)) {
        // This text has a single line, so SplitUpdateReply turns it into "n/a" with an empty date.
        // A failed request thus overwrites the result of an earlier check.
        reply = QStringLiteral("HTTP error. Try again later.");
        // The box is the dialog's, shown on the main thread; a dialog that
        // is gone by then shows nothing.
        if (!FSilent && FOnError)
            QueueInMainThread([onError = FOnError, error] { onError(QStringLiteral("An error occurred: %1").arg(error)); });
    }
    QString latest, date;
    SplitUpdateReply(reply, latest, date);
    // This call waits until the result is stored, so the callback queued afterwards finds it in
    // place. A terminated check leaves the old result alone but still goes through
    // CheckTerminated, which keeps the running count right.
    if (!Terminated())
        RunInMainThread([&] {
            gResult.LatestVer = latest;
            gResult.LatestDate = date;
        });
    CheckTerminated();
}

void TCheckLatestThrd::CheckTerminated() {
    QueueInMainThread([callback = FTerminateCallback, checkForm = CheckFormExists] {
        // The count drops before the early returns, so a check whose callback is discarded is no
        // longer counted as running.
        --gRunningChecks;
        // The flag is read when the call runs and not when it is queued, so a dialog closed in
        // between gets no callback.
        if (checkForm && !gCheckDialogOpen) return;
        if (QCoreApplication::closingDown() || !callback) return;
        callback();
    });
}

void StartUpdateCheck(std::function<void()> callback) {
    (new TCheckLatestThrd(true, std::move(callback), false))->Start();
}

void SetCheckDialogOpen(bool open) {
    gCheckDialogOpen = open;
}

bool CheckDialogOpen() {
    return gCheckDialogOpen;
}

int RunningUpdateChecks() {
    return gRunningChecks.load();
}

// ---------------------------------------------------------------- download

QString UpdateInstallerFileName() {
    return DataFolder() + QStringLiteral("Temp/orvalis_setup.exe");
}

void TUpdateDownloadThrd::Execute() {
    const QString target = UpdateInstallerFileName();
    QString url = Url;
    if (url.isEmpty()) {
        const QString base = SupportAddresses().DownloadServer;
        if (!base.isEmpty()) url = base + QStringLiteral("/orvalis_setup.exe");
    }
    QString error;
    bool ok = false;
    if (url.isEmpty()) {
        error = QStringLiteral("no download server is configured");
    } else {
        QDir().mkpath(QFileInfo(target).absolutePath());
        // A name of this download's own: two downloads never write one file.
        QTemporaryFile part(target + QStringLiteral(".XXXXXX.part"));
        if (!part.open()) {
            error = QStringLiteral("%1 could not be created: %2").arg(target, part.errorString());
        } else {
            // A total of -1 means that no size was announced; the length comparison after the
            // transfer is then skipped.
            int64_t total = -1, received = 0;
            bool writeFailed = false;
            TNetOptions o = SupportNetOptions();
            o.Total = [&](int64_t t) { total = t; };
            o.Cancelled = [this] { return Terminated(); };
            const TNetSink sink = [&](const char* data, size_t size) {
                if (part.write(data, qint64(size)) != qint64(size)) {
                    writeFailed = true;
                    return false;
                }
                received += int64_t(size);
                // The flag lets one progress call wait at a time, so fast chunks cannot flood the
                // main thread's queue. It is cleared before the callback runs, so a chunk arriving
                // meanwhile can queue the next one. The shared pointer keeps the flag alive after
                // the thread is gone.
                if (Progress && !FProgressPending->exchange(true))
                    QueueInMainThread([progress = Progress, pending = FProgressPending, received, total] {
                        *pending = false;
                        progress(received, total);
                    });
                return true;
            };
            ok = NetGet(url, o, sink, error);
            if (writeFailed) error = QStringLiteral("%1 could not be written: %2").arg(target, part.errorString());
            // A transfer can end without an error and still be short, for instance 900 of 1000
            // announced bytes; such a file must not become the installer.
            if (ok && total >= 0 && received != total) {
                ok = false;
                error = QStringLiteral("the download ended after %1 of %2 bytes").arg(received).arg(total);
            }
            // Writes are buffered, so a full disk may show only here, after each write has
            // reported success.
            if (ok && !part.flush()) {
                ok = false;
                error = QStringLiteral("%1 could not be written: %2").arg(target, part.errorString());
            }
            if (ok) {
                // Qt's rename does not overwrite an existing file, so an earlier installer has to
                // go first. After the rename the temporary file object still owns the file and
                // would delete it on destruction, hence the switch of auto-remove on success. On
                // the failure paths auto-remove stays on and clears the partial file.
                QFile::remove(target);
                ok = part.rename(target);
                if (ok)
                    part.setAutoRemove(false);
                else
                    error = QStringLiteral("%1 could not be stored: %2").arg(target, part.errorString());
            }
            // Skips the pending flag on purpose: the last chunks may have been coalesced away, and
            // this call brings the display to the full size even when no total was announced.
            if (ok && Progress)
                QueueInMainThread([progress = Progress, received] { progress(received, received); });
        }
    }
    // The calls carry their own copies: the thread may be gone when they run.
    if (Done) QueueInMainThread([done = Done, error = ok ? QString() : error] { done(error); });
}

} // namespace kx
