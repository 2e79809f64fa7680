/*
 * Packs the data folder into a ZIP and unpacks a ZIP or 7z back over it, each as a background job
 * with main-thread reporting. Create and Restore set up one shared job, start a worker that runs
 * the archive function, and queue a completion that joins the thread, shows the outcome and clears
 * the job. That job pointer also marks the object busy, and worker callbacks hold it weakly, so
 * they do nothing once it is gone. A restore holds settings saves from before its worker starts; a
 * refusal lifts the hold, otherwise it lasts until the process is replaced through the guard
 * program.
 */
#include "foundation/ov_backup.h"

#include "foundation/ov_errorreport.h"
#include "platform/system/kx_codepage.h"
#include "platform/system/kx_process.h"
#include "toolkit/kx_threads.h"

#include <archive.h>
#include <archive_entry.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

namespace kx {

namespace {

// Atomic because the code that asks about the hold may run on another thread than the one that
// sets it.
std::atomic<bool> gSavesHeld{false};

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// libarchive returns null when it has recorded no message, hence the fixed fallback text.
QString ArchiveErrorText(archive* a) {
    const char* s = archive_error_string(a);
    return s ? QString::fromUtf8(s) : QStringLiteral("archive error");
}

// Closes a descriptor when it goes.
struct TFd {
    // -1 means no descriptor; the destructor closes only values from 0 up.
    int Fd = -1;
    explicit TFd(int fd = -1) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& o) noexcept : Fd(o.Fd) { o.Fd = -1; }
    // Swapping hands the old descriptor to the moved-from object, whose destructor then closes it.
    // OpenWayBeneath relies on this to drop each parent folder as it steps down.
    TFd& operator=(TFd&& o) noexcept {
        std::swap(Fd, o.Fd);
        return *this;
    }
};

struct TArchiveReader {
    archive* A = archive_read_new();
    ~TArchiveReader() { archive_read_free(A); }
};

// Does not own the descriptor it writes to, so it must be declared after that TFd and thus be
// destroyed before it.
struct TArchiveWriter {
    archive* A = archive_write_new();
    ~TArchiveWriter() { archive_write_free(A); }
};

// Appends one file's bytes to the archive; the error text on failure.
// Sets fatal when the archive itself can take no more (e.g. a full disk).
QString AddFile(archive* a, const QString& fullPath, const QString& relative, const struct stat& st,
                bool& fatal) {
    // O_NOFOLLOW makes the open fail if the file was swapped for a link after the listing.
    TFd fd(::open(QFile::encodeName(fullPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Fd < 0)
        return QStringLiteral("Cannot open file \"%1\". %2 (EFOpenError)").arg(fullPath, ErrnoText(errno));
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), relative.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // A fixed mode is stored, so the permissions of the source file do not travel with the backup.
    archive_entry_set_perm(entry.get(), 0600);
    // The size comes from the lstat taken at listing time and is declared before any data. The
    // loop below therefore copies exactly that many bytes, and whatever the file has gained since
    // is left out.
    archive_entry_set_size(entry.get(), st.st_size);
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // libarchive's result codes are negative for trouble: a warning is still accepted, while
    // anything below ARCHIVE_WARN means the entry was not begun.
    if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) {
        fatal = true;
        return QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(a));
    }
    static constexpr size_t kChunk = 256 * 1024;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    int64_t left = st.st_size;
    while (left > 0) {
        // Reads are capped at the rest of the declared size: a 600 KiB file takes 256, 256 and 88
        // KiB if no read comes up short.
        const ssize_t n = ::read(fd.Fd, buffer.get(), size_t(std::min<int64_t>(left, kChunk)));
        // A signal interrupted the read before it got any data, so the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The file shrank or failed while being read: the entry is padded
            // by the archive writer, and the file is reported.
            return QStringLiteral("Read error in \"%1\". %2 (EReadError)")
                .arg(fullPath, n < 0 ? ErrnoText(errno) : QStringLiteral("file shrank"));
        }
        // Fewer bytes taken than offered counts as an archive failure, not a file failure, so the
        // caller stops the whole backup.
        if (archive_write_data(a, buffer.get(), size_t(n)) != n) {
            fatal = true;
            return QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(a));
        }
        left -= n;
    }
    if (archive_write_finish_entry(a) < ARCHIVE_WARN) {
        fatal = true;
        return QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(a));
    }
    return {};
}

// The entry's name as a list of safe components, or an error text.
QString CheckEntryName(const QString& raw, QStringList& components) {
    // Backslashes become separators first, so that "..\x" is split and refused just like "../x".
    // The raw name is kept for the error texts.
    QString name = raw;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty()) return QStringLiteral("empty entry name");
    // Catches "/etc/x", "\x" and "C:/x", and with them any name whose second character is a colon.
    if (name.startsWith(QLatin1Char('/')) || (name.size() >= 2 && name[1] == QLatin1Char(':')))
        return QStringLiteral("absolute path \"%1\"").arg(raw);
    components.clear();
    // Empty and "." parts vanish, so "a//b/./c" gives a, b, c.
    for (const QString& c : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == QLatin1String(".")) continue;
        // Refused wherever it stands, even in "a/../b", which would stay inside the folder;
        // nothing is ever resolved.
        if (c == QLatin1String("..")) return QStringLiteral("path leaves the data folder \"%1\"").arg(raw);
        if (c.contains(QChar(0))) return QStringLiteral("bad entry name \"%1\"").arg(raw);
        components << c;
    }
    // Reached by names such as "./", which are not empty but have no usable part.
    if (components.isEmpty()) return QStringLiteral("empty entry name");
    return {};
}

// The entry's name: UTF-8 when it is valid UTF-8, else (names written by
// older ZIP tools) the system ANSI code page.
QString EntryName(archive_entry* entry) {
    // Null when libarchive cannot give the name as UTF-8; the raw bytes are then used below.
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        const QByteArray bytes(utf8);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder(bytes);
        if (!decoder.hasError()) return name;
    }
    const char* raw = archive_entry_pathname(entry);
    return raw ? sys::AnsiToUnicode(QByteArray(raw)) : QString();
}

// Matches a single top-level component spelled exactly so; "x/~tmp" is an ordinary entry.
bool IsLockEntry(const QStringList& components) {
    return components.size() == 1 && components[0] == QLatin1String("~tmp");
}

// Gives a useful answer only after a header has been read, since libarchive settles the format by
// then. The mask strips the variant bits and leaves the format family.
TArchiveKind KindOf(archive* a) {
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ZIP:
        return TArchiveKind::Zip;
    case ARCHIVE_FORMAT_7ZIP:
        return TArchiveKind::SevenZip;
    default:
        return TArchiveKind::Unknown;
    }
}

// Only ZIP and 7z are enabled, so a file of another format is reported as an error, here or at the
// first header. On false, error holds the text and the reader is of no further use.
bool OpenReader(TArchiveReader& r, const QString& archivePath, QString& error) {
    archive_read_support_format_zip(r.A);
    archive_read_support_format_7zip(r.A);
    if (archive_read_open_filename(r.A, QFile::encodeName(archivePath).constData(), 256 * 1024) !=
        ARCHIVE_OK) {
        error = ArchiveErrorText(r.A);
        return false;
    }
    return true;
}

// Opens (creating) each folder of the way below root without following
// links; the descriptor of the last one, or -1 with errno set.
TFd OpenWayBeneath(int root, const QStringList& folders) {
    // A duplicate, so that closing current never closes the caller's root. With no folders to
    // open, this duplicate is the result.
    TFd current(::dup(root));
    for (const QString& c : folders) {
        const QByteArray name = QFile::encodeName(c);
        // An existing name is fine at this point; the openat below then rejects it if it is a
        // plain file or a link.
        if (::mkdirat(current.Fd, name.constData(), 0700) != 0 && errno != EEXIST) return TFd();
        TFd next(::openat(current.Fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Fd < 0) return TFd();
        current = std::move(next);
    }
    return current;
}

// Streams the current entry into a temporary file in its final folder and renames it into place at
// the end, so a failure on the way leaves the existing file as it was. The reader must stand on
// this entry's header, because the data blocks are taken from there.
QString WriteEntry(archive* a, archive_entry* entry, int root, const QStringList& components) {
    const bool isDir = archive_entry_filetype(entry) == AE_IFDIR;
    // For the file "a/b/c.ini" the folders are a and b; for a folder entry every component is
    // created and no data follows.
    const QStringList folders = isDir ? components : components.mid(0, components.size() - 1);
    TFd dir = OpenWayBeneath(root, folders);
    const QString shown = components.join(QLatin1Char('/'));
    if (dir.Fd < 0)
        return QStringLiteral("Cannot create folder for \"%1\". %2 (EInOutError)")
            .arg(shown, ErrnoText(errno));
    if (isDir) return {};
    const QByteArray name = QFile::encodeName(components.last());
    // "c.ini" is written as ".c.ini.restoring" beside its target, since a rename only works within
    // one file system. A leftover from an earlier run is removed first, because O_EXCL below
    // refuses an existing name.
    const QByteArray temp = "." + name + ".restoring";
    ::unlinkat(dir.Fd, temp.constData(), 0);
    TFd out(::openat(dir.Fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.Fd < 0)
        return QStringLiteral("Cannot create file \"%1\". %2 (EFCreateError)").arg(shown, ErrnoText(errno));
    QString error;
    const void* block;
    size_t size;
    la_int64_t offset;
    int64_t written = 0;
    for (;;) {
        const int r = archive_read_data_block(a, &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            error = QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(a));
            break;
        }
        // Blocks may leave gaps in sparse entries. After 100 bytes at offset 0, a block at offset
        // 300 makes the file skip 200 bytes, which read back as zeros.
        if (offset > written && ::lseek(out.Fd, offset, SEEK_SET) < 0) {
            error = ErrnoText(errno);
            break;
        }
        const char* p = static_cast<const char*>(block);
        size_t left = size;
        while (left > 0) {
            const ssize_t n = ::write(out.Fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error =
                    QStringLiteral("Write error in \"%1\". %2 (EWriteError)").arg(shown, ErrnoText(errno));
                break;
            }
            // A write may take only part of the block; the loop goes on with the rest.
            p += n;
            left -= size_t(n);
        }
        if (!error.isEmpty()) break;
        written = offset + int64_t(size);
    }
    // Gives a gap at the end its full length: with data up to 100 and a declared size of 500, the
    // file grows to 500. When no size is declared, written decides.
    if (error.isEmpty() && ::ftruncate(out.Fd, std::max<int64_t>(written, archive_entry_size(entry))) != 0)
        error = ErrnoText(errno);
    if (error.isEmpty() && archive_entry_mtime_is_set(entry)) {
        // The first value is the access time and the second the modification time; both get the
        // stored one. A failure to set them is not counted as an error.
        const timespec times[2] = {{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(out.Fd, times);
    }
    // Replaces an existing file in one step, so a reader sees either the old content or the whole
    // new one. A folder of that name makes it fail.
    if (error.isEmpty() && ::renameat(dir.Fd, temp.constData(), dir.Fd, name.constData()) != 0)
        error = QStringLiteral("Cannot replace \"%1\". %2 (EFCreateError)").arg(shown, ErrnoText(errno));
    if (!error.isEmpty()) ::unlinkat(dir.Fd, temp.constData(), 0);
    return error;
}

} // namespace

// ---------------------------------------------------------------------------

bool BackupKeepsFile(const QString& relativePath) {
    // Lower case makes every test below ignore case, so "Temp" and "LOG" match too.
    const QString rel = relativePath.toLower();
    const int slash = rel.lastIndexOf(QLatin1Char('/'));
    // Without a slash, lastIndexOf gives -1 and mid(0) returns the whole path.
    const QString name = rel.mid(slash + 1);
    if (name.startsWith(QLatin1String("bugreport_"))) return false;
    if (slash < 0) {
        // These names and the ".bak" ending are dropped at the top level only; "sub/x.bak" is
        // kept.
        if (name == QLatin1String("~tmp") || name == QLatin1String("~tmp_ad")) return false;
        return !name.endsWith(QLatin1String(".bak"));
    }
    // Run-time folders: whole names, so "Templates" and "Logos" are kept.
    const QString top = rel.left(rel.indexOf(QLatin1Char('/')));
    // Only the first folder counts: "Temp/a/b.txt" is left out, while "skins/temp/b.txt" is kept.
    return top != QLatin1String("temp") && top != QLatin1String("log") && top != QLatin1String("logs") &&
           top != QLatin1String("~tmp") && top != QLatin1String("~tmp_ad");
}

// Lists the files, writes them to "<target>.partial" and renames that over the target only when
// all went well, so an earlier backup survives a failure or a cancel. A file that cannot be read
// is noted in FileErrors and the run goes on; archive trouble ends it through FatalError.
TBackupArchiveResult WriteBackupArchive(const QString& dataFolder, const QString& target,
                                        const TBackupProgressFn& progress, const std::atomic<bool>* cancel) {
    TBackupArchiveResult result;
    const QString root = QDir(dataFolder).absolutePath();
    const QString targetPath = QFileInfo(target).absoluteFilePath();
    const QString temp = targetPath + QStringLiteral(".partial");
    struct stat targetSt {};
    // Device and inode identify an existing target even when the listing reaches it under a
    // different path.
    const bool haveTarget = ::stat(QFile::encodeName(targetPath).constData(), &targetSt) == 0;

    if (!QFileInfo(root).isDir()) {
        result.FatalError = QStringLiteral("Cannot open folder \"%1\" (EInOutError)").arg(root);
        return result;
    }
    // The list first, so the archive being written is never in it.
    struct TItem {
        QString Full, Relative;
        struct stat St;
    };
    std::vector<TItem> items;
    // Links are never followed nor stored (a link could reach out of the folder).
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (cancel && cancel->load()) break;
        const QString full = it.next();
        // Cuts the root and its slash: with root "/d/orv", "/d/orv/a/b.ini" becomes "a/b.ini".
        const QString rel = full.mid(root.size() + 1);
        if (!BackupKeepsFile(rel)) continue;
        struct stat st {};
        // A file that vanished since the listing, or is no longer a regular file, is passed over
        // without an error.
        if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (haveTarget && st.st_dev == targetSt.st_dev && st.st_ino == targetSt.st_ino) continue;
        // Compares by path as well, since the inode test is no help when the target does not
        // exist, and it does not cover a leftover partial file.
        if (full == targetPath || full == temp) continue;
        items.push_back({full, rel, st});
    }

    ::unlink(QFile::encodeName(temp).constData());
    TFd fd(::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  0600));
    if (fd.Fd < 0) {
        result.FatalError =
            QStringLiteral("Cannot create file \"%1\". %2 (EFCreateError)").arg(targetPath, ErrnoText(errno));
        return result;
    }
    TArchiveWriter w;
    archive_write_set_format_zip(w.A);
    archive_write_set_options(w.A, "zip:compression=deflate,zip:compression-level=6");
    // A value of 1 writes the last block at its true length, with no padding after the ZIP's end.
    archive_write_set_bytes_in_last_block(w.A, 1);
    if (archive_write_open_fd(w.A, fd.Fd) != ARCHIVE_OK) {
        result.FatalError = QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(w.A));
        ::unlink(QFile::encodeName(temp).constData());
        return result;
    }
    const int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        if (cancel && cancel->load()) break;
        // Called before each file, so index runs from 0 to count - 1.
        if (progress) progress(i, count);
        bool fatal = false;
        const QString error =
            AddFile(w.A, items[size_t(i)].Full, items[size_t(i)].Relative, items[size_t(i)].St, fatal);
        if (fatal) {
            result.FatalError = error;
            break;
        }
        if (error.isEmpty())
            ++result.FileCount;
        else
            result.FileErrors << error;
    }
    // Closing writes the ZIP's central directory, without which the file is no valid archive. The
    // fsync must follow it and come before the rename, so that the old backup is not replaced by
    // data that is not yet on disk.
    const bool closed = archive_write_close(w.A) == ARCHIVE_OK;
    const bool synced = closed && ::fsync(fd.Fd) == 0;
    // The empty branch keeps the error already recorded. Cancel is tested next, so a cancel that
    // arrives after the last file still discards the archive.
    if (!result.FatalError.isEmpty()) {
    } else if (cancel && cancel->load()) {
        result.FatalError = QStringLiteral("cancelled (EAbort)");
    } else if (!closed || !synced) {
        result.FatalError = closed ? QStringLiteral("%1 (EWriteError)").arg(ErrnoText(errno))
                                   : QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(w.A));
    } else if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(targetPath).constData()) !=
               0) {
        result.FatalError = QStringLiteral("unable to delete file (%1)").arg(ErrnoText(errno));
    }
    if (!result.Ok()) ::unlink(QFile::encodeName(temp).constData());
    return result;
}

// Opening alone does not tell the format, so one header is read as well. An archive with no
// entries returns ARCHIVE_EOF, which is above ARCHIVE_WARN, and so still gets its kind.
TArchiveKind DetectArchiveKind(const QString& archivePath) {
    TArchiveReader r;
    QString error;
    if (!OpenReader(r, archivePath, error)) return TArchiveKind::Unknown;
    archive_entry* entry = nullptr;
    if (archive_read_next_header(r.A, &entry) < ARCHIVE_WARN) return TArchiveKind::Unknown;
    return KindOf(r.A);
}

// Reads the archive twice: the first pass checks every entry and refuses the whole archive at the
// first bad one, the second extracts. Once extraction has begun, failures go to EntryErrors, and
// files already replaced stay replaced.
TRestoreArchiveResult RestoreBackupArchive(const QString& archivePath, const QString& dataFolder,
                                           const TBackupProgressFn& progress, int64_t maxBytes) {
    TRestoreArchiveResult result;
    // Pass 1: every entry must be safe before anything is written.
    int count = 0;
    int64_t total = 0;
    {
        TArchiveReader r;
        if (!OpenReader(r, archivePath, result.RefusedError)) return result;
        archive_entry* entry = nullptr;
        for (;;) {
            const int rc = archive_read_next_header(r.A, &entry);
            if (rc == ARCHIVE_EOF) break;
            if (rc < ARCHIVE_WARN) {
                result.RefusedError = ArchiveErrorText(r.A);
                return result;
            }
            if (result.Kind == TArchiveKind::Unknown) result.Kind = KindOf(r.A);
            const QString name = EntryName(entry);
            QStringList components;
            QString bad = CheckEntryName(name, components);
            const auto type = archive_entry_filetype(entry);
            // Only plain files and folders pass. Link targets are tested separately from the type,
            // because a hard link can carry the type of a regular file.
            if (bad.isEmpty() && (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
                                  (type != AE_IFREG && type != AE_IFDIR)))
                bad = QStringLiteral("link or special file \"%1\"").arg(name);
            if (!bad.isEmpty()) {
                result.RefusedError = QStringLiteral("The archive holds an unsafe entry: %1").arg(bad);
                return result;
            }
            // A negative maxBytes means no limit. With 1000, entries of 600 and 500 bytes add up
            // to 1100 and are refused, while exactly 1000 passes. An entry without a declared size
            // counts as 1001 and so is refused at once.
            if (maxBytes >= 0 && type == AE_IFREG) {
                total += archive_entry_size_is_set(entry) ? archive_entry_size(entry) : maxBytes + 1;
                if (total > maxBytes) {
                    result.RefusedError = QStringLiteral("The archive unpacks to more than %1 bytes").arg(maxBytes);
                    return result;
                }
            }
            ++count;
        }
        // With no entries the loop never set the kind, so it is taken here after the end was
        // reached.
        if (result.Kind == TArchiveKind::Unknown && count == 0) result.Kind = KindOf(r.A);
    }
    // Pass 2: extract.
    QDir().mkpath(dataFolder);
    // Every folder and file is opened relative to this descriptor, so extraction stays in this
    // folder even if its path is renamed meanwhile.
    TFd root(::open(QFile::encodeName(QDir(dataFolder).absolutePath()).constData(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Fd < 0) {
        result.RefusedError =
            QStringLiteral("Cannot open folder \"%1\". %2").arg(dataFolder, ErrnoText(errno));
        return result;
    }
    // A reader only moves forward, so the second pass needs a new one.
    TArchiveReader r;
    if (!OpenReader(r, archivePath, result.RefusedError)) return result;
    archive_entry* entry = nullptr;
    for (int i = 0;; ++i) {
        const int rc = archive_read_next_header(r.A, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc < ARCHIVE_WARN) {
            // After a broken header the next entry cannot be found, so extraction ends here. A
            // failure inside WriteEntry only costs that one entry.
            result.EntryErrors << QStringLiteral("%1 (EArchiveError)").arg(ArchiveErrorText(r.A));
            break;
        }
        if (progress) progress(i, count);
        QStringList components;
        if (!CheckEntryName(EntryName(entry), components).isEmpty()) continue; // refused in pass 1
        // The lock entry is skipped without being counted or reported.
        if (IsLockEntry(components)) continue;
        const QString e = WriteEntry(r.A, entry, root.Fd, components);
        if (e.isEmpty())
            ++result.EntryCount;
        else
            result.EntryErrors << e;
    }
    return result;
}

// ---------------------------------------------------------------------------

bool SettingsSavesHeld() {
    return gSavesHeld.load();
}

// A plain flag, not a counter: one call with false ends the hold, however many calls set it. It
// blocks nothing by itself; the saving code has to ask SettingsSavesHeld.
void HoldSettingsSaves(bool hold) {
    gSavesHeld.store(hold);
}

QStringList TGuardRestart::CommandLine() const {
    // Hands the guard this process's id and the path of the running program.
    return {QDir(ProgramFolder).filePath(QStringLiteral("orvalis_guard")), QStringLiteral("--restart"),
            QString::number(::getpid()), QCoreApplication::applicationFilePath()};
}

// Does not return on success: _exit ends the process without destructors or exit handlers, so no
// shutdown code runs after the restore. If the guard cannot be started it throws
// std::system_error, which Restore turns into a message.
void TGuardRestart::RestartThroughGuard() {
    if (EndWatchdog) EndWatchdog();
    int error = 0;
    if (!sys::StartDetached(CommandLine(), &error))
        throw std::system_error(error, std::generic_category(), "cannot start the guard program");
    ::_exit(0);
}

// ---------------------------------------------------------------------------

namespace {

class TWorker final : public TThread {
public:
    explicit TWorker(std::function<void()> work) : TThread("BackupWorker"), FWork(std::move(work)) {}

protected:
    void Execute() override { FWork(); }

private:
    std::function<void()> FWork;
};

} // namespace

// Owned by FJob on the main thread. The worker gets plain pointers to Cancel and LastPercent, so
// the job must not be freed before the thread has been waited for.
struct TSettingsBackup::TJob {
    std::unique_ptr<TThread> Thread;
    std::atomic<bool> Cancel{false};
    IBackupProgress* Progress = nullptr; // the window; it frees itself on Release
    // -1 differs from every real percentage, so the first 0 is posted too.
    int LastPercent = -1;
};

TSettingsBackup::TSettingsBackup(TBackupServices services) : FServices(std::move(services)) {}

// Cancel stops a backup at the next file, but a restore does not look at it and is waited for to
// its end. A completion still queued later finds the job expired and returns before it touches
// this object.
TSettingsBackup::~TSettingsBackup() {
    if (FJob && FJob->Thread) {
        FJob->Cancel = true;
        FJob->Thread->WaitFor();
    }
}

// Stays true until the completion has run on the main thread, not just until the worker ends.
bool TSettingsBackup::Busy() const {
    return FJob != nullptr;
}

void TSettingsBackup::Report(const QString& text, bool quiet) {
    QString message = QStringLiteral("Backup error: ") + text;
    if (quiet) {
        // The pair goes first so that a CRLF becomes one space and not two.
        message.replace(QLatin1String("\r\n"), QLatin1String(" "));
        message.replace(QLatin1Char('\n'), QLatin1Char(' '));
        message.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (FServices.ReportQuiet)
            FServices.ReportQuiet(message);
        else
            ReportError(message);
    } else if (FServices.ShowError) {
        FServices.ShowError(message, QStringLiteral("Backup"));
    }
}

namespace {

// Posts a percentage to the progress window when it changes.
TBackupProgressFn PostProgress(std::weak_ptr<void> token, IBackupProgress* window, int* lastPercent) {
    // An empty function tells the archive code to skip progress reports.
    if (!window) return {};
    return [token, window, lastPercent](int index, int count) {
        // The 64-bit product avoids overflow for large counts. Index 3 of 8 gives 37; as index
        // stops at count - 1, 100 is not reached here.
        const int percent = count > 0 ? int(int64_t(index) * 100 / count) : 0;
        if (percent == *lastPercent) return; // worker-only variable
        *lastPercent = percent;
        // Only changes are posted, so 10,000 files queue 100 updates and not 10,000.
        QueueInMainThread([token, window, percent] {
            if (!token.expired()) window->SetPosition(percent);
        });
    };
}

} // namespace

// False means that no worker was started. If a job is already running, onFinished is not called;
// if the target cannot be replaced, it is called with false before the return.
bool TSettingsBackup::Create(const QString& fileName, bool quiet, std::function<void(bool)> onFinished) {
    if (FJob) return false;
    const QFileInfo target(fileName);
    // The folder's permissions are tested, not the file's, because replacing a file by rename
    // needs write and search rights on its folder. A target that does not exist yet is not checked
    // here.
    if (target.exists() && (target.isDir() || ::access(QFile::encodeName(target.absolutePath()).constData(),
                                                       W_OK | X_OK) != 0)) {
        Report(QStringLiteral("unable to delete file"), quiet);
        if (onFinished) onFinished(false);
        return false;
    }
    auto job = std::make_shared<TJob>();
    FJob = job;
    if (!quiet && FServices.ShowProgress) job->Progress = FServices.ShowProgress(true);
    if (FServices.StopListenerStats) FServices.StopListenerStats();
    const QString folder = FServices.DataFolder ? FServices.DataFolder() : QString();
    // The job owns the thread, which owns the closure; a strong pointer in there would form a
    // cycle that keeps the job alive.
    std::weak_ptr<TJob> weak = job;
    const TBackupProgressFn progress = PostProgress(weak, job->Progress, &job->LastPercent);
    job->Thread = std::make_unique<TWorker>([this, weak, folder, fileName, progress, quiet, onFinished,
                                             cancel = &job->Cancel] {
        // Held by a shared pointer so that the queued closure can be copied without copying the
        // result.
        auto result =
            std::make_shared<TBackupArchiveResult>(WriteBackupArchive(folder, fileName, progress, cancel));
        QueueInMainThread([this, weak, result, quiet, onFinished] {
            const auto job = weak.lock();
            if (!job) return;
            // The worker queued this as its last act, so the wait is short, but it must have ended
            // before the job and its thread object are freed.
            job->Thread->WaitFor();
            if (FServices.StartListenerStats) FServices.StartListenerStats();
            if (job->Progress) job->Progress->Done();
            // A fatal error hides the per-file errors. When only single files failed, they are
            // listed in place of the success message.
            if (!result->Ok())
                Report(QStringLiteral("Unable to save backup. Error: %1").arg(result->FatalError), quiet);
            else if (!result->FileErrors.isEmpty())
                Report(result->FileErrors.join(QStringLiteral("\r\n\r\n")), quiet);
            else if (!quiet && FServices.ShowInfo)
                FServices.ShowInfo(QStringLiteral("Backup successfully created!"),
                                   QStringLiteral("Settings backup/restore"));
            if (job->Progress) job->Progress->Release();
            // Cleared before the callback, so that onFinished may start another job. The local
            // pointer keeps the job alive until this function ends.
            FJob.reset();
            if (onFinished) onFinished(result->Ok());
        });
    });
    // Started last, because the completion uses job->Thread and the worker could queue it at once.
    job->Thread->Start();
    return true;
}

// As in Create, a false return means another job is running and onFinished is not called.
// Otherwise the outcome, even an unreadable archive, arrives through the completion.
bool TSettingsBackup::Restore(const QString& fileName, std::function<void(bool)> onFinished) {
    if (FJob) return false;
    auto job = std::make_shared<TJob>();
    FJob = job;
    const bool sevenZip = DetectArchiveKind(fileName) == TArchiveKind::SevenZip;
    if (FServices.ShowProgress) job->Progress = FServices.ShowProgress(!sevenZip);
    // From here until the restart nothing may save the old settings.
    HoldSettingsSaves(true);
    if (FServices.StopListenerStats) FServices.StopListenerStats();
    const QString folder = FServices.DataFolder ? FServices.DataFolder() : QString();
    std::weak_ptr<TJob> weak = job;
    const TBackupProgressFn progress = PostProgress(weak, job->Progress, &job->LastPercent);
    job->Thread = std::make_unique<TWorker>([this, weak, folder, fileName, progress, onFinished] {
        auto result =
            std::make_shared<TRestoreArchiveResult>(RestoreBackupArchive(fileName, folder, progress));
        QueueInMainThread([this, weak, result, onFinished] {
            const auto job = weak.lock();
            if (!job) return;
            job->Thread->WaitFor();
            if (FServices.StartListenerStats) FServices.StartListenerStats();
            if (job->Progress) job->Progress->Done();
            const QString caption = QStringLiteral("Settings backup/restore");
            if (result->Refused()) {
                // A refused archive has replaced no files, so the running settings are still the
                // right ones and may be saved again.
                HoldSettingsSaves(false);
                if (job->Progress) job->Progress->Release();
                if (FServices.ShowError)
                    FServices.ShowError(
                        QStringLiteral("Unable to restore from backup. Error: %1").arg(result->RefusedError),
                        caption);
                FJob.reset();
                if (onFinished) onFinished(false);
                return;
            }
            // Failed entries do not stop the restart: other files may already be replaced, and the
            // settings in memory no longer match them.
            if (!result->EntryErrors.isEmpty()) {
                if (FServices.ShowError)
                    FServices.ShowError(QStringLiteral("Some files can not be restored: ") +
                                            result->EntryErrors.join(QStringLiteral("\r\n\r\n")) +
                                            QStringLiteral("\r\n\r\nClick OK to restart Orvalis."),
                                        QStringLiteral("Backup"));
            } else if (FServices.ShowInfo) {
                FServices.ShowInfo(
                    QStringLiteral("Settings backup restored successfully! Click OK to restart Orvalis."),
                    caption);
            }
            if (job->Progress) job->Progress->Release();
            FJob.reset();
            // Must come before the restart, which does not return when it succeeds. It gets true
            // even when some entries failed.
            if (onFinished) onFinished(true);
            // Without a restart service the function ends here and saves remain held.
            if (FServices.Restart) {
                try {
                    FServices.Restart->RestartThroughGuard();
                } catch (const std::exception& e) {
                    // Saves stay held: the restored files must not be overwritten.
                    if (FServices.ShowError)
                        FServices.ShowError(QStringLiteral("Unable to restart: %1. Please restart Orvalis.")
                                                .arg(QString::fromLocal8Bit(e.what())),
                                            caption);
                }
            }
        });
    });
    job->Thread->Start();
    return true;
}

} // namespace kx
