#pragma once
// The user manager ("Users") over TUACManageLogic. It edits the live list;
// "OK" stores it into the system settings. No password is shown: the
// password field starts empty and what is typed becomes the new password.
// Main thread only.

#include "foundation/frm_uaclogin.h"
#include "foundation/ov_users_dialogs.h"

#include <QtWidgets/QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace kx {

class TUACManageFrm : public QDialog {
    Q_OBJECT
public:
    explicit TUACManageFrm(TUAC& uac, QWidget* parent = nullptr);

    TUACPrompts Prompts = DefaultUACPrompts();
    TUACManageLogic& Logic() { return FLogic; }

    QListWidget* lUsers;
    QPushButton* BitBtn8; // add
    QPushButton* BitBtn9; // delete
    QLabel* lbNoUser;
    QWidget* Panel1;
    QLineEdit* edUser;
    QLineEdit* edPass;
    QCheckBox* chDefault;
    std::array<QCheckBox*, kUACPermCount> PermBoxes{}; // chAdmin, chClose, ...
    QCheckBox* chRequireLogin;
    QPushButton* Button1; // OK
    QPushButton* Button2; // ?

    void AddClick();
    void DeleteClick();
    void OkClick();

private:
    void FillList(int selectRow);
    void RowSelected(int row);
    void Display(int row);
    void StoreEdited();
    void AdminClicked(bool checked);

    TUACManageLogic FLogic;
};

// Shows the user manager modally over the program's accounts, when the
// logged-in user is an administrator (or nobody is logged in).
void ShowUserManager(QWidget* parent = nullptr);

} // namespace kx
