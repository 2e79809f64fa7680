/*
 * Shows a finished HTML page in a web view and lets the user print it, preview it, save a copy or
 * open its template. The entry function at the end first asks whether the web engine can start,
 * then fills the window's fields and runs it modally; the first show event translates the captions
 * and loads the page. Printing is asynchronous: Button1Click sets FPrinting and keeps the printer,
 * and the finished signals wired in the constructor clear the flag, report a failure and emit
 * printDone. Dialogs go through hooks the constructor sets, so a caller can replace them before
 * use.
 */
#include "toolkit/print/frm_print.h"

#include "toolkit/kx_modal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLibraryInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include <unistd.h>

namespace kx {

namespace {

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    // In a QDialog a push button is auto-default unless told otherwise, and Enter would then press
    // it.
    b->setAutoDefault(false);
    return b;
}

// The page is a local file of ours: nothing is fetched from elsewhere
// (a template's remote picture or style included). As root the engine runs
// without its sandbox, so what it renders is kept to local content.
class TLocalContentOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        // "data" stays allowed for pictures embedded in the page itself; every other scheme but
        // "file" is blocked.
        if (scheme != QLatin1String("file") && scheme != QLatin1String("data")) info.block(true);
    }
};

} // namespace

QString WebEngineStartProblem() {
    // Where the engine looks for its helper, in its order.
    QStringList places;
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty()) places << fromEnv;
    places << QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess")
           << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                  QStringLiteral("/QtWebEngineProcess");
    // One executable helper among the places is enough; the message lists them all when there is
    // none.
    if (std::none_of(places.begin(), places.end(),
                     [](const QString& f) { return QFileInfo(f).isExecutable(); }))
        return QStringLiteral(
                   "the web engine's helper program QtWebEngineProcess is not installed (looked for %1)")
            .arg(places.join(QStringLiteral(", ")));
    // A non-empty variable counts as sandbox off, whatever its value. PrepareProgramForPrintWindow
    // sets it to "1" for root, so a program that called it passes the test below.
    const bool noSandbox =
        !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
    if (::geteuid() == 0 && !noSandbox)
        return QStringLiteral("the web engine does not run as root with its sandbox on");
    return {};
}

TPrintFrm::TPrintFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrintFrm"));
    setWindowTitle(QStringLiteral("Export/Print"));
    resize(684, 512);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    Button1 = Button("Button1", QStringLiteral("Print"), this);
    Button2 = Button("Button2", QStringLiteral("Preview"), this);
    Button4 = Button("Button4", QStringLiteral("Save"), this);
    Button3 = Button("Button3", QStringLiteral("Template..."), this);
    Button3->setMinimumWidth(108);
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addWidget(Button4);
    row->addStretch(1);
    row->addWidget(Button3);
    v->addLayout(row);
    WB = new QWebEngineView(this);
    WB->setObjectName(QStringLiteral("WB"));
    // Templates are pages of ours filled with outside text: no script runs.
    WB->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    WB->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    // Setting an interceptor does not pass its ownership, so the page is made its parent and frees
    // it.
    WB->page()->setUrlRequestInterceptor(new TLocalContentOnly(WB->page()));
    v->addWidget(WB, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // The flags are set before the signal goes out, so a slot of pageReady already reads the new
    // PageLoaded and PageLoadOk.
    connect(WB, &QWebEngineView::loadFinished, this, [this](bool ok) {
        FLoaded = true;
        FLoadOk = ok;
        emit pageReady(ok);
    });
    // The end of a printToPdf run, reported by the page; a run through WB->print ends in the
    // view's printFinished below. Both have to clear FPrinting, or Print and Preview would stay
    // dead after that kind of run.
    connect(WB->page(), &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
        FPrinting = false;
        FLastPrintOk = ok;
        if (!ok && ShowError) ShowError(QStringLiteral("Printing failed."));
        emit printDone(ok);
    });
    connect(WB, &QWebEngineView::printFinished, this, [this](bool ok) {
        FPrinting = false;
        FLastPrintOk = ok;
        if (!ok && ShowError) ShowError(QStringLiteral("Printing failed."));
        emit printDone(ok);
    });

    // The dialog works on the caller's printer, so the choices made in it are in that object when
    // this returns true.
    SetupPrinter = [this](QPrinter& printer) {
        TModalDialog<QPrintDialog> dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    // FN is read when the hook runs, not here: it is still empty during construction.
    ChooseSaveFile = [this] {
        TModalDialog<QFileDialog> dialog(this, QString(), PrintSaveStartPath(FN),
                                         QStringLiteral("HTML (*.html)"));
        dialog->setObjectName(QStringLiteral("SaveDialog1"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(QStringLiteral("html"));
        return dialog.exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
                   ? dialog->selectedFiles().first()
                   : QString();
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
}

// Defined here, where QPrinter is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
TPrintFrm::~TPrintFrm() = default;

// A dialog gets a show event each time it is shown again; FShown keeps the later ones from
// reloading the page. FN and Translate must therefore be set before the first show.
void TPrintFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TPrintFrm::FormShow() {
    if (Translate) Translate(this);
    // Cleared before the load starts, so PageLoaded tells about this load and not an earlier one.
    FLoaded = false;
    WB->load(QUrl(FN));
}

// The printer is a member because WB->print returns before the work is done and goes on using it.
// The FPrinting test keeps a second click from replacing, and so destroying, a printer in use.
void TPrintFrm::Button1Click() {
    if (FPrinting) return;
    FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!SetupPrinter || !SetupPrinter(*FPrinter)) return;
    // Set only after the dialog was accepted: a cancelled one starts no run, and no finished
    // signal would come to clear the flag.
    FPrinting = true;
    // Printing to a PDF file keeps the page's text: the engine writes the
    // PDF itself (printing through the printer would paint pictures).
    if (FPrinter->outputFormat() == QPrinter::PdfFormat && !FPrinter->outputFileName().isEmpty()) {
        // The dialog's paper size, orientation and margins reach the PDF through the page layout.
        // FPrinting stays set until pdfPrintingFinished.
        WB->page()->printToPdf(FPrinter->outputFileName(), FPrinter->pageLayout());
        return;
    }
    WB->print(FPrinter.get());
}

void TPrintFrm::Button2Click() {
    if (FPrinting) return;
    // A local printer is enough here, unlike in Button1Click: preview.exec() returns only when the
    // preview is closed.
    QPrinter printer(QPrinter::HighResolution);
    TModalDialog<QPrintPreviewDialog> preview(&printer, this);
    // The view prints asynchronously; the preview waits for each run.
    connect(preview.get(), &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        // The preview takes what was drawn on its printer once this slot returns, so the nested
        // loop holds the slot until the view reports the end of the run.
        QEventLoop loop;
        bool ok = false;
        auto c = connect(WB, &QWebEngineView::printFinished, &loop, [&](bool success) {
            ok = success;
            loop.quit();
        });
        WB->print(p);
        loop.exec();
        disconnect(c);
        if (!ok && ShowError) ShowError(QStringLiteral("Printing failed."));
    });
    preview.exec();
}

void TPrintFrm::Button3Click() {
    // Both hooks are needed. An empty command is passed on as it is, and the starter has to ignore
    // it.
    if (StartEditor && EditorCommand) StartEditor(EditorCommand(TemplateFN));
}

void TPrintFrm::Button4Click() {
    const QString target = ChooseSaveFile ? ChooseSaveFile() : QString();
    if (target.isEmpty()) return;
    const QString source = PrintPageLocalFile(FN);
    // Saving the page onto itself leaves nothing to do and ends without a message. The paths are
    // compared as text made absolute; symbolic links are not resolved.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return;
    // Replace the target only once the copy is complete.
    const QString temp = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a ".part" left by an earlier run would make the copy
    // fail.
    QFile::remove(temp);
    bool ok = QFile::copy(source, temp);
    if (ok) {
        // QFile::rename refuses a name that exists, so the old file has to go first.
        QFile::remove(target);
        ok = QFile::rename(temp, target);
    }
    if (!ok) {
        QFile::remove(temp);
        if (ShowError) ShowError(QStringLiteral("Unable to save file."));
    }
}

QString PrintPageLocalFile(const QString& fn) {
    const QUrl url(fn);
    return url.isLocalFile() ? url.toLocalFile() : fn;
}

QString PrintSaveStartPath(const QString& fn) {
    // Not the working folder: the program's own, where an operator's copy
    // does not belong and may not be writable.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt may name a documents folder that was never created, so its existence is tested too.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    // Only the last suffix is cut: "list.2.html" gives "list.2" and is proposed as "list.2.html".
    // An empty address leaves no name and becomes "Print.html".
    QString name = QFileInfo(PrintPageLocalFile(fn)).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("Print");
    return QDir(folder).filePath(name + QStringLiteral(".html"));
}

} // namespace kx

void KxShowPrintWindow(const kx::TPrintWindowRequest* request) {
    // The engine ends the whole process when it cannot start: it is not
    // started then, and the caller tells why.
    if (const QString problem = kx::WebEngineStartProblem(); !problem.isEmpty()) {
        if (request->failure) *request->failure = problem;
        return;
    }
    // No owner window: it is centred on it only; this guard frees it.
    kx::TModalDialog<kx::TPrintFrm> frm(nullptr);
    // The fields are filled before exec(), because showing the window runs FormShow, which uses FN
    // and Translate at once.
    frm->FN = request->fn;
    frm->TemplateFN = request->templateFn;
    frm->Translate = request->translate;
    frm->EditorCommand = request->editorCommand;
    frm->StartEditor = request->startEditor;
    // A page without a template of its own to edit: a plain print window.
    if (request->templateFn.isEmpty()) {
        frm->Button3->hide();
        frm->setWindowTitle(QStringLiteral("Print"));
    }
    // The window's own centre is the offset from its corner: at 684 x 512 that is (341, 255), so
    // an owner centred at (500, 400) puts the corner at (159, 145).
    if (request->owner) frm->move(request->owner->geometry().center() - frm->rect().center());
    frm.exec();
}
