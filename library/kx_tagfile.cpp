/*
 * Replaces the end of a file by way of a temporary copy, and keeps byte blocks in extended
 * attributes of files. ReplaceFileTail builds the whole new file beside the old one, gives it the
 * old one's attributes, syncs it and renames it over the original, so the name leads to either the
 * old or the new content. The stream functions work on the file and attribute that SplitStreamName
 * takes from one name. Failures return false, with a text in *error when the caller passes one.
 */
#include "library/kx_tagfile.h"

#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace kx {

namespace {

// Reads errno, so it must be called before another system call can change it.
QString ErrnoText(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(strerror(errno)));
}

// Owns one descriptor and closes it on every return path; -1 means none. Copying is barred because
// a second close could hit a number that has been reused.
struct TFd {
    int fd = -1;
    explicit TFd(int f) : fd(f) {}
    ~TFd() {
        if (fd >= 0) ::close(fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

bool WriteAllFd(int fd, const char* p, size_t n) {
    while (n > 0) {
        // write() may take fewer bytes than asked, so the loop moves on by what was taken and
        // repeats after an interrupting signal.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Copies the first count bytes, in the kernel where possible. inPos tracks the source, while the
// target's own offset moves along, so the second loop carries on exactly where the first stopped.
bool CopyRange(int from, int to, int64_t count) {
    off_t inPos = 0;
    while (count > 0) {
        ssize_t n =
            ::copy_file_range(from, &inPos, to, nullptr, size_t(std::min<int64_t>(count, 1 << 30)), 0);
        // These errors mean that this kind of copy is not available here, not that the data is
        // bad; the plain read and write below takes over.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
        if (n < 0) return false;
        if (n == 0) return false; // source shorter than expected
        count -= n;
    }
    std::vector<char> buf(1 << 20);
    while (count > 0) {
        ssize_t n = ::pread(from, buf.data(), size_t(std::min<int64_t>(count, int64_t(buf.size()))), inPos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!WriteAllFd(to, buf.data(), size_t(n))) return false;
        inPos += n;
        count -= n;
    }
    return true;
}

// Works as far as it can: an attribute that cannot be read or set is left out, and the caller is
// not told.
void CopyAttributes(int from, int to) {
    ssize_t len = ::flistxattr(from, nullptr, 0);
    if (len <= 0) return;
    std::vector<char> names(size_t(len) + 1, 0);
    len = ::flistxattr(from, names.data(), names.size());
    // The names lie one after another, each ended by a zero byte: "user.a" and "user.bc" fill 15
    // bytes, and i goes 0, 7, 15.
    for (ssize_t i = 0; i < len;) {
        const char* name = names.data() + i;
        i += ssize_t(strlen(name)) + 1;
        ssize_t vlen = ::fgetxattr(from, name, nullptr, 0);
        if (vlen < 0) continue;
        // The extra byte keeps the size above zero for an empty value; with size 0 the call would
        // only report the length.
        std::vector<char> value(size_t(vlen) + 1);
        vlen = ::fgetxattr(from, name, value.data(), value.size());
        if (vlen >= 0) ::fsetxattr(to, name, value.data(), size_t(vlen), 0);
    }
}

} // namespace

// The source keeps a pointer to bytes, not a copy, so the array must outlive it.
TByteSource MemorySource(const QByteArray& bytes) {
    TByteSource s;
    s.Size = bytes.size();
    const QByteArray* b = &bytes;
    s.Read = [b](int64_t pos, char* buf, int64_t n) {
        // Compares n with the rest instead of adding pos and n, which could overflow. Of 10 bytes,
        // position 8 allows 2 but not 3.
        if (pos < 0 || n < 0 || pos > b->size() || n > b->size() - pos) return false;
        memcpy(buf, b->constData() + pos, size_t(n));
        return true;
    };
    return s;
}

// With keepBytes 900, a 1000-byte file and a 128-byte tail give 1028 bytes; an empty tail just
// cuts the file at 900.
bool ReplaceFileTail(const QString& fileName, int64_t keepBytes, const QByteArray& tail, QString* error) {
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const QByteArray path = QFile::encodeName(fileName);
    TFd src(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (src.fd < 0) return fail(ErrnoText(fileName));
    struct stat st {};
    if (::fstat(src.fd, &st) != 0) return fail(ErrnoText(fileName));
    // Needs its own test: rename asks for write permission on the folder, not on the file it
    // replaces.
    if (IsReadOnlyFile(fileName))
        return fail(QStringLiteral("can not write read-only file %1").arg(fileName));
    if (keepBytes < 0 || keepBytes > st.st_size)
        return fail(QStringLiteral("tag position outside the file %1").arg(fileName));

    // Placed in the same folder because rename works only within one file system.
    QByteArray tmpl = path + ".kxtmp.XXXXXX";
    int tfd = ::mkstemp(tmpl.data());
    if (tfd < 0) return fail(ErrnoText(QStringLiteral("temporary file beside %1").arg(fileName)));
    TFd tmp(tfd);
    // The caller's text is built before unlink runs, so unlink cannot change the errno it reports.
    auto failTmp = [&](const QString& text) {
        ::unlink(tmpl.constData());
        return fail(text);
    };
    if (!CopyRange(src.fd, tmp.fd, keepBytes) || !WriteAllFd(tmp.fd, tail.constData(), size_t(tail.size())))
        return failTmp(ErrnoText(fileName));
    ::fchmod(tmp.fd, st.st_mode & 07777);
    if (::fchown(tmp.fd, st.st_uid, st.st_gid) != 0) {
        // Not owner: the file keeps our ownership, which is what a copy gives.
    }
    CopyAttributes(src.fd, tmp.fd);
    // The data must reach the disk before the rename, or a power loss could leave the name on an
    // incomplete file.
    if (::fsync(tmp.fd) != 0) return failTmp(ErrnoText(fileName));
    if (::rename(tmpl.constData(), path.constData()) != 0) return failTmp(ErrnoText(fileName));
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    TFd d(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Makes the rename itself lasting. A failure here is not reported, as the file has already
    // been replaced.
    if (d.fd >= 0) ::fsync(d.fd);
    return true;
}

// "a.mp3:Notes" with the suffix ":Notes" gives the file "a.mp3" and the attribute "user.Notes".
// The attribute is spelled as in suffix, so "a.mp3:NOTES" leads to the same one. A name that is
// nothing but the suffix is refused.
bool SplitStreamName(const QString& name, const QString& suffix, TStreamName& out) {
    if (suffix.isEmpty() || !name.endsWith(suffix, Qt::CaseInsensitive) || name.size() == suffix.size())
        return false;
    out.File = name.left(name.size() - suffix.size());
    QString attr = suffix;
    if (attr.startsWith(QLatin1Char(':'))) attr.remove(0, 1);
    out.Attribute = "user." + attr.toUtf8();
    return true;
}

bool ReadStream(const TStreamName& stream, QByteArray& bytes, bool& exists, QString* error) {
    bytes.clear();
    exists = false;
    const QByteArray path = QFile::encodeName(stream.File);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ssize_t len = ::getxattr(path.constData(), stream.Attribute.constData(), nullptr, 0);
        if (len < 0) {
            // A missing attribute is a normal answer: true, with exists left false.
            if (errno == ENODATA) return true;
            if (error) *error = ErrnoText(stream.File);
            return false;
        }
        bytes.resize(len);
        ssize_t got = ::getxattr(path.constData(), stream.Attribute.constData(), bytes.data(), size_t(len));
        if (got >= 0) {
            bytes.resize(got);
            exists = true;
            return true;
        }
        if (errno != ERANGE) break; // ERANGE: it grew in between, try again
    }
    if (error) *error = ErrnoText(stream.File);
    bytes.clear();
    return false;
}

bool WriteStream(const TStreamName& stream, const QByteArray& bytes, QString* error) {
    const QByteArray path = QFile::encodeName(stream.File);
    // Nothing to keep: the attribute itself goes.
    if (bytes.isEmpty()) {
        // Removing an attribute that is not there counts as done.
        if (::removexattr(path.constData(), stream.Attribute.constData()) == 0 || errno == ENODATA) return true;
        if (error) *error = ErrnoText(stream.File);
        return false;
    }
    if (::setxattr(path.constData(), stream.Attribute.constData(), bytes.constData(), size_t(bytes.size()),
                   0) == 0)
        return true;
    if (error) {
        *error = errno == ENOTSUP
                     ? QStringLiteral("%1: the file system keeps no streams beside files").arg(stream.File)
                     : ErrnoText(stream.File);
    }
    return false;
}

bool StreamExists(const TStreamName& stream) {
    const QByteArray path = QFile::encodeName(stream.File);
    // Size 0 asks only for the length, so an empty attribute exists too; every error, a missing
    // file included, reads as false.
    return ::getxattr(path.constData(), stream.Attribute.constData(), nullptr, 0) >= 0;
}

bool IsReadOnlyFile(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    // The mode bits are tested as well because access() lets root write to a file that has no
    // write bit at all.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.constData(), W_OK) != 0;
}

} // namespace kx
