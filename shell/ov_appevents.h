#pragma once
// The application events of the player's main window, without display: the
// idle pass of the message loop, minimise and restore, hints, help
// requests, and the exceptions that reach the message loop.
//
// Exceptions: one catching point (TKxApplication::notify for every Qt
// event, and the toolkit's main-loop handler for queued closures and timer
// handlers) hands every exception to Exception(), so none escapes into Qt.
// Fatal ones (std::bad_alloc, std::system_error with ENOMEM, EMFILE or
// ENFILE) are logged and, in watchdog mode, clear the health flag that the
// guard asks for; access violations are signals and reach the crash
// handler instead. Any other exception shows the error box.
// Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QApplication>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace kx {

class IShellDialogs;
class IShellWindow;

// The wording of the restart line of the exception handler (kept as it
// has always been written).
extern const char* const kFatalRestartLine; // "Program will be restarted bacause of fatal error."
constexpr int kOnAirWidth = 84;
constexpr uint32_t kOnAirBack = 0xFF0000, kOnAirText = 0xFFFFFF;   // on air: red, white
constexpr uint32_t kOffAirBack = 0x870000, kOffAirText = 0xC8C8C8; // off: dark red, light grey

// The exception's message; true when it is of a fatal class.
bool DescribeException(std::exception_ptr error, QString* message);

class TApplicationEvents {
public:
    TApplicationEvents(IShellWindow& window, IShellDialogs& dialogs);

    // Opens a help topic ("<help file>::/<page>"); default: ShowHelpFile.
    std::function<bool(const QString& topic)> OpenHelp;

    // OnIdle: after the message loop has emptied its queue. Sets done.
    void Idle(bool& done);
    // OnMinimize and OnRestore.
    void Minimize();
    // OnHint: the application's current hint.
    void Hint(const QString& hint);
    // OnHelp: whatever is asked, the built-in help is suppressed and the
    // help file opens at "playback.htm". Returns true.
    bool Help(int command, intptr_t data, bool& callHelp);
    // OnException: an exception that reached the message loop.
    void Exception(std::exception_ptr error);

    // Connects Idle to the event dispatcher (before it blocks waiting) and
    // Exception to the main loop's catching point. Undone on destruction.
    void Install();
    ~TApplicationEvents();
    TApplicationEvents(const TApplicationEvents&) = delete;
    TApplicationEvents& operator=(const TApplicationEvents&) = delete;

private:
    IShellWindow& FWindow;
    IShellDialogs& FDialogs;
    int64_t FLastButtons = 0; // tick of the last button refresh
    int64_t FLastStats = 0;   // tick of the last statistics refresh
    std::unique_ptr<QObject> FFilter; // hints, minimising, the help key
    QMetaObject::Connection FIdleConnection;
    bool FInstalled = false;
    bool FInIdle = false;
};

// The application object of the player: every Qt event handler runs inside
// the main loop's catching point, so an exception never escapes into Qt.
class TKxApplication : public QApplication {
public:
    TKxApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Delivers an event inside the catching point; an exception never
    // leaves it. Any QApplication (tests use it on theirs).
    static bool DeliverGuarded(QObject* receiver, QEvent* event);
};

} // namespace kx
