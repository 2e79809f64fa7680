// The data folder under a fake home: first and later starts, stored paths,
// the small bookkeeping files, the station clock offset, and the settings
// module with the providers it installs.

#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/tests/foundation_testutil.h"
#include "foundation/tests/settings_testutil.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_ini.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kx;
using namespace kx::test;

namespace {

// A program folder, a fake HOME and XDG_DATA_HOME in a scratch folder.
class DataFolder_ : public ::testing::Test {
protected:
    // The old values must be read before they are replaced. Only the program folder is created
    // here; the home and XDG folders are just names, so the code under test has to make what it
    // needs there.
    void SetUp() override {
        FOldHome = qgetenv("HOME");
        FOldXdg = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty array for an unset variable and for an empty one, so this flag is
        // what lets TearDown tell them apart.
        FHadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_DATA_HOME", Path("xdg").toUtf8());
        QDir().mkpath(Program());
    }
    void TearDown() override {
        qputenv("HOME", FOldHome);
        if (FHadXdg)
            qputenv("XDG_DATA_HOME", FOldXdg);
        else
            qunsetenv("XDG_DATA_HOME");
        // The folders and the station offset outlive a test. Left as they are, they would point
        // the next test into a scratch folder that is about to be deleted.
        SetDataFolders(QString(), QString());
        ApplyTimeZone("0");
    }
    // Only joins the names; nothing is created on disk.
    QString Path(const QString& rel) const { return FDir.path() + u'/' + rel; }
    // Ends in "/" because the tests append file names to it directly.
    QString Program() const { return Path("opt/orvalis/"); }
    // Makes the parent folders first, so a test can name a deep path in one step; an existing file
    // gets the new bytes.
    void Put(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteBytes(path, bytes);
    }
    // Rewrites uid.ini as a whole, so a later call in the same test also resets the all-users
    // choice: without the second argument the key is there but empty.
    void Uid(const QByteArray& uid, const QByteArray& allUsers = {}) {
        Put(Program() + "uid.ini", "[Settings]\r\nUID=" + uid + "\r\nAllusers=" + allUsers + "\r\n");
    }
    // The all-users base is moved into the scratch folder as well, so that choice can be tested
    // without touching the system's own folders.
    TDataFolderSetup Setup(const QString& exe = "player") const {
        TDataFolderSetup s;
        s.ProgramFolder = Program();
        s.ExecutableName = exe;
        s.AllUsersBase = Path("varlib");
        return s;
    }

    // Google Test builds a new fixture for each test, so each one starts with an empty scratch
    // folder, which is deleted along with the fixture.
    QTemporaryDir FDir;
    QByteArray FOldHome, FOldXdg;
    bool FHadXdg = false;
};

} // namespace

TEST_F(DataFolder_, FirstAndLaterStarts) {
    Uid("7");
    Put(Program() + "Presets/Encoder.prs", "presets v1");
    Put(Program() + "Style/Dark.ovstyle", "style v1");
    Put(Program() + "Templates/report.html", "template v1");
    Put(Program() + "line.in", "line v1");
    Put(Program() + "textconversion-example.txt", "conv v1");
    // Created before the first start, so the empty check at the end covers both starts.
    TRecordedReports reports;
    ResolveDataFolder(Setup());
    const QString data = Path("xdg/Kestrane/Orvalis_7/");
    EXPECT_EQ(DataFolder(), data);
    EXPECT_EQ(UserIdentifier(), "7");
    EXPECT_EQ(ProgramFolder(), Program());
    for (const char* sub : {"Profile", "Playlist", "Database", "Log", "VoiceTracks"})
        EXPECT_TRUE(QFileInfo(data + sub).isDir()) << sub;
    EXPECT_EQ(ReadBytes(data + "Presets/Encoder.prs"), "presets v1");
    EXPECT_EQ(ReadBytes(data + "Style/Dark.ovstyle"), "style v1");
    EXPECT_EQ(ReadBytes(data + "line.in"), "line v1");
    // The program folder has no line2.in to copy. That is not an error either, as no report is
    // expected.
    EXPECT_FALSE(QFile::exists(data + "line2.in"));
    // Lies one level above Orvalis_7, outside the folder that belongs to this identifier.
    EXPECT_EQ(TrackDatabasePath(), Path("xdg/Kestrane/tracks.db"));

    // Second start: presets stay, styles are refreshed, templates and
    // live-input files of the user are kept, new templates arrive.
    Put(Program() + "Presets/Encoder.prs", "presets v2");
    Put(Program() + "Style/Dark.ovstyle", "style v2");
    Put(Program() + "Templates/report.html", "template v2");
    Put(Program() + "Templates/new.html", "new");
    Put(Program() + "line.in", "line v2");
    Put(Program() + "textconversion-example.txt", "conv v2");
    // Takes away write permission from the user's copy, so the second start has to replace a file
    // it cannot simply open for writing.
    QFile::setPermissions(data + "Style/Dark.ovstyle", QFileDevice::ReadOwner);
    ResolveDataFolder(Setup());
    EXPECT_EQ(ReadBytes(data + "Presets/Encoder.prs"), "presets v1");
    EXPECT_EQ(ReadBytes(data + "Style/Dark.ovstyle"), "style v2");
    EXPECT_EQ(ReadBytes(data + "Templates/report.html"), "template v1");
    EXPECT_EQ(ReadBytes(data + "Templates/new.html"), "new");
    EXPECT_EQ(ReadBytes(data + "line.in"), "line v1");
    // Refreshed like the styles, whereas line.in beside it keeps the first text.
    EXPECT_EQ(ReadBytes(data + "textconversion-example.txt"), "conv v2");
    EXPECT_TRUE(reports.Texts.isEmpty()) << reports.Texts.join('\n').toStdString();
}

// Walks through the choices in one test by rewriting uid.ini and resolving again; each call must
// replace the result of the one before.
TEST_F(DataFolder_, WhereTheFolderLies) {
    // The all-users choice is exactly "A".
    Uid("7", "a");
    ResolveDataFolder(Setup());
    EXPECT_EQ(DataFolder(), Path("xdg/Kestrane/Orvalis_7/"));
    Uid("7", "A");
    ResolveDataFolder(Setup());
    EXPECT_EQ(DataFolder(), Path("varlib/Kestrane/Orvalis_7/"));
    // Without XDG_DATA_HOME: the home's .local/share.
    qunsetenv("XDG_DATA_HOME");
    Uid("9");
    ResolveDataFolder(Setup());
    EXPECT_EQ(DataFolder(), Path("home/.local/share/Kestrane/Orvalis_9/"));
    // Two installations share one track database.
    const QString db9 = TrackDatabasePath();
    Uid("1");
    ResolveDataFolder(Setup());
    EXPECT_NE(DataFolder(), Path("home/.local/share/Kestrane/Orvalis_9/"));
    EXPECT_EQ(TrackDatabasePath(), db9);
    // No identifier: the program folder, the database beside it.
    QFile::remove(Program() + "uid.ini");
    ResolveDataFolder(Setup());
    EXPECT_EQ(DataFolder(), Program());
    EXPECT_EQ(TrackDatabasePath(), Path("opt/tracks.db"));
    // In this case the usual subfolders are not created, so the program folder stays as it was.
    EXPECT_FALSE(QFileInfo(Program() + "Profile").exists());
    // The Skywire program has no data folder.
    Uid("5");
    // The identifier is present again here, so the empty result comes from the executable name
    // alone.
    ResolveDataFolder(Setup("skywire.exe"));
    EXPECT_EQ(DataFolder(), "");
}

TEST_F(DataFolder_, FirstUseErrorsAreReportedAndStartGoesOn) {
    Uid("7");
    // With a plain file in the place of a parent folder, the data folder below it cannot be
    // created.
    Put(Path("xdg/Kestrane"), "a file where the folder should be");
    TRecordedReports reports;
    ResolveDataFolder(Setup());
    // Has to stop the test when the list is empty, because the next line reads its first element.
    ASSERT_FALSE(reports.Texts.isEmpty());
    EXPECT_TRUE(reports.Texts[0].startsWith("Error: Init error: (")) << reports.Texts[0].toStdString();
    // The path is set even though the folder could not be made.
    EXPECT_EQ(DataFolder(), Path("xdg/Kestrane/Orvalis_7/"));
}

// One leading backslash means relative to the data folder: \Sub\now.txt becomes /d/ plus
// Sub/now.txt, with the other backslashes turned into "/". A double backslash or a drive letter
// marks a full path, which keeps its backslashes. A trailing separator is dropped in each form,
// except that "/" alone stays.
TEST(DataPaths, ResolveDataPath) {
    SetDataFolders("/opt/orvalis/", "/d/");
    struct {
        const char *in, *out;
    } cases[] = {{"\\Report\\", "/d/Report"},
                 {"\\Sub\\now.txt", "/d/Sub/now.txt"},
                 {"\\\\server\\share\\", "\\\\server\\share"},
                 {"C:\\X\\", "C:\\X"},
                 {"\\", ""},
                 {"/music/", "/music"},
                 {"/", "/"},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ResolveDataPath(c.in), c.out) << c.in;
    EXPECT_EQ(RestartMarkerPath(), "/d/_tmp_restart");
    EXPECT_EQ(HelpFilePath("En"), "/opt/orvalis/Lang/En/help.chm");
    // These tests have no fixture to clear the folders for them, so each one does it itself.
    SetDataFolders(QString(), QString());
}

// One rule for every way a profile is named: a file of the Profile folder or nothing.
TEST(DataPaths, ProfileFileOfName) {
    SetDataFolders("/opt/orvalis/", "/d/");
    // The input is a QString because one row holds a NUL character, where a plain C string would
    // end. The extension is added unless the name already ends in it in some letter case, so
    // "Late.PRF" stays and "night.show" becomes "night.show.prf".
    struct {
        QString in;
        const char* out; // "" refused
    } cases[] = {{"Evening", "/d/Profile/Evening.prf"},
                 {"Evening.prf", "/d/Profile/Evening.prf"},
                 {"Late.PRF", "/d/Profile/Late.PRF"},
                 {"night.show", "/d/Profile/night.show.prf"},
                 {"Morning & Noon", "/d/Profile/Morning & Noon.prf"},
                 {"..prf", "/d/Profile/..prf"}, // a plain file name
                 {"", ""},
                 {"  ", ""},
                 {".prf", ""},
                 {" .PRF", ""},
                 {".", ""},
                 {"..", ""},
                 {"../Evening", ""},
                 {"sub/Evening", ""},
                 {"/etc/passwd", ""},
                 {"..\\Evening", ""},
                 {"Even\\ning", ""},
                 {QStringLiteral("Eve\nning"), ""},
                 {QStringLiteral("Eve") + QChar(0) + "ning", ""},
                 {QStringLiteral("Eve\x7f"), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ProfileFileOfName(c.in), QString::fromUtf8(c.out)) << c.in.toStdString();
    SetDataFolders(QString(), QString());
}

// Hours and minutes are read apart, and the sign covers both: "-03:30" is -(3 + 30/60) = -3.5.
// Text without a colon counts as 0, as "+5" shows, while unreadable minutes leave the hours
// standing, so "+05:xx" is 5.
TEST(DataPaths, TimeZoneOffsets) {
    struct {
        const char* text;
        double hours;
    } cases[] = {{"0", 0},       {"+05:30", 5.5}, {"+05:45", 5.75}, {"-02:00", -2},
                 {"+5", 0},      {"-3:00", -3},   {"-03:30", -3.5}, {"+xx:00", 0},
                 {"+12:00", 12}, {"+1:00", 1},    {"", 0},          {"+05:xx", 5}};
    // The function returns a fraction of a day, such as 5.5 / 24, which has no exact binary form;
    // hence the factor 24 and the tolerance.
    for (const auto& c : cases)
        EXPECT_NEAR(TimeZoneOffsetDays(c.text) * 24, c.hours, 1e-9) << c.text;
    ApplyTimeZone("+05:30");
    EXPECT_EQ(TimeZoneOffsetSeconds(), 19800);
    // Fixes the local time at 22:00 on 1 March. Adding 5:30 gives 03:30 on 2 March, so the date
    // has to move along with the time.
    TFoundationScope scope({}, LocalMs(2019, 3, 1, 22, 0));
    EXPECT_EQ(QDateTimeFromDateTime(NowWithTimeZone()), QDateTime(QDate(2019, 3, 2), QTime(3, 30)));
    ApplyTimeZone("0");
}

TEST_F(DataFolder_, RunCountersLastProfileAndCustomFields) {
    SetDataFolders(Program(), Path("data"));
    QDir().mkpath(Path("data/Profile"));
    TVirtualClock clock;
    TScopedClock useClock(clock);
    // Base and elapsed time are in milliseconds, the saved value in whole seconds: 5000 + 62999 =
    // 67999, which is cut to 67 and not rounded to 68. The start tick has to be marked after the
    // virtual clock is installed and before it moves.
    SetRunningTimeBase(5000);
    MarkStartTick();
    clock.Advance(62999);
    SaveRunningTime();
    TKxIniFile run(RunCountersFile());
    EXPECT_EQ(run.ReadInteger("Stats", "RunningTime"), 67);
    EXPECT_TRUE(QFile::exists(BackupName(RunCountersFile())));
    // The main timer's saves go to a writer thread; the closing save lands
    // after them, so the file ends with the newest time.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(1000);
        PostRunningTime();
    }
    // The total is now 67999 + 20 * 1000 + 5000 = 92999 ms, so 92 is expected. A queued save that
    // landed after the closing one would leave a smaller number.
    clock.Advance(5000);
    SaveRunningTime();
    EXPECT_EQ(TKxIniFile(RunCountersFile()).ReadInteger("Stats", "RunningTime"), 92);

    SetCurrentProfilePath(Path("data/Profile/Morning.prf"));
    SaveLastProfile();
    // Cleared so that the value checked below can only come from LoadLastProfile.
    SetCurrentProfilePath(QString());
    QFile::remove(LastProfileFile()); // lost: the ".bak" brings it back
    LoadLastProfile();
    EXPECT_EQ(CurrentProfilePath(), Path("data/Profile/Morning.prf"));
    // Only the file name of a stored Windows path is used, joined to the present Profile folder.
    // Evening.prf was never created, so the file need not exist.
    Put(LastProfileFile(), "[LastProfile]\r\nLastProfileName=C:\\Profiles\\Evening.prf\r\n");
    LoadLastProfile();
    EXPECT_EQ(CurrentProfilePath(), Path("data/Profile/Evening.prf"));
    // Both files have to go, since the backup alone would bring a profile back as above. With
    // neither there, Default.prf is chosen.
    QFile::remove(LastProfileFile());
    QFile::remove(BackupName(LastProfileFile()));
    LoadLastProfile();
    EXPECT_EQ(CurrentProfilePath(), Path("data/Profile/Default.prf"));

    EXPECT_EQ(CustomFieldNames(), QStringList());
    // Blank lines and lines of spaces are skipped and the carriage return after "Tempo" is
    // dropped. Six names remain, of which the first five are kept, so "Extra" is left out.
    Put(Path("data/customfields.lst"), "Mood\n\nTempo\r\n  \nKey\nLabel\nISRC\nExtra\n");
    EXPECT_EQ(CustomFieldNames(), (QStringList{"Mood", "Tempo", "Key", "Label", "ISRC"}));
    EXPECT_EQ(RightsFilePath(), Path("data/Temp/ptemp.dat"));
    // No step of this test made the Temp folder itself; it is there once the path has been asked
    // for.
    EXPECT_TRUE(QFileInfo(Path("data/Temp")).isDir());
}

// A path is judged by where it really leads, not by how it is spelled, so most cases go through
// links that lead in or out of the allowed folders. The data folder is allowed without being
// listed; the media folders are added to it.
TEST_F(DataFolder_, RemotePathsStayInsideKnownFolders) {
    SetDataFolders(Program(), Path("data"));
    // Neither folder is on disk yet at this point, so registering one must not depend on its being
    // there.
    SetAllowedMediaFolders({Path("music"), Path("musiclink")});
    Put(Path("data/Playlist/a.m3u"), "#EXTM3U\n");
    Put(Path("music/x.mp3"), "x");
    Put(Path("music2/x.mp3"), "x");
    Put(Path("outside/secret.txt"), "secret");
    Put(Path("top.txt"), "beside the data folder");
    // The target comes first and the link's own name second, as in QFile::link. ASSERT_TRUE only
    // leaves the lambda, not the test.
    auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, Path(name))) << name.toStdString();
    };
    link(Path("outside"), "data/out");                   // a folder outside
    link(Path("outside/secret.txt"), "data/secret.txt"); // a file outside
    link(Path("data/Playlist"), "data/in");              // a folder inside
    link(Path("data/in"), "data/inin");                  // a link to a link inside
    link(Path("data/out"), "data/inout");                // a link to a link outside
    link(Path("outside/gone"), "data/dangling");         // where it leads can still change
    link(Path("music"), "musiclink");                    // an allowed folder that is itself a link
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"data/Playlist/a.m3u", true},
        {"data/Playlist/new/b.m3u", true}, // missing, in an allowed folder
        {"music/x.mp3", true},
        {"musiclink/x.mp3", true},
        {"data/in/a.m3u", true},
        {"data/inin/a.m3u", true},
        {"data/in/../Playlist/a.m3u", true},
        {"data/../outside/secret.txt", false},
        {"music2/x.mp3", false}, // a sibling whose name starts with the folder's
        {"data/out/secret.txt", false},
        {"data/out", false},
        {"data/secret.txt", false},
        {"data/inout/secret.txt", false},
        {"data/out/new.m3u", false},               // missing, behind a link that leads out
        {"data/out/../top.txt", false},            // ".." is taken from the link's target: not data/top.txt
        {"data/out/../data/Playlist/a.m3u", true}, // out and back in
        {"data/dangling", false},
        {"data/dangling/x.m3u", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The empty row must stay empty; Path("") would turn it into the scratch folder itself.
        const QString path = *c.path ? Path(c.path) : QString();
        EXPECT_EQ(CheckRemotePath(path, false), c.allowed) << c.path;
    }
    EXPECT_FALSE(CheckRemotePath("/etc/passwd", false));
    // A NUL ends the name early where the system reads it.
    EXPECT_FALSE(CheckRemotePath(Path("music/x.mp3") + QChar(0), false));
    EXPECT_FALSE(CheckRemotePath(Path("music/") + QChar(0) + "/../../outside/secret.txt", false));
    SetAllowedMediaFolders({});
}

TEST_F(DataFolder_, SettingsModuleWiresTheProviders) {
    Uid("3");
    // Set before settings are created, so the run does not depend on the screen of the machine.
    SetSettingsScreenDpiOverride(96);
    // Needed before the block below, because Save has to know the data folder. InitSettingsModule
    // then loads what was saved there.
    ResolveDataFolder(Setup());
    {
        // A separate object in its own scope, so the time zone and encoder seen later must have
        // come through the file.
        TPlayerIni p;
        p.TimeZoneS = "+05:45";
        p.CustomEncoders->Add().Name = "fdk";
        ASSERT_TRUE(p.Save());
    }
    InitSettingsModule(Setup());
    ASSERT_TRUE(SettingsModuleReady());
    const auto s = FoundationServices();
    EXPECT_EQ(s->DataFolder(), Path("xdg/Kestrane/Orvalis_3/"));
    // 5 * 3600 + 45 * 60 = 20700 seconds, from the saved "+05:45".
    EXPECT_EQ(s->StationOffsetSeconds(), 5 * 3600 + 45 * 60);
    EXPECT_EQ(s->CustomEncoderNames(), QStringList{"fdk"});
    EXPECT_EQ(s->VoiceTracksFolder(), Path("xdg/Kestrane/Orvalis_3/VoiceTracks"));
    EXPECT_EQ(s->OutputDevices().size(), 7u);
    EXPECT_EQ(s->FileTypes().size(), 9u);
    EXPECT_EQ(s->FileTypes()[7].Id, "tts=");
    // Changed after the module started: the providers must look at the live settings at each call
    // and not at a copy taken at the start. The weather unit and the listeners below check the
    // same.
    Profile().FileTypes->GetItem(30000).Id = "cust";
    EXPECT_EQ(s->CustomFileType().Id, "cust");
    Profile().WeatherUnit = 1;
    EXPECT_EQ(s->WeatherUnit(), 1);
    PlayerIni().BOutputs->Add().SetListeners(4);
    PlayerIni().BOutputs->Add().SetListeners(3);
    // The sum over the outputs, 4 + 3.
    EXPECT_EQ(s->ListenerCount(), 7);
    EXPECT_EQ(MusicLibraryFolderPath(), Path("xdg/Kestrane/Orvalis_3/Database/"));
    EXPECT_EQ(ReportFolderPath(), Path("xdg/Kestrane/Orvalis_3/Report"));
    EXPECT_EQ(NowPlayingExportPath(), Path("xdg/Kestrane/Orvalis_3/nowplaying.txt"));
    EXPECT_EQ(CurrentProfilePath(), Path("xdg/Kestrane/Orvalis_3/Profile/Default.prf"));
    FinalizeSettingsModule();
    EXPECT_FALSE(SettingsModuleReady());
    // Asks for the services anew, since s was fetched before the module was closed.
    EXPECT_FALSE(FoundationServices()->DataFolder);
    SetSettingsScreenDpiOverride(0);
}

// Workers read the settings (as broadcasting, exports and track-list
// selection do) while the main thread saves them; run under ThreadSanitizer.
TEST_F(DataFolder_, WorkersReadWhileTheMainThreadSaves) {
    SetDataFolders(Program(), Path("data"));
    QDir().mkpath(Path("data/Profile"));
    TPlayerIni p;
    TSystemIni s;
    TProfileStd prof;
    // The outputs are added before the threads start. After that the list keeps its length, so the
    // workers can walk it while saves go on.
    for (int i = 0; i < 3; ++i)
        p.BOutputs->Add().sServer = "icecast://h:8000/m";
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sum{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            while (!stop) {
                // The getters are called without a lock on purpose of the check: reading must be
                // possible while Save runs in the main thread.
                int64_t n = p.NetBuffer() + p.TrackListSelectTimeout() + s.MixerFreq() + prof.Volume();
                n += p.BroadcastTitleFormat().size() + p.TimeZoneS().size();
                for (const TBroadcastOutput& o : *p.BOutputs)
                    n += o.sServer().size() + o.iBitrate();
                for (const TPlFileType& t : *prof.FileTypes)
                    n += t.Id().size();
                for (const TOutputDevice& d : *s.OutputDevice)
                    n += d.Method();
                {
                    // Writing needs the lock. Each step reads the old count and stores it plus
                    // one, so two workers without the lock could lose an increment.
                    TBroadcastLock lock;
                    for (TBroadcastOutput& o : *p.BOutputs)
                        o.SetListeners(o.FListeners + 1);
                }
                sum += n;
            }
        });
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(p.Save());
        ASSERT_TRUE(s.Save());
        ASSERT_TRUE(prof.Save(Path("data/Profile/Default.prf")));
        p.UpdateEncoderStatus();
    }
    // Must be set before the joins, because the workers loop until they see it.
    stop = true;
    for (auto& t : workers)
        t.join();
    // Each pass adds the server name lengths, 3 * 18 = 54 characters, so the total shows that
    // workers really ran.
    EXPECT_GT(sum.load(), 0);
}
