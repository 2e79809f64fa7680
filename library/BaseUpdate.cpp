/*
 * Rebuilds a music library file from a list of sources on a thread of its own. StartLibraryUpdate
 * splits and resolves the command text, drops sources outside the permitted folders and starts a
 * TBaseUpdateThrd. Run turns each source into a file list, gathers the entries of all sources in
 * one list and saves it in a single step at the end, so an earlier stop leaves nothing half
 * written. StopLibraryUpdates and WaitForLibraryUpdates reach the builds through gBuilds and
 * gRunning, which a build enters in its constructor and leaves as Execute ends.
 */
#include "library/BaseUpdate.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_trackbase.h"
#include "library/TagEdit.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_mediafiles.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace kx {

namespace {

// Raised in the constructor, not when the thread gets going, so a build that was created but has
// not run yet is already waited for.
std::atomic<int> gRunning{0};
std::mutex gBuildsLock; // guards gBuilds
std::set<TBaseUpdateThrd*> gBuilds;

// A stored path: a single leading backslash is data-relative, either
// separator is read, and a name without a folder lies in the music library
// folder when asked.
QString ResolveParamPath(const QString& item, bool inLibraryFolder) {
    // "\lists\a.m3u" goes through ResolveDataPath, while "\\server\share" only has its separators
    // turned. Callers test the result with IsAllowedPath, so ".." has to be folded here first: the
    // test then judges where the path leads.
    QString p =
        item.startsWith(u'\\') && !item.startsWith(QLatin1String("\\\\")) ? ResolveDataPath(item) : item;
    p.replace(u'\\', u'/');
    if (inLibraryFolder && !QDir::isAbsolutePath(p)) p = MusicLibraryFolderPath() + p;
    return QDir::cleanPath(p);
}

// Inside the data folder, the music library folder or an allowed media
// folder, both as written and with links resolved.
bool IsAllowedPath(const QString& path) {
    return CheckRemotePath(path, true) || IsRealPathInside(path, MusicLibraryFolderPath());
}

// Orders one folder's files the way a listing shows them: by name without
// regard to case, then by case.
bool ListingLess(const QString& a, const QString& b) {
    // The second comparison only breaks ties: "a.mp3", "B.mp3", "b.mp3" sort in this order,
    // whatever order the walk found them in.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

TBaseUpdateThrd::TBaseUpdateThrd(const QString& fn, const QStringList& dirs)
    : TThread("TBaseUpdateThrd"), Dirs(dirs), FN(fn) {
    // The object goes away by itself after Execute, so outside code may use a pointer to it only
    // while it is in gBuilds and the lock is held.
    FreeOnTerminate = true;
    ++gRunning;
    std::lock_guard lock(gBuildsLock);
    gBuilds.insert(this);
}

TBaseUpdateThrd::~TBaseUpdateThrd() = default;

// Polled between sources and files. The host's callback is optional; where it is set, a build also
// ends without Terminate having been called on it.
bool TBaseUpdateThrd::Stopping() const {
    if (Terminated()) return true;
    const auto host = HostSettings();
    return host->Terminating && host->Terminating();
}

void TBaseUpdateThrd::Execute() {
    try {
        Run();
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
    }
    {
        // Leaving the set under the lock comes before the thread can free itself, so
        // StopLibraryUpdates never meets a dead pointer. The count drops afterwards, and the
        // notification wakes a main thread waiting for it to reach zero.
        std::lock_guard lock(gBuildsLock);
        gBuilds.erase(this);
    }
    --gRunning;
    NotifyMainThread();
}

void TBaseUpdateThrd::Run() {
    // Waits for the main thread to read the settings, since ProcessFiles needs them. A failure is
    // caught inside the closure and only reported; the build goes on with what B holds.
    RunInMainThread([this] {
        try {
            B.Read(true);
        } catch (const std::exception& e) {
            ReportError(QStringLiteral("makelibrary: unable to open base.ini settings file: ") +
                        QString::fromUtf8(e.what()));
        }
    });

    TPlaylistEntryArr list;
    bool collected = false;
    for (const QString& source : Dirs) {
        if (Stopping()) return;
        QStringList files;
        if (!CollectFiles(source, files)) continue;
        // A readable source counts even if it yields no files: a build from one empty folder saves
        // an empty library, whereas one whose sources were all skipped saves nothing.
        collected = true;
        if (!ProcessFiles(files, list)) return;
    }
    // With every source skipped (a music share offline) the library stays as it is.
    if (Stopping() || !collected) return;
    try {
        TTrackBase::SaveBase(FN, list);
    } catch (const EFileStreamError& e) {
        ReportError(QStringLiteral("makelibrary error: ") + e.Message());
        return;
    }
    const QString name = QFileInfo(FN).fileName();
    // The closure may run after this thread object is gone, so it carries a copy of the name and
    // not "this".
    QueueInMainThread(
        [name] { AddLogEntry(QStringLiteral("makelibrary \"%1\" complete.").arg(name), lkSystem); });
}

bool TBaseUpdateThrd::CollectFiles(const QString& source, QStringList& files) {
    const QFileInfo fi(source);
    if (fi.isFile()) {
        // File names keep their case: paths are case-sensitive here.
        TPlaylistEntryArr entries;
        if (fi.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) {
            QString error;
            TTrackBase::LoadBase(source, entries, error, true, this);
            if (!error.isEmpty()) {
                ReportError(QStringLiteral("makelibrary error: %1: %2").arg(source, error));
                return false;
            }
        } else {
            LoadM3UFast(source, entries);
        }
        // Entries keep the order of the playlist or library; only folder walks are sorted.
        for (const TPlaylistEntry& e : entries)
            files << e.filename;
        return true;
    }
    // Opened only to learn whether the folder can be read, and if not, why; the walk below does
    // the listing.
    DIR* dir = opendir(QFile::encodeName(source).constData());
    if (!dir) {
        const QString why = QString::fromLocal8Bit(std::strerror(source.isEmpty() ? ENOENT : errno));
        ReportError(QStringLiteral("makelibrary: Directory inaccessible: %1 (%2)").arg(source, why));
        return false;
    }
    closedir(dir);
    // Folder links are not followed, so a link loop cannot trap the walk.
    std::atomic<bool> cancel{false};
    QStringList folderFiles;
    WalkFiles(
        source, true,
        [&](const QString& f) {
            folderFiles << f;
            // A cancelled walk still returns its partial list as a success. Run does not save it,
            // because it asks Stopping() again after the last source.
            if (Terminated()) cancel = true;
        },
        {}, &cancel);
    std::sort(folderFiles.begin(), folderFiles.end(), ListingLess);
    files += folderFiles;
    return true;
}

bool TBaseUpdateThrd::ProcessFiles(const QStringList& files, TPlaylistEntryArr& list) {
    const auto host = HostSettings();
    int appended = 0;
    for (const QString& f : files) {
        if (!IsPlayableMediaFile(f)) continue;
        if (IsVideoFile(f) ? !B.IncludeVideo : !B.IncludeAudio) continue;
        if (Stopping()) return false;
        // A file listed by a playlist or library that is gone has nothing to
        // describe: it is not written into a library built from the disk.
        if (!QFileInfo::exists(f)) continue;
        try {
            TPlaylistEntry e;
            ReadTrackInfo(f, e, 1);
            e.filename = f;
            // The file name stands in only when both fields are blank; a lone title or artist from
            // the tags is kept as it is.
            if (e.artist.trimmed().isEmpty() && e.title.trimmed().isEmpty()) {
                const TArtistTitle at = SplitArtistTitle(f);
                e.artist = at.artist;
                e.title = at.title;
            }
            e.size = FileSizeOf(f);
            if (host->FileDuration) {
                const int64_t ms = host->FileDuration(f);
                // A negative duration leaves the time that ReadTrackInfo set.
                if (ms >= 0) e.time = ms;
            }
            if (e.DateAdded.trimmed().isEmpty()) {
                e.DateAdded = NowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (B.SetDateAdded && MayStoreParamsOfAddedFile(f)) SaveTrackInfo(f, e, 8);
            }
            list.push_back(std::move(e));
            // Pauses 1 ms after the 50th, 100th, 150th added file of a source, so a long build
            // leaves room for other threads.
            if (++appended % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const EFileStreamError& e) {
            ReportError(QStringLiteral("makelibrary error: ") + e.Message());
            return true; // the rest of this source is skipped
        } catch (const std::exception& e) {
            ReportError(QStringLiteral("makelibrary error: ") + QString::fromUtf8(e.what()));
            // Unlike the file error above, this ends the whole run, and the library is not saved.
            return false;
        }
    }
    return true;
}

QStringList SplitLibraryParams(const QString& params) {
    QStringList items;
    const QChar* p = params.constData();
    const QChar* const end = p + params.size();
    auto isBlank = [](QChar c) { return c.unicode() >= 1 && c.unicode() <= u' '; };
    while (p < end && isBlank(*p))
        ++p;
    while (p < end) {
        QString s;
        if (*p == u'"') {
            ++p;
            while (p < end) {
                if (*p == u'"') {
                    // Inside quotes, "a""b" gives the single item a"b. A quote that is never
                    // closed takes the rest of the text.
                    if (p + 1 < end && p[1] == u'"') {
                        s += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                s += *p++;
            }
        } else {
            const QChar* from = p;
            while (p < end && p->unicode() > u' ' && *p != u'|')
                ++p;
            s = QString(from, p - from);
        }
        items << s;
        while (p < end && isBlank(*p))
            ++p;
        if (p < end && *p == u'|') {
            // A bar at the very end stands for one more, empty item: "a|" gives "a" and "", as
            // "a||b" gives "a", "" and "b".
            if (p + 1 == end) items << QString();
            do
                ++p;
            while (p < end && isBlank(*p));
        }
    }
    return items;
}

bool StartLibraryUpdate(const QString& params) {
    const QStringList items = SplitLibraryParams(params);
    if (items.isEmpty() || items.first().isEmpty()) return false;
    const QString fn = ResolveParamPath(items.first(), true);
    if (QFileInfo(fn).suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) != 0 ||
        !IsAllowedPath(fn)) {
        ReportError(QStringLiteral("makelibrary: library file not allowed: %1").arg(items.first()));
        return false;
    }
    QStringList dirs;
    for (qsizetype i = 1; i < items.size(); ++i) {
        // Refused and empty sources do not stop the build. With none left the thread still starts
        // and true is returned, but Run then leaves the library untouched.
        if (items[i].isEmpty()) continue;
        const QString src = ResolveParamPath(items[i], false);
        if (!IsAllowedPath(src)) {
            ReportError(QStringLiteral("makelibrary: source not allowed: %1").arg(items[i]));
            continue;
        }
        dirs << src;
    }
    // The thread frees itself when done.
    (new TBaseUpdateThrd(fn, dirs))->Start();
    return true;
}

void StopLibraryUpdates() {
    std::lock_guard lock(gBuildsLock);
    for (TBaseUpdateThrd* t : gBuilds)
        t->Terminate();
}

void WaitForLibraryUpdates() {
    // A plain blocking wait would hold up a build that is itself waiting in RunInMainThread. After
    // 1000 ms the call returns even if builds are still running.
    MainThreadWaitFor([] { return gRunning.load() == 0; }, 1000);
}

int RunningLibraryUpdates() {
    return gRunning.load();
}

} // namespace kx
