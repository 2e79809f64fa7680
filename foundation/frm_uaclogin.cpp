/*
 * Asks for a user name and password in a modal dialog and leaves the decisions to FLogic, which
 * supplies the names, the starting row, the verdict on a log-in and whether the dialog may close.
 * A successful try accepts the dialog, and ShowLoginDialog turns that result into its return
 * value. A failed try shows the returned text and leaves the dialog open for another. Messages go
 * through Prompts, so a caller can replace them.
 */
#include "foundation/frm_uaclogin.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TUACPrompts DefaultUACPrompts() {
    TUACPrompts p;
    p.ShowError = [](QWidget* parent, const QString& text, const QString& caption) {
        // QMessageBox takes the caption before the text, the reverse of the order used by these
        // callbacks.
        QMessageBox::critical(parent, caption, text);
    };
    p.Confirm = [](QWidget* parent, const QString& text, const QString& caption) {
        return QMessageBox::warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    p.ShowHelp = [](const QString& topic) { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); };
    return p;
}

TUACLogin::TUACLogin(TUAC& uac, bool allowClose, QWidget* parent) : QDialog(parent), FLogic(uac, allowClose) {
    setObjectName(QStringLiteral("UACLogin"));
    setWindowTitle(QStringLiteral("Log In"));
    if (!allowClose)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no close button
    cbUser = new QComboBox(this);
    cbUser->setObjectName(QStringLiteral("cbUser"));
    cbUser->addItems(FLogic.UserNames());
    cbUser->setCurrentIndex(FLogic.InitialIndex());
    edPass = new QLineEdit(this);
    edPass->setObjectName(QStringLiteral("edPass"));
    edPass->setEchoMode(QLineEdit::Password);
    btnLogin = new QPushButton(QStringLiteral("Login"), this);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setDefault(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("User"), cbUser);
    form->addRow(QStringLiteral("Password"), edPass);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(btnLogin, 0, Qt::AlignRight);
    connect(btnLogin, &QPushButton::clicked, this, &TUACLogin::LoginClick);
    edPass->setFocus();
}

void TUACLogin::LoginClick() {
    const QString error = FLogic.TryLogin(cbUser->currentText(), edPass->text());
    if (error.isEmpty()) {
        accept();
        return;
    }
    // A caller may have emptied this callback, and calling an empty std::function throws.
    if (Prompts.ShowError) Prompts.ShowError(this, error, QStringLiteral("UAC"));
    edPass->clear();
    edPass->setFocus();
}

void TUACLogin::closeEvent(QCloseEvent* event) {
    if (FLogic.CanClose())
        event->accept();
    else
        event->ignore();
}

// Escape reaches a QDialog through reject() without a close event, so the rule in closeEvent has
// to be repeated here or the key would dismiss a log-in that must not be skipped.
void TUACLogin::reject() {
    if (FLogic.CanClose()) QDialog::reject();
}

bool ShowLoginDialog(bool allowClose, QWidget* parent) {
    TModalDialog<TUACLogin> dialog(UAC(), allowClose, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace kx
