/*
 * Owns the player, system and profile objects and controls their lifetime, file access and
 * visibility to the rest of the foundation. InitSettingsModule builds them in dependency order and
 * ends by installing providers; FinalizeSettingsModule withdraws the providers before freeing
 * anything. The accessors and providers look the objects up at each call, so a profile swapped in
 * by ReplaceProfile is seen without installing again. Saving goes through SaveSettingsFile, which
 * turns exceptions into a report and a false result.
 */
#include "foundation/ov_settings.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_systemini.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// The module's objects: made and freed on the main thread while no worker
// runs; read from any thread in between.
struct TSettingsObjects {
    std::unique_ptr<TPlayerIni> Player;
    std::unique_ptr<TSystemIni> System;
    std::unique_ptr<TProfileStd> Prof;
};
TSettingsObjects& Objects() {
    static TSettingsObjects objects;
    return objects;
}

// Makes the file owner-only before a save: an existing one loses its group
// and other bits, a missing one is made empty with 0600, so the atomic save
// (which keeps the bits of the file it replaces) never writes the content
// with wider rights. True when it made the empty placeholder.
bool MakeOwnerOnly(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        // The mask keeps the owner and special bits and drops the rest, so 0644 becomes 0600.
        if ((st.st_mode & 077) != 0) ::chmod(path.constData(), st.st_mode & 07700);
        return false;
    }
    // O_EXCL makes the open fail if the file has appeared since the stat. The result is then
    // false, and the caller will not treat that file as its own placeholder.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Removes a placeholder that a failed save left empty.
void RemoveIfEmpty(const QString& fileName) {
    struct stat st;
    const QByteArray path = QFile::encodeName(fileName);
    // The size test spares a file that the save managed to fill before it failed elsewhere.
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(path.constData());
}

} // namespace

TSettingsSource ReadSettingsFile(TKxComponent& component, const QString& fileName) {
    return LoadSettings(component, fileName);
}

bool SaveSettingsFile(const TKxComponent& component, const QString& fileName, const QString& errorFormat,
                      bool ownerOnly) {
    // These flags are set only for placeholders made by this call, so a failed save never removes
    // a file that was there before, even an empty one.
    bool madeFile = false, madeBackup = false;
    try {
        if (ownerOnly) {
            madeFile = MakeOwnerOnly(fileName);
            // The backup gets the same treatment because it holds the same settings as the main
            // file.
            madeBackup = MakeOwnerOnly(BackupName(fileName));
        }
        SaveSettings(component, fileName);
        return true;
    } catch (const std::exception& e) {
        if (madeFile) RemoveIfEmpty(fileName);
        if (madeBackup) RemoveIfEmpty(BackupName(fileName));
        ReportFileProblem(TFileReportKind::Error, QStringLiteral("Error"),
                          errorFormat.arg(QString::fromUtf8(e.what())));
        return false;
    }
}

// Only the program part is replaced; the arguments are kept as they are. For "oggenc2.exe" -q 5 -
// with the program in quotes, the closing quote is at 12, end becomes 13, and the result is oggenc
// -q 5 -. The folder is dropped, so the new program is named without a path.
QString LinuxEncoderCommandLine(const QString& commandLine) {
    const QString line = commandLine.trimmed();
    qsizetype end;
    QString program;
    if (line.startsWith(u'"')) {
        end = line.indexOf(u'"', 1);
        // An opening quote with no partner leaves the program's end unknown, so the text goes back
        // unchanged.
        if (end < 0) return commandLine;
        program = line.mid(1, end - 1);
        ++end;
    } else {
        end = line.indexOf(u' ');
        // Without a space the whole line is the program and there are no arguments.
        if (end < 0) end = line.size();
        program = line.left(end);
    }
    QString name = EntryFileNamePart(program).toLower();
    if (!name.endsWith(QLatin1String(".exe"))) return commandLine;
    name.chop(4);
    static const struct {
        const char* windows;
        const char* linux;
    } map[] = {{"lame", "lame"},       {"oggenc2", "oggenc"}, {"oggenc", "oggenc"}, {"flac", "flac"},
               {"opusenc", "opusenc"}, {"ffmpeg", "ffmpeg"},  {"fdkaac", "fdkaac"}};
    for (const auto& m : map)
        if (name == QLatin1String(m.windows)) return QLatin1String(m.linux) + line.mid(end);
    // An .exe that is not in the table is returned exactly as stored, untrimmed.
    return commandLine;
}

// ---------------------------------------------------------------- accessors

QString VoiceTracksFolderPath() {
    return ResolveDataPath(PlayerIni().VoiceTracksFolder());
}
QString MusicLibraryFolderPath() {
    // Unlike the other path accessors here, this one adds a trailing slash.
    return ResolveDataPath(PlayerIni().MusicLibraryFolder()) + u'/';
}
QString ReportFolderPath() {
    return ResolveDataPath(PlayerIni().sReportFolder());
}
QString NowPlayingExportPath() {
    return ResolveDataPath(PlayerIni().XMLExportFileName());
}
QString ArtworkExportPath() {
    return ResolveDataPath(PlayerIni().ArtworkExportFileName());
}

// ---------------------------------------------------------------- module

void InitSettingsModule(const TDataFolderSetup& setup) {
    TSettingsObjects& o = Objects();
    ResolveDataFolder(setup);
    // Needs the data folder resolved by the step above.
    SetCurrentProfilePath(DataFolder() + QStringLiteral("Profile/Default.prf"));
    o.Player = std::make_unique<TPlayerIni>();
    o.Player->Read();
    o.System = std::make_unique<TSystemIni>();
    o.System->Read();
    MarkStartTick();
    FirstWeekday();
    o.Prof = std::make_unique<TProfileStd>();
    // The time zone comes from the player settings, so this has to follow their Read.
    ApplyTimeZone(o.Player->TimeZoneS());
    InstallSettingsServices();
}

void FinalizeSettingsModule() {
    // Swapping in an empty set first means that later lookups get defaults instead of reaching for
    // objects being freed below.
    SetFoundationServices({});
    TSettingsObjects& o = Objects();
    o.Prof.reset();
    o.System.reset();
    o.Player.reset();
}

// The profile is not part of this test, so code that needs it must check Prof separately, as the
// profile providers do.
bool SettingsModuleReady() {
    return Objects().Player && Objects().System;
}

// This accessor and the two below dereference without a check. Call them only between
// InitSettingsModule and FinalizeSettingsModule, and do not keep the reference beyond that.
TPlayerIni& PlayerIni() {
    return *Objects().Player;
}
TSystemIni& SystemIni() {
    return *Objects().System;
}
TProfileStd& Profile() {
    return *Objects().Prof;
}

std::unique_ptr<TProfileStd> ReplaceProfile(std::unique_ptr<TProfileStd> profile) {
    // After the swap the parameter holds the old profile, which passes to the caller. References
    // taken from Profile() earlier stay valid only as long as the caller keeps that object.
    std::swap(Objects().Prof, profile);
    return profile;
}

namespace {
TFileTypeInfo InfoOf(const TPlFileType& t) {
    TFileTypeInfo i;
    i.Id = t.Id();
    i.IdentSearch = t.IdentSearch();
    i.FileTypeFolders = t.FileTypeFolders();
    i.VoiceTrack = t.VoiceTrack();
    return i;
}
} // namespace

void InstallSettingsServices() {
    TFoundationServices s;
    s.StationOffsetSeconds = [] { return TimeZoneOffsetSeconds(); };
    s.DataFolder = [] { return DataFolder(); };
    s.WeekStartsMonday = [] { return WeekStartsMonday(); };
    s.VoiceTracksFolder = [] { return SettingsModuleReady() ? VoiceTracksFolderPath() : QString(); };
    s.ListenerCount = [] {
        if (!SettingsModuleReady()) return 0;
        // The lock lives until the sum has been computed for the return value.
        TBroadcastLock lock;
        return PlayerIni().SumListeners();
    };
    s.CustomEncoderNames = [] {
        QStringList names;
        if (SettingsModuleReady())
            for (const TCustomEncoder& e : *PlayerIni().CustomEncoders)
                names << e.Name();
        return names;
    };
    s.OutputDevices = [] {
        std::vector<TOutputDeviceInfo> out;
        if (!SettingsModuleReady()) return out;
        // Read once so that every role in the list is looked up by the same naming rule.
        const bool byInterface = SystemIni().UseInterfaceName();
        for (const TOutputDevice& d : *SystemIni().OutputDevice)
            out.push_back({d.Method(), d.GetDeviceIdx(byInterface)});
        return out;
    };
    s.WeatherUnit = [] { return Objects().Prof ? Profile().WeatherUnit() : 0; };
    s.FileTypes = [] {
        std::vector<TFileTypeInfo> out;
        if (Objects().Prof)
            for (const TPlFileType& t : *Profile().FileTypes)
                out.push_back(InfoOf(t));
        return out;
    };
    s.CustomFileType = [] {
        // Asking for index 30000 throws when the custom category is not set, so HasCF is tested
        // first and an empty record stands in.
        return Objects().Prof && Profile().FileTypes->HasCF() ? InfoOf(Profile().FileTypes->GetItem(30000))
                                                              : TFileTypeInfo{};
    };
    SetFoundationServices(std::move(s));
}

} // namespace kx
