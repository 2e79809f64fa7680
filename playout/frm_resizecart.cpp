/*
 * Asks for the columns and rows of a cart panel and rebuilds its grid. ShowResizeCartDialog loads
 * the panel's present size into the dialog, has it answered by the runner or by a modal exec, and
 * passes the result to ResizeGrid.
 */
#include "playout/frm_resizecart.h"

#include "playout/KxCartPanel.h"

#include "foundation/ov_translate.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

namespace kx {

namespace {
// Holds the replacement for the modal dialog. It is empty by default, and an empty function set
// later brings the modal dialog back.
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
    // Both boxes get the same limits before any value, since a spin box forces its value into the
    // range in force.
    for (QSpinBox* s : {UpDown1, UpDown2}) {
        s->setRange(1, kMaxCartGrid);
        s->setValue(1);
    }
    auto* label1 = new QLabel(QStringLiteral("Columns:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    auto* label2 = new QLabel(QStringLiteral("Rows"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    form->addRow(label1, UpDown1);
    form->addRow(label2, UpDown2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Button1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Button2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    resize(177, 105);
}

// Captions and font are applied at each show, before the base class handles it. A runner that
// never shows the dialog sees the built-in texts.
void TResizeCartFrm::showEvent(QShowEvent* event) {
    TranslateWindow(this, QStringLiteral("CartResize.Captions"));
    PrepareDialog(this);
    QDialog::showEvent(event);
}

void SetResizeCartRunner(TResizeCartRunner runner) {
    Runner() = std::move(runner);
}

void ShowResizeCartDialog(TCartPanel& panel) {
    TResizeCartFrm f(panel.window());
    f.UpDown1->setValue(panel.ColCount());
    f.UpDown2->setValue(panel.RowCount());
    // Cancelling passes on the panel's own counts, not those of the spin boxes, which may hold
    // edits or a size forced into their range.
    int c = panel.ColCount(), r = panel.RowCount();
    const bool ok = Runner() ? Runner()(f) : f.exec() == QDialog::Accepted;
    if (ok) {
        c = f.UpDown1->value();
        r = f.UpDown2->value();
    }
    // Called after a cancel too, so the grid is rebuilt either way.
    panel.ResizeGrid(c, r);
}

} // namespace kx
