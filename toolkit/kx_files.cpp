/*
 * Shortens and compares paths, walks, copies and deletes folder trees, trims text files, and hands
 * dialogs, program starts and power requests on to Qt and kx::sys. Both listings run on WalkFiles,
 * whose TWalker goes down the tree through open folder descriptors and reports each file to a
 * callback. RemoveContents descends in the same way to delete, while TCopier joins source and
 * target paths and gathers the outcome in one flag. The copy code can throw on request; path and
 * file queries answer a failure with an empty string, zero or false.
 */
#include "toolkit/kx_files.h"

#include "platform/system/kx_process.h"
#include "platform/system/kx_shell.h"
#include "toolkit/kx_help.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

namespace kx {

namespace {
bool IsDotOrDotDot(const char* n) {
    return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// The code is filled in first and the two paths go in together in one arg call, so a "%3" that
// happens to be part of the source path is not taken for a placeholder.
EKxFileError CopyError(int code, const QString& from, const QString& to) {
    return EKxFileError(code,
                        QStringLiteral("Code %1. Cannot copy \"%2\" to \"%3\"").arg(code).arg(from, to));
}
} // namespace

// ---- paths and names -------------------------------------------------------

QString ShortenPath(const QString& path, const std::function<int(const QString&)>& measure, int width) {
    // A backslash is a legal character in a Linux file name, so it counts as the separator only
    // when the path has no forward slash.
    const QChar sep = (path.contains(u'\\') && !path.contains(u'/')) ? u'\\' : u'/';
    const QString dots = QStringLiteral("...") + sep;
    const qsizetype cut = path.lastIndexOf(sep);
    QString folder = path.left(cut + 1);
    const QString name = path.mid(cut + 1);
    QString drive;
    if (folder.size() >= 2 && folder[1] == u':') {
        drive = folder.left(2);
        folder.remove(0, 2);
    }
    QString text = drive + folder + name;
    while (measure(text) > width && (!drive.isEmpty() || !folder.isEmpty())) {
        // No named folder is left to drop here, so the drive and the leading separator go in one
        // step.
        if (folder == sep + dots) {
            drive.clear();
            folder = dots;
        } else if (!folder.isEmpty()) {
            const bool rooted = folder.startsWith(sep);
            if (rooted) folder.remove(0, 1);
            // The dots of the previous round come off before the next folder is cut; otherwise
            // they would be taken for a folder name and the text would stop shrinking.
            if (folder.startsWith(dots)) folder.remove(0, dots.size());
            const qsizetype next = folder.indexOf(sep);
            folder = next < 0 ? QString() : dots + folder.mid(next + 1);
            if (rooted) folder.prepend(sep);
        } else {
            drive.clear();
        }
        text = drive + folder + name;
    }
    return text;
}

QString ShortenPathToWidth(const QString& path, const QFontMetrics& metrics, int width) {
    return ShortenPath(
        path, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }, width);
}

bool IsPathInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Past this line the two differ, so if p starts with f it is also longer than f, which keeps
    // the at() below in range.
    if (p == f) return true;
    // The root is the one cleaned folder that ends in a slash; the component test below would look
    // for a second slash behind it and fail.
    if (f == u"/") return p.startsWith(u'/');
    return p.startsWith(f) && p.at(f.size()) == u'/';
}

// Looks for the longest leading part that exists, has the system resolve that, and appends the
// rest as text. With /data/link leading to /mnt/d and no folder "new" there,
// "/data/link/new/x.txt" fails at four and three parts, resolves at two to /mnt/d, and gives
// "/mnt/d/new/x.txt".
QString ResolveLinks(const QString& path) {
    if (path.isEmpty()) return {};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    // The parts as written: ".." after a link must reach the system, which
    // takes it from the link's target, not from the link's folder.
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype n = parts.size(); n >= 0; --n) {
        const QString head = u'/' + parts.mid(0, n).join(u'/');
        const QString real = QFileInfo(head).canonicalFilePath();
        if (real.isEmpty()) continue; // does not exist (yet)
        if (n == parts.size()) return real;
        // parts[n] is the first part that could not be resolved. If a link stands there, its
        // target is missing, and treating the name as a plain folder yet to be made would give a
        // false location.
        if (QFileInfo(head + u'/' + parts[n]).isSymLink()) return {}; // dangling
        return QDir::cleanPath(real + u'/' + parts.mid(n).join(u'/'));
    }
    return {};
}

// The comparison of the written paths comes first and needs no link resolution. An empty result
// from ResolveLinks means the real place is unknown and counts as outside, for the folder as well
// as for the path.
bool IsRealPathInside(const QString& path, const QString& folder) {
    if (!IsPathInside(path, folder)) return false;
    const QString real = ResolveLinks(path), realFolder = ResolveLinks(folder);
    return !real.isEmpty() && !realFolder.isEmpty() && IsPathInside(real, realFolder);
}

// Several identifiers share one folder: both desktop ones, personal and common documents, and
// roaming and local application data. Files stored under one of a pair therefore show up under the
// other. The result is a path to use, not a promise that the folder exists.
QString GetShellFolderPath(int csidl) {
    QString path;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_MYMUSIC:
        path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        break;
    case CSIDL_MYVIDEO:
        path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        break;
    case CSIDL_MYPICTURES:
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        break;
    case CSIDL_FONTS:
        path = QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
        break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        break;
    case CSIDL_COMMON_APPDATA:
        path = QStringLiteral("/var/lib");
        break;
    case CSIDL_PROFILE:
        path = QDir::homePath();
        break;
    default:
        return {};
    }
    if (path.isEmpty()) return {};
    return path.endsWith(u'/') ? path : path + u'/';
}

// Characters are dropped, not replaced: "AC/DC: Live?" becomes "ACDC Live". Different texts can
// end up the same, and a text made up of such characters ends up empty.
QString StripInvalidFileNameChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!QStringView(u"\\/:*?\"<>|").contains(c)) out += c;
    return out;
}

// ext comes without its dot. With "mp3", "Song.MP3" is listed as "Song", while "Songmp3" is left
// out because the dot is part of the suffix. The list is cleared before the walk, so a folder that
// cannot be opened leaves it empty.
void ListFilesByExt(const QString& folder, const QString& ext, QStringList& list) {
    list.clear();
    const QString suffix = u'.' + ext;
    WalkFiles(folder, false, [&](const QString& full) {
        const QString name = full.mid(full.lastIndexOf(u'/') + 1);
        if (name.endsWith(suffix, Qt::CaseInsensitive)) list << name.left(name.size() - suffix.size());
    });
}

namespace {

// State of one walk. The callbacks are held by reference and must outlive it, which holds because
// WalkFiles keeps the walker on its own stack. onFile is called without a check and must be set;
// onFolder and cancel may be empty or null.
struct TWalker {
    const std::function<void(const QString&)>& onFile;
    const std::function<void(const QString&)>& onFolder;
    const std::atomic<bool>* cancel;
    bool recurse;
    // Device and inode identify a folder whatever path leads to it. An entry is erased when its
    // folder is done, so the set holds just the chain from the top to the current folder.
    std::set<std::pair<dev_t, ino_t>> active; // folders being walked: a bind-mount loop stops here

    // Relaxed order is enough because the flag publishes no other data; the walk merely has to
    // notice it at some later entry.
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }

    // dirFd is owned and closed here.
    void Walk(int dirFd, QByteArray path) {
        struct stat self {};
        // A failed insert means an outer call is already walking this folder. That call owns the
        // entry, so it must not be erased here.
        if (fstat(dirFd, &self) != 0 || !active.insert({self.st_dev, self.st_ino}).second) {
            close(dirFd);
            return;
        }
        if (onFolder) onFolder(QFile::decodeName(path));
        // On success the stream takes over the descriptor and closedir closes it; only on failure
        // is it still ours to close.
        DIR* dir = fdopendir(dirFd);
        if (!dir) {
            close(dirFd);
            active.erase({self.st_dev, self.st_ino});
            return;
        }
        // The root path already ends in a slash, and a second one would show up in the reported
        // names.
        if (!path.endsWith('/')) path += '/';
        while (!Cancelled()) {
            errno = 0;
            const dirent* e = readdir(dir);
            if (!e) break;
            const char* n = e->d_name;
            if (IsDotOrDotDot(n)) continue;
            unsigned char type = e->d_type;
            // Some file systems give no type with the entry, so it is asked for without following
            // links. A kind other than file, folder or link becomes 0 and is skipped by the tests
            // below.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISREG(st.st_mode)   ? DT_REG
                       : S_ISDIR(st.st_mode) ? DT_DIR
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : 0;
            }
            if (type == DT_LNK) {
                // A link to a file counts as a file; a folder link is never
                // entered (no loops, no leaving the tree).
                struct stat st {};
                // Flags 0 follow the link, so the type found is the target's. A dangling link
                // fails here and is skipped too.
                if (fstatat(dirfd(dir), n, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
                type = DT_REG;
            }
            if (type == DT_REG) {
                onFile(QFile::decodeName(path + n));
            } else if (type == DT_DIR && recurse) {
                // Opening relative to the parent descriptor keeps the walk in the same tree even
                // if a folder above is renamed meanwhile. O_NOFOLLOW refuses an entry that was
                // replaced by a link since it was read. A subfolder that cannot be opened is
                // passed over and the walk goes on.
                const int sub = openat(dirfd(dir), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) Walk(sub, path + n);
            }
        }
        closedir(dir);
        active.erase({self.st_dev, self.st_ino});
    }
};

} // namespace

// The top folder is opened without O_NOFOLLOW, so it may itself be a link to a folder, unlike the
// folders below it.
void WalkFiles(const QString& folder, bool recurse, const std::function<void(const QString&)>& onFile,
               const std::function<void(const QString&)>& onFolder, const std::atomic<bool>* cancel) {
    if (folder.isEmpty()) return;
    QByteArray path = QFile::encodeName(folder);
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The path is the prefix of the names reported, so "/music//" is cut to "/music"; a bare "/"
    // stays.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    TWalker walker{onFile, onFolder, cancel, recurse, {}};
    walker.Walk(fd, path);
}

QStringList ListFilesSafe(const QString& folder, bool recurse, const TFileFilter& filter) {
    QStringList list;
    WalkFiles(folder, recurse, [&](const QString& full) {
        // The filter gets the folder without a trailing slash; for a file directly in the root the
        // folder is an empty string.
        const qsizetype cut = full.lastIndexOf(u'/');
        if (!filter || filter(full.left(cut), full.mid(cut + 1))) list << full;
    });
    return list;
}

int64_t FileSizeOf(const QString& file) {
    // O_NONBLOCK matters for a FIFO: a plain open for reading would wait until someone opens it
    // for writing. The type is then checked on the open descriptor, and anything but a regular
    // file counts as 0, the same answer as for an empty file.
    const int fd = open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const int64_t size = (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ? int64_t(st.st_size) : 0;
    close(fd);
    return size;
}

namespace {
TDateTime DaysFromStat(const struct stat& st) {
    // Seconds are widened before the multiplication so that a 32-bit time_t cannot overflow. 1 s
    // and 500000000 ns give 1500 ms; smaller fractions are cut off.
    const int64_t ms = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return DaysFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms).toLocalTime());
}
} // namespace

// Needs read permission because it opens the file, whereas GetFileTimeStamp only needs to reach it
// through its folders. A caller can thus get 0 here for a file that has a time stamp there.
TDateTime GetFileWriteTime(const QString& file) {
    const int fd = open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    return ok ? DaysFromStat(st) : 0;
}

TDateTime GetFileTimeStamp(const QString& file) {
    struct stat st {};
    if (file.isEmpty() || stat(QFile::encodeName(file).constData(), &st) != 0) return 0;
    return DaysFromStat(st);
}

void PrepareOpenDialog(QFileDialog* dialog, const QString& path, bool keepExtension) {
    const QFileInfo info(path);
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(keepExtension ? info.fileName() : GetDisplayFileName(path));
}

QStringList DialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    if (parts.size() < 2) return filter.isEmpty() ? QStringList() : QStringList{filter};
    QStringList out;
    // Parts are taken in pairs, and a last part without a partner is dropped: "Name|*.a|Other"
    // gives just "Name (*.a)". Both texts go into one arg call, so a "%2" in the name stays as it
    // is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' '));
    return out;
}

// ---- folders and files -----------------------------------------------------

namespace {
// Removes everything below dirFd (owned, closed here); false on a failure.
bool RemoveContents(int dirFd) {
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return false;
    }
    bool ok = true;
    // A failure is noted and the loop goes on, so as much as possible is removed even when one
    // entry resists.
    while (const dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (IsDotOrDotDot(n)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        // The type was read without following links, so a link to a folder goes to the unlink
        // branch and its target keeps its contents.
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(dirfd(dir), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order counts: the subfolder has to be emptied before AT_REMOVEDIR can succeed,
            // and RemoveContents has closed sub by then, whatever its result.
            if (sub < 0 || !RemoveContents(sub) || unlinkat(dirfd(dir), n, AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(dir), n, 0) != 0) {
            ok = false;
        }
    }
    closedir(dir);
    return ok;
}
} // namespace

bool DeleteFolderTree(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // A folder that is already gone counts as deleted; another error, such as a parent without
    // access, does not.
    if (lstat(path.constData(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false; // a link is not a folder of ours to empty
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The result is not needed, because the last lstat decides whether the folder is really gone.
    if (fd >= 0) RemoveContents(fd);
    rmdir(path.constData());
    return lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

namespace {

// Carries the options and the outcome of one copy through the recursion. ok starts true and is
// never set back to true, so one failure anywhere makes the whole result false even though later
// entries are still copied.
struct TCopier {
    bool overwrite;
    bool raise;
    bool ok = true;

    // Without raise this returns normally and the caller has to leave by itself, hence the "return
    // Fail(...)" form. With raise it throws through the CopyTree levels above.
    void Fail(int code, const QByteArray& from, const QByteArray& to) {
        ok = false;
        if (raise) throw CopyError(code, QFile::decodeName(from), QFile::decodeName(to));
    }

    void CopyFile(const QByteArray& from, const QByteArray& to, const struct stat& st) {
        struct stat existing {};
        // lstat looks at the link itself, so a link under the target's name counts as existing
        // even when it leads nowhere.
        if (lstat(to.constData(), &existing) == 0) {
            if (!overwrite) return;
            if (!S_ISREG(existing.st_mode) || (existing.st_mode & S_IWUSR) == 0) {
                if (S_ISLNK(existing.st_mode))
                    unlink(to.constData());
                else
                    chmod(to.constData(), existing.st_mode | S_IWUSR);
            }
        }
        const int in = open(from.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail(errno, from, to);
        // Written beside the target and renamed over it: a failed copy never
        // leaves a half file under the target's name.
        const QByteArray tmp = to + ".kxcopy~";
        // The mode is the source's permission bits, reduced by the process umask. O_TRUNC clears a
        // temporary file left behind by an interrupted copy.
        const int out = open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0) {
            // Saved first because close may change errno.
            const int err = errno;
            close(in);
            return Fail(err, from, to);
        }
        char buf[1 << 16];
        int err = 0;
        for (;;) {
            const ssize_t n = read(in, buf, sizeof buf);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            // write may take fewer bytes than offered. Of 65536 bytes with 40000 written, the next
            // round offers the remaining 25536 from offset 40000.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = write(out, buf + done, size_t(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    err = errno;
                    break;
                }
                done += w;
            }
            // The break above leaves just the inner loop; this one ends the reading.
            if (err) break;
        }
        close(in);
        // Some file systems report a failed write only on close, so its result must be known
        // before the rename. An earlier error is kept, as it is the cause.
        if (close(out) != 0 && !err) err = errno;
        if (!err && rename(tmp.constData(), to.constData()) != 0) err = errno;
        if (err) {
            unlink(tmp.constData());
            return Fail(err, from, to);
        }
    }

    void CopyTree(const QByteArray& from, const QByteArray& to) {
        // An existing folder is fine and gets merged into; entries found only in the target stay.
        // New folders get default permissions, not those of the source folder.
        if (mkdir(to.constData(), 0777) != 0 && errno != EEXIST) return Fail(errno, from, to);
        DIR* dir = opendir(from.constData());
        if (!dir) return Fail(errno, from, to);
        while (const dirent* e = readdir(dir)) {
            const char* n = e->d_name;
            if (IsDotOrDotDot(n)) continue;
            const QByteArray src = from + '/' + n, dst = to + '/' + n;
            struct stat st {};
            if (lstat(src.constData(), &st) != 0) continue;
            try {
                // Files, folders and links are handled; FIFOs, sockets and devices match no branch
                // and are left out without counting as a failure.
                if (S_ISDIR(st.st_mode)) {
                    CopyTree(src, dst);
                } else if (S_ISLNK(st.st_mode)) {
                    char target[4096];
                    // readlink writes no terminating zero, so one byte of the buffer is held back
                    // for it.
                    const ssize_t len = readlink(src.constData(), target, sizeof target - 1);
                    if (len < 0) continue;
                    target[len] = 0;
                    struct stat existing {};
                    if (lstat(dst.constData(), &existing) == 0) {
                        if (!overwrite) continue;
                        unlink(dst.constData());
                    }
                    // The link text is copied unchanged, so a relative link is resolved from its
                    // new place and can point into the copied tree.
                    if (symlink(target, dst.constData()) != 0) Fail(errno, src, dst);
                } else if (S_ISREG(st.st_mode)) {
                    CopyFile(src, dst, st);
                }
            } catch (...) {
                closedir(dir);
                throw;
            }
        }
        closedir(dir);
    }
};

} // namespace

bool CopyFolderTree(const QString& source, const QString& target, bool overwrite, bool raiseOnError) {
    const QFileInfo src(source);
    if (!src.isDir() || target.isEmpty()) return false;
    // Creates missing parents as well, which the single-level mkdir in CopyTree could not do. An
    // existing target is accepted.
    if (!QDir().mkpath(target)) {
        if (raiseOnError) throw CopyError(errno, source, target);
        return false;
    }
    TCopier copier{overwrite, raiseOnError};
    // Cleaning removes trailing slashes, as CopyTree puts its own slash before each entry name.
    QByteArray from = QFile::encodeName(QDir::cleanPath(source)),
               to = QFile::encodeName(QDir::cleanPath(target));
    copier.CopyTree(from, to);
    return copier.ok;
}

int RecycleFile(const QString& file) {
    return sys::MoveToTrash(file);
}

void TrimTextFile(const QString& file, double sizeMB) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return;
    const QString text = DecodeTextBytes(in.readAll());
    in.close();
    // Sizes are counted in UTF-16 units of two bytes, hence the half. For sizeMB 2 the limit is
    // 1205862 units and 1048576 are kept, so after a trim the text can grow by about 15 percent
    // before the file is rewritten. Up to the limit the file stays untouched, in its old encoding.
    const int64_t limit = RoundHalfEven(sizeMB / 2 * 1.15 * 1048576);
    if (text.size() <= limit) return;
    qsizetype keep = qsizetype(RoundHalfEven(sizeMB / 2 * 1048576));
    qsizetype from = text.size() - keep;
    // The cut may fall between the two halves of a surrogate pair; moving on by one drops the
    // orphaned second half. The upper bound covers a keep of zero, where from is already the end
    // of the text.
    if (from > 0 && from < text.size() && text[from].isLowSurrogate()) ++from; // never half a character
    // QSaveFile writes to a temporary file and replaces the old one on commit, so a failed write
    // leaves the old text in place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write("\xFF\xFE", 2);
    const QStringView tail = QStringView(text).mid(from);
    QByteArray bytes(reinterpret_cast<const char*>(tail.utf16()), tail.size() * 2);
    // The mark above announces low byte first, so a big-endian machine has to swap each pair to
    // match it.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
            std::swap(bytes[k], bytes[k + 1]);
    }
    out.write(bytes);
    out.commit();
}

QStringList ChooseOpenFiles(QWidget* parent, const QString& caption, const QString& folder,
                            const QString& filter, bool multiple) {
    // Qt expects the filters in one string, separated by two semicolons.
    const QString qtFilter = DialogNameFilters(filter).join(QStringLiteral(";;"));
    if (multiple) return QFileDialog::getOpenFileNames(parent, caption, folder, qtFilter);
    const QString one = QFileDialog::getOpenFileName(parent, caption, folder, qtFilter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& name,
                       const QString& filter, const QString& defaultExt) {
    TModalDialog<QFileDialog> d(parent, caption, folder);
    d->setAcceptMode(QFileDialog::AcceptSave);
    // Appended by the dialog when the user types a name without an extension.
    d->setDefaultSuffix(defaultExt);
    d->setNameFilters(DialogNameFilters(filter));
    d->selectFile(name);
    if (d.exec() != QDialog::Accepted || d->selectedFiles().isEmpty()) return {};
    return d->selectedFiles().first();
}

bool ChooseFolder(QString& path, QWidget* parent) {
    // A path that is not an existing folder is not passed on, so Qt picks the starting folder. On
    // cancel, path keeps its value.
    const QString start = QFileInfo(path).isDir() ? path : QString();
    const QString chosen = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Directory"),
                                                             start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}

// ---- processes and the desktop ---------------------------------------------

bool RunCommandLine(const QStringList& args, std::unique_ptr<sys::TChildProcess>* process,
                    QString& errorText) {
    // Returns before errorText is cleared, so in this case it still holds what the caller had in
    // it.
    if (args.isEmpty() || args.first().trimmed().isEmpty()) return false;
    errorText.clear();
    int error = 0;
    std::unique_ptr<sys::TChildProcess> child = sys::StartProcess(args, &error);
    if (!child) {
        errorText =
            QStringLiteral("System Error.  Code: %1.\r\n%2").arg(error).arg(sys::SystemErrorText(error));
        return false;
    }
    if (process) *process = std::move(child);
    return true;
}

QStringList SplitCommandLine(const QString& commandLine) {
    return QProcess::splitCommand(commandLine);
}

bool RunStoredCommandLine(const QString& commandLine, std::unique_ptr<sys::TChildProcess>* process,
                          QString& errorText) {
    return RunCommandLine(SplitCommandLine(commandLine), process, errorText);
}

bool RunElevated(QWidget*, const QString& file, const QStringList& params) {
    if (file.isEmpty()) return false;
    // File and parameters become separate arguments of pkexec, so blanks in them need no quoting.
    return sys::StartDetached(QStringList{QStringLiteral("pkexec"), file} + params);
}

QString OutsideProgramFile(const QString& programFolder, const QString& name) {
    // The two are joined without a separator, so programFolder has to end in a slash, as the paths
    // from GetShellFolderPath do.
    const QFileInfo f(programFolder + name);
    return f.isFile() && f.isExecutable() ? f.absoluteFilePath() : QString();
}

QString OutsideProgramMissingText(const QString& title, const QString& file) {
    return QStringLiteral("%1 is not installed: %2 was not found.").arg(title, file);
}

void ShowInExplorer(QWidget*, const QString& file) {
    sys::ShowItemInFileManager(file);
}

bool ShowHelpFile(const QString& topic) {
    const QString url = HelpTopicUrl(topic);
    if (url.isEmpty()) {
        std::fprintf(stderr, "The help file was not found: %s\n",
                     qPrintable(HelpDocumentPath(topic.left(topic.indexOf(QLatin1StringView("::"))))));
        return false;
    }
    return sys::OpenWithDefaultApp(url);
}

// Only reports the choice; opening the help is left to the caller. With OK as the default button,
// Enter closes the box without asking for help.
bool WarningWithHelp(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Help, owner);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Help;
}

// logind is reached on the system bus, not the session bus; the same goes for RebootComputer.
bool PowerOffComputer(QString* error) {
    return sys::RequestPowerAction(sys::TPowerAction::PowerOff, QDBusConnection::systemBus(), error);
}

bool RebootComputer(QString* error) {
    return sys::RequestPowerAction(sys::TPowerAction::Reboot, QDBusConnection::systemBus(), error);
}

} // namespace kx
