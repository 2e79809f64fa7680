/*
 * Edits the user's command-line encoders directly in the broadcast settings. The logic class keeps
 * the index of the selected entry and copies of its three texts; a selection copies them out of
 * the settings, and each edit copies them back. The form mirrors these copies in its widgets and
 * passes row changes, typing and button clicks on to the logic. Both share InUpdate: while it is
 * set, widget signals come from the program and are ignored. Adding and deleting refill the list
 * and leave nothing selected.
 */
#include "broadcast/frm_customencoders.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
// An output's format number is this value plus the index of its custom encoder, so encoder 2 is
// stored as 9.
constexpr int kFirstCustomFormat = 7;
constexpr int kMp3 = 0;
} // namespace

// ---------------------------------------------------------------- logic

QStringList TCustomEncodersLogic::FillEncoderList() {
    FNames.clear();
    TCustomEncoders& list = *FSettings.CustomEncoders;
    for (int i = 0; i < list.Count(); ++i) FNames << list.GetItem(i).Name();
    // After a refill an old index may mean another encoder, so the selection and the field copies
    // are dropped.
    Select(-1);
    return FNames;
}

void TCustomEncodersLogic::Select(int index) {
    TCustomEncoders& list = *FSettings.CustomEncoders;
    // An index outside the list counts as no selection and empties the fields.
    FSelected = index >= 0 && index < list.Count() ? index : -1;
    InUpdate = true;
    if (FSelected >= 0) {
        const TCustomEncoder& e = list.GetItem(FSelected);
        Name = e.Name();
        CommandLine = e.CommandLine();
        ContentType = e.ContentType();
    } else {
        Name.clear();
        CommandLine.clear();
        ContentType.clear();
    }
    InUpdate = false;
}

void TCustomEncodersLogic::FieldsEdited() {
    // The count is tested again because the list belongs to the settings and may have become
    // shorter since Select.
    if (InUpdate || FSelected < 0 || FSelected >= FSettings.CustomEncoders->Count()) return;
    TCustomEncoder& e = FSettings.CustomEncoders->GetItem(FSelected);
    e.Name = Name;
    e.CommandLine = CommandLine;
    e.ContentType = ContentType;
    if (FSelected < FNames.size()) FNames[FSelected] = Name;
}

void TCustomEncodersLogic::Add() {
    TCustomEncoders& list = *FSettings.CustomEncoders;
    TCustomEncoder& added = list.Add();
    // Count() already includes the new entry: after two existing encoders the third is named ENC3.
    added.Name = QStringLiteral("ENC%1").arg(list.Count());
    FillEncoderList();
}

bool TCustomEncodersLogic::Delete(const std::function<bool()>& confirm) {
    // The question is asked only with an entry selected; an empty function counts as a refusal.
    if (FSelected < 0 || !confirm || !confirm()) return false;
    const int k = FSelected;
    FSettings.CustomEncoders->Delete(k);
    {
        // Outputs refer to custom encoders by position, and all entries after k have moved down by
        // one. Example for k = 1: an output on encoder 1 goes to MP3, one on encoder 3 goes from
        // format 10 to 7 + 3 - 1 = 9, and one on encoder 0 keeps 7.
        TBroadcastLock lock;
        TBroadcastOutputs& outs = *FSettings.BOutputs;
        for (int i = 0; i < outs.Count(); ++i) {
            TBroadcastOutput& o = outs.GetItem(i);
            const int used = o.CustomEncoderIndex();
            if (used == k)
                o.iFormat = kMp3;
            else if (used > k)
                o.iFormat = kFirstCustomFormat + used - 1;
        }
    }
    FillEncoderList();
    return true;
}

// ---------------------------------------------------------------- form

TCustomEncodersFrm::TCustomEncodersFrm(TBroadcastSettings& settings, QWidget* owner)
    : QDialog(owner), FLogic(settings) {
    setObjectName(QStringLiteral("CustomEncodersFrm"));
    setWindowTitle(QStringLiteral("Custom encoders"));
    // No is the default button, so pressing Enter at once deletes nothing.
    ConfirmDelete = [this] {
        return QMessageBox::warning(this, QStringLiteral("Delete"), QStringLiteral("Are you sure?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    lbEncoders = new QListWidget;
    lbEncoders->setObjectName(QStringLiteral("lbEncoders"));
    left->addWidget(lbEncoders);
    auto* addDel = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Add"));
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btDelete = new QPushButton(QStringLiteral("Delete"));
    btDelete->setObjectName(QStringLiteral("btDelete"));
    addDel->addWidget(btAdd);
    addDel->addWidget(btDelete);
    left->addLayout(addDel);
    root->addLayout(left, 1);
    auto* right = new QGridLayout;
    // Label and edit take grid rows 2 * row and 2 * row + 1. The three fields fill rows 0 to 5, so
    // the stretch is row 6 and Close is row 7.
    auto field = [&](QLabel*& l, QLineEdit*& e, const char* lname, const char* ename, const char* text, int row) {
        l = new QLabel(QString::fromUtf8(text));
        l->setObjectName(QString::fromLatin1(lname));
        e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(ename));
        right->addWidget(l, row * 2, 0);
        right->addWidget(e, row * 2 + 1, 0);
        connect(e, &QLineEdit::textChanged, this, [this] {
            // setText emits textChanged too. Without this test, filling the first edit for a newly
            // selected encoder would write the old texts of the other two into it.
            if (FLogic.InUpdate) return;
            FLogic.Name = edName->text();
            FLogic.CommandLine = edCommandLine->text();
            FLogic.ContentType = edMime->text();
            FLogic.FieldsEdited();
            if (QListWidgetItem* it = lbEncoders->item(FLogic.Selected())) it->setText(FLogic.Name);
        });
    };
    field(lbName, edName, "lbName", "edName", "Name", 0);
    field(lbCommandLine, edCommandLine, "lbCommandLine", "edCommandLine", "Command line", 1);
    field(lbMime, edMime, "lbMime", "edMime", "MIME type", 2);
    right->setRowStretch(6, 1);
    btClose = new QPushButton(QStringLiteral("Close"));
    btClose->setObjectName(QStringLiteral("btClose"));
    right->addWidget(btClose, 7, 0, Qt::AlignRight);
    root->addLayout(right, 2);
    connect(lbEncoders, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing and refilling the list widget can change its current row; that is no choice by
        // the user.
        if (FLogic.InUpdate) return;
        FLogic.Select(row);
        ShowFields();
    });
    connect(btAdd, &QPushButton::clicked, this, [this] {
        FLogic.Add();
        FillEncoderList();
    });
    connect(btDelete, &QPushButton::clicked, this, [this] {
        if (FLogic.Delete(ConfirmDelete)) FillEncoderList();
    });
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 300);
}

void TCustomEncodersFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShown) return;
    FShown = true;
    TranslateWindow(this, QStringLiteral("CustomEncoders.Caption"));
    // The names must be read first, as the form's own FillEncoderList only copies them into the
    // widget.
    FLogic.FillEncoderList();
    FillEncoderList();
}

void TCustomEncodersFrm::FillEncoderList() {
    FLogic.InUpdate = true;
    lbEncoders->clear();
    lbEncoders->addItems(FLogic.Names());
    lbEncoders->setCurrentRow(-1);
    // Cleared before Select, which sets and clears the same flag itself; it is a plain bool and
    // does not count nested uses.
    FLogic.InUpdate = false;
    FLogic.Select(-1);
    ShowFields();
}

void TCustomEncodersFrm::ShowFields() {
    FLogic.InUpdate = true;
    edName->setText(FLogic.Name);
    edCommandLine->setText(FLogic.CommandLine);
    edMime->setText(FLogic.ContentType);
    for (QWidget* w : {static_cast<QWidget*>(edName), static_cast<QWidget*>(edCommandLine),
                       static_cast<QWidget*>(edMime)})
        w->setEnabled(FLogic.FieldsEnabled());
    FLogic.InUpdate = false;
}

void ShowCustomEncoders(TBroadcastSettings& settings, QWidget* owner) {
    // Nothing is fetched from the dialog afterwards, because its edits are already in the
    // settings.
    TModalDialog<TCustomEncodersFrm> dlg(settings, owner);
    dlg.exec();
}

} // namespace kx
