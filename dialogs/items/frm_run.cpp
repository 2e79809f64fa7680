/*
 * Asks for a command line in a small modal form and hands it back as a single line.
 * QueryRunCommand runs the form and reads the box after OK; "Browse..." only fills the same box,
 * so a chosen file can still be edited or given arguments. The file chooser is a replaceable
 * function, called through the member at each click.
 */
#include "dialogs/items/frm_run.h"

#include "dialogs/items/ov_itemtexts.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace kx {

TFrmRun::TFrmRun(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmRun"));
    setWindowTitle(QStringLiteral("Select program"));
    auto* label = new QLabel(QStringLiteral("Type the name of a program, document, or URL:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    edProgram = new QLineEdit(this);
    edProgram->setObjectName(QStringLiteral("edProgram"));
    edProgram->setMinimumWidth(360);
    btBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    btBrowse->setObjectName(QStringLiteral("btBrowse"));
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(label);
    layout->addWidget(edProgram);
    QHBoxLayout* buttons = OkCancelRow(this, btOK, btCancel);
    buttons->insertWidget(0, btBrowse);
    layout->addLayout(buttons);
    OpenFile = [this] {
        const QStringList f = ChooseOpenFiles(this, QString(), QString(), QStringLiteral("All files (*)"), false);
        return f.isEmpty() ? QString() : f.first();
    };
    connect(btBrowse, &QPushButton::clicked, this, [this] {
        // An empty function would throw when called, so it counts as cancelled; a cancelled choice
        // keeps what was typed.
        const QString f = OpenFile ? OpenFile() : QString();
        if (!f.isEmpty()) edProgram->setText(f);
    });
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    if (owner) move(owner->geometry().center() - rect().center());
}

void TFrmRun::showEvent(QShowEvent* e) {
    TranslateWindow(this, QStringLiteral("Run.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(e);
}

bool QueryRunCommand(QString& commandLine, QWidget* owner) {
    // Cleared first, so that Cancel returns false with an empty text and not the caller's old one.
    commandLine.clear();
    TModalDialog<TFrmRun> d(owner);
    if (d.exec() != QDialog::Accepted) return false;
    // An empty box is accepted too: the result is then true with an empty command.
    commandLine = RemoveLineBreaks(d->edProgram->text());
    return true;
}

} // namespace kx
