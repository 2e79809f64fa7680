// The start-up of the player: checks before any window, the two stages of
// the main window and the after-start-up pass.
#include "shell/tests/shell_fixture.h"

#include "audio/thrd_nosndtimer.h"
#include "foundation/ov_broadcast.h"
#include "library/TagEdit.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QRegularExpression>

using namespace kx;
using namespace kx::test;

TEST_F(ShellTest, StartupLogLinesComeInTheirOrder) {
    Start();
    // The whole list is compared, so a start-up step that is added, dropped or moved must be
    // changed here as well.
    const QStringList expected = {"Starting up",
                                  "Style",
                                  "Init 1 start",
                                  "Init 1 TI",
                                  "Init 1 UAC",
                                  "Init 1 finish",
                                  "Init 2 start",
                                  "Loading profile",
                                  "Loading playlists",
                                  "Loading playlist 0",
                                  "Loading playlist 1",
                                  "Done loading playlists",
                                  "Loading notepad contents",
                                  "Done loading notepad contents",
                                  "Done loading profile",
                                  "Audio Init done",
                                  "Loading plugins",
                                  "Done loading plugins",
                                  "PlayedLst",
                                  "PlayedLst - 0",
                                  "TrackList state",
                                  "Init 2 finish",
                                  "Loading AUX playlists",
                                  "Done loading AUX playlists",
                                  "Shell objects init",
                                  "Done shell objects init",
                                  "Watchdog",
                                  "Autorun",
                                  "Encoders",
                                  "All done"};
    EXPECT_EQ(StartupLogLines(), expected);
    EXPECT_TRUE(Shell->Initialized());
    // Start returns only after the after-start-up pass: its last line, "All done", is in the log
    // and its timer has been switched off.
    EXPECT_FALSE(Shell->AfterInitTimer().Enabled());
    // Closed after "All done": later lines go nowhere.
    StartupLog("late");
    EXPECT_EQ(StartupLogLines().size(), expected.size());
    // Showing the window again repeats nothing.
    Shell->FormShow();
    EXPECT_EQ(StartupLogLines().count("Init 2 start"), 1);
    EXPECT_TRUE(Logged("Started"));
    EXPECT_FALSE(SystemIni().FirstRun());
    EXPECT_EQ(Win.Caption, "Orvalis (1.0.0.0)");
}

// A profile name that cannot be loaded is an error only when the program has run before. Whatever
// the row, the player ends up on Default.prf.
TEST_F(ShellTest, MissingProfileIsReportedExceptOnTheFirstRun) {
    struct Row {
        bool firstRun;
        const char* last; // name in lastprofile.ini, "" none
        bool error;
    } rows[] = {{true, "", false}, {false, "Evening.prf", true}, {true, "Evening.prf", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.last);
        // The framework has already called SetUp for this test, so each row first undoes that and
        // builds a fresh fixture. The framework's own TearDown then matches the last SetUp.
        TearDown();
        SetUp();
        SystemIni().FirstRun = r.firstRun;
        // An empty name writes no ini at all, which stands for a start with no remembered profile.
        // Otherwise the folder is made but no Evening.prf is put in it, so the remembered name
        // leads to a file that does not exist.
        if (*r.last) {
            TKxIniFile ini(LastProfileFile());
            ini.WriteString("LastProfile", "LastProfileName", r.last);
            QDir().mkpath(DataFolder() + "Profile");
            ini.UpdateFile();
        }
        Start();
        EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/Default.prf");
        EXPECT_EQ(Logged("Unable to open profile: " + DataFolder() + "Profile/" + r.last), r.error)
            << LogTexts().join('\n').toStdString();
    }
}

TEST_F(ShellTest, RunCountersCountThisStartAndOneSecondMore) {
    QDir().mkpath(DataFolder() + "Profile");
    TKxIniFile ini(RunCountersFile());
    ini.WriteInteger("Stats", "TotalLaunches", 41);
    ini.WriteInteger("Stats", "RunningTime", 3600);
    // The counters must be on disk before Start, which reads them and counts this launch on top:
    // 41 becomes 42.
    ini.UpdateFile();
    Start();
    EXPECT_EQ(LaunchNumber(), 42);
    // The file holds seconds and the function returns milliseconds. Taking off the time of this
    // session leaves the stored total plus the one second added at the start: (3600 + 1) * 1000 =
    // 3601000.
    EXPECT_EQ(RunningTimeMs() - MillisecondsSinceStart(), 3601000);
    // Read again from disk while the shell is still open, which shows that the new count is
    // written during the start and does not wait for the close.
    EXPECT_EQ(TKxIniFile(RunCountersFile()).ReadInteger("Stats", "TotalLaunches"), 42);
    EXPECT_TRUE(QFile::exists(RunCountersFile() + ".bak"));
}

TEST_F(ShellTest, UnwritableRunCountersDoNotStopTheStart) {
    QDir().mkpath(RunCountersFile()); // a folder where the file belongs
    // The launch number is reached through a free function and not through the fixture, so a count
    // from an earlier test could still be there. Zeroing it makes the 0 expected below mean that
    // this start counted nothing.
    SetLaunchNumber(0);
    Start();
    EXPECT_TRUE(Shell->Initialized());
    EXPECT_EQ(LaunchNumber(), 0);
}

// The rows show which settings work only in combination: StartMinimized needs a --delay argument
// as well, and the stream archive starts only if it is on and not limited to the microphone.
TEST_F(ShellTest, StartOptionsFromTheSettings) {
    struct Row {
        bool minimized, delayArg, requireLogin, archiveOn, archiveMicOnly;
        bool expectMinimize, expectLock, expectArchive;
    } rows[] = {
        {true, true, false, false, false, true, false, false},
        {true, false, false, false, false, false, false, false},
        {false, false, true, false, false, false, true, false},
        {false, false, false, true, true, false, false, false},
        {false, false, false, true, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.minimized << r.delayArg << r.requireLogin << r.archiveOn);
        TearDown();
        SetUp();
        PlayerIni().StartMinimized = r.minimized;
        SystemIni().RequireLogin = r.requireLogin;
        PlayerIni().StreamArchiveOn = r.archiveOn;
        PlayerIni().StreamArchiveMicOnly = r.archiveMicOnly;
        // The shell gets its arguments when it is made, so this comes before Start. A delay of 0
        // is enough, because minimising depends on the argument being there and not on the length
        // of the wait.
        if (r.delayArg) MakeShell({"player", "--delay=0"});
        Start();
        EXPECT_EQ(Win.Count("Minimize"), r.expectMinimize ? 1 : 0);
        EXPECT_EQ(Win.Count("Lock"), r.expectLock ? 1 : 0);
        EXPECT_EQ(Aud.IsStreamArchiveActive(), r.expectArchive);
    }
}

TEST_F(ShellTest, SilentOutputsStartTheNoSoundPump) {
    // Not on the harness's clock: device 0 and the pump run in real time.
    TearDown();
    SetUp();
    MakeShellOn(Win, false);
    // The form's steps are called directly here, and the pump must exist once FormShow returns.
    Shell->FormCreate();
    Shell->FormShow();
    EXPECT_NE(NoSoundTimer(), nullptr);
    Shell->FormClose();
    // The close has to remove the pump itself: the check comes straight after FormClose, before
    // the fixture is torn down.
    EXPECT_EQ(NoSoundTimer(), nullptr);
}

// Each answer has its own outcome: Cancel changes nothing, Yes resets the main device to the
// default, and No opens the settings at page 2.
TEST_F(ShellTest, FailedMainOutputAsksOnce) {
    struct Row {
        int answer;
        bool reset, settings;
    } rows[] = {{dbCancel, false, false}, {dbYes, true, false}, {dbNo, false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        TearDown();
        SetUp();
        (*SystemIni().OutputDevice)[0].DeviceID = "pulse:gone"; // no such device
        // The question comes up during Start, so its answer has to be waiting beforehand.
        Dlg.Answers = {r.answer};
        Start();
        EXPECT_TRUE(Dlg.AskedFor("Audio Device Error"));
        EXPECT_EQ(Logged("Main sound card reset to default"), r.reset);
        EXPECT_EQ(Win.SettingsPages == std::vector<int>{2}, r.settings);
        // Reset to the default with no output at all: one device line more.
        if (r.reset) {
            EXPECT_EQ((*SystemIni().OutputDevice)[0].DeviceID(), ":default");
            // One line is for the missing device and the second for the default that was tried
            // after the reset and failed too.
            EXPECT_EQ(LogTexts().filter("'Main' Device init error").size(), 2);
        }
    }
    // A working main output asks nothing.
    TearDown();
    SetUp();
    Start();
    EXPECT_FALSE(Dlg.AskedFor("Audio Device Error"));
}

TEST_F(ShellTest, EncodersStartOnlyWithBroadcastingOn) {
    // Outputs are configured but broadcasting is left as the fixture sets it, so having outputs is
    // not enough to start an encoder.
    PlayerIni().BOutputs->Add();
    PlayerIni().BOutputs->Add();
    Start();
    EXPECT_TRUE(Bc.Calls.filter("StartEncoder").isEmpty());
    EXPECT_EQ(Win.Count("BroadcastButton 1"), 0);
    TearDown();
    SetUp();
    PlayerIni().BOutputs->Add();
    PlayerIni().BOutputs->Add();
    PlayerIni().bEnableBroadcast = true;
    Start();
    // Comparing the full list checks that each output is started once and in index order.
    EXPECT_EQ(Bc.Calls.filter("StartEncoder"), (QStringList{"StartEncoder 0", "StartEncoder 1"}));
    // The button is set once for broadcasting as a whole, not once for each of the two encoders.
    EXPECT_EQ(Win.Count("BroadcastButton 1"), 1);
}

// Only a readable number in range counts. Text, a negative or a far too large value gives no wait
// at all instead of being cut to a limit, the first of two arguments wins, and the option's case
// matters.
TEST(StartupChecks, DelayArgument) {
    struct Row {
        QStringList args;
        int waited;
    } rows[] = {
        {{"player", "file", "x", "--delay=5"}, 5},
        {{"player", "--delay=0"}, 0},
        {{"player", "--delay=abc"}, 0},
        {{"player", "--delay=-3"}, 0},
        {{"player", "--delay=999999"}, 0},
        {{"player", "--delay=2", "--delay=7"}, 2},
        {{"player", "--Delay=5"}, 0},
    };
    for (const Row& r : rows) {
        int64_t slept = 0;
        // The sleep is passed in as a function, so the test adds up the requested milliseconds
        // without waiting: --delay=5 returns 5 and asks for 5000.
        EXPECT_EQ(ApplyStartupDelay(r.args, [&](int64_t ms) { slept += ms; }), r.waited)
            << r.args.join(' ').toStdString();
        EXPECT_EQ(slept, r.waited * 1000);
    }
    EXPECT_TRUE(HasDelayArgument({"player", "x", "--delay=1"}));
    // The first argument is the program's own name and is skipped, so an option in that place does
    // not count.
    EXPECT_FALSE(HasDelayArgument({"--delay=1"}));
}

TEST_F(ShellTest, DefaultDevicesWithoutASoundCard) {
    TOutputDevice& main = (*SystemIni().OutputDevice)[0];
    TInputDevice& mic = (*SystemIni().Inputs)[0];
    struct Row {
        int method;
        const char* id;
        int answer;
        int method2;
        const char* id2;
    } rows[] = {
        {1, ":auto", dbYes, 0, ":decode"},    // no direct output: shared default, then the question
        {0, ":default", dbNo, 0, ":default"}, // No keeps it
        {0, ":decode", dbYes, 0, ":decode"},  // already the no-sound device: nothing asked
    };
    // All rows run on one fixture, so each sets every field it depends on.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        main.Method = r.method;
        main.DeviceID = r.id;
        // Starts from a value other than the expected 0, so the check below proves that
        // SetDefaultDevices chose the input.
        mic.Method = -2;
        Dlg.Answers = {r.answer};
        // The dialog's list keeps growing over the rows, so only the difference tells what this
        // row asked.
        const size_t asked = Dlg.Asked().size();
        SetDefaultDevices(Dlg);
        EXPECT_EQ(main.Method(), r.method2);
        EXPECT_EQ(main.DeviceID(), r.id2);
        // QByteArray compares the text; comparing the two char pointers would compare addresses.
        EXPECT_EQ(Dlg.Asked().size() - asked, QByteArray(r.id) == ":decode" ? 0u : 1u);
        // No ALSA capture device either: the sound server's default input,
        // not an ALSA choice naming no device.
        EXPECT_EQ(mic.Method(), 0);
        EXPECT_EQ(mic.DeviceID(), ":default");
    }
    EXPECT_TRUE(Dlg.AskedFor("There is no sound card detected."));
}
