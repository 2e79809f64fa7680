#pragma once
// The log-in dialog ("Log In") over TUACLoginLogic, and the message boxes the
// account dialogs show (replaceable, so tests answer them). Main thread only.

#include "foundation/ov_users_dialogs.h"

#include <QtWidgets/QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kx {

// Message boxes of the account dialogs; the defaults are QMessageBox.
struct TUACPrompts {
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> ShowError;
    // A warning with Yes and No; true for Yes.
    std::function<bool(QWidget* parent, const QString& text, const QString& caption)> Confirm;
    // Opens a topic of the help file.
    std::function<void(const QString& topic)> ShowHelp;
};
TUACPrompts DefaultUACPrompts();

class TUACLogin : public QDialog {
    Q_OBJECT
public:
    TUACLogin(TUAC& uac, bool allowClose, QWidget* parent = nullptr);

    TUACPrompts Prompts = DefaultUACPrompts();
    QComboBox* cbUser;
    QLineEdit* edPass;
    QPushButton* btnLogin;

    void LoginClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    TUACLoginLogic FLogic;
};

// Shows the log-in dialog modally over the program's accounts; true when a
// user logged in.
bool ShowLoginDialog(bool allowClose, QWidget* parent = nullptr);

} // namespace kx
