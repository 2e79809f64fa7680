/*
 * Holds a file lock that marks the running instance, and publishes endpoint ids as symbolic links
 * that other programs can look up. The lock lives as long as its descriptor. The alias functions
 * all derive the link's path from the data folder and program name, so both sides must pass the
 * same strings.
 */
#include "platform/ipc/kx_instance.h"

#include "platform/ipc/kx_ipc.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kx::ipc {

TInstanceLock::~TInstanceLock() {
    Release();
}

TInstanceLock::TResult TInstanceLock::Acquire(const QString& fileName, QString* error) {
    // flock belongs to the open file, not the process, so without this a second Acquire on the
    // same file would meet our own lock and report Held.
    Release();
    const QByteArray path = QFile::encodeName(fileName);
    // O_CLOEXEC keeps programs we start from inheriting the descriptor and with it the lock.
    // O_NOFOLLOW makes a symbolic link at this path an error, reported as CannotCreate.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = QString::fromLocal8Bit(strerror(errno));
        return TResult::CannotCreate;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return TResult::Held;
        if (error) *error = QString::fromLocal8Bit(strerror(e));
        return TResult::CannotCreate;
    }
    FFd = fd;
    return TResult::Locked;
}

void TInstanceLock::Release() {
    if (FFd >= 0) ::close(FFd); // closing the last descriptor drops the lock
    FFd = -1;
}

QString ProgramAliasPath(const QString& dataFolder, const QString& program) {
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) return {};
    // The path is hashed as written, so "/data" and "/data/" give different aliases. Of the 40 hex
    // digits the name uses 32.
    const QByteArray hash = QCryptographicHash::hash(dataFolder.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The player's alias has no program name; the others carry theirs.
    const QString prefix = program.isEmpty() ? QStringLiteral("/df-") : QStringLiteral("/%1-").arg(program);
    return folder + prefix + QString::fromLatin1(hash.left(32));
}

bool PublishProgramAlias(const QString& dataFolder, const QString& program, int32_t endpointId) {
    const QByteArray alias = QFile::encodeName(ProgramAliasPath(dataFolder, program));
    if (alias.isEmpty()) return false;
    // The link is made under a name of this process and then renamed over the alias, so a lookup
    // finds the old id or the new one, never a gap. A leftover of that name is removed first,
    // since symlink fails on an existing path.
    const QByteArray temp = alias + ".new" + QByteArray::number(::getpid());
    ::unlink(temp.constData());
    if (::symlink(QByteArray::number(endpointId).constData(), temp.constData()) != 0) return false;
    if (::rename(temp.constData(), alias.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

int32_t LookupProgramAlias(const QString& dataFolder, const QString& program) {
    const QByteArray alias = QFile::encodeName(ProgramAliasPath(dataFolder, program));
    if (alias.isEmpty()) return 0;
    char buf[32];
    // readlink adds no zero byte, so one place is kept for it. A 32-bit id needs at most 11
    // characters.
    const ssize_t n = ::readlink(alias.constData(), buf, sizeof buf - 1);
    if (n <= 0) return 0;
    buf[n] = 0;
    bool ok = false;
    const int32_t id = QByteArray(buf).toInt(&ok);
    // A target that is no number, or not above 0, counts as no alias.
    return ok && id > 0 ? id : 0;
}

void WithdrawProgramAlias(const QString& dataFolder, const QString& program, int32_t endpointId) {
    // Leaves the link alone when another instance has since published its own id.
    if (LookupProgramAlias(dataFolder, program) != endpointId) return;
    ::unlink(QFile::encodeName(ProgramAliasPath(dataFolder, program)).constData());
}

QString DataFolderAliasPath(const QString& dataFolder) {
    return ProgramAliasPath(dataFolder, {});
}

bool PublishDataFolderAlias(const QString& dataFolder, int32_t endpointId) {
    return PublishProgramAlias(dataFolder, {}, endpointId);
}

int32_t LookupDataFolderAlias(const QString& dataFolder) {
    return LookupProgramAlias(dataFolder, {});
}

void WithdrawDataFolderAlias(const QString& dataFolder, int32_t endpointId) {
    WithdrawProgramAlias(dataFolder, {}, endpointId);
}

} // namespace kx::ipc
