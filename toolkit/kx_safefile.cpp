/*
 * Replaces whole files through a temporary and a rename, reads them back, and keeps a sibling copy
 * that can stand in for a lost file. BackupFile and RestoreFromBackup both write through
 * WriteFileAtomic, so the copies get the same treatment and the same injected faults. Failed reads
 * and writes are thrown as EFileStreamError; the backup functions catch that and pass the text to
 * ReportFileProblem. The fault hook and the reporter are process-wide, each behind its own mutex.
 */
#include "toolkit/kx_safefile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

namespace kx {

namespace {

std::mutex gReporterLock; // guards gReporter
TFileReporter gReporter;
std::mutex gFaultLock; // guards gFaultHook
TWriteFaultHook gFaultHook;


QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void Fail(const QString& what, const QString& fileName, int err) {
    throw EFileStreamError(QStringLiteral("%1 \"%2\": %3").arg(what, fileName, ErrnoText(err)));
}

// Returns true once all n bytes are written, else false with errno set, which the caller must read
// at once. write may take fewer bytes than asked: if it takes 4096 of 10000, the next round offers
// the remaining 5904.
bool WriteAllFd(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A result of 0 sets no errno, so one is supplied here; otherwise the caller would report
        // a stale error.
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The rename changes the folder, not the file, so the folder is flushed separately. This is best
// effort: the new file is already in place, so a failure here is not reported.
void SyncFolder(const QByteArray& path) {
    const int dir = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Temporary files of earlier writes of the same file that never reached
// their rename (the process was killed); one writer per file is assumed.
void RemoveStaleTemporaries(const QFileInfo& info) {
    const QString prefix = info.fileName() + QStringLiteral(".tmp");
    QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        // Needs at least one character after ".tmp", and digits only: "a.cfg.tmp123" is removed,
        // "a.cfg.tmp" and "a.cfg.tmp1x" stay.
        bool digits = name.size() > prefix.size();
        for (qsizetype i = prefix.size(); i < name.size() && digits; ++i)
            digits = name[i].isDigit();
        if (digits) folder.remove(name);
    }
}

} // namespace

// The order matters: write, set the mode, fsync, close, rename. The data must be on disk before
// the target's name points to it, or a crash could leave that name on incomplete content. Once the
// temporary exists, a failure up to and including the rename removes it and throws.
void WriteFileAtomic(const QString& fileName, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(fileName);
    // A new file gets 0666 less the umask (applied by open); an existing one
    // keeps its own bits.
    bool existing = false;
    mode_t mode = 0;
    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) Fail(QStringLiteral("Cannot write"), fileName, EISDIR);
        existing = true;
        mode = st.st_mode & 07777;
    }
    // The temporary name starts with the target's name, so a leftover of a
    // killed save is easy to recognise beside it.
    QByteArray tmp;
    int fd = -1;
    // O_EXCL refuses a name already taken, so only EEXIST is worth another random number. Any
    // other error ends the loop with errno intact for Fail.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp" + QByteArray::number(QRandomGenerator::global()->generate() % 1000000);
        // The replacement of an existing file starts at 0600, so other users cannot open it before
        // fchmod gives it the old file's bits.
        fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) Fail(QStringLiteral("Cannot create"), fileName, errno);
    // Takes the error as a number because close and unlink may change errno. Fail throws, so
    // nothing after a call of abandon runs.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.constData());
        Fail(QStringLiteral("Cannot write"), fileName, err);
    };
    if (const int injected = InjectedWriteFault(fileName)) {
        WriteAllFd(fd, bytes.constData(), size_t(bytes.size() / 2));
        abandon(injected);
    }
    if (!WriteAllFd(fd, bytes.constData(), size_t(bytes.size()))) abandon(errno);
    if (existing && ::fchmod(fd, mode) != 0) abandon(errno);
    if (::fsync(fd) != 0) abandon(errno);
    // close can still report a write error. The descriptor must not be closed again, so this path
    // cleans up by itself instead of calling abandon.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        Fail(QStringLiteral("Cannot write"), fileName, err);
    }
    if (::rename(tmp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmp.constData());
        Fail(QStringLiteral("Cannot replace"), fileName, err);
    }
    const QFileInfo info(fileName);
    SyncFolder(QFile::encodeName(info.absolutePath()));
    RemoveStaleTemporaries(info);
}

int InjectedWriteFault(const QString& fileName) {
    TWriteFaultHook hook;
    {
        std::lock_guard lock(gFaultLock);
        // The hook is copied and then called without the lock, so it may call SetWriteFaultHook
        // itself without a deadlock.
        hook = gFaultHook;
    }
    return hook ? hook(fileName) : 0;
}

TWriteFaultHook SetWriteFaultHook(TWriteFaultHook hook) {
    std::lock_guard lock(gFaultLock);
    std::swap(gFaultHook, hook);
    return hook;
}

QByteArray ReadWholeFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFileStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EFileStreamError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, f.errorString()));
    return data;
}

bool FileHasData(const QString& fileName) {
    struct stat st;
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool BackupFile(const QString& fileName) {
    const QString bak = BackupName(fileName);
    try {
        // The source is read completely before the write begins, so an unreadable source leaves
        // the older backup as it was.
        WriteFileAtomic(bak, ReadWholeFile(fileName));
        return true;
    } catch (const EFileStreamError& e) {
        ReportFileProblem(TFileReportKind::Error, QString(),
                          QStringLiteral("Copy failed: %1 (%2)").arg(bak, e.Message()));
        return false;
    }
}

bool RestoreFromBackup(const QString& fileName, bool raiseOnFailure) {
    // A file with any content is left alone, even if it does not parse; LoadSettings deals with
    // that case.
    if (FileHasData(fileName)) return false;
    const QString bak = BackupName(fileName);
    if (!QFileInfo::exists(bak)) return false;
    try {
        WriteFileAtomic(fileName, ReadWholeFile(bak));
    } catch (const EFileStreamError& e) {
        if (raiseOnFailure) throw;
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"),
                          QStringLiteral("Unable to load file %1 (%2). Failed to restore file from backup. "
                                         "Loading default settings.")
                              .arg(fileName, e.Message()));
        return false;
    }
    ReportFileProblem(TFileReportKind::Note, QString(),
                      QStringLiteral("Restored \"%1\" from its backup copy").arg(fileName));
    return true;
}

TFileReporter SetFileReporter(TFileReporter reporter) {
    std::lock_guard g(gReporterLock);
    TFileReporter previous = std::move(gReporter);
    gReporter = std::move(reporter);
    return previous;
}

void ReportFileProblem(TFileReportKind kind, const QString& caption, const QString& text) {
    TFileReporter r;
    {
        std::lock_guard g(gReporterLock);
        r = gReporter;
    }
    if (r)
        r(kind, caption, text);
    else
        qWarning().noquote() << (caption.isEmpty() ? text : caption + QStringLiteral(": ") + text);
}

} // namespace kx
