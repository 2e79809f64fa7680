// The settings objects: the file of a new object, every key through a save
// and a load, damaged and foreign files, and the special rules of each key.

#include "foundation/ov_baseini.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/tests/settings_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

// A scratch folder as the data folder, "/data/" for the files of new
// objects (paths built from the data folder appear in them), a 96-dpi
// 1024 x 768 screen.
class SettingsObjects : public ::testing::Test {
protected:
    // Paths, font sizes and window sizes of new objects depend on these settings, so fixed values
    // let their text be compared with stored fixture files on any machine.
    void SetUp() override {
        SetDataFolders(QStringLiteral("/opt/orvalis/"), QStringLiteral("/data/"));
        SetSettingsScreenDpiOverride(96);
        SetSettingsScreenSizeOverride(1024, 768);
    }
    // The overrides live outside the fixture and would otherwise carry over into later tests,
    // among them the plain TEST cases below that build a TProfileStd without this fixture.
    void TearDown() override {
        SetSettingsScreenDpiOverride(0);
        SetSettingsScreenSizeOverride(0, 0);
        SetDataFolders(QString(), QString());
    }
    // Only builds the path; nothing is created on disk.
    QString Scratch(const QString& name) const { return FDir.filePath(name); }
    // Needed before any Read() or Save() without a file name, because those use the data folder.
    // The program folder is only named here, so a test that puts files there has to create it
    // first.
    void UseScratchAsDataFolder() { SetDataFolders(FDir.path() + "/program", FDir.path()); }

    // Removed with its contents when the fixture is destroyed. GoogleTest builds a new fixture for
    // each test, so files never pass from one test to another.
    QTemporaryDir FDir;
};

// One settings class for the table-driven tests. The fixture name also serves as the label in
// failure messages, and make() returns a new object on each call, so a test can hold a changed and
// a fresh one side by side.
struct TObjectCase {
    const char* golden;
    std::function<std::unique_ptr<TKxComponent>()> make;
    // Settles what a new object leaves to chance or to the first save.
    std::function<void(TKxComponent&)> settle;
};

// Two classes need settling: the player draws a random UID, pinned here to 12345, and the system
// settings resolve their language folder late, which GetLangDir() forces.
std::vector<TObjectCase> ObjectCases() {
    return {
        {"player_new.txt", [] { return std::make_unique<TPlayerIni>(); },
         [](TKxComponent& c) { static_cast<TPlayerIni&>(c).UID = 12345; }},
        {"system_new.txt", [] { return std::make_unique<TSystemIni>(); },
         [](TKxComponent& c) { static_cast<TSystemIni&>(c).GetLangDir(); }},
        {"profile_new.txt", [] { return std::make_unique<TProfileStd>(); }, [](TKxComponent&) {}},
        {"base_new.txt", [] { return std::make_unique<TBaseIni>(); }, [](TKxComponent&) {}},
        {"reports_new.txt", [] { return std::make_unique<TReportsIni>(); }, [](TKxComponent&) {}},
        {"style_new.txt", [] { return std::make_unique<TOVStyle>(); }, [](TKxComponent&) {}},
    };
}

} // namespace

// Compares the whole text of an untouched object with its fixture, so a renamed key, a changed
// initial value or a different key order shows up here.
TEST_F(SettingsObjects, NewObjectWritesTheDeclaredFile) {
    for (const TObjectCase& c : ObjectCases()) {
        auto object = c.make();
        c.settle(*object);
        const QByteArray golden = ReadBytes(FixturePath(QString::fromUtf8(c.golden)));
        // An empty fixture ends the test with its name instead of a misleading difference over the
        // full text.
        ASSERT_FALSE(golden.isEmpty()) << c.golden;
        EXPECT_EQ(QString::fromUtf8(TextOf(*object, Scratch("new.txt"))), QString::fromUtf8(golden))
            << c.golden;
    }
}

// Changes every key, saves, loads into a fresh object and writes that one out again. Equal texts
// show that no value was lost, without naming the keys one by one.
TEST_F(SettingsObjects, EveryKeySurvivesSaveAndLoad) {
    for (const TObjectCase& c : ObjectCases()) {
        auto changed = c.make();
        MutateAll(*changed);
        // Priority and MonitorType have reading rules of their own: GetPriority() turns 3 or 5
        // into 2, and a MonitorType of 0 is read as 2. Both are therefore set to values those
        // rules leave alone, whatever MutateAll() put there.
        if (auto* sys = dynamic_cast<TSystemIni*>(changed.get())) sys->Priority = 1;
        if (auto* base = dynamic_cast<TBaseIni*>(changed.get())) base->MonitorType = 2;
        const QString file = Scratch("all.txt");
        SaveSettings(*changed, file);
        const QByteArray written = ReadBytes(file);
        // A key that was never written would be absent from both texts, and the comparison below
        // would still pass, so missing keys have to be looked for separately.
        EXPECT_EQ(KeysMissingFrom(*changed, written), QStringList()) << c.golden;

        auto fresh = c.make();
        EXPECT_EQ(LoadSettings(*fresh, file), TSettingsSource::File);
        EXPECT_EQ(QString::fromUtf8(TextOf(*fresh, Scratch("again.txt"))), QString::fromUtf8(written))
            << c.golden;
    }
}

// Damages a good file in three ways, with unknown keys, a missing key and a key of the wrong type,
// and expects all other keys to load as if nothing had happened.
TEST_F(SettingsObjects, UnknownMissingAndWronglyTypedKeysLeaveTheRest) {
    for (const TObjectCase& c : ObjectCases()) {
        auto changed = c.make();
        MutateAll(*changed);
        if (auto* sys = dynamic_cast<TSystemIni*>(changed.get())) sys->Priority = 1;
        if (auto* base = dynamic_cast<TBaseIni*>(changed.get())) base->MonitorType = 2;
        QStringList lines =
            QString::fromUtf8(TextOf(*changed, Scratch("all.txt"))).split(QStringLiteral("\r\n"));
        // The first two top-level integer keys: one becomes a text, one goes.
        QStringList intKeys;
        // Exactly two leading spaces mean a top-level key. The ban on dots leaves out both dotted
        // names such as font parts and decimal numbers, and toInt() then drops values that are not
        // whole numbers.
        for (const QString& l : lines)
            if (l.startsWith(QStringLiteral("  ")) && !l.startsWith(QStringLiteral("   ")) &&
                l.contains(QStringLiteral(" = ")) && !l.contains(u'.')) {
                bool ok = false;
                l.section(QStringLiteral(" = "), 1).toInt(&ok);
                if (ok) intKeys << l.section(QStringLiteral(" = "), 0, 0).trimmed();
            }
        // Three are needed because the entries at index 1 and 2 are the ones damaged below.
        ASSERT_GE(intKeys.size(), 3) << c.golden;
        QStringList damaged;
        // The first line opens the object and has to stay first. The unknown keys come right after
        // it, so every real key is read after the reader has had to skip something.
        damaged << lines[0] << QStringLiteral("  NoSuchKey = 12")
                << QStringLiteral("  NoSuchFont.Height = 3");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString key = lines[i].section(QStringLiteral(" = "), 0, 0).trimmed();
            // Names are compared without their indentation, so a nested line with the same name is
            // dropped or changed too. The strip helper below uses the same rule, which keeps both
            // sides comparable.
            if (key == intKeys[1]) continue;
            damaged << (key == intKeys[2] ? QStringLiteral("  ") + key + QStringLiteral(" = 'text'")
                                          : lines[i]);
        }
        WriteBytes(Scratch("damaged.txt"), damaged.join(QStringLiteral("\r\n")).toUtf8());

        auto fresh = c.make();
        QStringList skipped;
        // Called directly rather than through LoadSettings(), because the list of skipped keys is
        // wanted here.
        LoadComponentFromTextFile(*fresh, Scratch("damaged.txt"), &skipped);
        EXPECT_TRUE(skipped.contains(QStringLiteral("NoSuchKey"))) << c.golden;
        EXPECT_TRUE(skipped.contains(intKeys[2])) << c.golden;
        // Everything but the two keys is as written.
        auto strip = [&](const QByteArray& text) {
            // The removed and the mistyped key cannot take their changed values from the damaged
            // file, so their lines are cut from both texts before comparing.
            QStringList out;
            for (const QString& l : QString::fromUtf8(text).split(QStringLiteral("\r\n"))) {
                const QString key = l.section(QStringLiteral(" = "), 0, 0).trimmed();
                if (key != intKeys[1] && key != intKeys[2]) out << l;
            }
            return out;
        };
        EXPECT_EQ(strip(TextOf(*fresh, Scratch("again.txt"))), strip(TextOf(*changed, Scratch("all.txt"))))
            << c.golden;
    }
}

// ---------------------------------------------------------------- player

TEST_F(SettingsObjects, PlayerRules) {
    TPlayerIni p;
    for (auto [in, out] :
         std::vector<std::pair<int, int>>{{-5, 750}, {45000, 30000}, {0, 0}, {30000, 30000}}) {
        // The setter limits the value to 750 … 30000 but lets 0 through: -5 becomes 750 and 45000
        // becomes 30000, while 0 is not raised to 750.
        p.SetTrackListSelectTimeout(in);
        EXPECT_EQ(p.TrackListSelectTimeout(), out) << in;
    }
    // Stored out of range, read back clamped.
    p.TrackListSelectTimeout = -5;
    // A Threshold of 0 leaves no line in the file, so loading cannot bring the 0 back and q ends
    // up with 0.0177827941.
    p.Threshold = 0;
    SaveSettings(p, Scratch("player.ini"));
    // The leading spaces keep a longer key name that merely ends in Threshold from matching.
    EXPECT_FALSE(ReadBytes(Scratch("player.ini")).contains("  Threshold ="));
    TPlayerIni q;
    LoadSettings(q, Scratch("player.ini"));
    EXPECT_EQ(q.TrackListSelectTimeout(), 750);
    EXPECT_DOUBLE_EQ(q.Threshold(), 0.0177827941);
    // UIDs are drawn per object in 0 … 99999.
    std::set<int> uids;
    for (int i = 0; i < 20; ++i) {
        TPlayerIni r;
        EXPECT_GE(r.UID(), 0);
        EXPECT_LE(r.UID(), 99999);
        uids.insert(r.UID());
    }
    // Asking for more than 10 different values out of 20 leaves room for chance repeats, yet fails
    // if the UID is constant or hardly changes.
    EXPECT_GT(uids.size(), 10u);
}

// For a known encoder the folder, the quotes, the .exe ending and the letter case go, and oggenc2
// becomes oggenc; the arguments stay as they are. An unknown program such as myenc.exe is left
// untouched.
TEST_F(SettingsObjects, StoredWindowsEncoderNamesBecomeOurs) {
    for (auto [in, out] : std::vector<std::pair<QString, QString>>{
             {"lame.exe -r -x -s %SR -b 64 - ::s", "lame -r -x -s %SR -b 64 - ::s"},
             {"\"C:\\Program Files\\enc\\oggenc2.exe\" -q 4 -", "oggenc -q 4 -"},
             {"LAME.EXE", "lame"},
             {"lame -b 128", "lame -b 128"},
             {"myenc.exe -x", "myenc.exe -x"}})
        EXPECT_EQ(LinuxEncoderCommandLine(in), out) << in.toStdString();
    // The same rewriting has to reach stored settings after a save and a load, both the single
    // command line and the ones inside the encoder list.
    TPlayerIni p;
    p.SAEncoderCmdLine = "lame.exe -b 64";
    p.CustomEncoders->Add().CommandLine = "flac.exe -";
    SaveSettings(p, Scratch("player.ini"));
    TPlayerIni q;
    LoadSettings(q, Scratch("player.ini"));
    EXPECT_EQ(q.SAEncoderCmdLine(), "lame -b 64");
    EXPECT_EQ(q.CustomEncoders->GetItem(0).CommandLine(), "flac -");
}

TEST_F(SettingsObjects, MissingFileAndBackupLeaveInitialValues) {
    UseScratchAsDataFolder();
    TRecordedReports reports;
    TPlayerIni p;
    // With no file to read, Read() does not reset the object: a value set beforehand survives.
    p.PauseFadeOut = 999;
    EXPECT_EQ(p.Read(), TSettingsSource::Defaults);
    EXPECT_EQ(p.PauseFadeOut(), 999);
    // A damaged file falls back to the last good save.
    p.PauseFadeOut = 321;
    ASSERT_TRUE(p.Save());
    // The second save uses another value to show which save the backup holds. If the backup lagged
    // one save behind, q would read 321 instead of 10.
    p.PauseFadeOut = 10;
    ASSERT_TRUE(p.Save());
    // The text breaks off before the value and the closing end, as after an interrupted write.
    WriteBytes(TPlayerIni::FileName(), "object TPlayerIni\r\n  PauseFadeOut = ");
    WriteBytes(BackupName(TPlayerIni::FileName()), ReadBytes(BackupName(TPlayerIni::FileName())));
    TPlayerIni q;
    EXPECT_EQ(q.Read(), TSettingsSource::Backup);
    EXPECT_EQ(q.PauseFadeOut(), 10);
}

TEST_F(SettingsObjects, PasswordFilesAreOwnerOnly) {
    UseScratchAsDataFolder();
    // Under this mask an ordinary new file gets 0644, that is 0666 without the write bits for
    // group and others. A result of 0600 therefore has to come from the save itself.
    const mode_t old = ::umask(022);
    TPlayerIni p;
    p.BOutputs->Add().sPassword = "hackme";
    // No password is set in this object, yet its file must be owner-only as well: the rights go
    // with the kind of file, not with its present content.
    TSystemIni s;
    ASSERT_TRUE(p.Save());
    ASSERT_TRUE(s.Save());
    // An older file readable by others is tightened on the next save.
    ::chmod(QFile::encodeName(TPlayerIni::FileName()).constData(), 0644);
    // Rewriting an existing file in place keeps its old rights, so a file that starts at 0644
    // tests more than a new one does.
    ASSERT_TRUE(p.Save());
    ::umask(old);
    for (const QString& f : {TPlayerIni::FileName(), TSystemIni::FileName()})
        for (const QString& name : {f, BackupName(f)}) {
            // The mode also holds the file type, which the mask 0777 below cuts off to leave the
            // permission bits.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0) << name.toStdString();
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
        }
    // A save that fails leaves no empty owner-only placeholder behind.
    SetDataFolders(Scratch("program"), Scratch("blocked/"));
    // Creating this folder also creates its parent, so the only thing that can stop the save is
    // the folder holding the file's name.
    QDir().mkpath(Scratch("blocked/player.ini")); // a folder in the way
    {
        TRecordedReports reports;
        EXPECT_FALSE(p.Save());
        // The backup name is the one to check, since exists() is also true for a folder and
        // player.ini is one here.
        EXPECT_FALSE(QFile::exists(Scratch("blocked/player.ini.bak")));
    }
    UseScratchAsDataFolder();
    // Files without passwords keep the usual rights.
    TBaseIni b;
    ASSERT_TRUE(b.Save());
    struct stat st {};
    ::stat(QFile::encodeName(TBaseIni::FileName()).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SettingsObjects, SaveErrorsAreReportedWithTheFileName) {
    // This folder is never created, so the file cannot be written.
    SetDataFolders(Scratch("program"), Scratch("missing/folder/"));
    TRecordedReports reports;
    TPlayerIni p;
    EXPECT_FALSE(p.Save());
    // A failed save gives a single report, not one for the file and another for the backup.
    ASSERT_EQ(reports.Texts.size(), 1);
    // The report names the file without its folder. The reason in the middle is left unchecked,
    // and only the start and the final full stop are compared.
    EXPECT_TRUE(reports.Texts[0].startsWith("Error: Error saving file (player.ini): "))
        << reports.Texts[0].toStdString();
    EXPECT_TRUE(reports.Texts[0].endsWith('.'));
}

// ---------------------------------------------------------------- system

TEST_F(SettingsObjects, SystemRules) {
    UseScratchAsDataFolder();
    // Two output devices stored: five more regular ones on reading.
    TSystemIni few;
    // Deleting from the end keeps the remaining indexes valid and leaves items 0 and 1 in place.
    while (few.OutputDevice->Count() > 2)
        few.OutputDevice->Delete(few.OutputDevice->Count() - 1);
    few.Priority = 5;
    ASSERT_TRUE(few.Save());
    TSystemIni s;
    s.Read();
    // The two stored devices plus five added ones. Item 1 still has its own Method of -1, while
    // the added items have 0, so reading fills up the list without overwriting what was stored.
    ASSERT_EQ(s.OutputDevice->Count(), 7);
    EXPECT_EQ(s.OutputDevice->GetItem(1).Method(), -1);
    for (int i = 2; i < 7; ++i) {
        EXPECT_EQ(s.OutputDevice->GetItem(i).Method(), 0);
        EXPECT_EQ(s.OutputDevice->GetItem(i).DevType(), odRegular);
    }
    EXPECT_EQ(s.GetPriority(), 2);
    // Values 0 to 2 pass unchanged and larger ones are read as 2.
    for (auto [stored, read] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {5, 2}}) {
        s.Priority = stored;
        EXPECT_EQ(s.GetPriority(), read) << stored;
    }
    // A new object's first save stores the resolved language folder.
    TSystemIni fresh;
    EXPECT_EQ(fresh.LangDir(), "/");
    // The folder has to exist before the save, because a language without a folder under Lang is
    // not accepted, as the Xx case below shows. This call also creates the program folder that
    // setup.ini is written to.
    QDir().mkpath(ProgramFolder() + "Lang/De");
    WriteBytes(ProgramFolder() + "setup.ini", "[Setup]\r\nLanguage=De\r\n");
    ASSERT_TRUE(fresh.Save());
    EXPECT_TRUE(ReadBytes(TSystemIni::FileName()).contains("  LangDir = 'De'\r\n"));
    // Never reads the file saved above, so its language is still open and comes from the new
    // setup.ini.
    TSystemIni other;
    WriteBytes(ProgramFolder() + "setup.ini", "[Setup]\r\nLanguage=Xx\r\n");
    EXPECT_EQ(other.GetLangDir(), "En"); // no such folder
    // Asking again must give the same folder as the first call did.
    EXPECT_EQ(other.GetLangDir(), "En");
}

// ---------------------------------------------------------------- base

TEST_F(SettingsObjects, BaseRules) {
    UseScratchAsDataFolder();
    // Written by hand to get values into the file that bypass the object's own setters.
    WriteBytes(TBaseIni::FileName(), "object TBaseIni\r\n  MonitorType = 0\r\n  AUDays = '10'\r\nend\r\n");
    TBaseIni b;
    EXPECT_EQ(b.Read(), TSettingsSource::File);
    EXPECT_EQ(b.GetMonitorType(), 2);
    // Read after GetMonitorType(), this shows that the key itself now holds 2 and not the 0 from
    // the file.
    EXPECT_EQ(b.MonitorType(), 2);
    // A short days text is filled up with ones, so '10' becomes 1011111. TSchedule::SetDaysText()
    // does the opposite and takes missing days as off.
    EXPECT_EQ(b.AUDaysShown(), "1011111");
    EXPECT_DOUBLE_EQ(b.AUTime(), 0.125);
}

// ---------------------------------------------------------------- profile

TEST_F(SettingsObjects, ProfileHotKeysAreCompleted) {
    UseScratchAsDataFolder();
    TProfileStd p;
    ASSERT_EQ(p.HotKeys->Count(), 18);
    // Empties the list so that one file can be saved with no hot keys and the next with 16,
    // holding 1000 to 1015.
    p.HotKeys->Clear();
    ASSERT_TRUE(p.Save(Scratch("none.prf")));
    for (int i = 0; i < 16; ++i)
        p.HotKeys->Add().Value = 1000 + i;
    ASSERT_TRUE(p.Save(Scratch("sixteen.prf")));

    TProfileStd none;
    // Without this the 18 keys of a new profile could pass for keys completed by Read().
    none.HotKeys->Clear();
    ASSERT_TRUE(none.Read(Scratch("none.prf")));
    ASSERT_EQ(none.HotKeys->Count(), 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(none.HotKeys->GetItem(i).Value(), kDefaultHotKeys[i]) << i;
    TProfileStd sixteen;
    ASSERT_TRUE(sixteen.Read(Scratch("sixteen.prf")));
    ASSERT_EQ(sixteen.HotKeys->Count(), 18);
    // Stored keys keep their values, here 1000 + 15, and only the two missing positions are filled
    // from the default table.
    EXPECT_EQ(sixteen.HotKeys->GetItem(15).Value(), 1015);
    EXPECT_EQ(sixteen.HotKeys->GetItem(16).Value(), 88);
    EXPECT_EQ(sixteen.HotKeys->GetItem(17).Value(), -68);
}

TEST_F(SettingsObjects, ProfileFontsFollowTheScreen) {
    UseScratchAsDataFolder();
    // Has to come before the profile is built, since the constructor already scales the fonts.
    SetSettingsScreenDpiOverride(120);
    TProfileStd p; // a new profile is scaled to the screen at once
    // The height is -11 at 96 dpi: 11 * 120 / 96 = 13.75, rounded to 14.
    EXPECT_EQ(p.MainFont->Height(), -14);
    EXPECT_EQ(p.SavedDPI(), 120);
    p.CartWallFont->Height = -30;
    ASSERT_TRUE(p.Save(Scratch("p.prf")));
    SetSettingsScreenDpiOverride(96);
    TProfileStd q;
    ASSERT_TRUE(q.Read(Scratch("p.prf")));
    EXPECT_EQ(q.SavedDPI(), 96);
    // Going back, 14 * 96 / 120 = 11.2 rounds to 11, so the trip through 120 dpi ends at the
    // height of a new 96-dpi profile. The minus sign is kept throughout.
    for (TKxFont* f :
         {&*q.MainFont, &*q.NotesFont, &*q.WindowFont, &*q.AuxFont, &*q.PlayingFont, &*q.PlayedFont})
        EXPECT_EQ(f->Height(), -11);
    // 16 * 96 / 120 = 12.8, rounded to 13.
    EXPECT_EQ(q.CountersFont->Height(), -13); // -16 at 120 dpi
    EXPECT_EQ(q.CartWallFont->Height(), -30); // not rescaled
}

TEST_F(SettingsObjects, NewProfileWindowSize) {
    for (auto [w, h, fw, fh] :
         std::vector<std::array<int, 4>>{{1024, 768, 800, 634}, {1920, 1080, 1440, 810}}) {
        // The window takes three quarters of the screen but at least 800 x 634. 1920 x 1080 gives
        // 1440 x 810, while 1024 x 768 would give 768 x 576 and is raised to the minimum.
        SetSettingsScreenSizeOverride(w, h);
        TProfileStd p;
        EXPECT_EQ(p.FormWidth(), fw);
        EXPECT_EQ(p.FormHeight(), fh);
    }
}

// After a failed read the object holds no data from the file, so saving it under that name would
// destroy what a user might still rescue. The refusal applies to that name only; another file can
// be written.
TEST_F(SettingsObjects, UnreadableProfileIsNotOverwritten) {
    UseScratchAsDataFolder();
    TRecordedReports reports;
    const QString fn = Scratch("broken.prf");
    WriteBytes(fn, "object TProfileStd\r\n  Volume = ");
    TProfileStd p;
    EXPECT_FALSE(p.Read(fn));
    EXPECT_FALSE(p.Save(fn));
    EXPECT_EQ(ReadBytes(fn), "object TProfileStd\r\n  Volume = ");
    EXPECT_TRUE(p.Save(Scratch("other.prf")));
}

TEST_F(SettingsObjects, StyleFilesAndDpi) {
    UseScratchAsDataFolder();
    QDir().mkpath(DataFolder() + "Style");
    // The style is saved at 144 dpi and read at 96, so its heights shrink by a third: -18 becomes
    // -12 and -24 becomes -16. The cart wall font is exempt, as in profiles, and stays at -30.
    SetSettingsScreenDpiOverride(144);
    TOVStyle s;
    s.MainFont->Height = -18;
    s.CountersFont->Height = -24;
    s.CartWallFont->Height = -30;
    s.WindowColor = 0x123456;
    ASSERT_TRUE(s.Save("Dark"));
    EXPECT_EQ(TOVStyle::GetFN("Dark"), DataFolder() + "Style/Dark.ovstyle");
    EXPECT_TRUE(QFile::exists(BackupName(TOVStyle::GetFN("Dark"))));
    SetSettingsScreenDpiOverride(96);
    TOVStyle r;
    ASSERT_TRUE(r.Read("Dark"));
    EXPECT_EQ(r.MainFont->Height(), -12);
    EXPECT_EQ(r.CountersFont->Height(), -16);
    EXPECT_EQ(r.CartWallFont->Height(), -30);
    EXPECT_EQ(r.SavedDPI(), 96);
    // Applied to a profile.
    TProfileStd p;
    // Applying a style loads it by name, and the font height arrives already scaled to the current
    // screen.
    ASSERT_TRUE(p.ApplyStyle("Dark"));
    EXPECT_EQ(p.WindowColor(), 0x123456);
    EXPECT_EQ(p.MainFont->Height(), -12);
    EXPECT_EQ(p.WindowStyle(), "Windows");
    EXPECT_FALSE(p.ApplyStyle("Nope"));
    // The backup has to go together with the style file, or a later read could bring the deleted
    // style back from it.
    TOVStyle::Delete("Dark");
    EXPECT_FALSE(QFile::exists(TOVStyle::GetFN("Dark")));
    EXPECT_FALSE(QFile::exists(BackupName(TOVStyle::GetFN("Dark"))));
    TOVStyle gone;
    EXPECT_FALSE(gone.Read("Dark"));
}

TEST(HotKeyTable, VirtualKeysAndQtKeys) {
    for (int vk : kDefaultHotKeys) {
        if (vk <= 1) continue;
        const int qt = VirtualKeyToQtKey(std::abs(vk));
        EXPECT_NE(qt, 0) << vk;
        // Going to the Qt key and back must return the same code, otherwise a default hot key
        // would change when it is shown and stored again.
        EXPECT_EQ(QtKeyToVirtualKey(qt), std::abs(vk)) << vk;
    }
    EXPECT_EQ(VirtualKeyToQtKey(119), Qt::Key_F8);
    EXPECT_EQ(VirtualKeyToQtKey(188), Qt::Key_Comma);
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Space), 32);
    // Qt has separate keys for Return and the keypad's Enter; the latter also gives code 13.
    EXPECT_EQ(QtKeyToVirtualKey(Qt::Key_Enter), 13);
    EXPECT_EQ(VirtualKeyToQtKey(0x61), Qt::Key_1); // keypad 1
    // A code without a Qt key gives 0, which is why the loop above checks for a result other than
    // 0.
    EXPECT_EQ(VirtualKeyToQtKey(255), 0);
}

TEST(ColumnLayout, HelpersOnAView) {
    // A view held in memory: W has the widths by column number, and O lists the column numbers in
    // the order they are shown.
    struct TView : TColumnView {
        std::vector<int> W, O;
        int ColumnCount() const override { return int(W.size()); }
        int ColumnWidth(int i) const override { return W[size_t(i)]; }
        void SetColumnWidth(int i, int w) override { W[size_t(i)] = w; }
        std::vector<int> ColumnOrder() const override { return O; }
        void SetColumnOrder(const std::vector<int>& o) override { O = o; }
    };
    TView v;
    v.W = {10, 20, 30, 40};
    v.O = {0, 1, 2, 3};
    TMyColumns layout;
    // The position of an item in the layout is the display position, and Idx names the column:
    // column 2 comes first with width 50, then column 0 with width 60.
    for (auto [w, idx] : std::vector<std::pair<int, int>>{{50, 2}, {60, 0}}) {
        TMyColumn& c = layout.Add();
        c.Width = w;
        c.Idx = idx;
    }
    ApplyColumnLayout(layout, v);
    EXPECT_EQ(v.W, (std::vector<int>{60, 20, 50, 40})) << "each width goes to the column its item names";
    // Columns without an item follow the named ones in their previous order, here 1 and 3, and
    // keep their widths.
    EXPECT_EQ(v.O, (std::vector<int>{2, 0, 1, 3}));
    // A layout longer than the view leaves the widths.
    TView small;
    small.W = {1, 2};
    small.O = {0, 1};
    TMyColumns big;
    for (int i = 0; i < 3; ++i)
        big.Add().Width = 99;
    ApplyColumnLayout(big, small);
    EXPECT_EQ(small.W, (std::vector<int>{1, 2}));

    // Replaces the two items by one for each column, in display order. The widths therefore come
    // out as those of columns 2, 0, 1 and 3: 50, 60, 20, 40.
    SaveColumnLayout(layout, v);
    ASSERT_EQ(layout.Count(), 4);
    EXPECT_EQ(layout.GetOrderArray(), (std::vector<int>{2, 0, 1, 3}));
    EXPECT_EQ(layout.GetWidthArray(), (std::vector<int>{50, 60, 20, 40}));
    EXPECT_EQ(layout[0].Version(), 1);
    EXPECT_EQ(layout[1].Version(), 0);
    // A saved layout applied to a fresh view gives the same widths and
    // order: reordered columns keep their own widths.
    TView fresh;
    fresh.W = {1, 1, 1, 1};
    fresh.O = {0, 1, 2, 3};
    ApplyColumnLayout(layout, fresh);
    EXPECT_EQ(fresh.W, v.W);
    EXPECT_EQ(fresh.O, v.O);

    v.W = {10, 1, 30, 1};
    v.O = {0, 1, 2, 3};
    // Columns of width 1 get width 0 and move to the front one after another: column 1 gives 1, 0,
    // 2, 3, then column 3 gives 3, 1, 0, 2.
    HideOnePixelColumns(v);
    EXPECT_EQ(v.W, (std::vector<int>{10, 0, 30, 0}));
    EXPECT_EQ(v.O, (std::vector<int>{3, 1, 0, 2}));

    std::vector<int> a{1, 2, 3, 4};
    // The argument is the value to move, not its index; index 3 would have brought the 4 to the
    // front.
    MoveToFront(a, 3);
    EXPECT_EQ(a, (std::vector<int>{3, 1, 2, 4}));
    MoveToEnd(a, 1);
    EXPECT_EQ(a, (std::vector<int>{3, 2, 4, 1}));
    // A value that is not in the list changes nothing.
    MoveToEnd(a, 9);
    EXPECT_EQ(a, (std::vector<int>{3, 2, 4, 1}));
}

TEST(HotKeyTable, AKeyBelongsToOnePosition) {
    TProfileStd p;
    // A reference to the profile's own list, so each assignment below builds on the ones before
    // it.
    TIntegerArr& keys = *p.HotKeys;
    // Keys are compared without their sign: position 17 holds -68, yet assigning 68 elsewhere
    // takes the key away from it and leaves 0 there.
    AssignHotKey(keys, 5, 68); // D, held switched off at position 17
    EXPECT_EQ(keys[5].Value(), 68);
    EXPECT_EQ(keys[17].Value(), 0);
    AssignHotKey(keys, 2, -80); // P switched off, taken from position 1
    EXPECT_EQ(keys[2].Value(), -80);
    EXPECT_EQ(keys[1].Value(), 0);
    // 0 stands for no key and may occur at several positions, so it is exempt from the rule of one
    // position per key.
    AssignHotKey(keys, 3, 0); // clearing touches nothing else
    EXPECT_EQ(keys[0].Value(), 0);
    EXPECT_EQ(keys[4].Value(), 66);
    // Lists replace an item by assignment.
    TIntegerItem seven;
    seven.Value = 7;
    keys.SetItem(4, seven);
    EXPECT_EQ(keys[4].Value(), 7);
}
