// The scheduler's commands: getfile and the deletion of played getfile
// files, the notes command, series, run, send, autointro and the group
// switches.
#include "scheduler/ov_scheduler_commands.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TrackList.h"
#include "platform/system/kx_codepage.h"
#include "platform/system/kx_process.h"
#include "platform/system/kx_shell.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kx {

// ---------------------------------------------------------------- helpers

QString MapComPortName(const QString& name) {
    // More than three characters are needed, so a bare "com" passes through unchanged, as does a
    // name that is no serial port.
    if (name.size() > 3 && name.left(3).compare(QLatin1String("com"), Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int n = name.mid(3).toInt(&ok);
        // Ports count from 1 and ttyS devices from 0: "COM3" becomes "ttyS2". Comparing the digits
        // with the number written back accepts only its plain spelling, so "com01" is left as it
        // stands.
        if (ok && n >= 1 && name.mid(3) == QString::number(n)) return QStringLiteral("ttyS%1").arg(n - 1);
    }
    return name;
}

namespace {

// Accepts a single path component only. ResolveSendTarget joins the name to a folder, so a
// separator or ".." would lead out of that folder, and an embedded null would cut the path short
// in the system calls.
bool PlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

} // namespace

// Turns the first word of "send" into a path. Kind and Path are set only on the success returns;
// the other returns fill Error, and ProcessSendCommand tests Kind before it starts a thread.
TSendTarget ResolveSendTarget(const QString& name, const QString& deviceFolder) {
    TSendTarget t;
    if (name.startsWith(QLatin1String("pipe\\"), Qt::CaseInsensitive)) {
        const QString socket = name.mid(5);
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // Without a runtime folder there is no place to look for the socket, so that counts as an
        // invalid name too. Whether the socket exists is not checked here: a missing one shows up
        // when TSendThread connects.
        if (!PlainName(socket) || runtime.isEmpty()) {
            t.Error = QStringLiteral("invalid pipe name \"%1\"").arg(name);
            return t;
        }
        t.Kind = TSendTarget::Socket;
        t.Path = QDir(runtime).filePath(socket);
        return t;
    }
    if (!PlainName(name)) {
        t.Error = QStringLiteral("invalid device name \"%1\"").arg(name);
        return t;
    }
    const QString wanted = MapComPortName(name);
    const QStringList entries =
        QDir(deviceFolder)
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The listing is searched instead of opening the name directly, because device names are case
    // sensitive while commands may spell them in any case. An entry that matches but is no
    // character device is passed over and the search goes on.
    for (const QString& entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) != 0) continue;
        const QString path = QDir(deviceFolder).filePath(entry);
        struct stat st {};
        // stat follows symbolic links, so a link to a serial device counts as the device. Regular
        // files and folders fail the test, which keeps "send" from writing into a file.
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
            t.Kind = TSendTarget::Device;
            t.Path = path;
            return t;
        }
    }
    t.Error = QStringLiteral("no such device \"%1\"").arg(name);
    return t;
}

// Finds the real spelling of a path typed in the wrong case by walking it one component at a time:
// "/Media/NEWS" becomes "/media/News" when those are the names on disk.
QString ResolveCaseInsensitivePath(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path)) return path;
    const bool absolute = path.startsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QStringLiteral(".");
    for (const QString& part : parts) {
        const QDir dir(current);
        QString found;
        // An exact match is preferred, so the folder is listed only when needed and "News" is not
        // mistaken for a neighbour called "news".
        if (dir.exists(part)) {
            found = part;
        } else {
            for (const QString& entry : dir.entryList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort))
                if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                    found = entry;
                    break;
                }
        }
        // One component that matches nothing gives up the whole walk and returns the path as
        // typed, never a half-corrected one.
        if (found.isEmpty()) return path;
        current = dir.filePath(found);
    }
    // A relative walk starts at ".", which leaves a "./" the caller did not write. Splitting also
    // dropped a closing slash, which the return puts back.
    if (!absolute && current.startsWith(QLatin1String("./"))) current = current.mid(2);
    return path.endsWith(u'/') ? current + u'/' : current;
}

namespace {

// "run": starts the program from its argument list, never through a shell.
class TRunThread final : public TThread {
public:
    explicit TRunThread(QString commandLine) : TThread("RunCommand"), FLine(std::move(commandLine)) {}

protected:
    void Execute() override {
        const QStringList args = SplitCommandLine(FLine);
        int err = 0;
        std::unique_ptr<sys::TChildProcess> child;
        // An empty command line gets an error code of its own, so it takes the same report as a
        // program that cannot be started.
        if (!args.isEmpty())
            child = sys::StartProcess(args, &err);
        else
            err = ENOENT;
        if (!child)
            ReportError(QStringLiteral("run command error: %1 (%2)").arg(sys::SystemErrorText(err), FLine));
    }

private:
    QString FLine;
};

// "send": writes the bytes to a device or a local socket, giving up when
// the other side does not take them in time.
class TSendThread final : public TThread {
public:
    // The thread keeps its own target, bytes and time limit, so while sending it reads nothing
    // from the engine.
    TSendThread(TSendTarget target, QByteArray bytes, int64_t timeoutMs)
        : TThread("SendCommand"), FTarget(std::move(target)), FBytes(std::move(bytes)),
          FTimeoutMs(timeoutMs) {}

protected:
    void Execute() override {
        const QString error = Send();
        if (!error.isEmpty()) ReportError(QStringLiteral("send command error: ") + error);
    }

private:
    // Returns the error text, empty when all bytes went out. It is also empty when the thread was
    // told to terminate, so a shutdown in the middle of a message is not reported.
    QString Send() {
        const QByteArray path = QFile::encodeName(FTarget.Path);
        int fd = -1;
        if (FTarget.Kind == TSendTarget::Socket) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // The comparison keeps one byte free for the closing zero, which the cleared address
            // structure supplies. With the 108 bytes Linux gives sun_path, the longest path is
            // 107.
            if (size_t(path.size()) >= sizeof(addr.sun_path)) return QStringLiteral("socket name too long");
            std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return sys::SystemErrorText(errno);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                // Saved first because close may overwrite errno.
                const int e = errno;
                ::close(fd);
                return sys::SystemErrorText(e);
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        } else {
            // An existing device only, and not as our controlling terminal.
            fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return sys::SystemErrorText(errno);
        }
        // Fixed once, before the first write, and looked at only when a write takes nothing. A
        // slow receiver that keeps accepting bytes is therefore not cut off by it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FTimeoutMs);
        qsizetype done = 0;
        QString error;
        while (done < FBytes.size() && !Terminated()) {
            const ssize_t n = ::write(fd, FBytes.constData() + done, size_t(FBytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            // A full buffer or an interrupted call is no failure; both go on to the wait below and
            // are tried again.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                error = sys::SystemErrorText(errno);
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                error = sys::SystemErrorText(ETIMEDOUT);
                break;
            }
            // Waits in slices of at most 100 ms so that a request to terminate is noticed soon;
            // with 30 ms left it waits only 30. The result of poll is not needed, since the next
            // write tells how things stand.
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, int(std::min<int64_t>(left.count(), 100)));
        }
        ::close(fd);
        return error;
    }

    TSendTarget FTarget;
    QByteArray FBytes;
    int64_t FTimeoutMs;
};

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- getfile

QString TSchedulerEngine::ProcessGetfileCommand(const QString& command, TCommandOrigin origin) {
    // Runs before the folder is read, so played files that can be deleted are gone before a new
    // one is chosen.
    DeletePendingGetfileFiles();
    const QStringList parts = SplitCommandLine(command);
    // The command word, the folder and at least one more part are required; otherwise the result
    // is empty, as it is when no file fits.
    if (parts.size() < 3) return {};
    bool del = false, newest = false, oldest = false;
    for (const QString& p : parts) {
        del = del || SameName(p, QStringLiteral("/delete"));
        newest = newest || SameName(p, QStringLiteral("/newest"));
        oldest = oldest || SameName(p, QStringLiteral("/oldest"));
    }
    QString folder = ResolveCaseInsensitivePath(parts[1]);
    if (!folder.endsWith(u'/')) folder += u'/';

    struct TF {
        QString FN;
        QDateTime TS;
    };
    std::vector<TF> candidates;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& fi : entries) {
        const QString name = fi.fileName();
        // suffix() comes without its dot, which is put back for the extension test. Playlists are
        // candidates as well as audio files.
        if (!IsAudioExtension(u'.' + fi.suffix()) && !IsM3UFile(name)) continue;
        const QString full = fi.absoluteFilePath();
        if (del) {
            const auto it = std::find_if(FPendingGetfile.begin(), FPendingGetfile.end(),
                                         [&](const auto& p) { return SameName(p.first, full); });
            // A played file whose deletion failed is still on disk and in the list; skipping it
            // keeps it from being chosen again.
            if (it != FPendingGetfile.end() && it->second) continue; // played, waiting for deletion
        }
        // Not every file system records a creation time; the modification time stands in for it.
        const QDateTime born = fi.birthTime();
        candidates.push_back({full, born.isValid() ? born : fi.lastModified()});
    }
    if (candidates.empty()) return {};
    size_t chosen = 0;
    if (!newest && !oldest) {
        chosen = size_t(RandomInt(int(candidates.size())));
    } else {
        // The strict comparisons keep the earlier entry on equal times, and "/newest" wins when
        // both switches are given.
        for (size_t i = 1; i < candidates.size(); ++i)
            if ((newest && candidates[i].TS > candidates[chosen].TS) ||
                (oldest && !newest && candidates[i].TS < candidates[chosen].TS))
                chosen = i;
    }
    const QString result = candidates[chosen].FN;
    if (del) {
        // Refusing the deletion does not refuse the file: its name is still returned, it just
        // never enters the pending list from here.
        if (origin == TCommandOrigin::Remote && !CheckRemotePath(result, true)) {
            Log(QStringLiteral("getfile: %1 lies outside the data and media folders and is not deleted")
                    .arg(result),
                lkError);
        } else if (std::none_of(FPendingGetfile.begin(), FPendingGetfile.end(),
                                [&](const auto& p) { return SameName(p.first, result); })) {
            // Enters as not played, so DeletePendingGetfileFiles leaves it alone until the flag is
            // set. The check before it keeps a file chosen twice from being listed twice.
            FPendingGetfile.push_back({result, false});
        }
    }
    return result;
}

void TSchedulerEngine::DeletePendingGetfileFiles() {
    const bool trash = SettingsModuleReady() && PlayerIni().GetFileDeleteToRecycleBin;
    // Goes backwards because erasing an entry shifts only those behind it, which have been handled
    // already.
    for (int i = int(FPendingGetfile.size()) - 1; i >= 0; --i) {
        const auto [file, played] = FPendingGetfile[size_t(i)];
        if (!played) continue;
        const QFileInfo fi(file);
        if (fi.exists()) {
            QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner);
            if (trash)
                sys::MoveToTrash(file);
            else
                QFile::remove(file);
        }
        // The entry goes only when the file is really gone. A failed deletion is thus tried again
        // at the next call, and a file removed by someone else is simply forgotten.
        if (!QFileInfo::exists(file)) FPendingGetfile.erase(FPendingGetfile.begin() + i);
    }
}

// ---------------------------------------------------------------- notes

QString TSchedulerEngine::ProcessNotepadCommand(const QString& command, TCommandOrigin origin) {
    QString s = command.mid(10);
    const QString syntax = QStringLiteral("Invalid command syntax");
    if (s.isEmpty()) return syntax;
    int zone = 0;
    if (s[0] == u'Z' || s[0] == u'z') {
        zone = s.size() > 1 && s[1].isDigit() ? s[1].digitValue() : 0;
        // Drops the letter, the digit and the blank: "Z2 News;Hello" gives zone 2, caption "News"
        // and content "Hello".
        s.remove(0, 3);
    }
    // Only the first semicolon divides; later ones belong to the content.
    const qsizetype semi = s.indexOf(u';');
    if (semi < 0) return syntax;
    const QString caption = s.left(semi);
    const QString content = s.mid(semi + 1).trimmed();

    int foundZone = 0, foundTab = -1;
    // Does nothing once a tab is found, so with no zone given a tab in zone 2 wins over one of the
    // same caption in zone 3. While the settings are not ready nothing is found, and the command
    // ends with the missing tab error.
    auto search = [&](int z) {
        if (foundTab >= 0 || !SettingsModuleReady()) return;
        const TPlaylistTabs& tabs = z == 2 ? *Profile().Zone2Tabs : *Profile().Zone3Tabs;
        for (int i = 0; i < tabs.Count(); ++i)
            if (tabs.GetItem(i).TabType == 7 && SameName(tabs.GetItem(i).Caption, caption)) {
                foundZone = z;
                foundTab = i;
                return;
            }
    };
    if (zone == 0 || zone == 2) search(2);
    if (zone == 0 || zone == 3) search(3);
    if (foundTab < 0) return QStringLiteral("Specified notepad tab does not exist.");

    bool mayReadFile = true;
    // The path check matters only when the content names an existing file; plain text from outside
    // passes. A refused file does not stop the command: the host is told not to read it.
    if (origin == TCommandOrigin::Remote && QFileInfo(content).isFile() && !CheckRemotePath(content, false)) {
        mayReadFile = false;
        Log(QStringLiteral("Notes: %1 lies outside the data and media folders; its name is shown as text")
                .arg(content),
            lkError);
    }
    FHost.LoadNotepadTab(foundZone, foundTab, content, mayReadFile);
    return {};
}

// ---------------------------------------------------------------- series, run, send

void TSchedulerEngine::ProcessSeriesCommand(const QString& command) {
    QString s = command.mid(7);
    if (!s.startsWith(QLatin1String("advance "))) return;
    s = s.mid(8);
    // Undoes the quoting: 'Rock ''n'' Roll' becomes Rock 'n' Roll. The length test keeps a single
    // quote mark from counting as both the opening and the closing one.
    if (s.size() >= 2 && s.startsWith(u'\'') && s.endsWith(u'\''))
        s = s.mid(1, s.size() - 2).replace("''", "'");
    TTrackList::AdvanceSeries(s);
}

void TSchedulerEngine::ProcessRunCommand(const QString& command) {
    PurgeCommandThreads();
    auto t = std::make_unique<TRunThread>(command.mid(4));
    // Started before it is handed over; FCommandThreads then owns the thread, which has to outlive
    // this call.
    t->Start();
    FCommandThreads.push_back(std::move(t));
}

void TSchedulerEngine::ProcessSendCommand(const QString& command) {
    const QString s = command.mid(5);
    // Only the first blank divides: "COM1 PLAY 5" sends "PLAY 5" and a line end to COM1.
    const qsizetype blank = s.indexOf(u' ');
    if (blank < 0) {
        ReportError(QStringLiteral("send: Invalid command syntax"));
        return;
    }
    // Resolved here and not in the thread, so a wrong name is reported at once and no thread is
    // started for it.
    const TSendTarget target = ResolveSendTarget(s.left(blank), FDeviceFolder);
    if (target.Kind == TSendTarget::None) {
        ReportError(QStringLiteral("send command error: ") + target.Error);
        return;
    }
    PurgeCommandThreads();
    auto t =
        std::make_unique<TSendThread>(target, sys::UnicodeToAnsi(s.mid(blank + 1)) + "\r\n", FSendTimeoutMs);
    t->Start();
    FCommandThreads.push_back(std::move(t));
}

// ---------------------------------------------------------------- autointro, groups

void TSchedulerEngine::ProcessAutointroCommand(const QString& command) {
    // Lower case makes the keywords match in any spelling. The rule names lose their case too,
    // which does no harm because they are compared without regard to it.
    QString s = command.toLower().mid(10);
    bool on;
    if (s.startsWith(QLatin1String("enable"))) {
        // Cuts the keyword and the one character after it, leaving the comma-separated names.
        s = s.mid(7);
        on = true;
    } else if (s.startsWith(QLatin1String("disable"))) {
        s = s.mid(8);
        on = false;
    } else {
        ReportError(QStringLiteral("autintro: invalid command cyntax"));
        return;
    }
    if (!SettingsModuleReady()) return;
    for (const QString& part : s.split(u',')) {
        const QString name = part.trimmed();
        if (name.isEmpty()) continue;
        // There is no stop at the first hit: rules sharing a name are all switched, and a name
        // that matches none is ignored.
        for (TAutoJingle& rule : *Profile().AutoJingles)
            if (SameName(QString(rule.Name).trimmed(), name)) rule.Enabled = on;
    }
}

void TSchedulerEngine::EnableEventGroup(const QString& group, bool enabled) {
    // Matches without regard to case, and an empty group name selects the events that have no
    // group.
    for (const auto& e : FEvents)
        if (SameName(e->GroupName, group)) e->EnabledEvent = enabled;
}

} // namespace kx
