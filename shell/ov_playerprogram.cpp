#include "shell/ov_playerprogram.h"

#include "audio/bass_v2_main.h"
#include "audio/frm_videowindow.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/TaggerExternal.h"
#include "library/m3u_playlist.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "platform/sound/kx_sounddevicelist.h"
#include "platform/system/kx_freeze.h"
#include "platform/system/kx_log.h"
#include "platform/system/kx_shell.h"
#include "platform/system/kx_system.h"
#include "playout/ov_sweepers.h"
#include "shell/ov_appevents.h"
#include "shell/ov_init.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellaudio.h"
#include "shell/ov_shellscheduler.h"
#include "shell/ov_watchdog.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"
#include "toolkit/print/print_window.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QSessionManager>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSpacerItem>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kx {

namespace {

// A short question ("Are you sure?") makes a narrow box, whose title bar
// then cuts its caption ("Close...rvalis"): the box is made wide enough for
// the caption in a bold title font beside the title bar's icon and buttons.
void KeepCaptionWhole(QMessageBox& box, const QString& caption) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const int wide = WholeCaptionWidth(&box, caption);
    grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Questions go to a message box when someone can answer; without a display
// they are printed and logged and take their unattended answer.
class TQtShellDialogs : public IShellDialogs {
public:
    int MessageDlg(const QString& text, const QString& caption, TDlgKind kind, unsigned buttons,
                   int unattended) override {
        const QString platform = QGuiApplication::platformName();
        if (!qApp || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
            !IsMainThread())
            return IShellDialogs::MessageDlg(text, caption, kind, buttons, unattended);
        QMessageBox::StandardButtons qb;
        if (buttons & dbOK) qb |= QMessageBox::Ok;
        if (buttons & dbYes) qb |= QMessageBox::Yes;
        if (buttons & dbNo) qb |= QMessageBox::No;
        if (buttons & dbCancel) qb |= QMessageBox::Cancel;
        const QMessageBox::Icon icon = kind == TDlgKind::Error      ? QMessageBox::Critical
                                       : kind == TDlgKind::Warning  ? QMessageBox::Warning
                                       : kind == TDlgKind::Question ? QMessageBox::Question
                                                                    : QMessageBox::Information;
        TModalDialog<QMessageBox> box(icon, caption, text, qb, QApplication::activeWindow());
        KeepCaptionWhole(*box.operator->(), caption);
        const int r = box.exec();
        const bool clicked = box && box->clickedButton();
        // A box ended without a button (closed for the shutdown, or gone
        // with its window) answers its most cautious button, never Yes or OK
        // beside a way out.
        const int dismissed = (buttons & dbCancel) ? int(dbCancel) : (buttons & dbNo) ? int(dbNo) : int(dbOK);
        const int answer = !clicked                   ? dismissed
                           : r == QMessageBox::Yes    ? int(dbYes)
                           : r == QMessageBox::No     ? int(dbNo)
                           : r == QMessageBox::Cancel ? int(dbCancel)
                                                      : int(dbOK);
        Record(text, caption, answer);
        return answer;
    }
    // The debug window is a tool window over the main window ("frmDebug").
    void CloseDebugWindow() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmDebug")) w->close();
    }
};

// SIGTERM (log-off, system shutdown, service stop) reaches the main
// thread through a socket pair.
int gSignalPipe[2] = {-1, -1};
volatile sig_atomic_t gTerminate = 0;

void OnTerminate(int) {
    gTerminate = 1;
    const char c = 1;
    (void)!::write(gSignalPipe[1], &c, 1);
}

// The start delay, cut short by SIGTERM.
void SleepUnlessTerminated(int64_t ms) {
    for (int64_t left = ms; left > 0 && !gTerminate; left -= 100)
        ::usleep(useconds_t(std::min<int64_t>(left, 100) * 1000));
}

// The main loop runs (set by its first event): from then on a loop level
// above 1 is a nested loop; before it, any loop is.
bool gMainLoopRunning = false;

bool InNestedLoop() {
    return QThread::currentThread()->loopLevel() > (gMainLoopRunning ? 1 : 0);
}

// Ends what holds a nested loop: open menus and modal dialogs (message
// boxes, file choosers, the print window, the lock's log-in) as cancelled.
// done() rather than reject(): a dialog that refuses to be dismissed (the
// lock) is ended too; the close was granted before this runs.
void EndModalWindows() {
    for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowModality() != Qt::NonModal)
            d->done(QDialog::Rejected);
}

// TShellOptions::DeferUntilUnwound. A loop that does not end with its
// windows (a wait for a slow peer) is given 10 s; then the close runs where
// it is, which beats being killed unsaved.
std::function<bool(std::function<void()>)> MakeDeferUntilUnwound() {
    return [since = std::make_shared<QElapsedTimer>()](std::function<void()> again) {
        if (!InNestedLoop()) return false;
        if (!since->isValid()) since->start();
        if (since->hasExpired(10000)) return false;
        EndModalWindows();
        QTimer::singleShot(20, qApp, std::move(again));
        return true;
    };
}

} // namespace

TPlayerComposition::TPlayerComposition(TPlayerWindow& window, IShellDialogs& dialogs,
                                       TPlayerBroadcastParts broadcast)
    : FWindow(window), FDialogs(dialogs), FBroadcast(std::move(broadcast)) {
    TSchedulerNeighbours neighbours;
    neighbours.Dtmf = &FAudio;
    // The fillers' preparations hand over to the event with their Id in the
    // scheduler's event list.
    FSweepers = std::make_unique<TSweepers>([this](const QString& id) -> TSchedule* {
        TSchedulerEngine* engine = FScheduler ? FScheduler->Engine() : nullptr;
        return engine ? engine->Event(engine->IndexOfId(id)) : nullptr;
    });
    neighbours.Sweepers = FSweepers.get();
    neighbours.SongRequests = &FSongRequests;
    neighbours.Overlays = &FOverlays;
    FScheduler =
        std::make_unique<TShellScheduler>(*FWindow.Window, FDialogs, FWindow.SchedulerPanel, neighbours);
    FOverlays.SetScheduler(FScheduler.get());
    FOverlays.SetStrip(dynamic_cast<IOverlayStrip*>(FWindow.Widget.get()));
}

TPlayerComposition::~TPlayerComposition() = default;

TShellServices TPlayerComposition::Services() {
    // Every service the shell asks for is the real one: the window, the
    // dialogs, the scheduler, broadcasting (encoders, remote control,
    // listener statistics, downloads) and the sound layer.
    TShellServices services;
    services.Window = FWindow.Window;
    services.Dialogs = &FDialogs;
    services.Scheduler = FScheduler.get();
    services.Broadcast = FBroadcast.Service.get();
    services.Audio = &FAudio;
    return services;
}

void TPlayerComposition::SetShell(TPlayerShell* shell) {
    FAudio.SetShell(shell);
    FOverlays.SetShell(shell);
    SetOverlayHost(shell ? &FOverlays : nullptr);
    if (FBroadcast.SetShell) FBroadcast.SetShell(shell);
    if (FWindow.SetShell) FWindow.SetShell(shell);
}

int RunPlayer(int argc, char** argv, const TPlayerWindowFactory& makeWindow,
              const TPlayerBroadcastFactory& makeBroadcast) {
    // The program has one window, the one its composition makes.
    if (!makeWindow) throw std::invalid_argument("RunPlayer needs a window factory");
    // A player the guard started in advance goes on from here when it takes
    // over; until then it has read and opened nothing.
    WaitWhileStandby();
    PrepareProgramForPrintWindow();
    // Every event handler runs inside the main loop's catching point.
    TKxApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalis"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments(); // Qt's own options are taken out

    // ---- unit initialisation
    TQtShellDialogs dialogs;
    SetFileReporter([&dialogs](TFileReportKind kind, const QString& caption, const QString& text) {
        if (kind == TFileReportKind::Note)
            AddLogEntry(text, lkSystem);
        else if (IsMainThread())
            dialogs.MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
        else
            ReportError(text);
    });
    TDataFolderSetup setup;
    setup.ProgramFolder = QApplication::applicationDirPath();
    setup.ExecutableName = QFileInfo(QApplication::applicationFilePath()).fileName();
    InitSettingsModule(setup);
    QDir().mkpath(DataFolder() + QStringLiteral("Temp"));
    LoadLangStrings(GetLangFileName());
    SetAllowedMediaFolders({MusicLibraryFolderPath(), VoiceTracksFolderPath()});
    // Playlist files added as rows are read by the full M3U reader (titles,
    // durations, command items, paths relative to the playlist). Blank lines
    // make no rows: a row without a file would only fail when its turn came.
    SetPlaylistFileReader([](const QString& fileName, TPlaylistEntryArr& entries) {
        LoadM3UFast(fileName, entries);
        std::erase_if(entries, [](const TPlaylistEntry& e) { return e.filename.trimmed().isEmpty(); });
    });
    // A text-to-speech item may name a text file to speak: read only from
    // the data folder and the media folders, as the remote paths are.
    SetTtsTextFileAccess(
        {[] {
             return QStringList{DataFolder(), MusicLibraryFolderPath(), VoiceTracksFolderPath()};
         },
         [](const QString& path) {
             AddLogEntry(QStringLiteral("Text file not read for speech (outside the data and "
                                        "media folders): %1")
                             .arg(path),
                         lkError);
         }});
    TPlayerShell* shellRef = nullptr;
    WireUserAccounts(dialogs, [&shellRef] {
        if (shellRef) shellRef->WndProc(WM_USER_CHANGED, 0, 0);
    });
    InitPlmainUnit();
    ipc::UseToolkitMainThread();
    // What the platform layers tell: warnings and errors (a refused peer of
    // the message endpoint) into the event log; their debug lines (the
    // sound libraries' own messages) only with ORVALIS_DEBUG, on standard
    // error.
    sys::SetLogSink([](sys::TLogLevel level, const QString& text) {
        if (level == sys::TLogLevel::Debug) return false;
        AddLogEntry(text, level == sys::TLogLevel::Error ? lkError : lkSystem);
        return true;
    });
    // Tags out of process (TagReadHelper) through the helper program.
    RegisterExternalTagLoader();
    InstallSoundDeviceLister();

    // ---- program block ("Starting up" is logged by the start-up checks
    // once this instance holds the lock)
    // SIGTERM (log-off, system shutdown, a service stop), SIGHUP and SIGINT
    // are taken from now on; before the window exists they end the start
    // quietly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr); // Ctrl+C in a terminal: the same orderly close
    }
    TStartupOptions startup;
    startup.Arguments = args;
    startup.Sleep = SleepUnlessTerminated;
    startup.CrashHandler = true;
    int rc = 0;
    if (StartupChecks(startup, dialogs) && !gTerminate) {
        // The start looks the sound devices up many times within a second:
        // one listing of each kind serves them all, until the loop runs.
        auto deviceListHold = std::make_optional<sound::TDeviceListHold>();
        SetDefaultDevices(dialogs);
        TPlayerWindow win = makeWindow();
        if (!win.Widget || !win.Window || !win.SetShell)
            throw std::logic_error("the player's window factory made no window");
        QWidget& form = *win.Widget;
        // The one window video items are drawn into (it outlives the shell
        // and its engines).
        const auto videoWindow = MakeVideoWindow(DataFolder() + QStringLiteral("windowpos.ini"));
        TPlayerComposition composed(win, dialogs, makeBroadcast());
        TShellServices services = composed.Services();
        services.PowerAction = [](bool reboot, QString* error) {
            return sys::RequestPowerAction(reboot ? sys::TPowerAction::Reboot : sys::TPowerAction::PowerOff,
                                           QDBusConnection::systemBus(), error);
        };
        TShellOptions options;
        options.Arguments = args;
        options.ForcedExit = [] { ScheduleForcedExit(); };
        options.DeferUntilUnwound = MakeDeferUntilUnwound();
        TPlayerShell shell(services, options);
        shellRef = &shell;
        composed.SetShell(&shell);
        TApplicationEvents events(*win.Window, dialogs);
        events.Install();
        shell.FormCreate();
        QString error;
        if (!shell.OpenMessageEndpoint(&error))
            AddLogEntry(QStringLiteral("Messages from other programs are not received: ") + error, lkError);
        OpenTrackDatabase();

        if (gSignalPipe[0] >= 0) {
            auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [&shell] {
                char c;
                (void)!::read(gSignalPipe[0], &c, 1);
                shell.WndProc(WM_QUERYENDSESSION, 0, 0);
            });
        }
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                         [&shell](QSessionManager&) { shell.WndProc(WM_QUERYENDSESSION, 0, 0); });
        shell.OnQuit = [] { QCoreApplication::exit(0); };

        form.resize(1024, 700);
        form.show();
        shell.FormShow();
        deviceListHold.reset();
        // A SIGTERM during the start is handled once the loop runs.
        QTimer::singleShot(0, &app, [] { gMainLoopRunning = true; });
        rc = QApplication::exec();
        ReleaseInstanceLock();
        shell.FormDestroy();
        composed.SetShell(nullptr);
        shellRef = nullptr;
    } else {
        ReleaseInstanceLock();
    }

    // ---- finalisation
    V2FreeAll();
    sys::StopFreezeCheck();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sys::SetLogSink({});
    CloseEventLog();
    UAC().ModuleEnd();
    FinalizePlmainUnit();
    FinalizeSettingsModule();
    return rc;
}

} // namespace kx
