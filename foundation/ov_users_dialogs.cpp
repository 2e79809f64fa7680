/*
 * Holds the decisions behind the log-in dialog and the user manager, on top of a TUAC that it only
 * refers to. A row number is the user's index in the list throughout. In the manager FEditIdx
 * names the row that Store writes to, so the order is Select or Add, then Store, then Ok. Changes
 * reach the list in memory at once, but only Ok passes them on to the system settings.
 */
#include "foundation/ov_users_dialogs.h"

namespace kx {

namespace {

QStringList NamesOf(TUAC& uac) {
    QStringList names;
    for (const TUACUser& u : uac.Users())
        names << u.Username();
    return names;
}

} // namespace

QStringList TUACLoginLogic::UserNames() const {
    return NamesOf(FUac);
}

int TUACLoginLogic::InitialIndex() const {
    const int current = FUac.CurrentIndex();
    return current >= 0 ? current : (FUac.Users().Count() > 0 ? 0 : -1);
}

// Only a successful log-in sets FLoggedIn, which CanClose relies on. An unknown name gets the same
// text as a wrong password.
QString TUACLoginLogic::TryLogin(const QString& userName, const QString& password) {
    switch (FUac.LoginEx(userName, password)) {
    case TLoginResult::Ok:
        FLoggedIn = true;
        return {};
    case TLoginResult::Failed:
        return QStringLiteral("Password is incorrect.");
    case TLoginResult::Throttled:
        break;
    }
    // Rounds up to whole seconds, so 1500 ms reads as 2 and the last few milliseconds as 1 instead
    // of 0.
    return QStringLiteral("Too many failed log-ins. Please try again in %1 seconds.")
        .arg((FUac.RetryAfterMs() + 999) / 1000);
}

QStringList TUACManageLogic::UserNames() const {
    return NamesOf(FUac);
}

TUACUserView TUACManageLogic::View(int row) const {
    TUACUserView v;
    if (row < 0 || row >= FUac.Users().Count()) return v;
    const TUACUser& u = FUac.Users()[row];
    v.Name = u.Username();
    v.HasPassword = !u.Password().isEmpty();
    v.DefaultUser = u.DefaultUser();
    v.Perms = u.Perms();
    const int current = FUac.CurrentIndex();
    // The first user's password is closed only to another logged-in user. With nobody logged in
    // the index is -1 and the field stays open.
    v.PasswordEditable = !(row == 0 && current > 0);
    v.AdminBoxEnabled = row != 0;
    v.RightBoxesEnabled = !(v.Perms & UACPermBit(ucAdmin));
    return v;
}

void TUACManageLogic::Store(const TUACUserEdit& edit) {
    if (FEditIdx < 0 || FEditIdx >= FUac.Users().Count()) return;
    TUACUser& u = FUac.Users()[FEditIdx];
    u.Username = edit.Name;
    // Asks View again, so a password typed for a row that may not be edited is dropped here too.
    if (!edit.NewPassword.isEmpty() && View(FEditIdx).PasswordEditable)
        FUac.SetUserPassword(u, edit.NewPassword);
    // Clears the mark on every user first, so at most one default user remains after it is set
    // below.
    if (edit.DefaultUser)
        for (TUACUser& other : FUac.Users())
            other.DefaultUser = false;
    u.DefaultUser = edit.DefaultUser;
    TUACPerms perms = edit.Perms & kUACAllPerms;
    // The first user stays the administrator whatever the boxes say.
    if (FEditIdx == 0) perms |= UACPermBit(ucAdmin);
    u.Permissions = perms;
}

int TUACManageLogic::Add() {
    FUac.AddUser();
    FEditIdx = FUac.Users().Count() - 1;
    return FEditIdx;
}

// The range test comes before the comparison with the current user: with nobody logged in, row -1
// would otherwise equal CurrentIndex().
QString TUACManageLogic::DeleteRefusal(int row) const {
    if (row == 0) return QStringLiteral("Can not delete admin user.");
    if (row < 0 || row >= FUac.Users().Count()) return QStringLiteral("No user selected.");
    if (row == FUac.CurrentIndex()) return QStringLiteral("Can not delete currently logged in user.");
    return {};
}

bool TUACManageLogic::Delete(int row) {
    if (!DeleteRefusal(row).isEmpty() || !FUac.DeleteUser(row)) return false;
    // Later users have moved up one row, so the old index could now name someone else; Store does
    // nothing until a row is selected again.
    FEditIdx = -1;
    return true;
}

bool TUACManageLogic::RequireLogin() const {
    const auto& s = FUac.Settings();
    return s.RequireLogin && s.RequireLogin();
}

void TUACManageLogic::SetRequireLogin(bool on) {
    if (FUac.Settings().SetRequireLogin) FUac.Settings().SetRequireLogin(on);
}

QString TUACManageLogic::Lang(int number, const QString& builtIn) const {
    const auto& s = FUac.Settings();
    return s.LangString ? s.LangString(number, builtIn) : builtIn;
}

// The list must be put into the settings before they are saved, or the file would miss the latest
// changes.
void TUACManageLogic::Ok() {
    FUac.WriteUsers();
    if (FUac.Settings().SaveSystemSettings) FUac.Settings().SaveSystemSettings();
}

} // namespace kx
