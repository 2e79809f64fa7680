#include "base/base_program.h"

#include "audio/audio_init.h"
#include "audio/funcs_bass.h"
#include "base/frm_basemain.h"
#include "base/frm_baseprogress.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "platform/sound/kx_sound.h"
#include "platform/system/kx_system.h"
#include "toolkit/print/print_window.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace kx {

namespace {
int gSignalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char c = 1;
    (void)!::write(gSignalPipe[1], &c, 1);
}

} // namespace

TTrackInfoSettings BaseTrackInfoSettings() {
    const TSystemIni& s = SystemIni();
    TTrackInfoSettings t;
    t.Storage = s.AdditionalInfoStorage();
    t.Database.DBPath = TrackDatabasePath();
    QString host = s.MySqlHost();
    const qsizetype colon = host.lastIndexOf(u':');
    bool numeric = false;
    const int port = colon > 0 ? host.mid(colon + 1).toInt(&numeric) : 0;
    if (numeric && port > 0 && port < 65536 && !host.left(colon).contains(u':')) {
        t.Database.Port = port;
        host.truncate(colon);
    }
    t.Database.Host = host;
    t.Database.User = s.MySqlUser();
    t.Database.Pass = s.MySqlPass();
    t.Database.Database = s.MySqlDatabase();
    t.Database.UseCache = s.CacheFileTags();
    t.Database.UsrDir = DataFolder();
    t.Editor = TTagEditorParams::Create(QString(), s.UseAPEv2TagForFlac(), s.ReadCoverArtFromFolder());
    t.Tags.UseHelper = false;
    return t;
}

namespace {

// The track-information store of the system settings, tags always read in
// this process.
void OpenTrackInfoStore() {
    ApplyTrackInfoSettings(BaseTrackInfoSettings());
}

TAudioInitConfig DecodeConfig() {
    TAudioInitConfig c;
    const TSystemIni& s = SystemIni();
    c.MixerFreq = s.MixerFreq();
    c.LogVolumeCurve = s.Lg();
    c.EnableVideo = s.EnableVideo();
    return c;
}

// The profile the window uses: the file passed by the player, else the
// player's last one.
bool LoadBaseProfile(const QString& passed) {
    QString file = passed.trimmed();
    if (file.isEmpty()) {
        try {
            LoadLastProfile();
        } catch (const std::exception&) {
            // a last-profile record that cannot be restored: the default name
        }
        file = CurrentProfilePath();
    }
    if (file.isEmpty() || !QFileInfo::exists(file)) return false;
    auto profile = std::make_unique<TProfileStd>();
    if (!profile->Read(file)) return false;
    ReplaceProfile(std::move(profile));
    SetCurrentProfilePath(file);
    return true;
}
} // namespace

int RunBase(int argc, char** argv) {
    PrepareProgramForPrintWindow();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Music Library"));
    const QStringList args = QApplication::arguments();

    // Settings on the player's data folder, without the copies the player
    // refreshes at its own start.
    TDataFolderSetup setup;
    setup.ProgramFolder = QApplication::applicationDirPath();
    setup.ExecutableName = QFileInfo(QApplication::applicationFilePath()).fileName();
    setup.RefreshCopies = false;
    InitSettingsModule(setup);
    ipc::UseToolkitMainThread();
    {
        // The folders and language the shared code reads through the host.
        THostSettings h = *HostSettings();
        h.ProgramFolder = ProgramFolder();
        h.LangDir = SystemIni().LangDir();
        SetHostSettings(std::move(h));
    }
    QDir().mkpath(DataFolder() + QStringLiteral("Temp"));
    LoadLangStrings(GetLangFileName());
    OpenTrackInfoStore();
    if (SystemIni().CacheFileTags())
        SetDurationCacheCallbacks([](const QString& f, int32_t& ms) { return GetCachedLength(f, ms); },
                                  [](const QString& f, int32_t& ms) { StoreCachedLength(f, ms); });
    TAudioInit::AudioInit(DecodeConfig());
    // The pre-listen output is found by its device name.
    InstallSoundDeviceLister();
    // The no-sound device: decoding only (durations, scans).
    BASS_Init(0, 44100, 0, nullptr, nullptr);

    TBaseIni ini;
    ini.Read(false);
    const TBaseCommandLine cmd = ParseBaseCommandLine(args);
    const bool profileLoaded = LoadBaseProfile(cmd.ProfileFile);
    TAudioInit::EnumPlugins(ProgramFolder() + QStringLiteral("plugins"));

    int rc = 0;
    {
        TMainFrm form(ini, cmd);
        form.ProfileLoaded = profileLoaded;
        form.DatabaseError = [] {
            const TAddInfoStorageType kind = SystemIni().AdditionalInfoStorage();
            if (kind != TAddInfoStorageType::aiSQLite && kind != TAddInfoStorageType::aiMySQL)
                return QString();
            return GetLastDatabaseError();
        };
        SetProgressMainWindow(&form);
        form.OnRestricted = [&rc] {
            rc = 0;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        };
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, [] { QCoreApplication::quit(); });
        // SIGTERM, SIGHUP and SIGINT close the window as its close box does.
        // Set up before the endpoint appears: a peer (or a test) that sees it
        // and signals at once gets the orderly close, after the start.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
            struct sigaction sa {};
            sa.sa_handler = OnTerminate;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            sigaction(SIGTERM, &sa, nullptr);
            sigaction(SIGHUP, &sa, nullptr);
            sigaction(SIGINT, &sa, nullptr);
            auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
                char c;
                (void)!::read(gSignalPipe[0], &c, 1);
                // Open dialogs end first; the window closes once their
                // loops have unwound.
                for (int i = 0; i < 16 && QApplication::activeModalWidget(); ++i)
                    QApplication::activeModalWidget()->close();
                QTimer::singleShot(0, &form, [&form] { form.close(); });
            });
        }
        // Its own main endpoint (the process id) for the player's messages.
        QString error;
        auto endpoint = ipc::TIpcEndpoint::Open(
            0, [&form](const ipc::TIpcMessage& m) { return form.WndProc(m); }, &error);
        form.Endpoint = endpoint.get();
        if (!endpoint) {
            qWarning("Music library: no message endpoint: %s", qUtf8Printable(error));
            AddLogEntry(QStringLiteral("Music library: no message endpoint: ") + error, lkError);
        }
        // The player's library command finds this window through the alias
        // and brings it to the front instead of starting another library.
        if (endpoint) ipc::PublishProgramAlias(DataFolder(), QStringLiteral("Base"), endpoint->Id());
        form.show();
        rc = app.exec();
        if (endpoint) ipc::WithdrawProgramAlias(DataFolder(), QStringLiteral("Base"), endpoint->Id());
        form.Endpoint = nullptr;
        SetProgressMainWindow(nullptr);
    }
    TAudioInit::UnloadBass();
    FinalizeSettingsModule();
    return rc;
}

} // namespace kx
