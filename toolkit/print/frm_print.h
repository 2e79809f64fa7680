#pragma once
// TPrintFrm: the "Export/Print" window. It shows an HTML page (a filled
// print template) in a web view with JavaScript off, and prints it, shows a
// print preview, saves a copy of it, or opens its template in the desktop's
// text editor. ShowPrintWindow runs it modally.
//
// The window is a shared library of its own, the only one of the player
// that links Qt WebEngine (and Qt PrintSupport): the player loads it on the
// first print (toolkit/print/print_window.h), so a start, and a restart
// after a crash, does not load WebEngine's hundred-odd libraries first. It
// uses Qt alone: what needs the program's own code (finding and starting
// the text editor) comes through hooks. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QPrinter;
class QPushButton;
class QWebEngineView;

namespace kx {

class TPrintFrm : public QDialog {
    Q_OBJECT
public:
    explicit TPrintFrm(QWidget* parent = nullptr);
    ~TPrintFrm() override;

    QString FN;         // the page shown, a "file:///" address
    QString TemplateFN; // the template's path

    QWebEngineView* WB = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;

    // Translates the captions and loads FN (run when the window is shown).
    void FormShow();
    void Button1Click(); // Print
    void Button2Click(); // Preview
    void Button3Click(); // Template...
    void Button4Click(); // Save

    // ---- What the window asks (the program shows real dialogs; tests
    // answer). Each has a working default.
    // The print dialog: false when cancelled.
    std::function<bool(QPrinter& printer)> SetupPrinter;
    // SaveDialog1 (default extension "html", filter "HTML|*.html"): the
    // chosen file, empty when cancelled.
    std::function<QString()> ChooseSaveFile;
    // An error box captioned "Error".
    std::function<void(const QString& text)> ShowError;
    // The argument list that opens a file in the text editor (empty: none),
    // and the start of it (failures ignored). Without them Template... does
    // nothing.
    std::function<QStringList(const QString& file)> EditorCommand;
    std::function<void(const QStringList& arguments)> StartEditor;
    // Translates the captions (section "Print.Captions" of the language
    // file; the caller's translator, since this library sits below it).
    std::function<void(QWidget* window)> Translate;

    // The page has loaded (true) or failed to (false).
    bool PageLoaded() const { return FLoaded; }
    bool PageLoadOk() const { return FLoadOk; }
    // A print to the printer of Button1Click is running.
    bool Printing() const { return FPrinting; }
    bool LastPrintOk() const { return FLastPrintOk; }

signals:
    void pageReady(bool ok);
    void printDone(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<QPrinter> FPrinter;
    bool FShown = false;
    bool FLoaded = false;
    bool FLoadOk = false;
    bool FPrinting = false;
    bool FLastPrintOk = false;
};

// The local file of a "file:///" address (the address itself when it is no
// such address).
QString PrintPageLocalFile(const QString& fn);

// Where Save proposes to write the page: the user's documents folder (the
// home folder when there is none), under the page's own name.
QString PrintSaveStartPath(const QString& fn);

// What the loader hands the library to show the window modally for the page
// and its template, centred on owner (may be null).
struct TPrintWindowRequest {
    QString fn, templateFn;
    QWidget* owner = nullptr;
    std::function<void(QWidget*)> translate;
    std::function<QStringList(const QString& file)> editorCommand;
    std::function<void(const QStringList& arguments)> startEditor;
    // Set to the reason when the web engine cannot start here (the window
    // is then not shown and the program goes on).
    QString* failure = nullptr;
};

// Why the web engine cannot start in this process, or empty when it can:
// its helper program is missing, or the process runs as root with the
// engine's sandbox on (the engine would end the whole process).
QString WebEngineStartProblem();

} // namespace kx

// The library's entry, resolved by name when it is loaded.
extern "C" Q_DECL_EXPORT void KxShowPrintWindow(const kx::TPrintWindowRequest* request);
