/*
 * Loads the print window's library on first use, calls its entry with a request, and works out
 * which command opens a template in a text editor. PrepareProgramForPrintWindow has to run before
 * the application object is created, since Qt reads those settings then. ShowPrintWindow loads the
 * library if needed and blocks until the window closes; the window calls back through the
 * request's hooks to build and start the editor command. The resolved entry is kept in a global
 * without a lock.
 */
#include "toolkit/print/print_window.h"

#include "platform/system/kx_process.h"
#include "platform/system/kx_system.h"
#include "toolkit/print/frm_print.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLibrary>
#include <QtCore/QStandardPaths>

#include <unistd.h>

namespace kx {

namespace {

using TShowEntry = void (*)(const TPrintWindowRequest*);

// The window's library: its file name beside the program, and the entry.
constexpr const char* kLibraryName = "kx_printwindow";

// Set once the entry is found and then kept. A failed load leaves it null, so the next call tries
// again and replaces gLoadError.
TShowEntry gShow = nullptr;
QString gLoadError;

// Splits a desktop entry's Exec value into arguments: blanks separate,
// double quotes group, a backslash inside quotes escapes the next character.
QStringList SplitExec(const QString& exec) {
    QStringList out;
    QString cur;
    // any records that a quote was opened, so an empty pair of quotes still yields an argument:
    // gedit "a b" "" gives three, the last one empty.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size())
                cur += exec[++i];
            else if (c == u'"')
                quoted = false;
            else
                cur += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c.isSpace()) {
            if (any || !cur.isEmpty()) out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last argument has no blank after it to end it. A quote never closed runs to the end of
    // the text.
    if (any || !cur.isEmpty()) out << cur;
    return out;
}

} // namespace

void PrepareProgramForPrintWindow() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !sys::HasDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has no effect once the
    // application object exists; the library, loaded later, could not set it in time.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Meets the root test in WebEngineStartProblem. A value already set is kept.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

bool LoadPrintWindowLibrary(QString* error) {
    if (!gShow) {
        // Beside the program first; else wherever the dynamic linker finds it.
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/lib") +
                               QLatin1String(kLibraryName) + QStringLiteral(".so");
        QStringList tried;
        for (const QString& name : {beside, QStringLiteral("lib") + QLatin1String(kLibraryName)}) {
            // Skipped without an attempt, so that a missing file adds no message of its own to the
            // error text.
            if (name == beside && !QFile::exists(beside)) continue;
            // QLibrary's destructor does not unload the library, so gShow stays valid after lib is
            // gone.
            QLibrary lib(name);
            if (lib.load()) {
                gShow = reinterpret_cast<TShowEntry>(lib.resolve("KxShowPrintWindow"));
                // A library that loads but lacks the entry counts as a failure too, and the next
                // name is tried.
                if (gShow) break;
            }
            tried << lib.errorString();
        }
        if (!gShow) gLoadError = tried.join(QStringLiteral("; "));
    }
    if (!gShow && error) *error = gLoadError;
    return gShow != nullptr;
}

bool ShowPrintWindow(const QString& fn, const QString& templateFn, QWidget* owner,
                     const std::function<void(QWidget*)>& translate, QString* error) {
    if (!LoadPrintWindowLibrary(error)) return false;
    TPrintWindowRequest request;
    request.fn = fn;
    request.templateFn = templateFn;
    request.owner = owner;
    request.translate = translate;
    request.editorCommand = [](const QString& file) { return TextEditorCommand(file); };
    request.startEditor = [](const QStringList& args) {
        if (!args.isEmpty()) sys::StartDetached(args);
    };
    QString failure;
    // Points at a local, which is fine because gShow returns only after the modal window has
    // closed. Text in it means the window was not shown.
    request.failure = &failure;
    gShow(&request);
    if (failure.isEmpty()) return true;
    if (error) *error = failure;
    return false;
}

// Tries the given handler, or else the desktop's default for plain text, then VISUAL, then EDITOR.
// The first that yields a command wins, and an empty list means no editor.
QStringList TextEditorCommand(const QString& file, const QStringList& dataDirs, const QString& handler) {
    QString entry = handler;
    if (entry.isEmpty()) {
        const sys::TRunResult r = sys::RunProcess({QStringLiteral("xdg-mime"), QStringLiteral("query"),
                                                   QStringLiteral("default"), QStringLiteral("text/plain")},
                                                  {}, 5000);
        if (r.exitCode == 0) entry = QString::fromUtf8(r.out).trimmed().section(u';', 0, 0);
    }
    // Only a bare entry name can be looked up in the applications folders; one with a slash goes
    // straight to the environment variables.
    if (!entry.isEmpty() && !entry.contains(u'/')) {
        QStringList dirs = dataDirs;
        if (dirs.isEmpty()) dirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& d : dirs) {
            const QString path = d + QStringLiteral("/applications/") + entry;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;
            bool inEntry = false;
            QString exec;
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.startsWith(u'[')) {
                    // Other groups, such as desktop actions, have Exec lines of their own; only
                    // the main group's line starts the program normally.
                    inEntry = line == QLatin1String("[Desktop Entry]");
                } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
                    exec = line.mid(5);
                    break;
                }
            }
            // An entry without a usable Exec does not end the search; a later folder may hold one
            // of the same name.
            if (exec.isEmpty()) continue;
            QStringList args;
            bool placed = false;
            for (const QString& a : SplitExec(exec)) {
                // The file takes the place of the field code: "gedit --wait %U" with /t/a.html
                // gives gedit, --wait, /t/a.html. Only a code standing as a whole argument is
                // recognised.
                if (a == QLatin1String("%f") || a == QLatin1String("%F") || a == QLatin1String("%u") ||
                    a == QLatin1String("%U")) {
                    args << file;
                    placed = true;
                } else if (a.size() == 2 && a[0] == u'%') {
                    continue; // other field codes (%i, %c, %k) are dropped
                } else {
                    QString v = a;
                    // A doubled percent sign stands for a single one in an Exec line.
                    args << v.replace(QLatin1String("%%"), QLatin1String("%"));
                }
            }
            if (args.isEmpty()) continue;
            // An Exec line without a file code would open the editor empty, so the file goes last.
            if (!placed) args << file;
            return args;
        }
    }
    for (const char* var : {"VISUAL", "EDITOR"}) {
        const QString editor = qEnvironmentVariable(var).trimmed();
        if (!editor.isEmpty()) return {editor, file};
    }
    return {};
}

} // namespace kx
