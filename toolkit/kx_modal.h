#pragma once
// A modal dialog made on the heap under its parent window. The parent owns
// it (should the parent go while the dialog is open, the dialog goes with
// it and this guard sees that); the guard frees it when its caller is done
// reading it. A dialog made on the stack with a parent would be freed twice
// in that case. Header only, Qt alone (the print window's library uses it).
// Main thread only.

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

#include <utility>

namespace kx {

template <class D> class TModalDialog {
public:
    template <class... A> explicit TModalDialog(A&&... args) : FDialog(new D(std::forward<A>(args)...)) {}
    ~TModalDialog() { delete FDialog.data(); }
    TModalDialog(const TModalDialog&) = delete;
    TModalDialog& operator=(const TModalDialog&) = delete;

    // Shows it modally; Rejected when it is gone (or goes while shown).
    int exec() {
        if (!FDialog) return QDialog::Rejected;
        const int r = FDialog->exec();
        return FDialog ? r : int(QDialog::Rejected);
    }
    // Null once the parent has freed it.
    D* get() const { return FDialog.data(); }
    D* operator->() const { return FDialog.data(); }
    explicit operator bool() const { return !FDialog.isNull(); }

private:
    QPointer<D> FDialog;
};

// The bottom row of a dialog: OK and Cancel at its right, named "btOK" and
// "btCancel", OK the default button. The caller connects them.
inline QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btCancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace kx
