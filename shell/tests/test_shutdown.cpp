// Closing the program: who may close, the question, and what is saved.
#include "shell/tests/shell_fixture.h"

#include "audio/KxInput.h"
#include "audio/streamarchive.h"
#include "audio/thrd_SilenceDet.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_ini.h"

#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

TEST_F(ShellTest, CloseRequestsByReason) {
    struct Row {
        int closeBtn;
        bool ask;
        int reason;
        int answer;
        bool closes, minimises, asks;
    } rows[] = {
        {0, false, crPlain, dbYes, false, true, false}, // the close button only minimises
        {0, true, crExit, dbNo, false, false, true},    // Exit asks; No keeps everything running
        {1, true, crPlain, dbYes, true, false, true},
        {0, true, crForced, dbNo, true, false, false}, // a forced close never asks
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.closeBtn << r.ask << r.reason);
        TearDown();
        SetUp();
        Start();
        Profile().CloseBtn = r.closeBtn;
        PlayerIni().AskOnExit = r.ask;
        Dlg.Answers = {r.answer};
        Shell->CloseRequest(r.reason);
        EXPECT_EQ(Quits, r.closes ? 1 : 0);
        EXPECT_EQ(Shell->Closing(), r.closes);
        EXPECT_EQ(Win.Minimized, r.minimises);
        EXPECT_EQ(Dlg.AskedFor("Close Orvalis"), r.asks);
        EXPECT_EQ(Win.InputEnabled, !r.closes);
    }
}

TEST_F(ShellTest, WithoutTheCloseRightOnlyTheSessionEndCloses) {
    Start();
    TUACUser& u = UAC().AddUser();
    u.Username = "Op";
    u.Permissions = kUACNewUserPerms & ~UACPermBit(ucClose);
    UAC().SetUserPassword(u, "pw");
    ASSERT_TRUE(UAC().Login("Op", "pw"));
    Shell->CloseRequest(crExit);
    Shell->CloseProgram();
    EXPECT_EQ(Quits, 0);
    Shell->WndProc(WM_QUERYENDSESSION, 0, 0);
    EXPECT_EQ(Quits, 1);
}

TEST_F(ShellTest, CloseSavesSettingsStateAndTheProfile) {
    Start();
    SystemIni().IsWatchdog = true;
    const QString a = Tone(220, 3);
    Fill(L0(), {a, a});
    L0()->_items.Get(1)->ImageIndex = 24; // a scheduled row
    PlayerIni().StoreScheduledTracks = false;
    L0()->SetiMarked(0);
    Shell->CloseRequest(crForced);
    EXPECT_EQ(TKxIniFile(ResumeFile()).ReadString("LastFile", "LastFileName"), a);
    for (const char* f :
         {"player.ini", "system.ini", "Profile/Default.prf", "Profile/Default_0.m3u", "Profile/run.ini"})
        EXPECT_TRUE(QFile::exists(DataFolder() + f)) << f;
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(DataFolder() + "system.ini").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The scheduled row left the playing list before it was saved.
    const QByteArray saved = ReadAll(DataFolder() + "Profile/Default_0.m3u");
    EXPECT_EQ(saved.count(QFileInfo(a).fileName().toUtf8()), 1);
    EXPECT_TRUE(Logged("Exit"));
}

TEST_F(ShellTest, CloseWithoutAutoSaveLeavesTheProfile) {
    Start();
    Profile().AutoSavePrf = false;
    SystemIni().IsWatchdog = true;
    Fill(L0(), {"/m/a.mp3"});
    Shell->CloseRequest(crForced);
    EXPECT_FALSE(QFile::exists(DataFolder() + "Profile/Default.prf"));
    EXPECT_TRUE(QFile::exists(DataFolder() + "player.ini"));
    // No marked row: the resume state names no file.
    EXPECT_TRUE(TKxIniFile(ResumeFile()).ReadString("LastFile", "LastFileName").isEmpty());
}

// The close ends the threads that read the main mix or an input, the
// stream archive's reader and the silence detector, before the mixers, the
// inputs and the sound layer go: the archive's last pass is in the file,
// which holds all that was sent while it recorded (the main mix, or line
// input 1 fed with every rendered step), and nothing of them is left for
// the destruction after the message loop (an archive of an input used to
// free its channel there through the freed input).
TEST_F(ShellAudioExtrasTest, CloseEndsTheMixReadersBeforeTheSoundLayer) {
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffprobe");
    for (const int source : {0, 1}) {
        SCOPED_TRACE(source);
        TearDown();
        // line input 1: a queue the test feeds
        SetInputSlotProvider([](int) {
            TInputSlot s;
            s.Method = 0;
            s.Fed = true;
            return s;
        });
        SetUp();
        Start();
        PlayerIni().SAEncoderCmdLine = "lame -r -s %SR -b 64 -a -m m - ::s";
        PlayerIni().SASampleRate = 22050;
        PlayerIni().SASource = source;
        PlayerIni().SASplitOn = false;
        PlayerIni().SAPath = Base + "/archive/%y%m%d_%t";
        std::vector<float> block;
        H->AddPump([&](int64_t ms) {
            block.assign(size_t(ms * 48 * 2), 0.3f);
            if (TKxInput* in = TAudioInit::Input(1); in && in->Input())
                in->Input()->FanOut(block.data(), DWORD(block.size() * 4));
            // the reader is driven with the rendering: every step is in the file
            ReadStreamArchive();
        });
        Fill(L0(), {Tone(440, 10)});
        L0()->SetSelected(0, true);
        Shell->aPlay();
        Extras->SetStreamArchiveState(true, true);
        StartSilenceDetector(); // as the silence watch does
        H->Advance(3000);
        const QString file = StreamArchiveFileName();
        ASSERT_TRUE(IsStreamArchiveActive()) << LogTexts().join('\n').toStdString();
        const auto readers = [] {
            return ThreadNames().filter(QRegularExpression("^(StreamArchive|SilenceDetThrd)$"));
        };
        // (a thread names itself once it runs)
        ASSERT_TRUE(MainThreadWaitFor([&] { return readers().size() == 2; }, RealTimeMs(10000)))
            << readers().join(' ').toStdString();

        Shell->CloseRequest(crForced);
        EXPECT_EQ(readers(), QStringList());
        EXPECT_FALSE(IsSilenceDetectorRunning());
        EXPECT_FALSE(IsStreamArchiveActive());
        Shell->FormDestroy();
        SetInputSlotProvider(nullptr);
        const auto probe =
            RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
        ASSERT_EQ(probe.exitCode, 0) << probe.err.constData();
        EXPECT_TRUE(probe.err.isEmpty()) << probe.err.constData();
        EXPECT_NEAR(probe.out.trimmed().toDouble(), 3.0, 0.1) << file.toStdString();
    }
}
