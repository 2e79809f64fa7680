#pragma once
// Accounts for a real program's start: the list as the user manager stores
// it, and its place in the data folder's system.ini.

#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"

#include <QtCore/QString>

namespace kx::e2e {

// "Admin" and one more user, logged in at the start (DefaultUser) with the
// given rights: the stored (scrambled) list text.
inline QString StoredAccounts(const QString& user, TUACPerms perms) {
    QString stored;
    TUACSettings accounts;
    accounts.ReadStoredList = [] { return QString(); };
    accounts.WriteStoredList = [&](const QString& text) { stored = text; };
    TUAC uac(accounts);
    uac.ReadUsers();
    TUACUser& u = uac.AddUser();
    u.Username = user;
    u.DefaultUser = true;
    u.Permissions = perms;
    uac.WriteUsers();
    return stored;
}

// Writes system.ini with the stored list (empty: a fresh list, "Admin" alone).
inline void WriteSystemIniAccounts(const QString& dataFolder, const QString& stored) {
    TSystemIni s;
    s.Settings = stored;
    SaveComponentToTextFile(s, dataFolder + "system.ini");
}

} // namespace kx::e2e
