#include "foundation/frm_backupprogress.h"

#include <QtGui/QCloseEvent>

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace kx {

TBackupProgressFrm::TBackupProgressFrm(bool normalBar, QWidget* parent)
    : QDialog(parent), FNormalProgress(normalBar) {
    setObjectName(QStringLiteral("BackupProgressFrm"));
    setWindowTitle(QStringLiteral("Settings backup and restore"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    Label1 = new QLabel(QStringLiteral("Please wait..."), this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    // Range 0..0 is Qt's busy (marquee) bar; it moves by itself in every style.
    ProgressBar1->setRange(0, normalBar ? 100 : 0);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TBackupProgressFrm::SetPosition(int percent) {
    if (FNormalProgress) ProgressBar1->setValue(std::clamp(percent, 0, 100));
}

void TBackupProgressFrm::Done() {
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(100);
}

void TBackupProgressFrm::Release() {
    FCanClose = true;
    close();
}

void TBackupProgressFrm::closeEvent(QCloseEvent* event) {
    if (FCanClose)
        event->accept();
    else
        event->ignore();
}

void TBackupProgressFrm::reject() {
    if (FCanClose) QDialog::reject();
}

TBackupProgressFrm* ShowBackupProgress(bool normalBar, QWidget* parent) {
    auto* form = new TBackupProgressFrm(normalBar, parent); // frees itself when closed
    // A window of its own: it stays usable (and so do the message boxes
    // opened over it) while its owner is disabled for the work.
    form->setEnabled(true);
    form->show();
    if (parent) form->move(parent->geometry().center() - form->rect().center());
    return form;
}

} // namespace kx
