#include "shell/ov_init.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/sound/kx_sound.h"
#include "platform/system/kx_crash.h"
#include "platform/system/kx_freeze.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellservices.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace kx {

const char* const kTempFileMessage = "Unable to create the temp file.";
const char* const kPreviousInstanceMessage =
    "Unable to activate the previous instance. If the problem continues, please reboot your PC.";
const char* const kNoSoundCardQuestion =
    "There is no sound card detected. Would you like to use the \"No sound\" device?";
const char* const kAlreadyRunningLine =
    "Orvalis is already running here; its window was brought to the front.";

namespace {

// The process's single-instance lock (InstanceLock).
ipc::TInstanceLock& InstanceLock() {
    static ipc::TInstanceLock lock;
    return lock;
}

QString ExecutablePath(pid_t pid) {
    char buf[4096];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    return QFile::decodeName(QByteArray(buf, int(n)));
}

} // namespace

bool StartupChecks(const TStartupOptions& options, IShellDialogs& dialogs) {
    // The crash reporter's handler is registered with the watchdog; its
    // freeze check stays paused while the start-up holds the main thread.
    if (options.CrashHandler) {
        // A crash writes bugreport_<time>.txt into the data folder and ends
        // the process by its signal, so that the guard can restart it.
        sys::TCrashSetup crash;
        crash.reportFolder = DataFolder();
        crash.programLine = QFileInfo(options.Arguments.value(0)).fileName();
        crash.styleName = QStringLiteral("System");
        crash.watchdog = SystemIni().IsWatchdog();
        sys::InstallCrashHandler(crash);
        // The main thread's freeze check; paused below until the start-up
        // has settled.
        sys::StartFreezeCheck({});
    }
    PauseFreezeCheck();
    if (CheckSingleInstance(dialogs)) return false;
    // The start-up log is begun only by the instance that runs: a second
    // start never replaces the log of the running one.
    StartupLog(QStringLiteral("Starting up"));
    InitTagLoaderFromSettings();
    ApplyStartupDelay(options.Arguments, options.Sleep);
    // The language file of this program is "lang.ini" (the translation
    // module reads it from the language folder).
    QFile::remove(DataFolder() + QStringLiteral("orvalis_guard_c"));
    return true;
}

bool CheckSingleInstance(IShellDialogs& dialogs) {
    const QString lockFile = DataFolder() + QStringLiteral("~tmp");
    QString error;
    switch (InstanceLock().Acquire(lockFile, &error)) {
    case ipc::TInstanceLock::TResult::Locked:
        break;
    case ipc::TInstanceLock::TResult::CannotCreate:
        // Without a lock the program still starts; only the protection
        // against a second instance is off.
        dialogs.MessageDlg(QString::fromLatin1(kTempFileMessage), QStringLiteral("Orvalis"), TDlgKind::Error,
                           dbOK, dbOK);
        break;
    case ipc::TInstanceLock::TResult::Held: {
        const int32_t previous = FindPreviousInstanceWindow();
        // Whoever started this second copy (often from a terminal or a
        // desktop launcher that shows nothing) learns why nothing new opens.
        if (previous > 0 && ipc::PostDirect(previous, WM_RESTORE_INSTANCE, 0, 0)) {
            std::fprintf(stderr, "%s\n", kAlreadyRunningLine);
            std::fflush(stderr);
        } else if (!QFileInfo::exists(RestartMarkerPath())) {
            dialogs.MessageDlg(QString::fromLatin1(kPreviousInstanceMessage), QStringLiteral("Orvalis"),
                               TDlgKind::Warning, dbOK, dbOK);
        }
        return true;
    }
    }
    QFile::remove(RestartMarkerPath());
    return false;
}

int32_t FindPreviousInstanceWindow() {
    const int32_t id = ipc::LookupDataFolderAlias(DataFolder());
    if (id <= 0 || id >= ipc::kFirstExtraEndpointId) return 0;
    const QString theirs = ExecutablePath(pid_t(id));
    if (theirs.isEmpty() || theirs != ExecutablePath(::getpid())) return 0;
    return ipc::EndpointAlive(id) ? id : 0;
}

bool InstanceLockHeld() {
    return InstanceLock().Holding();
}

void ReleaseInstanceLock() {
    InstanceLock().Release();
}

bool HasDelayArgument(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i)
        if (arguments[i].startsWith(QLatin1String("--delay="))) return true;
    return false;
}

int ApplyStartupDelay(const QStringList& arguments, const std::function<void(int64_t)>& sleep) {
    for (int i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith(QLatin1String("--delay="))) continue;
        bool ok = false;
        const int n = arguments[i].mid(8).toInt(&ok);
        // Only a sensible positive delay counts; anything else starts at once.
        if (!ok || n < 1 || n > 3600) return 0;
        StartupLog(QStringLiteral("Startup Delay %1 sec").arg(n));
        if (sleep)
            sleep(int64_t(n) * 1000);
        else
            std::this_thread::sleep_for(std::chrono::seconds(n));
        return n;
    }
    return 0;
}

// ---------------------------------------------------------------- devices

void PickDefaultWasapiOutput(TOutputDevice& device) {
    device.Method = 1;
    for (uint32_t i = 0;; ++i) {
        BASS_WASAPI_DEVICEINFO d{};
        if (!BASS_WASAPI_GetDeviceInfo(i, &d)) break;
        if ((d.flags & BASS_DEVICE_ENABLED) && (d.flags & BASS_DEVICE_DEFAULT) &&
            !(d.flags & BASS_DEVICE_INPUT)) {
            device.DeviceID = QString::fromUtf8(d.id);
            device.DeviceName2 = QString::fromUtf8(d.name);
            break;
        }
    }
    if (device.GetDeviceIdx() == -1) {
        device.Method = 0;
        device.DeviceID = QStringLiteral(":default");
    }
}

void FindDefaultWasapiInput(TInputDevice& device) {
    for (uint32_t i = 0;; ++i) {
        BASS_WASAPI_DEVICEINFO d{};
        if (!BASS_WASAPI_GetDeviceInfo(i, &d)) break;
        const uint32_t want = uint32_t(BASS_DEVICE_INPUT) | BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT;
        if ((d.flags & want) == want && !(d.flags & BASS_DEVICE_LOOPBACK)) {
            device.DeviceID = QString::fromUtf8(d.id);
            device.DeviceName2 = QString::fromUtf8(d.name);
        }
    }
}

void PickDefaultInput() {
    TInputDevicesList& inputs = *SystemIni().Inputs;
    if (inputs.Count() == 0) return;
    TInputDevice& mic = inputs[0];
    if (mic.Method() != -2) return;
    if (IsNewerSystem()) {
        mic.Method = 1;
        mic.DeviceID = QString(); // an input never chosen names no device yet
        FindDefaultWasapiInput(mic);
        // No default ALSA capture device (a machine whose sound goes through
        // a sound server): the server's default input, as for the main
        // output, instead of an ALSA choice that names no device.
        if (mic.DeviceID().isEmpty()) {
            mic.Method = 0;
            mic.DeviceID = QStringLiteral(":default");
        }
    } else {
        mic.Method = 0;
        mic.DeviceID = QStringLiteral(":default");
    }
}

void SetDefaultDevices(IShellDialogs& dialogs) {
    TOutputDevicesList& outputs = *SystemIni().OutputDevice;
    if (outputs.Count() > 0) {
        TOutputDevice& main = outputs[0];
        if (main.Method() == 1 && main.DeviceID().compare(QLatin1String(":auto"), Qt::CaseInsensitive) == 0)
            PickDefaultWasapiOutput(main);
        BASS_DEVICEINFO info{};
        if (main.Method() == 0 && main.GetDeviceIdx() == 1 && !BASS_GetDeviceInfo(1, &info)) {
            const int answer =
                dialogs.MessageDlg(QString::fromLatin1(kNoSoundCardQuestion), QStringLiteral("No sound card"),
                                   TDlgKind::Question, dbYes | dbNo, dbYes);
            if (answer == dbYes) main.DeviceID = QStringLiteral(":decode");
        }
    }
    PickDefaultInput();
}

// ---------------------------------------------------------------- tags and tracks

namespace {
TTagLoaderOptions TagOptions() {
    TTagLoaderOptions t;
    t.UseHelper = SystemIni().TagReadHelper();
    t.DisableTags = SystemIni().DisableTags();
    t.AnsiCodePage = SystemIni().AnsiCodePage();
    return t;
}
} // namespace

void InitTagLoaderFromSettings() {
    InitTagLoader(TagOptions());
}

void OpenTrackDatabase() {
    const TSystemIni& s = SystemIni();
    TTrackInfoSettings t;
    t.Storage = s.AdditionalInfoStorage();
    t.Database.DBPath = TrackDatabasePath();
    // "host:port" names a server on another port than MySQL's own.
    t.Database.Host = s.MySqlHost();
    const qsizetype colon = t.Database.Host.lastIndexOf(u':');
    bool numeric = false;
    const int port = colon > 0 ? t.Database.Host.mid(colon + 1).toInt(&numeric) : 0;
    if (numeric && port > 0 && port < 65536 && !t.Database.Host.left(colon).contains(u':')) {
        t.Database.Port = port;
        t.Database.Host.truncate(colon);
    }
    t.Database.User = s.MySqlUser();
    t.Database.Pass = s.MySqlPass();
    t.Database.Database = s.MySqlDatabase();
    t.Database.UseCache = s.CacheFileTags();
    t.Database.UsrDir = DataFolder();
    t.Editor = TTagEditorParams::Create(DataFolder() + QStringLiteral("nocover.png"), s.UseAPEv2TagForFlac(),
                                        s.ReadCoverArtFromFolder());
    t.Tags = TagOptions();
    ApplyTrackInfoSettings(t);
}

// ---------------------------------------------------------------- user accounts

void WireUserAccounts(IShellDialogs& dialogs, std::function<void()> userChanged) {
    TUACSettings& s = UAC().Settings();
    s.ReadStoredList = [] { return SystemIni().Settings(); };
    s.WriteStoredList = [](const QString& text) { SystemIni().Settings = text; };
    s.ReadBackupStoredList = [] {
        TSystemIni backup;
        return LoadSettings(backup, TSystemIni::FileName() + QStringLiteral(".bak")) ==
                       TSettingsSource::Defaults
                   ? QString()
                   : backup.Settings();
    };
    s.RequireLogin = [] { return SystemIni().RequireLogin(); };
    s.SetRequireLogin = [](bool on) { SystemIni().RequireLogin = on; };
    s.SaveSystemSettings = [] { SystemIni().Save(); };
    s.DataFolder = [] { return DataFolder(); };
    s.UserChanged = std::move(userChanged);
    s.ShowError = [&dialogs](const QString& text, const QString& caption) {
        dialogs.MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
    };
    s.LangString = [](int n, const QString& builtIn) {
        const QString t = LangStr(n);
        return t.isEmpty() ? builtIn : t;
    };
    s.Log = [](const QString& text) { AddLogEntry(text, lkSystem); };
}

// ---------------------------------------------------------------- crash reporter seams

void CrashReportHook(QStringList& report) {
    // The crash handler writes this line itself (it cannot call back into
    // the program from a signal handler); reports made of text take it here.
    const QString line = QStringLiteral("style name").leftJustified(19, u' ') + QStringLiteral(": ") +
                         PlmainGlobals().CurrentStyleName;
    report.insert(std::min<qsizetype>(2, report.size()), line);
}

void PauseFreezeCheck() {
    sys::PauseFreezeCheck();
}

void ResumeFreezeCheck() {
    sys::ResumeFreezeCheck();
}

} // namespace kx
