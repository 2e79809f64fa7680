#include "audio/frm_dtmfgen.h"

#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_tokens.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace kx {

QString TDtmfGenLogic::InitialKeys(const QString& entry) {
    return entry.isEmpty() ? QString() : GetDtmfDigits(entry);
}

TDtmfGenFrm::TDtmfGenFrm(const QString& entry, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("DtmfGenFrm"));
    setWindowTitle(QStringLiteral("DTMF Tone Generator"));
    auto* layout = new QVBoxLayout(this);
    lbSequence = new QLabel(QStringLiteral("Sequence"), this);
    lbSequence->setObjectName(QStringLiteral("lbSequence"));
    edSequence = new QLineEdit(this);
    edSequence->setObjectName(QStringLiteral("edSequence"));
    edSequence->setMinimumWidth(260);
    lbSequence->setBuddy(edSequence);
    QHBoxLayout* buttons = OkCancelRow(this, btOK, btCancel);
    layout->addWidget(lbSequence);
    layout->addWidget(edSequence);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    edSequence->setText(TDtmfGenLogic::InitialKeys(entry));
    PrepareDialog(this);
    TranslateWindow(this, QStringLiteral("DtmfGen.Captions"));
}

QString TDtmfGenFrm::Result() const {
    return TDtmfGenLogic::MakeEntry(edSequence->text());
}

bool ShowDTMFGenerator(QString& sequence, const QString& entry, QWidget* owner) {
    TModalDialog<TDtmfGenFrm> dlg(entry, owner);
    const bool ok = dlg.exec() == QDialog::Accepted;
    sequence = ok ? dlg->Result() : QString();
    return ok;
}

} // namespace kx
