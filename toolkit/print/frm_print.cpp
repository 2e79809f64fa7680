#include "toolkit/print/frm_print.h"

#include "platform/system/kx_process.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrintPreviewDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// Splits a desktop entry's Exec value into arguments: blanks separate,
// double quotes group, a backslash inside quotes escapes the next character.
QStringList SplitExec(const QString& exec) {
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) cur += exec[++i];
            else if (c == u'"') quoted = false;
            else cur += c;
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
    if (any || !cur.isEmpty()) out << cur;
    return out;
}

} // namespace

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
    v->addWidget(WB, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(WB, &QWebEngineView::loadFinished, this, [this](bool ok) {
        FLoaded = true;
        FLoadOk = ok;
        emit pageReady(ok);
    });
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

    SetupPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    ChooseSaveFile = [this] {
        QFileDialog dialog(this, QString(), QString(), QStringLiteral("HTML (*.html)"));
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("html"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
    StartEditor = [](const QStringList& args) {
        if (!args.isEmpty()) sys::StartDetached(args);
    };
}

TPrintFrm::~TPrintFrm() = default;

void TPrintFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShown) return;
    FShown = true;
    FormShow();
}

void TPrintFrm::FormShow() {
    if (Translate) Translate(this);
    FLoaded = false;
    WB->load(QUrl(FN));
}

void TPrintFrm::Button1Click() {
    if (FPrinting) return;
    FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (!SetupPrinter || !SetupPrinter(*FPrinter)) return;
    FPrinting = true;
    // Printing to a PDF file keeps the page's text: the engine writes the
    // PDF itself (printing through the printer would paint pictures).
    if (FPrinter->outputFormat() == QPrinter::PdfFormat && !FPrinter->outputFileName().isEmpty()) {
        WB->page()->printToPdf(FPrinter->outputFileName(), FPrinter->pageLayout());
        return;
    }
    WB->print(FPrinter.get());
}

void TPrintFrm::Button2Click() {
    if (FPrinting) return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The view prints asynchronously; the preview waits for each run.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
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
    if (StartEditor) StartEditor(TextEditorCommand(TemplateFN));
}

void TPrintFrm::Button4Click() {
    const QString target = ChooseSaveFile ? ChooseSaveFile() : QString();
    if (target.isEmpty()) return;
    const QString source = PrintPageLocalFile(FN);
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) return;
    // Replace the target only once the copy is complete.
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    bool ok = QFile::copy(source, temp);
    if (ok) {
        QFile::remove(target);
        ok = QFile::rename(temp, target);
    }
    if (!ok) {
        QFile::remove(temp);
        if (ShowError) ShowError(QStringLiteral("Unable to save file."));
    }
}

void ShowPrintWindow(const QString& fn, const QString& templateFn, QWidget* owner,
                     const std::function<void(QWidget*)>& translate) {
    TPrintFrm frm(nullptr);
    frm.FN = fn;
    frm.TemplateFN = templateFn;
    frm.Translate = translate;
    if (owner) frm.move(owner->geometry().center() - frm.rect().center());
    frm.exec();
}

QString PrintPageLocalFile(const QString& fn) {
    const QUrl url(fn);
    return url.isLocalFile() ? url.toLocalFile() : fn;
}

QStringList TextEditorCommand(const QString& file, const QStringList& dataDirs, const QString& handler) {
    QString entry = handler;
    if (entry.isEmpty()) {
        const sys::TRunResult r = sys::RunProcess(
            {QStringLiteral("xdg-mime"), QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")},
            {}, 5000);
        if (r.exitCode == 0) entry = QString::fromUtf8(r.out).trimmed().section(u';', 0, 0);
    }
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
                    inEntry = line == QLatin1String("[Desktop Entry]");
                } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
                    exec = line.mid(5);
                    break;
                }
            }
            if (exec.isEmpty()) continue;
            QStringList args;
            bool placed = false;
            for (const QString& a : SplitExec(exec)) {
                if (a == QLatin1String("%f") || a == QLatin1String("%F") || a == QLatin1String("%u") ||
                    a == QLatin1String("%U")) {
                    args << file;
                    placed = true;
                } else if (a.size() == 2 && a[0] == u'%') {
                    continue; // other field codes (%i, %c, %k) are dropped
                } else {
                    QString v = a;
                    args << v.replace(QLatin1String("%%"), QLatin1String("%"));
                }
            }
            if (args.isEmpty()) continue;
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
