#include "playout/frm_resizecart.h"

#include "playout/KxCartPanel.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QSpinBox>

namespace kx {

namespace {
TResizeCartRunner& Runner() {
    static TResizeCartRunner r;
    return r;
}
} // namespace

TResizeCartFrm::TResizeCartFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ResizeCartFrm"));
    setWindowTitle(QStringLiteral("Resize Cart Wall"));
    auto* form = new QFormLayout(this);
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName(QStringLiteral("Edit1"));
    UpDown2 = new QSpinBox(this);
    UpDown2->setObjectName(QStringLiteral("Edit2"));
    for (QSpinBox* s : {UpDown1, UpDown2}) {
        s->setRange(1, kMaxCartGrid);
        s->setValue(1);
    }
    form->addRow(QStringLiteral("Columns:"), UpDown1);
    form->addRow(QStringLiteral("Rows"), UpDown2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    resize(177, 105);
}

void SetResizeCartRunner(TResizeCartRunner runner) {
    Runner() = std::move(runner);
}

void ShowResizeCartDialog(TCartPanel& panel) {
    TResizeCartFrm f(panel.window());
    f.UpDown1->setValue(panel.ColCount());
    f.UpDown2->setValue(panel.RowCount());
    int c = panel.ColCount(), r = panel.RowCount();
    const bool ok = Runner() ? Runner()(f) : f.exec() == QDialog::Accepted;
    if (ok) {
        c = f.UpDown1->value();
        r = f.UpDown2->value();
    }
    panel.ResizeGrid(c, r);
}

} // namespace kx
