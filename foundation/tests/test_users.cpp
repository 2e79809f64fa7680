/*
 * Runs the account list against an installation held in memory: callbacks hand the accounts object
 * the fixture's own strings, flags and temporary folder, so a test can inspect or damage exactly
 * what was stored. Account tests call ReadUsers first, since that loads the list or creates the
 * administrator at index 0; many then add users, write the list, read it back and log in. The same
 * object decides permissions and keeps a rights file in step with whoever is logged in. Time comes
 * from a virtual clock, so log-in delays are stepped through without waiting.
 */
#include "foundation/ov_users.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_clock.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace kx {
namespace {

// The PasswordHash test also spells this number out in the prefix it expects, and 1001 as the
// altered count, so the three change together.
constexpr int kTestIterations = 1000; // keeps the tests fast; the format is the same

// One installation: the stored setting, its ".bak" value, RequireLogin and a
// data folder, with the accounts object over them.
struct TAccountsFixture {
    QTemporaryDir Dir;
    // Both hold the text in its scrambled form, as the accounts object wrote it; pass them through
    // Unscrambled before searching for names or passwords.
    QString Stored, Backup;
    bool RequireLogin = false;
    int UserChangedCount = 0;
    QStringList Errors, LogLines;
    TVirtualClock Clock;
    // Members are built in order of declaration and destroyed in reverse, so the clock has to
    // stand above the scope that refers to it.
    TScopedClock ClockScope{Clock};
    // Declared last so that it is destroyed first, while the strings and flags its callbacks refer
    // to still exist.
    TUAC Uac;

    // The callbacks capture this and work on the members directly, so a fixture has to stay where
    // it was built. A test changes Stored, Backup or RequireLogin by plain assignment and the
    // accounts object sees the new value at its next call.
    TAccountsFixture() {
        TUACSettings s;
        s.ReadStoredList = [this] { return Stored; };
        s.WriteStoredList = [this](const QString& t) { Stored = t; };
        s.ReadBackupStoredList = [this] { return Backup; };
        s.RequireLogin = [this] { return RequireLogin; };
        s.SetRequireLogin = [this](bool b) { RequireLogin = b; };
        // The folder is handed over with its closing slash; RightsFile builds its path from the
        // same directory, so both sides mean the same place.
        s.DataFolder = [this] { return Dir.path() + QLatin1Char('/'); };
        s.UserChanged = [this] { ++UserChangedCount; };
        s.ShowError = [this](const QString& text, const QString& caption) {
            Errors << caption + ": " + text;
        };
        s.Log = [this](const QString& t) { LogLines << t; };
        Uac.Settings() = s;
        // Has to be set before a test sets its first password, otherwise that hash would be made
        // with the much larger normal count.
        Uac.HashIterations = kTestIterations;
    }
    QString RightsFile() const { return Dir.filePath(QStringLiteral("Temp/ptemp.dat")); }
    // Appends behind the existing users, so after a fresh ReadUsers the first call gives index 1
    // and the second index 2. The password goes through SetUserPassword, which turns it into a
    // hash, while the other properties are assigned directly.
    TUACUser& Add(const QString& name, const QString& password, TUACPerms perms, bool isDefault = false) {
        TUACUser& u = Uac.Users().Add();
        u.Username = name;
        Uac.SetUserPassword(u, password);
        u.Permissions = perms;
        u.DefaultUser = isDefault;
        return u;
    }
    // Stores the current list and reads it back as a new start would.
    void Restart() {
        Uac.WriteUsers();
        Uac.ReadUsers();
    }
};

// Scrambling is its own inverse: the call that hides clear text also brings it back, which is why
// tests use ScrambleUserText to prepare stored lists too. The parameter is a copy, so the stored
// string stays as it was.
QString Unscrambled(QString text) {
    ScrambleUserText(text);
    return text;
}

TEST(PasswordHash, VerifiesAndRefusesChangedBytes) {
    const QString h = HashPassword(QStringLiteral("s3cret Ünï"), kTestIterations);
    EXPECT_TRUE(h.startsWith(QStringLiteral("$pbkdf2-sha256$1000$")));
    EXPECT_EQ(PasswordHashIterations(h), kTestIterations);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("s3cret Ünï"), h));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("s3cret Üni"), h));
    EXPECT_FALSE(VerifyPassword(QString(), h));
    // Two hashes of one password differ, so hashes can't be compared as text; a check has to go
    // through VerifyPassword, which takes the salt from the stored hash.
    EXPECT_NE(h, HashPassword(QStringLiteral("s3cret Ünï"), kTestIterations)) << "salted";
    // Checked on the constant alone, because hashing with the real count would make the tests
    // slow.
    EXPECT_GE(kPasswordHashIterations, 600000);

    // Any changed byte of salt or key fails; so does a changed iteration count.
    const QStringList parts = h.split(QLatin1Char('$'));
    // The text begins with '$', so splitting gives an empty part 0, the scheme in 1, the count
    // "1000" in 2, the salt in 3 and the key in 4.
    for (int field : {3, 4}) {
        const QByteArray raw = QByteArray::fromBase64(parts[field].toLatin1());
        for (int i = 0; i < raw.size(); ++i) {
            QByteArray changed = raw;
            // Flips the lowest bit of the decoded byte and encodes it again. The field stays valid
            // base64 of the same length, so the refusal has to come from comparing keys and not
            // from a parsing error.
            changed[i] = char(changed[i] ^ 0x01);
            QStringList p = parts;
            p[field] = QString::fromLatin1(changed.toBase64());
            EXPECT_FALSE(VerifyPassword(QStringLiteral("s3cret Ünï"), p.join(QLatin1Char('$'))))
                << "field " << field << " byte " << i;
        }
    }
    QStringList p = parts;
    // The count is read from the hash text and used to derive the key, so one round more gives a
    // different key even though salt and key are untouched.
    p[2] = QStringLiteral("1001");
    EXPECT_FALSE(VerifyPassword(QStringLiteral("s3cret Ünï"), p.join(QLatin1Char('$'))));
    // Malformed hashes have to fail without matching an empty password. Among them are a count of
    // zero, another scheme, and a count of 999999999999, which does not fit in 32 bits.
    for (const char* bad : {"", "plain", "$pbkdf2-sha256$0$AAAAAAAAAAA=$AAAA", "$md5$1000$AAAAAAAAAAA=$AAAA",
                            "$pbkdf2-sha256$999999999999$AAAAAAAAAAAAAAAAAAAAAA==$AAAA"})
        EXPECT_FALSE(VerifyPassword(QString(), QString::fromLatin1(bad))) << bad;
}

TEST(UserAccounts, FreshInstallationHasOneAdminAndNoRightsFile) {
    TAccountsFixture f;
    // Nothing has been stored yet, and that counts as a normal first start: the source is Stored
    // and not Damaged, and the list gets its administrator.
    EXPECT_EQ(f.Uac.ReadUsers(), TUACListSource::Stored);
    ASSERT_EQ(f.Uac.Users().Count(), 1);
    EXPECT_EQ(f.Uac.Users()[0].Username(), QStringLiteral("Admin"));
    EXPECT_EQ(f.Uac.Users()[0].Perms(), UACPermBit(ucAdmin));
    EXPECT_TRUE(f.Uac.Users()[0].Password().isEmpty());
    // The rights file belongs to installations with more than one user; a lone administrator
    // leaves none behind.
    EXPECT_FALSE(QFile::exists(f.RightsFile()));
    EXPECT_TRUE(f.Uac.Login(QStringLiteral("admin"), QString()));

    f.Uac.WriteUsers();
    const QString text = Unscrambled(f.Stored);
    // The exact text matters because lists from existing installations have this form. Lines end
    // in CR LF, the closing '>' follows the last "end", and a user without a password gets no
    // Password line.
    EXPECT_EQ(text, QStringLiteral("object TUACUsersClass\r\n"
                                   "  Users = <\r\n"
                                   "    item\r\n"
                                   "      Username = 'Admin'\r\n"
                                   "      DefaultUser = False\r\n"
                                   "      Permissions = [ucAdmin]\r\n"
                                   "    end>\r\n"
                                   "end\r\n"));
    EXPECT_NE(f.Stored, text) << "stored scrambled";
}

TEST(UserAccounts, StoredFormHoldsHashesAndConvertsClearPasswords) {
    TAccountsFixture f;
    f.Uac.ReadUsers();
    // The administrator holds index 0, so Anna is at index 1 before and after the restart.
    f.Add(QStringLiteral("Anna"), QStringLiteral("pa55word"), UACPermBit(ucPlayback), true);
    f.Restart();
    const QString text = Unscrambled(f.Stored);
    EXPECT_FALSE(text.contains(QStringLiteral("pa55word"))) << text.toStdString();
    // The writer puts the hash on a line of its own below "Password =", so the expected text
    // contains the line break and the eight-space indent.
    EXPECT_TRUE(text.contains(QStringLiteral("Password = \r\n        '$pbkdf2-sha256$")))
        << text.toStdString();
    ASSERT_EQ(f.Uac.Users().Count(), 2);
    EXPECT_TRUE(f.Uac.Users()[1].DefaultUser());
    EXPECT_EQ(f.Uac.Users()[1].Perms(), UACPermBit(ucPlayback));
    EXPECT_TRUE(f.Uac.Login(QStringLiteral("anna"), QStringLiteral("pa55word")));

    // A list from an older installation with a clear password.
    QString old =
        QStringLiteral("object TUACUsersClass\r\n  Users = <\r\n    item\r\n      Username = 'Admin'\r\n"
                       "      Password = 'Old Pw'\r\n      DefaultUser = False\r\n"
                       "      Permissions = [ucAdmin]\r\n    end>\r\nend\r\n");
    ScrambleUserText(old);
    f.Stored = old;
    f.Uac.ReadUsers();
    // Reading alone has already replaced the clear password by a hash in memory, and the old
    // password still logs in through it.
    EXPECT_TRUE(IsPasswordHash(f.Uac.Users()[0].Password()));
    EXPECT_TRUE(f.Uac.Login(QStringLiteral("ADMIN"), QStringLiteral("Old Pw")));
    f.Uac.WriteUsers();
    EXPECT_FALSE(Unscrambled(f.Stored).contains(QStringLiteral("Old Pw")));

    // A damaged hash is not taken for a clear password.
    QString broken = Unscrambled(f.Stored);
    const int at = broken.indexOf(QStringLiteral("$pbkdf2-sha256$"));
    ASSERT_GE(at, 0);
    // "$pbkdf2-sha256$" is 15 characters long, so the x lands in front of the count:
    // "$pbkdf2-sha256$x1000$...". The quotes and the rest of the list stay intact, and just the
    // hash is unreadable.
    broken.insert(at + 15, QStringLiteral("x"));
    // The same damage applied to the hash in memory gives the text now stored. If the reader took
    // it for a clear password and hashed it, logging in with this very text would succeed, which
    // the last check rules out.
    const QString brokenHash = QString(f.Uac.Users()[0].Password()).insert(15, QStringLiteral("x"));
    ScrambleUserText(broken);
    f.Stored = broken;
    f.Uac.ReadUsers();
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QStringLiteral("Old Pw")));
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QString()));
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), brokenHash));
}

TEST(UserAccounts, LoginMatchesNamesWithoutCaseAndPasswordsExactly) {
    TAccountsFixture f;
    f.Uac.ReadUsers();
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("Secret"));
    // Two names that differ just in case both match any spelling of "joe", so the password has to
    // decide. "JOE" with "two" must go on past index 1, where the password is wrong, and end at
    // index 2.
    f.Add(QStringLiteral("Joe"), QStringLiteral("one"), UACPermBit(ucPlayback));
    f.Add(QStringLiteral("joe"), QStringLiteral("two"), UACPermBit(ucDSP));

    EXPECT_TRUE(f.Uac.Login(QStringLiteral("admin"), QStringLiteral("Secret")));
    EXPECT_EQ(f.Uac.CurrentIndex(), 0);
    // Counted since the fixture was built: reading the list, setting passwords and adding users
    // together with one log-in give exactly one notification.
    EXPECT_EQ(f.UserChangedCount, 1);
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QStringLiteral("secret")));
    EXPECT_EQ(f.Uac.CurrentIndex(), 0) << "a failure leaves the user as it was";
    EXPECT_TRUE(f.Uac.Login(QStringLiteral("JOE"), QStringLiteral("two")));
    EXPECT_EQ(f.Uac.CurrentIndex(), 2);
    EXPECT_TRUE(f.Uac.Login(QStringLiteral("joe"), QStringLiteral("one")));
    EXPECT_EQ(f.Uac.CurrentIndex(), 1);
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Nobody"), QString()));
}

// LoginEx tells a wrong password from an attempt refused because of the delay. The first delay is
// 1000 ms: the right password is refused at 0 ms and at 999 ms, and at 1000 ms attempts are looked
// at again. The refused attempts in between do not lengthen the wait.
TEST(UserAccounts, RepeatedFailuresAreSlowedDownOnTheClock) {
    TAccountsFixture f;
    f.Uac.ReadUsers();
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("right"));
    for (int i = 0; i < TUAC::kFreeFailures; ++i)
        EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("wrong")), TLoginResult::Failed);
    EXPECT_EQ(f.Uac.RetryAfterMs(), TUAC::kFirstDelayMs);
    // Even the right password waits for the delay.
    EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("right")), TLoginResult::Throttled);
    f.Clock.Advance(999);
    EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("right")), TLoginResult::Throttled);
    f.Clock.Advance(1);
    EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("wrong")), TLoginResult::Failed);
    EXPECT_EQ(f.Uac.RetryAfterMs(), 2 * TUAC::kFirstDelayMs) << "the delay doubles";
    // Waiting out the delay before each attempt makes it count as a failure instead of being
    // throttled. Ten doublings from 2000 ms would reach 2048000 ms, so the limit has to lie at or
    // below that for the next check to hold.
    for (int i = 0; i < 10; ++i) {
        f.Clock.Advance(f.Uac.RetryAfterMs());
        f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("wrong"));
    }
    EXPECT_EQ(f.Uac.RetryAfterMs(), TUAC::kMaxDelayMs);
    f.Clock.Advance(TUAC::kMaxDelayMs);
    EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("right")), TLoginResult::Ok);
    // A single new failure falls under the free ones again, so no delay follows; had the old count
    // survived the success, the longest delay would be back.
    EXPECT_EQ(f.Uac.LoginEx(QStringLiteral("Admin"), QStringLiteral("wrong")), TLoginResult::Failed);
    EXPECT_EQ(f.Uac.RetryAfterMs(), 0) << "a success resets the count";
}

// HasPerm over users, rights, log-in states and RequireLogin.
TEST(UserAccounts, HasPermTable) {
    enum TWho { Nobody, AdminOnly, Presenter, NoRights, DefaultPresenter };
    struct TCase {
        TWho Who;
        bool RequireLogin;
        TUACPerm Perm;
        bool Expected;
    };
    // The rules behind the rows: with nobody logged in everything is granted, even with
    // RequireLogin on. A user with ucAdmin has every right, others just those whose bits are set,
    // and RequireLogin does not alter a logged-in user's rights. In the last row RequireLogin
    // keeps the default user from being logged in, so ucDSP is granted; in the row before, Pres is
    // logged in and lacks it.
    const TCase cases[] = {
        {Nobody, false, ucAdmin, true},          {Nobody, false, ucSettings, true},
        {Nobody, true, ucSettings, true},        {AdminOnly, false, ucSettings, true},
        {AdminOnly, true, ucCartWall, true},     {AdminOnly, true, ucAdmin, true},
        {Presenter, true, ucPlayback, true},     {Presenter, true, ucEditPlaylist, true},
        {Presenter, true, ucSettings, false},    {Presenter, false, ucAdmin, false},
        {Presenter, true, ucLibrary, false},     {NoRights, true, ucClose, false},
        {NoRights, false, ucPlayback, false},    {DefaultPresenter, false, ucPlayback, true},
        {DefaultPresenter, false, ucDSP, false}, {DefaultPresenter, true, ucDSP, true}, // not logged in
    };
    for (const TCase& c : cases) {
        // A new fixture per row, so that neither a log-in nor a recorded message carries over into
        // the next one.
        TAccountsFixture f;
        f.RequireLogin = c.RequireLogin;
        f.Uac.ReadUsers();
        // Pres carries the default mark just in the DefaultPresenter rows; the other rows log in
        // by name or not at all.
        f.Add(QStringLiteral("Pres"), QStringLiteral("p"),
              UACPermBit(ucPlayback) | UACPermBit(ucEditPlaylist), c.Who == DefaultPresenter);
        f.Add(QStringLiteral("None"), QStringLiteral("n"), 0);
        switch (c.Who) {
        case Nobody:
            break;
        case AdminOnly:
            ASSERT_TRUE(f.Uac.Login(QStringLiteral("Admin"), QString()));
            break;
        case Presenter:
            ASSERT_TRUE(f.Uac.Login(QStringLiteral("Pres"), QStringLiteral("p")));
            break;
        case NoRights:
            ASSERT_TRUE(f.Uac.Login(QStringLiteral("None"), QStringLiteral("n")));
            break;
        case DefaultPresenter:
            // Automatic log-in is refused while RequireLogin is on, so its result is the opposite
            // of that flag.
            EXPECT_EQ(f.Uac.LoginDefaultUser(), !c.RequireLogin);
            break;
        }
        SCOPED_TRACE(testing::Message()
                     << "who " << c.Who << " require " << c.RequireLogin << " perm " << c.Perm);
        // The second argument decides whether a refusal is shown. The silent call comes first, so
        // the list can be checked as empty before the second call adds its one message.
        EXPECT_EQ(f.Uac.HasPerm(c.Perm, false), c.Expected);
        EXPECT_TRUE(f.Errors.isEmpty());
        EXPECT_EQ(f.Uac.HasPerm(c.Perm, true), c.Expected);
        EXPECT_EQ(f.Errors.size(), c.Expected ? 0 : 1);
        if (!c.Expected) {
            // value(0) gives an empty string when the list has no entry, so a missing message
            // fails the comparison instead of reading past the end.
            EXPECT_EQ(f.Errors.value(0),
                      QStringLiteral("UAC: You don't have permission to perform this action."));
        }
    }
}

TEST(UserAccounts, DamagedListIsRestoredFromItsBackup) {
    TAccountsFixture f;
    f.Uac.ReadUsers();
    f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("adm"));
    f.Add(QStringLiteral("Pres"), QStringLiteral("p"), UACPermBit(ucPlayback), true);
    f.Uac.WriteUsers();
    // The fixture has no callback that writes the backup, so the test copies the good text by hand
    // before damaging the stored one.
    f.Backup = f.Stored;
    f.Stored = f.Stored.left(f.Stored.size() / 2); // cut in the middle of a save

    EXPECT_EQ(f.Uac.ReadUsers(), TUACListSource::Backup);
    ASSERT_EQ(f.Uac.Users().Count(), 2);
    EXPECT_EQ(f.LogLines.size(), 1);
    // The backup's password is in force again. A list started afresh would have let the
    // administrator in with no password.
    EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QString()));
    EXPECT_TRUE(f.Uac.LoginDefaultUser());
    // Pres came back with ucPlayback alone, so the rights were restored along with the names.
    EXPECT_FALSE(f.Uac.HasPerm(ucSettings, false));
}

// Covers both RequireLogin settings, with the backup absent and with one that can't be read. The
// result is the same four times: one locked account takes the place of the list.
TEST(UserAccounts, DamagedListWithoutGoodBackupOpensNoAccount) {
    for (const bool requireLogin : {false, true}) {
        for (const QString& backup : {QString(), QStringLiteral("garbage")}) {
            TAccountsFixture f;
            f.RequireLogin = requireLogin;
            f.Uac.ReadUsers();
            f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("adm"));
            f.Add(QStringLiteral("Pres"), QStringLiteral("p"), UACPermBit(ucPlayback), true);
            f.Uac.WriteUsers();
            QString plain = Unscrambled(f.Stored);
            // Index 3 of "object" is the 'e', so the header reads "obj{ct". The change is made in
            // clear text and scrambled afterwards, so the rest of the list stays readable.
            plain[3] = QLatin1Char('{'); // one damaged character in the header
            ScrambleUserText(plain);
            f.Stored = plain;
            const QString damaged = f.Stored;
            f.Backup = backup;

            EXPECT_EQ(f.Uac.ReadUsers(), TUACListSource::Damaged);
            ASSERT_EQ(f.Uac.Users().Count(), 1);
            EXPECT_TRUE(f.Uac.IsLocked(f.Uac.Users()[0]));
            // Neither the empty password nor any other opens the stand-in.
            EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QString()));
            EXPECT_FALSE(f.Uac.Login(QStringLiteral("Admin"), QStringLiteral("adm")));
            // The default mark went with the damaged list, so nobody is logged in automatically,
            // with RequireLogin off as well.
            EXPECT_FALSE(f.Uac.LoginDefaultUser());
            EXPECT_EQ(f.Uac.CurrentUser(), nullptr);
            // What no-accounts mode grants: everything while nobody is logged in.
            EXPECT_TRUE(f.Uac.HasPerm(ucSettings, false));
            // The damaged text stays for repair until the administrator sets accounts up.
            f.Uac.WriteUsers();
            EXPECT_EQ(f.Stored, damaged);
            // A new password unlocks the account and lets the next WriteUsers replace the damaged
            // text. Without this step a write leaves Stored untouched.
            f.Uac.SetUserPassword(f.Uac.Users()[0], QStringLiteral("new"));
            f.Uac.WriteUsers();
            EXPECT_NE(f.Stored, damaged);
            f.Uac.ReadUsers();
            EXPECT_TRUE(f.Uac.Login(QStringLiteral("Admin"), QStringLiteral("new")));
        }
    }
}

// A line in the rights file stands for a right that is denied: NoLib lacks ucLibrary and gets
// "pd3" alone, while a user with those rights gets an empty file. Before a log-in, and after
// ModuleEnd with several users, all three lines are present.
TEST(UserAccounts, RightsFileForTheOtherPrograms) {
    TAccountsFixture f;
    f.Uac.ReadUsers();
    f.Add(QStringLiteral("NoLib"), QString(), kUACNewUserPerms & ~UACPermBit(ucLibrary));
    f.Add(QStringLiteral("All"), QString(), kUACNewUserPerms);
    f.Restart();
    EXPECT_EQ(test::ReadAll(f.RightsFile()), QByteArray("pd1\r\npd2\r\npd3\r\n")) << "nobody logged in yet";
    // In Qt's permission flags 0x0070 are the group's bits and 0x0007 those of all others, so the
    // mask leaves out the owner.
    EXPECT_EQ(QFileInfo(f.RightsFile()).permissions() & 0x0077, 0) << "owner-only";
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("nolib"), QString()));
    EXPECT_EQ(test::ReadAll(f.RightsFile()), QByteArray("pd3\r\n"));
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("all"), QString()));
    // Existence is checked separately, since an empty file, which denies nothing, has to be told
    // from a missing one.
    EXPECT_TRUE(QFile::exists(f.RightsFile()));
    EXPECT_EQ(test::ReadAll(f.RightsFile()), QByteArray());
    ASSERT_TRUE(f.Uac.Login(QStringLiteral("admin"), QString()));
    EXPECT_EQ(test::ReadAll(f.RightsFile()), QByteArray());
    f.Uac.ModuleEnd();
    EXPECT_EQ(test::ReadAll(f.RightsFile()), QByteArray("pd1\r\npd2\r\npd3\r\n"));

    // With one user the file goes at program end.
    EXPECT_TRUE(f.Uac.DeleteUser(2));
    EXPECT_FALSE(f.Uac.DeleteUser(0));
    EXPECT_TRUE(f.Uac.DeleteUser(1));
    f.Uac.ModuleEnd();
    EXPECT_FALSE(QFile::exists(f.RightsFile()));
}

} // namespace
} // namespace kx
