/*
 * Works out where the program and its data live, keeps the result for the whole process, and
 * builds the paths of the files below the data folder from it. ResolveDataFolder or SetDataFolders
 * has to run first: until then the folders are empty and the built paths are relative. Strings are
 * shared under one mutex and handed out as copies, while the time zone, running time and launch
 * number are separate atomics. The running time and last profile are kept in small ini files, each
 * backed up after it is written.
 */
#include "foundation/ov_datafolder.h"

#include "platform/system/kx_codepage.h"

#include <QtCore/QStringDecoder>

#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_latestwriter.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QProcessEnvironment>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace kx {

namespace {

// Each folder held here is either empty or ends in a slash, so callers append names directly.
// CurrentProfile is a full file path.
struct TFolders {
    QString Program, Uid, Data, CurrentProfile;
    QStringList MediaFolders;
};

std::mutex gLock; // guards gFolders
TFolders gFolders;
std::atomic<double> gTimeZoneDays{0};
std::atomic<int64_t> gStartTick{0};
std::atomic<int64_t> gRunningBase{0};
std::atomic<int> gLaunch{0};
// Stays false until FirstWeekday has run.
std::atomic<bool> gMondayFirst{false};

QString WithSlash(QString folder) {
    // An empty folder stays empty; adding a slash would turn it into the file system root.
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

// Returns a copy, so the lock is held only briefly and a caller sees one consistent set even if
// another thread changes the folders. gLock is not recursive: never call this while holding it.
TFolders Folders() {
    std::lock_guard lock(gLock);
    return gFolders;
}

void ReportInitError(const QString& prefix, const QString& text) {
    // The prefixes end in an open bracket, which is closed here.
    ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"), prefix + text + u')');
}

// Copies a folder tree of the program folder into the data folder; a missing
// source is not an error.
void CopyTree(const QString& program, const QString& data, const QString& name, bool overwrite) {
    if (!QFileInfo(program + name).isDir()) return;
    CopyFolderTree(program + name, data + name, overwrite, true);
}

void CopyOne(const QString& program, const QString& data, const QString& name, bool onlyWhenMissing) {
    const QString src = program + name, dst = data + name;
    if (!QFileInfo::exists(src)) return;
    if (QFileInfo::exists(dst)) {
        if (onlyWhenMissing) return;
        // An existing copy may be read-only; the owner's write permission is added to the present
        // ones before it is replaced.
        QFile::setPermissions(dst, QFile::permissions(dst) | QFileDevice::WriteOwner);
    }
    WriteFileAtomic(dst, ReadWholeFile(src));
}

} // namespace

// Only computes; nothing is stored or created. With skywire true, uid and data come back empty.
// Without a UID the program folder itself is the data folder. Otherwise the base is the all-users
// one when the setting is exactly "A", else the one from the setup, else the user's XDG data
// folder.
TDataFolderPaths DataFolderPaths(const TDataFolderSetup& setup) {
    const QString program = WithSlash(setup.ProgramFolder);
    QString uid, data;
    const QString exe = setup.ExecutableName;
    const bool skywire = exe.compare(QLatin1String("Skywire.exe"), Qt::CaseInsensitive) == 0 ||
                         exe.compare(QLatin1String("Skywire"), Qt::CaseInsensitive) == 0;
    QString allUsers;
    if (!skywire) {
        const TKxIniFile ini(program + QStringLiteral("uid.ini"));
        uid = ini.ReadString(QStringLiteral("Settings"), QStringLiteral("UID"));
        allUsers = ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Allusers"));
        if (uid.isEmpty()) {
            data = program;
        } else {
            QString base;
            if (allUsers == QLatin1String("A")) {
                base = setup.AllUsersBase.isEmpty() ? QStringLiteral("/var/lib") : setup.AllUsersBase;
            } else if (!setup.UserDataBase.isEmpty()) {
                base = setup.UserDataBase;
            } else {
                const auto env = QProcessEnvironment::systemEnvironment();
                base = env.value(QStringLiteral("XDG_DATA_HOME"));
                // The XDG rules have a relative XDG_DATA_HOME ignored, so it is treated like an
                // unset one.
                if (base.isEmpty() || !QDir::isAbsolutePath(base))
                    base =
                        env.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.local/share");
            }
            data = WithSlash(base) + QStringLiteral("Kestrane/Orvalis_") + uid + u'/';
        }
    }
    return {program, uid, data, skywire};
}

void ResolveDataFolder(const TDataFolderSetup& setup) {
    const auto [program, uid, data, skywire] = DataFolderPaths(setup);
    {
        // The lock ends with this block, before the slow disk work and before any error report,
        // either of which may need the folders. The current profile and media folders are not
        // touched.
        std::lock_guard lock(gLock);
        gFolders.Program = program;
        gFolders.Uid = uid;
        gFolders.Data = data;
    }
    // Without a UID source and target would be the same folder; with skywire the data folder is
    // empty and the copies would land in the working directory.
    if (skywire || uid.isEmpty()) return;

    // A missing Profile folder marks a first start, so the folders and presets are set up just
    // then. Errors are reported and not passed on, and the refresh below has its own try block, so
    // it still runs after a failure here.
    if (!QFileInfo(data + QStringLiteral("Profile")).isDir()) {
        try {
            // "VoiceTracks" as the voice-tracks setting names it: folder
            // names are case-sensitive here.
            for (const char* sub : {"Profile", "Playlist", "Database", "Log", "VoiceTracks"})
                if (!QDir().mkpath(data + QLatin1String(sub)))
                    throw std::runtime_error(QStringLiteral("Cannot create folder \"%1\"")
                                                 .arg(data + QLatin1String(sub))
                                                 .toStdString());
            CopyTree(program, data, QStringLiteral("Presets"), true);
        } catch (const std::exception& e) {
            ReportInitError(QStringLiteral("Init error: ("), QString::fromUtf8(e.what()));
        }
    }
    if (!setup.RefreshCopies) return;
    try {
        // The last argument has opposite senses: true makes CopyOne keep an existing file, but
        // makes CopyTree overwrite. So line.in and line2.in survive a refresh, while Style and the
        // text conversion example are renewed.
        CopyOne(program, data, QStringLiteral("line.in"), true);
        CopyOne(program, data, QStringLiteral("line2.in"), true);
        CopyTree(program, data, QStringLiteral("Style"), true);
        CopyTree(program, data, QStringLiteral("Templates"), false);
        CopyOne(program, data, QStringLiteral("textconversion-example.txt"), false);
    } catch (const std::exception& e) {
        ReportInitError(QStringLiteral("Init error(B): ("), QString::fromUtf8(e.what()));
    }
}

// Sets the folders without touching the disk; the user identifier keeps its value.
void SetDataFolders(const QString& programFolder, const QString& dataFolder) {
    std::lock_guard lock(gLock);
    gFolders.Program = WithSlash(programFolder);
    gFolders.Data = WithSlash(dataFolder);
}

QString ProgramFolder() {
    return Folders().Program;
}
QString UserIdentifier() {
    return Folders().Uid;
}
QString DataFolder() {
    return Folders().Data;
}

// The database lies beside the data folder, not in it: "/a/b/" gives "/a/tracks.db". Without a
// separator the result is a bare relative name.
QString TrackDatabasePath() {
    QString d = DataFolder();
    if (d.endsWith(u'/')) d.chop(1);
    const qsizetype sep = d.lastIndexOf(u'/');
    return (sep < 0 ? QString() : d.left(sep + 1)) + QStringLiteral("tracks.db");
}

QString RunCountersFile() {
    return DataFolder() + QStringLiteral("Profile/run.ini");
}
QString LastProfileFile() {
    return DataFolder() + QStringLiteral("Profile/lastprofile.ini");
}
QString ResumeFile() {
    return DataFolder() + QStringLiteral("Profile/resumeplayback.ini");
}
QString CurrentProfilePath() {
    return Folders().CurrentProfile;
}
void SetCurrentProfilePath(const QString& path) {
    std::lock_guard lock(gLock);
    gFolders.CurrentProfile = path;
}

// Turns a bare name into a path directly in the Profile folder, or returns an empty string when
// the name could lead elsewhere or has nothing before its extension. "Morning" gives Morning.prf,
// "Morning.PRF" is kept as it is, and ".prf" is refused.
QString ProfileFileOfName(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return {};
    const bool hasExtension = name.endsWith(QLatin1String(".prf"), Qt::CaseInsensitive);
    if ((hasExtension ? name.chopped(4) : name).trimmed().isEmpty()) return {};
    return DataFolder() + QStringLiteral("Profile/") + name +
           (hasExtension ? QString() : QStringLiteral(".prf"));
}

QString ResolveDataPath(const QString& path) {
    QString result = path;
    // One leading backslash means relative to the data folder; two begin a network path and are
    // left alone. With data "/d/", "\Log\" becomes "/d/Log/" and then, with the last separator
    // cut, "/d/Log".
    if (path.size() >= 2 && path[0] == u'\\' && path[1] != u'\\') {
        QString data = DataFolder();
        if (data.endsWith(u'/')) data.chop(1);
        QString rel = path;
        rel.replace(u'\\', u'/');
        result = data + rel;
    }
    if (result == QLatin1String("\\")) return QString();
    // The size test keeps a lone "/" as the root.
    if (result.size() > 1 && (result.endsWith(u'\\') || result.endsWith(u'/'))) result.chop(1);
    return result;
}

QString RightsFilePath() {
    const QString temp = DataFolder() + QStringLiteral("Temp");
    // Asking for the path also creates the Temp folder; mkpath succeeds if it already exists.
    QDir().mkpath(temp);
    return temp + QStringLiteral("/ptemp.dat");
}

QString RestartMarkerPath() {
    return DataFolder() + QStringLiteral("_tmp_restart");
}

QString HelpFilePath(const QString& languageFolder) {
    return ProgramFolder() + QStringLiteral("Lang/") + languageFolder + QStringLiteral("/help.chm");
}

QStringList CustomFieldNames() {
    QStringList out;
    QFile f(DataFolder() + QStringLiteral("customfields.lst"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // The library program writes the names in the ANSI code page; a file
    // that is valid UTF-8 (all ASCII, or written elsewhere) reads as such.
    const QByteArray bytes = f.readAll();
    // Stateless makes a sequence cut off at the end of the file count as an error too. Decoding
    // happens on the conversion to QString, so hasError may only be asked after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) text = sys::AnsiToUnicode(bytes);
    // Trimming also removes the carriage return of Windows line ends. Blank lines are skipped and
    // do not count towards the five names, so later names move up.
    for (const QString& line : text.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.isEmpty()) continue;
        out << t;
        if (out.size() == 5) break;
    }
    return out;
}

// ---------------------------------------------------------------- time zone

double TimeZoneOffsetDays(const QString& text) {
    // Expects a sign, hours, a separator and two minute digits. "+05:30" gives 5/24 + 30/1440 of a
    // day, which is 19800 seconds. Anything shorter than five characters means no offset.
    if (text == QLatin1String("0") || text.size() < 5) return 0;
    bool ok = false;
    const int hours = text.mid(1, text.size() - 4).toInt(&ok);
    double days = ok ? hours / 24.0 : 0;
    // Any whole number of minutes counts (India +05:30, Nepal +05:45).
    const int minutes = text.right(2).toInt(&ok);
    if (ok && minutes > 0 && minutes < 60) days += minutes / 1440.0;
    // The sign is applied last so that it covers the minutes too: "-03:30" is -12600 seconds, not
    // -9000.
    return text[0] == u'-' ? -days : days;
}

void ApplyTimeZone(const QString& timeZoneS) {
    gTimeZoneDays = TimeZoneOffsetDays(timeZoneS);
}

double TimeZoneOffset() {
    return gTimeZoneDays.load();
}

int64_t TimeZoneOffsetSeconds() {
    // Fractions of a day are rarely exact in binary; rounding keeps a result just under a whole
    // second from losing it.
    return std::llround(TimeZoneOffset() * 86400.0);
}

TDateTime NowWithTimeZone() {
    return StationNow(TimeZoneOffsetSeconds());
}

// ---------------------------------------------------------------- running time

void MarkStartTick() {
    gStartTick = GetTicks64();
}
int64_t MillisecondsSinceStart() {
    // Before MarkStartTick the start is 0 and this is the raw tick count.
    return GetTicks64() - gStartTick.load();
}
void SetRunningTimeBase(int64_t ms) {
    gRunningBase = ms;
}
int64_t RunningTimeMs() {
    // The base is in milliseconds, whereas the ini file holds whole seconds.
    return MillisecondsSinceStart() + gRunningBase.load();
}
void SetLaunchNumber(int n) {
    gLaunch = n;
}
int LaunchNumber() {
    return gLaunch.load();
}

namespace {
// Stream and INI errors of these small files are ignored.
template <class F> void IgnoringFileErrors(F f) {
    // Only EFileStreamError is swallowed; other exceptions reach the caller.
    try {
        f();
    } catch (const EFileStreamError&) {
    }
}

void WriteRunningTime(const QString& fn, int64_t seconds) {
    IgnoringFileErrors([&] {
        TKxIniFile ini(fn);
        ini.WriteInteger(QStringLiteral("Stats"), QStringLiteral("RunningTime"), seconds);
        ini.UpdateFile();
        // The backup comes after the update so that it holds the new value; if the update throws,
        // the previous backup remains.
        BackupFile(fn);
    });
}

// Nothing is pending at the process's end: the closing SaveRunningTime
// waits for it.
TLatestWriter& RunningTimeWriter() {
    static TLatestWriter writer("RunTimeWriter");
    return writer;
}

} // namespace

void SaveRunningTime() {
    // Waits for a posted write first; otherwise an older value could land after this one and
    // replace it.
    RunningTimeWriter().Flush();
    WriteRunningTime(RunCountersFile(), RunningTimeMs() / 1000);
}

void PostRunningTime() {
    // File name and seconds are fixed now, in the caller's thread, so the writer thread stores the
    // time of posting and reads no shared folders.
    RunningTimeWriter().Post(
        [fn = RunCountersFile(), seconds = RunningTimeMs() / 1000] { WriteRunningTime(fn, seconds); });
}

void SaveLastProfile() {
    IgnoringFileErrors([] {
        const QString fn = LastProfileFile();
        TKxIniFile ini(fn);
        ini.WriteString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"),
                        EntryFileNamePart(CurrentProfilePath()));
        ini.UpdateFile();
        BackupFile(fn);
    });
}

void LoadLastProfile() {
    const QString fn = LastProfileFile();
    // Has to come before the ini file is opened, or the restored content would not be read.
    RestoreFromBackup(fn, true);
    const TKxIniFile ini(fn);
    const QString name = ini.ReadString(QStringLiteral("LastProfile"), QStringLiteral("LastProfileName"),
                                        QStringLiteral("Default.prf"));
    // Only the file-name part: the profile always lies in the Profile folder.
    SetCurrentProfilePath(DataFolder() + QStringLiteral("Profile/") + EntryFileNamePart(name));
}

// ---------------------------------------------------------------- system

int FirstWeekday() {
    // Qt counts Monday as 1 to Sunday as 7, the result runs from 0 to 6. The call also stores what
    // WeekStartsMonday returns.
    const Qt::DayOfWeek first = QLocale::system().firstDayOfWeek();
    gMondayFirst = first == Qt::Monday;
    return int(first) - 1;
}

bool WeekStartsMonday() {
    return gMondayFirst.load();
}

bool IsNewerSystem() {
    return true;
}

void SetAllowedMediaFolders(const QStringList& folders) {
    std::lock_guard lock(gLock);
    // Replaces the whole list; with an empty one CheckRemotePath accepts only the data folder.
    gFolders.MediaFolders = folders;
}

bool CheckRemotePath(const QString& path, bool) {
    // One copy serves all the tests below, so a change of folders meanwhile cannot mix old and new
    // ones.
    const TFolders f = Folders();
    // A NUL ends the name where the system reads it, elsewhere than where
    // the check reads it: no such name is let through.
    if (path.isEmpty() || path.contains(QChar(0))) return false;
    // Empty folders are skipped, here and in the list, so an unset folder never admits a path. A
    // path inside none of them is refused.
    if (!f.Data.isEmpty() && IsRealPathInside(path, f.Data)) return true;
    for (const QString& m : f.MediaFolders)
        if (!m.isEmpty() && IsRealPathInside(path, m)) return true;
    return false;
}

} // namespace kx
