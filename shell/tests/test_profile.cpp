// Profiles, the resume state, the automatic-start file and the command line.
#include "shell/tests/shell_fixture.h"

#include "toolkit/kx_ini.h"

using namespace kx;
using namespace kx::test;

TEST_F(ShellTest, SavingWritesTheProfileAndItsCompanions) {
    Start();
    Fill(L0(), {"/m/a.mp3", "/m/b.mp3"});
    Fill(Win.PageList(1), {"/m/c.mp3"});
    Shell->SaveProfile(DataFolder() + "Profile/Studio", false);
    EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/Studio.prf");
    EXPECT_TRUE(QFile::exists(DataFolder() + "Profile/Studio.prf"));
    EXPECT_TRUE(QFile::exists(DataFolder() + "Profile/Studio.prf.bak"));
    EXPECT_TRUE(ReadAll(DataFolder() + "Profile/Studio_0.m3u").contains("/m/b.mp3"));
    EXPECT_TRUE(ReadAll(DataFolder() + "Profile/Studio_1.m3u").contains("/m/c.mp3"));
    EXPECT_TRUE(QFile::exists(DataFolder() + "Profile/Studio_0.m3u.state"));
    EXPECT_TRUE(Sched.Calls.contains("SaveSchedule " + DataFolder() + "Presets/Schedule/Studio.sdl 0"));
    EXPECT_EQ(TKxIniFile(LastProfileFile()).ReadString("LastProfile", "LastProfileName"), "Studio.prf");
    EXPECT_TRUE(Win.ProfileMenu.contains("Studio"));
    // Another case of the extension is kept as it is.
    Shell->SaveProfile(DataFolder() + "Profile/Late.PRF", true);
    EXPECT_TRUE(QFile::exists(DataFolder() + "Profile/Late.PRF"));
    EXPECT_FALSE(QFile::exists(DataFolder() + "Profile/Late.PRF.prf"));
}

TEST_F(ShellTest, LoadingRestoresTabsAndTheWindowsKeysFromTheKeptObject) {
    Start();
    Profile().PlaylistTabs->Add().Caption = "Third";
    Profile().btShuffle = true;
    Profile().Volume = 420;
    Profile().RememberPlaylistFilenames = false;
    (*Profile().PlaylistTabs)[0].FileName = "/lists/x.m3u";
    Shell->Engine()->SetShuffle(true);
    Win.Volume = 420;
    Shell->WndProc(WM_SIZE, 0, 0);
    Shell->SaveProfile(DataFolder() + "Profile/Three", false);
    Fill(L0(), {"/m/z.mp3"});
    Shell->SaveProfile(DataFolder() + "Profile/Three", false);
    Shell->LoadProfile(DataFolder() + "Profile/Default.prf"); // missing: defaults
    EXPECT_EQ(Win.PageCount(), 2);
    Shell->LoadProfile(DataFolder() + "Profile/Three.prf");
    H->Advance(50);
    EXPECT_EQ(Win.PageCount(), 3);
    EXPECT_EQ(L0()->Count(), 1);
    EXPECT_TRUE(Shell->Engine()->Shuffle());
    EXPECT_EQ(Win.Volume, 420);
    EXPECT_TRUE((*Profile().PlaylistTabs)[0].FileName().isEmpty()); // file names are not remembered
    EXPECT_EQ(Win.Count("DeferredProfileUI"), 3); // start-up and two loads, each in its second stage
    EXPECT_EQ(Shell->LVM(), L0());
    // Without a schedule companion the events stay as they were.
    EXPECT_TRUE(Sched.Calls.filter("LoadSchedule").isEmpty());
    QDir().mkpath(DataFolder() + "Presets/Schedule");
    WriteAll(DataFolder() + "Presets/Schedule/Three.sdl", "");
    Shell->LoadProfile(DataFolder() + "Profile/Three.prf");
    EXPECT_TRUE(Sched.Calls.contains("LoadSchedule " + DataFolder() + "Presets/Schedule/Three.sdl 0"));
}

TEST_F(ShellTest, EffectsRecordByItsLength) {
    Start();
    struct Row {
        int length;
        bool kept;
    } rows[] = {{161, true}, {160, false}, {0, false}};
    for (const Row& r : rows) {
        Profile().AdditionalFXA = QString::fromLatin1(QByteArray(r.length, 'x'));
        Profile().Save(DataFolder() + "Profile/Fx.prf");
        Shell->LoadProfile(DataFolder() + "Profile/Fx.prf");
        if (r.length == 0)
            EXPECT_FLOAT_EQ(Shell->Engine()->AutoAmp.Preset.quiet_lev, 0.005623f);
        else
            EXPECT_EQ(Shell->EffectsRecord(), r.kept ? QByteArray(161, 'x') : QByteArray(161, '\0'));
    }
}

TEST_F(ShellTest, AProfileThatCouldNotBeReadIsNotOverwrittenByItself) {
    Start();
    Shell->SaveProfile(DataFolder() + "Profile/Good", false);
    const QString bad = DataFolder() + "Profile/Bad.prf";
    WriteAll(bad, "object TProfileStd\n  Gain = ??? \n");
    WriteAll(bad + ".bak", "garbage");
    Shell->LoadProfile(bad);
    EXPECT_EQ(Shell->UnreadableProfile(), bad);
    Profile().AutoSavePrf = true;
    Shell->RequestProfileSave();
    H->Advance(2100);
    Shell->CloseRequest(crForced);
    EXPECT_TRUE(ReadAll(bad).contains("???"));
    // A missing file loads the defaults but never replaces the good profile.
    TearDown();
    SetUp();
    Start();
    Shell->SaveProfile(DataFolder() + "Profile/Good", false);
    const QByteArray good = ReadAll(DataFolder() + "Profile/Good.prf");
    Shell->LoadProfile(DataFolder() + "Profile/Missing.prf");
    EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/Good.prf");
    Shell->CloseRequest(crForced);
    EXPECT_EQ(ReadAll(DataFolder() + "Profile/Good.prf"), good);
}

TEST_F(ShellTest, DeferredSaveRunsOnceTwoSecondsAfterTheFirstRequest) {
    Start();
    Shell->SaveProfile(DataFolder() + "Profile/Default", false);
    const QString file = DataFolder() + "Profile/Default_0.m3u";
    Fill(L0(), {"/m/late.mp3"});
    Shell->RequestProfileSave();
    H->Advance(1500);
    Shell->RequestProfileSave(); // does not postpone
    H->Advance(600);
    EXPECT_TRUE(ReadAll(file).contains("late.mp3"));
    EXPECT_FALSE(Shell->tmrProfileSaver().Enabled());
    // With saving switched off it fires and writes nothing.
    Profile().AutoSavePrf = false;
    Fill(L0(), {"/m/later.mp3"});
    Shell->RequestProfileSave();
    H->Advance(2100);
    EXPECT_FALSE(ReadAll(file).contains("later.mp3"));
}

TEST_F(ShellTest, ProfileMenuAndItsRight) {
    Start();
    EXPECT_TRUE(Win.ProfileMenu.isEmpty());
    Shell->SaveProfile(DataFolder() + "Profile/A", false);
    Shell->SaveProfile(DataFolder() + "Profile/B", false);
    EXPECT_EQ(Win.ProfileMenu, (QStringList{"A", "B"}));
    Shell->m_loadprf(0);
    EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/A.prf");
    TUACUser& u = UAC().AddUser();
    u.Username = "Op";
    u.Permissions = kUACNewUserPerms & ~UACPermBit(ucProfile);
    UAC().SetUserPassword(u, "pw");
    ASSERT_TRUE(UAC().Login("Op", "pw"));
    Shell->m_loadprf(1);
    EXPECT_EQ(CurrentProfilePath(), DataFolder() + "Profile/A.prf");
    EXPECT_TRUE(Dlg.AskedFor("permission"));
}

// ---------------------------------------------------------------- resume state

TEST_F(ShellTest, ResumeStateIsWrittenOnlyWhenAsked) {
    Start();
    Fill(L0(), {Tone(220, 3)});
    Shell->MainPlaylist()->PlaylistChanged();
    Shell->SaveResumeState(false);
    EXPECT_FALSE(QFile::exists(ResumeFile()));
    SystemIni().IsWatchdog = true;
    L0()->SetiMarked(0);
    Shell->SaveResumeState(false);
    const TKxIniFile ini(ResumeFile());
    EXPECT_EQ(ini.Encoding(), TIniEncoding::Utf16LE);
    EXPECT_EQ(ini.ReadString("LastFile", "LastFileName"), Tone(220, 3));
    EXPECT_EQ(ini.ReadInteger("LastFile", "LastFileIdx"), 0);
    EXPECT_TRUE(QFile::exists(ResumeFile() + ".bak"));
    Shell->SaveResumeState(true); // stopped by the operator: no file
    EXPECT_TRUE(TKxIniFile(ResumeFile()).ReadString("LastFile", "LastFileName").isEmpty());
    // The playing tab's list follows, once per change.
    EXPECT_TRUE(ReadAll(ProfilePlaylistFile(CurrentProfilePath(), 0)).contains("t220"));
    EXPECT_TRUE(Shell->SavedPlaylistMark());
}

TEST_F(ShellTest, ResumeFindsTheSavedFileOrStartsTheFirst) {
    const QString a = Tone(220, 10), b = Tone(440, 10), c = Tone(660, 10);
    struct Row {
        QStringList list;
        QString saved;
        int idx;
        int playedRow; // -1 none
        const char* log;
    } rows[] = {
        {{a, b, c}, b, 1, 1, nullptr},
        {{b, a, c}, b, 1, 0, nullptr},                                      // reordered: found by name
        {{a, c}, b, 1, 0, "unable to resume from the last playback point"}, // gone: the first row
        {{}, b, 0, -1, "Resume playback failed: the playlist is empty"},
        {{a, b}, "", 0, -1, nullptr}, // stopped by the operator: nothing
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.saved.toStdString() + " " + r.list.join(' ').toStdString());
        TearDown();
        SetUp();
        Start();
        Fill(L0(), r.list);
        TKxIniFile ini(ResumeFile(), TIniEncoding::Utf16LE);
        ini.WriteString("LastFile", "LastFileName", r.saved);
        ini.WriteInteger("LastFile", "LastFilePos", 1500);
        ini.WriteInteger("LastFile", "LastFileIdx", r.idx);
        ini.UpdateFile();
        Shell->ResumePlayback();
        H->Advance(200);
        EXPECT_TRUE(Shell->ResumeOption);
        if (r.playedRow >= 0) {
            EXPECT_EQ(L0()->iMarked(), r.playedRow);
            EXPECT_GE(Shell->MainStreamStack()->A()->GetSongPos(), 1500);
        } else {
            EXPECT_EQ(L0()->iMarked(), -1);
        }
        if (r.log) {
            EXPECT_TRUE(Logged(r.log));
        }
    }
}

// A track-list row draws a new track at every start: the resume state keeps
// the track that played, and the resume continues that one.
TEST_F(ShellTest, ResumeOfATrackListRowContinuesItsTrack) {
    QDir().mkpath(Media + "/rot");
    for (int hz : {220, 330, 440, 550})
        QFile::copy(Tone(hz, 20), Media + QStringLiteral("/rot/r%1.wav").arg(hz));
    const QString row = Media + "/rot*1";
    SystemIni().IsWatchdog = true;
    Start();
    Fill(L0(), {row});
    Shell->MainPlaylist()->PlaylistChanged();
    L0()->SetSelected(0, true);
    Shell->aPlay();
    H->Advance(6000);
    ASSERT_NE(Shell->MainStreamStack()->A(), nullptr);
    const QString playing = Shell->MainStreamStack()->A()->FileName();
    ASSERT_TRUE(playing.startsWith(Media + "/rot/")) << playing.toStdString();
    Shell->SaveResumeState(false);
    EXPECT_EQ(TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadString("LastFile", "LastTrackFile"), playing);
    Shell->aStop();
    H->Advance(3000);
    Shell->ResumePlayback();
    H->Advance(200);
    ASSERT_NE(Shell->MainStreamStack()->A(), nullptr);
    EXPECT_EQ(Shell->MainStreamStack()->A()->FileName(), playing);
}

TEST_F(ShellTest, AutoexecLines) {
    const QString a = Tone(220, 3);
    struct Row {
        QByteArray text;
        bool plays;
    } rows[] = {
        {"StartPlaylist\r\n", true}, {" startplaylist\r\n", false}, {"other\r\n", false}, {"", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.constData());
        TearDown();
        SetUp();
        WriteAll(DataFolder() + "autoexec.ini", r.text);
        StartupLog("Starting up");
        Shell->FormCreate();
        Shell->FormShow();
        Fill(L0(), {a});
        H->Advance(200);
        EXPECT_EQ(L0()->iMarked(), r.plays ? 0 : -1);
    }
}

TEST_F(ShellTest, CommandLineVerbs) {
    const QString a = Tone(220, 3);
    QDir().mkpath(DataFolder() + "Profile");
    WriteAll(Root.filePath("list.m3u"), ("#EXTM3U\r\n" + a + "\r\n" + a + "\r\n").toUtf8());
    struct Row {
        QStringList args;
        int rows, marked;
        QString profile;
    } rows[] = {
        {{"player", "file", a}, 1, 0, {}},
        {{"player", "File", a}, 0, -1, {}}, // verbs are case-sensitive
        {{"player", "list", Root.filePath("list.m3u")}, 2, -1, {}},
        {{"player", "profile", "Evening"}, 0, -1, "Profile/Evening.prf"},
        {{"player", "profile", "Evening.PRF"}, 0, -1, "Profile/Evening.PRF"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        TearDown();
        SetUp();
        QDir().mkpath(DataFolder() + "Profile");
        Profile().Save(DataFolder() + "Profile/Evening.prf");
        Profile().Save(DataFolder() + "Profile/Evening.PRF");
        MakeShell(r.args);
        Start();
        EXPECT_EQ(L0()->Count(), r.rows);
        EXPECT_EQ(L0()->iMarked(), r.marked);
        if (!r.profile.isEmpty()) {
            EXPECT_EQ(CurrentProfilePath(), DataFolder() + r.profile);
        }
    }
}
