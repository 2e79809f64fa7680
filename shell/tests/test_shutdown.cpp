// Closing the program: who may close, the question, and what is saved.
#include "shell/tests/shell_fixture.h"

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
