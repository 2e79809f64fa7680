#include "foundation/ov_users.h"

#include "toolkit/kx_clock.h"
#include "toolkit/kx_compstream.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>

#include <algorithm>

namespace kx {

// The names stand in the order of TUACPerm, so a name's position equals its bit number in a set of
// rights. Insert or move a right in both places together.
const TEnumNames kUACPermNames{
    "ucAdmin",     "ucClose", "ucSettings", "ucScheduler",  "ucRunNow",         "ucProfile",
    "ucPlayback",  "ucDSP",   "ucMoveUI",   "ucAddDelTabs", "ucPlaylistLayout", "ucEditPlaylist",
    "ucListsmith", "ucAds",   "ucLibrary",  "ucLogo",       "ucCartWall"};

void ScrambleUserText(QString& text) {
    for (QChar& c : text)
        c = QChar(char16_t(c.unicode() ^ kUACScrambleKey));
}

namespace {

// Case is ignored by the rules of the system's language, so "anna" finds "Anna".
bool SameUserName(const QString& a, const QString& b) {
    const QLocale locale = QLocale::system();
    return locale.toLower(a) == locale.toLower(b);
}

} // namespace

TUAC::TUAC(TUACSettings settings) : FSettings(std::move(settings)) {}

QString TUAC::Lang(int number, const QString& builtIn) const {
    return FSettings.LangString ? FSettings.LangString(number, builtIn) : builtIn;
}

// Compares addresses, not names, so two users with the same name are still told apart. With nobody
// logged in no address matches and the result is -1.
int TUAC::CurrentIndex() const {
    for (int i = 0; i < FUsers.Users->Count(); ++i)
        if (&FUsers.Users->GetItem(i) == FCurrent) return i;
    return -1;
}

// Undoes the steps of WriteUsers in reverse: unscramble, decode the text, read the component.
// Everything goes into a temporary list first, so text that fails halfway leaves the present users
// untouched.
bool TUAC::ReadUserList(const QString& scrambled) {
    QString text = scrambled;
    ScrambleUserText(text);
    TUACUsersClass loaded;
    try {
        const TStoredObject stored = DecodeText(text.toUtf8());
        // Text that decodes well but holds another kind of object counts as damage too.
        if (stored.ClassName.compare(QLatin1String("TUACUsersClass"), Qt::CaseInsensitive) != 0) return false;
        ReadComponent(loaded, stored);
    } catch (const EParserError&) {
        return false;
    } catch (const std::exception&) {
        // A value of the wrong kind is damage too: the list is not taken.
        return false;
    }
    FUsers.Users->Assign(*loaded.Users);
    return true;
}

TUACListSource TUAC::ReadUsers() {
    FCurrent = nullptr;
    FLockedUser = nullptr;
    FUsers.Users->Clear();
    const QString stored = FSettings.ReadStoredList ? FSettings.ReadStoredList() : QString();
    FSource = TUACListSource::Stored;
    // An empty text is not damage: the source stays Stored and the list simply gets its "Admin"
    // below.
    if (!stored.isEmpty() && !ReadUserList(stored)) {
        const QString backup = FSettings.ReadBackupStoredList ? FSettings.ReadBackupStoredList() : QString();
        FUsers.Users->Clear();
        if (!backup.isEmpty() && ReadUserList(backup)) {
            FSource = TUACListSource::Backup;
            if (FSettings.Log)
                FSettings.Log(QStringLiteral("User accounts were damaged; restored from the backup copy"));
        } else {
            FUsers.Users->Clear();
            FSource = TUACListSource::Damaged;
            if (FSettings.Log)
                FSettings.Log(
                    QStringLiteral("User accounts are damaged and no good backup copy exists; "
                                   "no account can log in until the administrator sets a password"));
        }
    }
    // Clear passwords of an older list become hashes. A damaged hash stays
    // as it is: it matches no password (and never becomes one).
    for (TUACUser& u : *FUsers.Users)
        if (!u.Password().isEmpty() && !u.Password().startsWith(QLatin1String("$pbkdf2-")))
            u.Password = HashPassword(u.Password(), HashIterations);
    // Runs after the password conversion, so the new "Admin" keeps its empty password. Only in the
    // damaged case is it locked as well; otherwise it can log in with an empty password.
    if (FUsers.Users->Count() == 0) {
        TUACUser& admin = FUsers.Users->Add();
        admin.Username = QStringLiteral("Admin");
        admin.Permissions = UACPermBit(ucAdmin);
        if (FSource == TUACListSource::Damaged) FLockedUser = &admin;
    }
    // Nobody is logged in yet, so all the codes go into the file; the next log-in replaces them
    // with the ones that fit the user.
    if (FUsers.Users->Count() > 1) WritePermissionsFile(true);
    return FSource;
}

void TUAC::WriteUsers() {
    // The stand-in for a damaged list never overwrites it until the
    // administrator has given it a password.
    if (FLockedUser) return;
    QString text = QString::fromUtf8(EncodeText(WriteComponent(FUsers)));
    ScrambleUserText(text);
    if (FSettings.WriteStoredList) FSettings.WriteStoredList(text);
}

bool TUAC::IsLocked(const TUACUser& user) const {
    return &user == FLockedUser;
}

// The hash is made before anything changes: if hashing throws, the user keeps the old password and
// a locked user stays locked.
void TUAC::SetUserPassword(TUACUser& user, const QString& password) {
    user.Password = password.isEmpty() ? QString() : HashPassword(password, HashIterations);
    if (&user == FLockedUser) FLockedUser = nullptr;
}

TUACUser& TUAC::AddUser() {
    TUACUser& u = FUsers.Users->Add();
    // The count already includes the new user, so the first one added beside "Admin" is called
    // "User2".
    u.Username = QStringLiteral("User%1").arg(FUsers.Users->Count());
    return u;
}

// Refusing the current user keeps FCurrent from pointing at a deleted item; the lock pointer is
// cleared for the same reason.
bool TUAC::DeleteUser(int index) {
    if (index <= 0 || index >= FUsers.Users->Count()) return false;
    TUACUser* u = &FUsers.Users->GetItem(index);
    if (u == FCurrent) return false;
    if (u == FLockedUser) FLockedUser = nullptr;
    FUsers.Users->Delete(index);
    return true;
}

int64_t TUAC::RetryAfterMs() const {
    return std::max<int64_t>(0, FBlockedUntil - Clock().Ticks());
}

bool TUAC::Login(const QString& userName, const QString& password) {
    return LoginEx(userName, password) == TLoginResult::Ok;
}

// While a delay runs, the attempt is turned away before any password is checked, and it does not
// count as a failure. A mismatch does not end the search, so users who share a name can each log
// in with their own password.
TLoginResult TUAC::LoginEx(const QString& userName, const QString& password) {
    if (RetryAfterMs() > 0) return TLoginResult::Throttled;
    TUACUser* found = nullptr;
    for (TUACUser& u : *FUsers.Users) {
        if (!SameUserName(u.Username(), userName) || IsLocked(u)) continue;
        const bool match =
            u.Password().isEmpty() ? password.isEmpty() : VerifyPassword(password, u.Password());
        if (match) {
            found = &u;
            break;
        }
    }
    if (!found) {
        ++FFailures;
        // The third failure in a row already starts a delay of 1000 ms. Each further one doubles
        // it: 2000, 4000, 8000, 16000. From the eighth on the shift stays at 5, and 32000 is cut
        // to 30000.
        if (FFailures >= kFreeFailures) {
            const int shift = std::min(FFailures - kFreeFailures, 5);
            FBlockedUntil = Clock().Ticks() + std::min(kFirstDelayMs << shift, kMaxDelayMs);
        }
        return TLoginResult::Failed;
    }
    FFailures = 0;
    FBlockedUntil = 0;
    // FCurrent has to be set before the next two calls, because the receiver of UserChanged
    // applies the new rights and WritePermissionsFile asks HasPerm about them.
    FCurrent = found;
    if (FSettings.UserChanged) FSettings.UserChanged();
    WritePermissionsFile(false);
    return TLoginResult::Ok;
}

// The first marked user in list order wins. The failure count and a running delay are left as they
// are.
bool TUAC::LoginDefaultUser() {
    if (FSettings.RequireLogin && FSettings.RequireLogin()) return false;
    for (TUACUser& u : *FUsers.Users) {
        if (!u.DefaultUser() || IsLocked(u)) continue;
        FCurrent = &u;
        if (FSettings.UserChanged) FSettings.UserChanged();
        WritePermissionsFile(false);
        return true;
    }
    return false;
}

// With nobody logged in every right is granted, which is how an installation without log-in works.
// A user with ucAdmin passes each test as well, through Holds.
bool TUAC::HasPerm(TUACPerm perm, bool showMessage) {
    const bool granted = !FCurrent || FCurrent->Holds(perm);
    if (!granted && showMessage && FSettings.ShowError)
        FSettings.ShowError(Lang(28, QStringLiteral("You don't have permission to perform this action.")),
                            QStringLiteral("UAC"));
    return granted;
}

// Writes one code per line for each right the current user lacks, or all three codes when all is
// true. A user who holds ucAds but neither ucListsmith, ucLibrary nor ucAdmin gives "pd1" and
// "pd3"; an administrator gives an empty file.
void TUAC::WritePermissionsFile(bool all) {
    const QString folder = FSettings.DataFolder ? FSettings.DataFolder() : QString();
    if (folder.isEmpty()) return;
    QByteArray text;
    const std::pair<TUACPerm, const char*> codes[] = {
        {ucListsmith, "pd1"}, {ucAds, "pd2"}, {ucLibrary, "pd3"}};
    for (const auto& [perm, code] : codes)
        if (all || !HasPerm(perm, false)) text += QByteArray(code) + "\r\n";
    const QString path = QDir(folder).filePath(PermissionsFileName());
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Owner-only: it is not secret, but only our own programs need it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text) != text.size()) return;
    // Only the commit puts the new file in place of the old one; the returns above leave the
    // previous file as it was.
    file.commit();
}

void TUAC::ModuleEnd() {
    const QString folder = FSettings.DataFolder ? FSettings.DataFolder() : QString();
    if (FUsers.Users->Count() < 2) {
        if (!folder.isEmpty()) QFile::remove(QDir(folder).filePath(PermissionsFileName()));
    } else {
        WritePermissionsFile(true);
    }
}

// Built on the first call with empty settings, so the callbacks have to be put in through
// Settings() before ReadUsers can find a stored list.
TUAC& UAC() {
    static TUAC instance;
    return instance;
}

bool CheckDSPRight() {
    return UAC().HasPerm(ucDSP, true);
}

} // namespace kx
