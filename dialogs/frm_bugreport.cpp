/*
 * Collects the data folder's crash reports, masks secrets in them, zips the masked copies and
 * posts the archive, while a dialog shows the progress. The dialog gathers the secrets on the main
 * thread and hands them to the worker, which then finds, packs and uploads on its own thread. Log
 * lines and the error text return as queued calls that the dialog drops once it is closing. A stop
 * wakes the pause between reports, and the next log line throws to unwind the worker.
 */
#include "dialogs/frm_bugreport.h"

#include "dialogs/ov_update.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <stdexcept>

namespace kx {

namespace {

// Raised by a log line once a stop has been asked: ends the worker quietly.
struct TSenderStopped {};

// One fixed mask whatever the secret's length, so a report does not show how long a password was.
const QString kMask = QStringLiteral("*****");

} // namespace

QString GetBugReportZipFileName() {
    // Joined without a separator, so DataFolder() has to end in one. WriteArchive creates the Temp
    // folder when it is needed.
    return DataFolder() + QStringLiteral("Temp/bugreports.zip");
}

QStringList FindBugReports() {
    QDir d(DataFolder());
    QStringList out;
    // entryList gives bare names, so filePath puts the folder back in front of each.
    for (const QString& name : d.entryList({QStringLiteral("bugreport*.txt")}, QDir::Files))
        out << d.filePath(name);
    return out;
}

QStringList BugReportSecrets() {
    QStringList s;
    TPlayerIni& ini = PlayerIni();
    s << ini.RemotePassword() << ini.sFTPPassword() << ini.EmailPassword() << SystemIni().MySqlPass();
    {
        // outputs is a reference into the settings, so the lock has to cover the whole loop.
        TBroadcastLock lock;
        const TBroadcastOutputs& outputs = ini.BOutputs.Get();
        for (int i = 0; i < outputs.Count(); ++i)
            s << outputs.GetItem(i).sPassword() << outputs.GetItem(i).sAdminPassword();
    }
    s.removeAll(QString());
    s.removeDuplicates();
    // A longer secret first, so one that holds another is masked whole.
    std::sort(s.begin(), s.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return s;
}

// Secrets are replaced in the order given, hence the sorting in BugReportSecrets: with "abc"
// before "abcdef", the longer one would come out as "*****def". Addresses come last and catch
// credentials that are not in the list.
QByteArray ScrubReport(QByteArray text, const QStringList& secrets) {
    for (const QString& secret : secrets) {
        // An empty search pattern would match between all bytes and fill the report with masks.
        if (secret.isEmpty()) continue;
        text.replace(secret.toUtf8(), kMask.toUtf8());
        // Reports quote addresses, where a password may stand percent-encoded.
        const QByteArray encoded = QUrl::toPercentEncoding(secret);
        // Letters and digits encode to themselves, so plain secrets need no second pass; "a b"
        // does, as it becomes "a%20b".
        if (encoded != secret.toUtf8()) text.replace(encoded, kMask.toUtf8());
    }
    static const QRegularExpression url(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/@\\s\"'<>]+@"));
    QString s = QString::fromUtf8(text);
    s.replace(url, QStringLiteral("\\1") + kMask + u'@');
    return s.toUtf8();
}

bool UploadBugReportZip(const QString& zipFileName, QString& error) {
    const QString base = SupportAddresses().BugReportService;
    if (base.isEmpty()) {
        error = QStringLiteral("no bug-report service is configured");
        return false;
    }
    QFile f(zipFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(zipFileName, f.errorString());
        return false;
    }
    // The whole archive is read into memory before it is posted.
    const QList<TFormPart> form{{QStringLiteral("bugreport_zip"), QFileInfo(zipFileName).fileName(),
                                 QStringLiteral("application/octet-stream"), f.readAll()}};
    return NetPostForm(base + QStringLiteral("/script/bugreport/sendzipbugreport.php"), form, SupportNetOptions(),
                       nullptr, error);
}

// ---------------------------------------------------------------- sender

TBugreportSender::TBugreportSender(TBRSCallback callback, std::function<void(const QString&)> errorBox,
                                   QStringList secrets)
    : TThread("bug reports"), FCallback(std::move(callback)), FErrorBox(std::move(errorBox)),
      FSecrets(std::move(secrets)) {}

// The worker uses this class's lock, condition and secrets, so it has to end here, before those
// members are destroyed; the base destructor would run too late. The wait can last as long as a
// running upload, which is why the dialog hands the sender to FreeThreadInBackground.
TBugreportSender::~TBugreportSender() {
    Terminate();
    WaitFor();
}

// Taking FLock keeps the notice from falling between Pause's test of Terminated() and its sleep,
// where it would be lost and the pause would run its full time.
void TBugreportSender::TerminatedSet() {
    std::lock_guard g(FLock);
    FWake.notify_all();
}

bool TBugreportSender::Pause(int ms) {
    std::unique_lock g(FLock);
    // wait_for returns the predicate's last value, so the negation gives true when the time ran
    // out without a stop. A stop asked earlier returns at once, and a spurious wake-up goes back
    // to waiting.
    return !FWake.wait_for(g, std::chrono::milliseconds(ms), [this] { return Terminated(); });
}

// Doubles as the worker's stop point between steps. The callback and the line are captured by
// value, so the queued call does not need the sender to exist any more.
void TBugreportSender::Log(const QString& text) {
    if (Terminated()) throw TSenderStopped{};
    FS = text;
    if (FCallback) QueueInMainThread([callback = FCallback, line = FS] { callback(line); });
}

void TBugreportSender::ShowError() {
    if (FErrorBox) QueueInMainThread([box = FErrorBox, text = FError] { box(text); });
}

// Builds the archive under a temporary name and swaps it in at the end, so a failed run leaves the
// previous ZIP in place. A temporary file left by such a run is removed at the next start.
bool TBugreportSender::WriteArchive(const QStringList& files, QString& error) {
    const QString zip = GetBugReportZipFileName();
    const QString temp = zip + QStringLiteral(".tmp");
    QDir().mkpath(QFileInfo(zip).absolutePath());
    QFile::remove(temp);
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate");
    if (archive_write_open_filename(a.get(), QFile::encodeName(temp).constData()) != ARCHIVE_OK) {
        error = QStringLiteral("%1: %2").arg(zip, QString::fromLocal8Bit(archive_error_string(a.get())));
        return false;
    }
    bool ok = true;
    for (const QString& file : files) {
        // A stop leaves ok true, so what was packed so far is still closed and renamed; the next
        // Log in Execute then throws before anything is uploaded.
        if (!Pause(PauseMs)) break;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1: %2").arg(file, f.errorString());
            ok = false;
            break;
        }
        const QByteArray data = ScrubReport(f.readAll(), FSecrets);
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(e.get(), QFileInfo(file).fileName().toUtf8().constData());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0600);
        // The size is that of the masked text, not of the file: masking one 8-byte password makes
        // it 3 bytes shorter, and the header has to match the data that follows.
        archive_entry_set_size(e.get(), data.size());
        archive_entry_set_mtime(e.get(), QFileInfo(file).lastModified().toSecsSinceEpoch(), 0);
        // libarchive's error codes are negative and lower ones are worse, so a mere warning passes
        // and only codes below ARCHIVE_WARN count as failure.
        if (archive_write_header(a.get(), e.get()) < ARCHIVE_WARN ||
            archive_write_data(a.get(), data.constData(), size_t(data.size())) != data.size()) {
            error = QStringLiteral("%1: %2").arg(zip, QString::fromLocal8Bit(archive_error_string(a.get())));
            ok = false;
            break;
        }
    }
    // Closing writes the ZIP's central directory, so a full disk may show only here. Testing ok
    // keeps an earlier error from being overwritten.
    if (archive_write_close(a.get()) != ARCHIVE_OK && ok) {
        error = QStringLiteral("%1: %2").arg(zip, QString::fromLocal8Bit(archive_error_string(a.get())));
        ok = false;
    }
    if (!ok) return false;
    // QFile::rename does not replace an existing file, so the old archive has to go first.
    QFile::remove(zip);
    if (!QFile::rename(temp, zip)) {
        error = QStringLiteral("%1 could not be stored").arg(zip);
        return false;
    }
    return true;
}

// Two try levels: the inner one turns errors into a log line and a box, the outer one ends a
// stopped run silently. TSenderStopped is not a std::exception, so it passes the inner handler,
// and it may also be thrown by the Log inside that handler. Reports are not deleted after sending,
// so a later run packs them again.
void TBugreportSender::Execute() {
    try {
        QString error;
        try {
            const QStringList files = FindBugReports();
            Log(QStringLiteral("%1 bugreports found").arg(files.size()));
            if (files.isEmpty()) {
                Log(QStringLiteral("No bugreports found."));
                return;
            }
            Log(QStringLiteral("Creating archive..."));
            if (!WriteArchive(files, error)) throw std::runtime_error(error.toStdString());
            Log(QStringLiteral("Archive created"));
            Log(QStringLiteral("Sending..."));
            // A stop asked since the last log line skips the upload, and the Log below then ends
            // the run.
            if (!Terminated() && !UploadBugReportZip(GetBugReportZipFileName(), error))
                throw std::runtime_error(error.toStdString());
            Log(QStringLiteral("Complete"));
        } catch (const std::exception& e) {
            const QString message = QString::fromStdString(e.what());
            Log(QStringLiteral("Error: %1").arg(message));
            FError = QStringLiteral("Unable to send bug reports: ") + message;
            if (!Terminated()) ShowError();
        }
    } catch (const TSenderStopped&) {
        // The dialog closed: nothing more is shown.
    }
}

// ---------------------------------------------------------------- dialog

TSendBugReportsFrm::TSendBugReportsFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TSendBugReportsFrm"));
    setWindowTitle(QStringLiteral("Send Bug Reports"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addLayout(buttons);
    resize(420, 260);
    // Looked up when an error arrives, not when the sender starts, so a replacement set later
    // still takes effect.
    ErrorBox = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
}

// Covers a dialog destroyed without passing through done(); after done() the sender is already
// gone and this does nothing.
TSendBugReportsFrm::~TSendBugReportsFrm() {
    StopSender();
}

void TSendBugReportsFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A dialog can get several show events; only the first starts the work.
    if (FStarted) return;
    FStarted = true;
    // The work begins once the dialog is on screen.
    QTimer::singleShot(0, this, [this] { StartBugReportSender(); });
}

void TSendBugReportsFrm::AddLine(const QString& line) {
    Memo1->appendPlainText(line);
}

void TSendBugReportsFrm::StartBugReportSender() {
    // The queued start may fire after the dialog has begun to close. T stays set after a finished
    // run, so a dialog sends once.
    if (FClosing || T) return;
    // QPointer turns null when the dialog is destroyed; FClosing covers the time between done()
    // and that moment.
    const QPointer<TSendBugReportsFrm> self(this);
    auto alive = [self] { return self && !self->FClosing; };
    T = std::make_unique<TBugreportSender>(
        [self, alive](const QString& line) {
            if (alive()) self->AddLine(line);
        },
        [self, alive](const QString& text) {
            if (alive() && self->ErrorBox) self->ErrorBox(text);
        },
        BugReportSecrets());
    // Set before Start, as the worker reads it without a lock.
    T->PauseMs = PauseMs;
    T->Start();
}

// FClosing goes first so that calls already queued are dropped. Moving T out leaves it null, which
// makes a second call harmless.
void TSendBugReportsFrm::StopSender() {
    FClosing = true;
    if (T) {
        T->Terminate();
        FreeThreadInBackground(std::move(T));
    }
}

// OK, Escape and the window's close button all end here, so the worker is stopped whichever way
// the dialog closes.
void TSendBugReportsFrm::done(int r) {
    StopSender();
    QDialog::done(r);
}

void ShowSendBugReports(QWidget* parent) {
    TSendBugReportsFrm dlg(parent);
    dlg.exec();
}

} // namespace kx
