#include "mainwindow/frm_sweepers.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_translate.h"
#include "mainwindow/frm_sweeperrpt.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

#include <algorithm>

namespace kx {

TFillersFrm::TFillersFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FillersFrm"));
    setWindowTitle(QStringLiteral("Fillers"));

    Label1 = new QLabel(QStringLiteral("Folder with fillers:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edFillers = new QLineEdit(this);
    edFillers->setObjectName(QStringLiteral("edFillers"));
    Label1->setBuddy(edFillers);
    Button3 = new QPushButton(QStringLiteral("..."), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Label2 = new QLabel(QStringLiteral("Maximum time to fill:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    uFillerAmt = new QSpinBox(this);
    uFillerAmt->setObjectName(QStringLiteral("uFillerAmt"));
    uFillerAmt->setRange(0, kMaxFillSeconds);
    uFillerAmt->setValue(90);
    uFillerAmt->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Label2->setBuddy(uFillerAmt);
    Label3 = new QLabel(QStringLiteral("sec"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    chSubfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    chSubfolders->setObjectName(QStringLiteral("chSubfolders"));
    btRepeat = new QPushButton(QStringLiteral("Repeat protection..."), this);
    btRepeat->setObjectName(QStringLiteral("btRepeat"));
    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));

    auto* folder = new QHBoxLayout;
    folder->addWidget(edFillers, 1);
    folder->addWidget(Button3);
    // The amount, its arrows and its unit follow the caption closely.
    auto* amount = new QHBoxLayout;
    amount->addWidget(Label2);
    amount->addSpacing(6);
    amount->addWidget(uFillerAmt);
    amount->addWidget(Label3);
    amount->addStretch(1);
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->insertWidget(0, btHelp);
    buttons->insertWidget(1, btRepeat);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(folder);
    layout->addLayout(amount);
    layout->addWidget(chSubfolders);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(420, 170);

    PickFolder = [this](QString& f) { return ChooseFolder(f, this); };
    ShowRepeat = [this] { ShowSweeperRepeatDialog(this); };

    connect(Button3, &QPushButton::clicked, this, &TFillersFrm::Button3Click);
    connect(btRepeat, &QPushButton::clicked, this, &TFillersFrm::btRepeatClick);
    connect(btHelp, &QPushButton::clicked, this, &TFillersFrm::btHelpClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFillersFrm::LoadFrom(const TSchedule& ev) {
    edFillers->setText(ev.FillersSource);
    uFillerAmt->setValue(std::clamp(ev.FillerMaxAmount, 0, kMaxFillSeconds));
    chSubfolders->setChecked(ev.FillersRecurse);
}

void TFillersFrm::SaveTo(TSchedule& ev) const {
    ev.FillersSource = edFillers->text();
    // A number typed but not yet taken by the field counts.
    uFillerAmt->interpretText();
    ev.FillerMaxAmount = uFillerAmt->value();
    ev.FillersRecurse = chSubfolders->isChecked();
}

void TFillersFrm::Button3Click() {
    QString folder = edFillers->text();
    if (PickFolder && PickFolder(folder)) edFillers->setText(folder);
}

void TFillersFrm::btRepeatClick() {
    if (ShowRepeat) ShowRepeat();
}

void TFillersFrm::btHelpClick() {
    ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/sweepers.htm"));
}

void TFillersFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("SweeperFrm.Captions"));
    PrepareDialog(this);
    Button3->setFixedHeight(edFillers->sizeHint().height());
    QDialog::showEvent(event);
}

bool ShowFillersDialog(QWidget* owner, TSchedule& ev) {
    TModalDialog<TFillersFrm> d(owner);
    d->LoadFrom(ev);
    if (d.exec() != QDialog::Accepted) return false;
    d->SaveTo(ev);
    return true;
}

} // namespace kx
