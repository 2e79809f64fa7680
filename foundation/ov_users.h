#pragma once
// User accounts and rights: the rights of an operator, the user list and the
// logged-in user, the rights test every protected action calls, the stored
// form of the list inside the system settings, and the rights file that
// tells the other programs which of them the user may not start.
//
// Passwords are kept only as salted hashes (ov_users_hash.h). A stored list
// from an older installation that still holds clear passwords is converted to
// hashes when it is read; the next save stores the hashes.
//
// A damaged stored list is taken from the system settings' ".bak" copy when
// that one is good. When neither can be read the list holds one locked
// "Admin" account that cannot log in (until a password is set for it in the
// user manager), so damage never opens an account: without required log-in
// the operator works as on an installation with no accounts; with required
// log-in nobody can log in until the list is repaired. While the stand-in is
// locked the damaged stored text is not overwritten, so it can be repaired.
//
// Main thread only.

#include "foundation/ov_users_hash.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>

namespace kx {

enum TUACPerm {
    ucAdmin,
    ucClose,
    ucSettings,
    ucScheduler,
    ucRunNow,
    ucProfile,
    ucPlayback,
    ucDSP,
    ucMoveUI,
    ucAddDelTabs,
    ucPlaylistLayout,
    ucEditPlaylist,
    ucListsmith,
    ucAds,
    ucLibrary,
    ucLogo,
    ucCartWall,
};
constexpr int kUACPermCount = 17;
extern const TEnumNames kUACPermNames;

// A set of rights: bit n = right n; bits 17 to 31 are always 0.
using TUACPerms = uint32_t;
constexpr TUACPerms UACPermBit(TUACPerm p) {
    return TUACPerms(1) << unsigned(p);
}
constexpr TUACPerms kUACAllPerms = (TUACPerms(1) << kUACPermCount) - 1;
// What a new user gets: every right except ucAdmin.
constexpr TUACPerms kUACNewUserPerms = kUACAllPerms & ~UACPermBit(ucAdmin);

class TUACUser : public TKxCollectionItem {
    KX_PERSISTENT(TUACUser)
public:
    TStrProp Username{this, "Username"};
    // The password hash (ov_users_hash.h); empty: no password.
    TStrProp Password{this, "Password"};
    TBoolProp DefaultUser{this, "DefaultUser"};
    TSetProp<TUACPerm> Permissions{this, "Permissions", kUACPermNames, kUACNewUserPerms};

    TUACPerms Perms() const { return TUACPerms(Permissions() & kUACAllPerms); }
    bool Holds(TUACPerm p) const { return Perms() & (UACPermBit(p) | UACPermBit(ucAdmin)); }
};

class TUACUsers : public TKxCollectionOf<TUACUser> {
    KX_PERSISTENT(TUACUsers)
};

class TUACUsersClass : public TKxComponent {
    KX_PERSISTENT(TUACUsersClass)
public:
    TObjectProp<TUACUsers> Users{this, "Users"};
};

// What the accounts read from and do to the rest of the program. Each member
// may be empty; an empty one does nothing or gives the value shown.
struct TUACSettings {
    // The system setting "Settings" (the scrambled list text) ("").
    std::function<QString()> ReadStoredList;
    std::function<void(const QString& text)> WriteStoredList;
    // The "Settings" value of the system settings' ".bak" copy ("").
    std::function<QString()> ReadBackupStoredList;
    // The system setting "RequireLogin" (false), its setter, and the save of
    // the system settings file.
    std::function<bool()> RequireLogin;
    std::function<void(bool)> SetRequireLogin;
    std::function<void()> SaveSystemSettings;
    // The data folder, ending with '/' (""; no rights file is written then).
    std::function<QString()> DataFolder;
    // Sent synchronously after a log-in: the main window applies the rights.
    std::function<void()> UserChanged;
    // An error message box (text, caption).
    std::function<void(const QString& text, const QString& caption)> ShowError;
    // Language string by number, with its built-in text (the built-in text).
    std::function<QString(int number, const QString& builtIn)> LangString;
    // A problem for the event log (e.g. the list restored from the backup).
    std::function<void(const QString& text)> Log;
};

// The 16-bit constant the stored list text is scrambled with.
constexpr char16_t kUACScrambleKey = 0x5AC3;
// Exclusive-or of every UTF-16 code unit with the constant; its own inverse.
void ScrambleUserText(QString& text);

enum class TUACListSource {
    Stored,  // the stored list (or an empty one: a fresh installation)
    Backup,  // the stored list was damaged; the ".bak" copy was read
    Damaged, // neither could be read; a locked "Admin" stands in
};

enum class TLoginResult {
    Ok,
    Failed,    // no user with that name and password
    Throttled, // too many failures: try again after RetryAfterMs()
};

// Name of the rights file relative to the data folder.
inline QString PermissionsFileName() {
    return QStringLiteral("Temp/ptemp.dat");
}

class TUAC {
public:
    explicit TUAC(TUACSettings settings = {});
    ~TUAC() = default;
    TUAC(const TUAC&) = delete;
    TUAC& operator=(const TUAC&) = delete;

    TUACSettings& Settings() { return FSettings; }

    // Loads the list (ReadUserList); adds "Admin" {ucAdmin} without password
    // to an empty list; with more than one user writes the rights file with
    // every code.
    TUACListSource ReadUsers();
    // Stores the list into the system setting (the caller saves the file).
    void WriteUsers();
    TUACUsers& Users() { return *FUsers.Users; }
    TUACUser* CurrentUser() const { return FCurrent; }
    int CurrentIndex() const;
    TUACListSource ListSource() const { return FSource; }

    bool Login(const QString& userName, const QString& password);
    TLoginResult LoginEx(const QString& userName, const QString& password);
    // Milliseconds until the next log-in attempt is taken (0: now).
    int64_t RetryAfterMs() const;
    // Logs in the first user marked DefaultUser, without a password, when
    // log-in is not required. True when someone was logged in.
    bool LoginDefaultUser();

    bool HasPerm(TUACPerm perm, bool showMessage);

    // The rights file for the other programs (errors ignored).
    void WritePermissionsFile(bool all);
    // At program end: deletes the rights file with fewer than 2 users, else
    // writes it with every code.
    void ModuleEnd();

    // Sets a user's password (stored as a new hash; empty: no password).
    void SetUserPassword(TUACUser& user, const QString& password);
    // A locked user (the stand-in for a damaged list) never logs in by
    // password; setting a password unlocks it.
    bool IsLocked(const TUACUser& user) const;
    // Removes user index (fixes the current user); index 0 is refused.
    bool DeleteUser(int index);
    TUACUser& AddUser();
    // Iterations of new hashes (tests lower it).
    int HashIterations = kPasswordHashIterations;
    // Failures allowed before the slow-down starts, and the slow-down.
    static constexpr int kFreeFailures = 3;
    static constexpr int64_t kFirstDelayMs = 1000;
    static constexpr int64_t kMaxDelayMs = 30000;

private:
    // Reads scrambled text into the list; false on a damaged text.
    bool ReadUserList(const QString& scrambled);
    QString Lang(int number, const QString& builtIn) const;

    TUACSettings FSettings;
    TUACUsersClass FUsers;
    TUACUser* FCurrent = nullptr;
    TUACUser* FLockedUser = nullptr;
    TUACListSource FSource = TUACListSource::Stored;
    int FFailures = 0;
    int64_t FBlockedUntil = 0;
};

// The process-wide accounts of the program. Main thread only.
TUAC& UAC();

// The DSP-rights callback type of the DSP frames.
using TUACCallback = std::function<bool()>;
// HasPerm(ucDSP) with its message, on the process-wide accounts.
bool CheckDSPRight();

} // namespace kx
