#include "shell/ov_appevents.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellservices.h"
#include "shell/ov_shellwindow.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_help.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>

namespace kx {

const char* const kFatalRestartLine = "Program will be restarted bacause of fatal error.";

bool DescribeException(std::exception_ptr error, QString* message) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc& e) {
        *message = QString::fromUtf8(e.what());
        return true;
    } catch (const std::system_error& e) {
        *message = QString::fromUtf8(e.what());
        const int code = e.code().value();
        return e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                   ? code == ENOMEM || code == EMFILE || code == ENFILE
                   : false;
    } catch (const std::exception& e) {
        *message = QString::fromUtf8(e.what());
    } catch (...) {
        *message = QStringLiteral("Unknown exception");
    }
    return false;
}

namespace {

// Hints, minimising and restoring, and the help key, as the application
// sees them.
class TAppEventFilter final : public QObject {
public:
    explicit TAppEventFilter(TApplicationEvents& owner) : FOwner(owner) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
        case QEvent::StatusTip:
            FOwner.Hint(static_cast<QStatusTipEvent*>(event)->tip());
            break;
        case QEvent::WindowStateChange:
            if (receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isWindow()) {
                const auto* e = static_cast<QWindowStateChangeEvent*>(event);
                const bool now = static_cast<QWidget*>(receiver)->windowState() & Qt::WindowMinimized;
                if (now != bool(e->oldState() & Qt::WindowMinimized)) FOwner.Minimize();
            }
            break;
        case QEvent::ShortcutOverride:
            // A tool window passes the keys it does not take to the window
            // it floats over: one with a topic of its own takes F1, so
            // that window's help shortcut stays out of it.
            if (IsHelpKey(receiver, event) && !OwnTopic(receiver).isEmpty()) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (IsHelpKey(receiver, event)) {
                const QString own = OwnTopic(receiver);
                if (!own.isEmpty()) {
                    if (FOwner.OpenHelp)
                        FOwner.OpenHelp(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/") + own);
                    return true;
                }
                bool callHelp = true;
                FOwner.Help(0, 0, callHelp);
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static bool IsHelpKey(QObject* receiver, QEvent* event) {
        return receiver->isWidgetType() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1;
    }
    // The help page the receiver's window names as its own, if any.
    static QString OwnTopic(QObject* receiver) {
        return static_cast<QWidget*>(receiver)->window()->property(kHelpTopicProperty).toString();
    }
    TApplicationEvents& FOwner;
};

} // namespace

TApplicationEvents::TApplicationEvents(IShellWindow& window, IShellDialogs& dialogs)
    : OpenHelp([](const QString& topic) { return ShowHelpFile(topic); }), FWindow(window), FDialogs(dialogs) {}

TApplicationEvents::~TApplicationEvents() {
    QObject::disconnect(FIdleConnection);
    if (FInstalled) SetMainLoopExceptionHandler({});
}

void TApplicationEvents::Install() {
    SetMainLoopExceptionHandler([this](std::exception_ptr e) { Exception(e); });
    FInstalled = true;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        FFilter = std::make_unique<TAppEventFilter>(*this);
        app->installEventFilter(FFilter.get());
    }
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()
                                                                             ? QCoreApplication::instance()->thread()
                                                                             : QThread::currentThread())) {
        FIdleConnection = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [this] {
            bool done = false;
            Idle(done);
        });
    }
}

void TApplicationEvents::Idle(bool& done) {
    done = true;
    if (FInIdle) return; // a nested loop of a handler below
    FInIdle = true;
    const int64_t now = GetTicks64();
    if (now - FLastButtons > 10000) {
        FLastButtons = now;
        FWindow.RefreshImageButtons();
    }
    const bool broadcast = PlayerIni().bEnableBroadcast();
    FWindow.SetBroadcastButton(broadcast);
    if (broadcast && PlayerIni().ShowOnAir()) {
        if (FWindow.OnAirLabelWidth() != kOnAirWidth) FWindow.SetOnAirLabelWidth(kOnAirWidth);
        bool onAir = false;
        {
            TBroadcastLock lock;
            TBroadcastOutputs& outputs = *PlayerIni().BOutputs;
            for (int i = 0; i < outputs.Count() && !onAir; ++i)
                onAir = outputs[i].bEnabled() && outputs[i].ReaderThrd != nullptr;
        }
        if (onAir)
            FWindow.SetOnAirLabelColors(kOnAirBack, kOnAirText);
        else
            FWindow.SetOnAirLabelColors(kOffAirBack, kOffAirText);
    } else if (FWindow.OnAirLabelWidth() != 0) {
        FWindow.SetOnAirLabelWidth(0);
    }
    if (now - FLastStats > 100) {
        FWindow.UpdatePlaylistStats();
        FLastStats = now;
    }
    FInIdle = false;
}

void TApplicationEvents::Minimize() {
    FWindow.RightAlignMenuItems();
}

void TApplicationEvents::Hint(const QString& hint) {
    FWindow.SetStatusPanelText(0, hint);
}

bool TApplicationEvents::Help(int command, intptr_t data, bool& callHelp) {
    (void)command;
    (void)data;
    callHelp = false;
    if (OpenHelp) OpenHelp(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/playback.htm"));
    return true;
}

void TApplicationEvents::Exception(std::exception_ptr error) {
    QString message;
    if (DescribeException(error, &message)) {
        ReportError(message);
        if (SystemIni().IsWatchdog()) {
            TPlayerShell::HealthFlag() = 0;
            ReportError(QString::fromLatin1(kFatalRestartLine));
        }
        return;
    }
    FDialogs.MessageDlg(message, QStringLiteral("Orvalis"), TDlgKind::Error, dbOK, dbOK);
}

// ---------------------------------------------------------------------------

TKxApplication::TKxApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TKxApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(receiver, event);
}

bool TKxApplication::DeliverGuarded(QObject* receiver, QEvent* event) {
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    bool result = false;
    try {
        RunMainLoopWork([&] { result = app->QApplication::notify(receiver, event); });
    } catch (const std::exception& e) {
        // No handler installed (before the main window exists): reported,
        // never passed on into Qt.
        std::fprintf(stderr, "exception in an event handler: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "exception in an event handler\n");
    }
    return result;
}

} // namespace kx
