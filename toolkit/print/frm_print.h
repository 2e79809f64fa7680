#pragma once
// TPrintFrm: the "Export/Print" window. It shows an HTML page (a filled
// print template) in a web view with JavaScript off, and prints it, shows a
// print preview, saves a copy of it, or opens its template in the desktop's
// text editor. ShowPrintWindow runs it modally.
//
// This is the only library of the player that links Qt WebEngine and Qt
// PrintSupport, so the schedule print and the library program can show the
// same window without the main window. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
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
    // Starts the text editor with the template (failures ignored).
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

// Shows the window modally for the page and its template; the window is
// centred on owner (may be null) and freed when it closes.
void ShowPrintWindow(const QString& fn, const QString& templateFn, QWidget* owner = nullptr,
                     const std::function<void(QWidget*)>& translate = {});

// The local file of a "file:///" address (the address itself when it is no
// such address).
QString PrintPageLocalFile(const QString& fn);

// The argument list that opens file in the desktop's text editor: the
// text/plain handler of the freedesktop associations (its desktop entry's
// Exec line with the file put in), else $VISUAL or $EDITOR; empty when
// there is none. dataDirs: the XDG data folders searched for the entry
// (empty: the standard ones); handler: the entry's name (empty: asked of
// xdg-mime).
QStringList TextEditorCommand(const QString& file, const QStringList& dataDirs = {},
                              const QString& handler = {});

} // namespace kx
