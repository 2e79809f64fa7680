#pragma once
// What the log-in dialog and the user manager do, without a display: the
// widgets (frm_uaclogin.h, frm_uacmanage.h) only show this state and pass
// the operator's input on.
//
// No password is ever shown: the manager's password field starts empty and
// a text typed into it becomes the user's new password (stored as a hash).
//
// Main thread only.

#include "foundation/ov_users.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace kx {

class TUACLoginLogic {
public:
    TUACLoginLogic(TUAC& uac, bool allowClose) : FUac(uac), FAllowClose(allowClose) {}

    QStringList UserNames() const;
    // The logged-in user's row when there is one, else the first.
    int InitialIndex() const;
    // Tries the log-in; returns "" on success, else the text to show.
    QString TryLogin(const QString& userName, const QString& password);
    bool LoggedIn() const { return FLoggedIn; }
    bool CanClose() const { return FAllowClose || FLoggedIn; }
    bool AllowClose() const { return FAllowClose; }

private:
    TUAC& FUac;
    bool FAllowClose;
    bool FLoggedIn = false;
};

// One user as the manager shows it.
struct TUACUserView {
    QString Name;
    bool HasPassword = false;
    bool PasswordEditable = true; // false: only the main administrator changes its password
    bool DefaultUser = false;
    TUACPerms Perms = 0;
    bool AdminBoxEnabled = true;   // false for the first user
    bool RightBoxesEnabled = true; // false while the administrator box is checked
};

// What the operator entered for one user.
struct TUACUserEdit {
    QString Name;
    QString NewPassword; // "" leaves the password as it is
    bool DefaultUser = false;
    TUACPerms Perms = 0;
};

class TUACManageLogic {
public:
    explicit TUACManageLogic(TUAC& uac) : FUac(uac) {}

    QStringList UserNames() const;
    int EditIdx() const { return FEditIdx; }
    TUACUserView View(int row) const;
    // Takes the entries for the edited row (nothing when none is edited).
    void Store(const TUACUserEdit& edit);
    // Starts editing row (-1: none). The caller stores the old row first.
    void Select(int row) { FEditIdx = row; }
    // Appends "User<n>" with the rights of a new user; returns its row.
    int Add();
    // Why row cannot be deleted ("" when it can, after confirmation).
    QString DeleteRefusal(int row) const;
    // Deletes row after DeleteRefusal gave "" and the operator agreed.
    bool Delete(int row);
    bool RequireLogin() const;
    void SetRequireLogin(bool on);
    // "OK": stores the list into the system settings and saves them.
    void Ok();
    // A language string of the program.
    QString Lang(int number, const QString& builtIn) const;

private:
    TUAC& FUac;
    int FEditIdx = -1;
};

} // namespace kx
