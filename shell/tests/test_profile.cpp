// Profiles, the resume state, the automatic-start file and the command line.
#include "shell/tests/shell_fixture.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playlistsave.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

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

TEST_F(ShellTest, AutomaticGainRoundTripsThroughTheEffectsRecord) {
    Start();
    TAutoAmpSettings a;
    a.Enabled = true;
    a.Preset = {0.5f, 0.01f, 0.25f, 2.5f};
    Shell->SetAutoGain(a);
    Shell->SetAutoGainPresetName("Talk");
    EXPECT_TRUE(Shell->Engine()->AutoAmp.Enabled);
    Shell->SaveProfile(DataFolder() + "Profile/Agc", false);
    const QByteArray saved = Profile().AdditionalFXA().toLatin1();
    ASSERT_EQ(saved.size(), 161);
    // The on byte, four little-endian floats, the name with its length byte.
    EXPECT_EQ(saved.mid(68, 17).toHex(), QByteArray("01"
                                                    "0000003f"
                                                    "0ad7233c"
                                                    "0000803e"
                                                    "00002040"));
    EXPECT_EQ(saved.mid(85, 5), QByteArray("\x04Talk", 5));
    // Another value live; the load brings the stored one back, byte for byte.
    a.Enabled = false;
    a.Preset.rate = 0.9f;
    Shell->SetAutoGain(a);
    Shell->SetAutoGainPresetName("Other");
    Shell->LoadProfile(DataFolder() + "Profile/Agc.prf");
    EXPECT_TRUE(Shell->Engine()->AutoAmp.Enabled);
    EXPECT_FLOAT_EQ(Shell->Engine()->AutoAmp.Preset.rate, 0.25f);
    EXPECT_EQ(Shell->AutoGainPresetName(), "Talk");
    EXPECT_EQ(Shell->EffectsRecord(), saved);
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

// The switch of automatic saving goes into the current profile file at once
// and alone: switched off, no save at close would ever store it.
TEST_F(ShellTest, AutoSaveSwitchIsWrittenAtOnceAndAlone) {
    Start();
    const QString studio = DataFolder() + "Profile/Studio.prf";
    Shell->SaveProfile(studio, false);
    Win.Volume = 420; // window state the switch does not save
    Shell->mAutoSavePrfClick(false);
    EXPECT_FALSE(Profile().AutoSavePrf());
    const auto stored = [](const QString& file) {
        auto p = std::make_unique<TProfileStd>();
        EXPECT_TRUE(p->Read(file));
        return p;
    };
    EXPECT_FALSE(stored(studio)->AutoSavePrf());
    EXPECT_EQ(stored(studio)->Volume(), 1000);
    Shell->mAutoSavePrfClick(true);
    EXPECT_TRUE(stored(studio)->AutoSavePrf());
    EXPECT_EQ(stored(studio)->Volume(), 1000);
    Shell->mAutoSavePrfClick(false);
    Shell->CloseRequest(crForced); // off: nothing is saved at close
    EXPECT_FALSE(stored(studio)->AutoSavePrf());
    EXPECT_EQ(stored(studio)->Volume(), 1000);

    // A profile that could not be read is left as it is.
    TearDown();
    SetUp();
    Start();
    const QString bad = DataFolder() + "Profile/Bad.prf";
    WriteAll(bad, "object TProfileStd\n  Gain = ??? \n");
    WriteAll(bad + ".bak", "garbage");
    Shell->LoadProfile(bad);
    Shell->mAutoSavePrfClick(false);
    EXPECT_EQ(ReadAll(bad), "object TProfileStd\n  Gain = ??? \n");
    EXPECT_TRUE(Logged("could not be read"));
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
    // A file whose name the profile command would refuse is not offered.
    WriteAll(DataFolder() + "Profile/.prf", "");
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
    Shell->FlushResumeState();
    const TKxIniFile ini(ResumeFile());
    EXPECT_EQ(ini.Encoding(), TIniEncoding::Utf16LE);
    EXPECT_EQ(ini.ReadString("LastFile", "LastFileName"), Tone(220, 3));
    EXPECT_EQ(ini.ReadInteger("LastFile", "LastFileIdx"), 0);
    EXPECT_TRUE(QFile::exists(ResumeFile() + ".bak"));
    Shell->SaveResumeState(true); // stopped by the operator: no file
    Shell->FlushResumeState();
    EXPECT_TRUE(TKxIniFile(ResumeFile()).ReadString("LastFile", "LastFileName").isEmpty());
    // The playing tab's list follows, once per change.
    EXPECT_TRUE(ReadAll(ProfilePlaylistFile(CurrentProfilePath(), 0)).contains("t220"));
    EXPECT_TRUE(Shell->SavedPlaylistMark());
}

namespace {

// Holds the writer thread at its first write of the resume file (through
// the write hook) until released; waits are bounded in real time, so a
// regression fails instead of hanging.
class TResumeWriteGate {
public:
    // errorFor: the errno the hook injects into a write of the resume file
    // (0: none); asked after the gate.
    explicit TResumeWriteGate(std::function<int()> errorFor = [] { return 0; })
        : FErrorFor(std::move(errorFor)) {
        SetWriteFaultHook([this](const QString& file) {
            if (file != FFile) return 0;
            const TInHook in(FInHook);
            if (!FPassed.exchange(true)) {
                std::unique_lock l(FLock);
                FEntered = true;
                FChanged.notify_all();
                FChanged.wait_for(l, std::chrono::milliseconds(RealTimeMs(30000)), [this] { return FOpen; });
            }
            return FErrorFor();
        });
    }
    ~TResumeWriteGate() {
        Release();
        SetWriteFaultHook({});
        while (FInHook.load() > 0) // a write that asked the hook just before
            std::this_thread::yield();
    }
    bool AwaitEntered() {
        std::unique_lock l(FLock);
        return FChanged.wait_for(l, std::chrono::milliseconds(RealTimeMs(30000)),
                                 [this] { return FEntered; });
    }
    void Release() {
        std::lock_guard g(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    struct TInHook {
        std::atomic<int>& Count;
        explicit TInHook(std::atomic<int>& count) : Count(count) { ++Count; }
        ~TInHook() { --Count; }
    };
    const QString FFile = ResumeFile();
    std::atomic<int> FInHook{0};
    std::function<int()> FErrorFor;
    std::atomic<bool> FPassed{false};
    std::mutex FLock; // guards FEntered, FOpen
    std::condition_variable FChanged;
    bool FEntered = false, FOpen = false;
};

} // namespace

// The writer thread writes the bytes the save on the main thread wrote: the
// resume file with the keys it did not set kept, its ".bak" copy, and the
// playing list with its ".state".
TEST_F(ShellTest, ResumeWriterWritesWhatTheMainThreadWrote) {
    Start();
    SystemIni().IsWatchdog = true;
    const QString a = Tone(220, 10), b = Tone(330, 10);
    Fill(L0(), {a, b});
    Shell->MainPlaylist()->PlaylistChanged();
    L0()->SetSelected(1, true);
    Shell->aPlay();
    H->Advance(1500);
    TAudioEngine* playing = Shell->MainStreamStack()->A();
    ASSERT_NE(playing, nullptr);
    Shell->FlushResumeState(); // what the start of the playout saved
    const QByteArray older = [&] {
        TKxIniFile ini(ResumeFile(), TIniEncoding::Utf16LE);
        ini.WriteString("Other", "Kept", "yes");
        ini.WriteString("LastFile", "LastFileName", "/gone.wav");
        ini.UpdateFile();
        return ReadAll(ResumeFile());
    }();
    Shell->SaveResumeState(false);
    // What the save wrote when it wrote on the main thread, as it did it.
    const QString expected = Base + "/expected.ini";
    {
        QFile f(expected);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(older);
    }
    TKxIniFile ini(expected, TIniEncoding::Utf16LE);
    ini.SetEncoding(TIniEncoding::Utf16LE);
    ini.WriteString("LastFile", "LastFileName", b);
    ini.WriteInteger("LastFile", "LastFilePos", int64_t(playing->GetSongPos()));
    ini.WriteInteger("LastFile", "LastFileIdx", 1);
    ini.WriteString("LastFile", "LastTrackFile", QString());
    ini.UpdateFile();
    const QString list = Base + "/expected.m3u";
    SavePlaylistToM3U(list, *L0(), TPlaylistEncoding::UTF8, true, false);

    Shell->FlushResumeState();
    EXPECT_GE(playing->GetSongPos(), 1000);
    EXPECT_EQ(ReadAll(ResumeFile()), ReadAll(expected));
    EXPECT_EQ(ReadAll(ResumeFile() + ".bak"), ReadAll(expected));
    const QString saved = ProfilePlaylistFile(CurrentProfilePath(), 0);
    EXPECT_EQ(ReadAll(saved), ReadAll(list));
    EXPECT_EQ(ReadAll(saved + ".state"), ReadAll(list + ".state"));
}

// States handed over while a write hangs on the disk collapse into the
// newest; the playing list made by a dropped state is still written.
TEST_F(ShellTest, ABurstOfResumeStatesWritesTheNewest) {
    Start();
    SystemIni().IsWatchdog = true;
    QStringList files;
    for (int hz : {220, 330, 440, 550})
        files << Tone(hz, 3);
    Fill(L0(), files);
    L0()->SetiMarked(0);
    TResumeWriteGate gate;
    Shell->SaveResumeState(false);
    ASSERT_TRUE(gate.AwaitEntered());
    Shell->MainPlaylist()->PlaylistChanged();
    L0()->SetiMarked(1); // this state carries the changed list, and is dropped
    Shell->SaveResumeState(false);
    for (int row : {2, 3}) {
        L0()->SetiMarked(row);
        Shell->SaveResumeState(false);
    }
    EXPECT_TRUE(Shell->ResumeWriter().Pending());
    const uint64_t runs = Shell->ResumeWriter().Runs();
    gate.Release();
    Shell->FlushResumeState();
    const TKxIniFile ini(ResumeFile(), TIniEncoding::Utf16LE);
    EXPECT_EQ(ini.ReadString("LastFile", "LastFileName"), files[3]);
    EXPECT_EQ(ini.ReadInteger("LastFile", "LastFileIdx"), 3);
    EXPECT_EQ(Shell->ResumeWriter().Runs(), runs + 2); // the held write and the newest
    EXPECT_EQ(Shell->ResumeWriter().Dropped(), 2u);
    EXPECT_TRUE(ReadAll(ProfilePlaylistFile(CurrentProfilePath(), 0)).contains("t550"));
}

// Closing waits for the writer: the state taken at the close is on disk
// when the close returns, even while an older write still hangs on the
// disk when the close begins.
TEST_F(ShellTest, CloseWaitsForThePendingResumeWrite) {
    Start();
    SystemIni().IsWatchdog = true;
    const QString a = Tone(220, 3), b = Tone(330, 3);
    Fill(L0(), {a, b});
    L0()->SetiMarked(0);
    Profile().AutoSavePrf = false; // the profile's save would wait for the writer too
    TResumeWriteGate gate;
    Shell->SaveResumeState(false);
    ASSERT_TRUE(gate.AwaitEntered());
    L0()->SetiMarked(1);
    EXPECT_TRUE(Shell->ResumeWriter().Pending());
    // The disk comes back once the close has handed its state over.
    const uint64_t posted = Shell->ResumeWriter().Posted();
    std::thread disk([&] {
        const int64_t limit = GetTicks64() + RealTimeMs(30000);
        while (Shell->ResumeWriter().Posted() == posted && GetTicks64() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate.Release();
    });
    Shell->CloseRequest(crForced);
    const bool pendingAtReturn = Shell->ResumeWriter().Pending();
    const QString saved =
        TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadString("LastFile", "LastFileName");
    disk.join();
    EXPECT_EQ(Quits, 1);
    EXPECT_FALSE(pendingAtReturn);
    EXPECT_EQ(saved, b);
}

// A disk that refuses the write (a read-only folder): the main thread does
// not wait for it, the old file stays, the failure is reported once (off the
// main thread, so the program logs it instead of opening a dialog), and
// again only after a write succeeded in between.
TEST_F(ShellTest, AFailingResumeWriteIsReportedOnceAndHoldsNothing) {
    Start();
    SystemIni().IsWatchdog = true;
    const QString a = Tone(220, 3), b = Tone(330, 3);
    Fill(L0(), {a, b});
    L0()->SetiMarked(0);
    Shell->SaveResumeState(false);
    Shell->FlushResumeState();
    const QByteArray good = ReadAll(ResumeFile());

    std::mutex lock; // guards reports, onMain
    QStringList reports;
    bool onMain = false;
    const TFileReporter previous = SetFileReporter([&](TFileReportKind, const QString&, const QString& text) {
        std::lock_guard g(lock);
        reports << text;
        onMain = onMain || IsMainThread();
    });
    std::atomic<int> error{EROFS};
    {
        TResumeWriteGate gate([&] { return error.load(); });
        L0()->SetiMarked(1);
        Shell->SaveResumeState(false); // returns while the write hangs
        ASSERT_TRUE(gate.AwaitEntered());
        EXPECT_TRUE(Shell->ResumeWriter().Pending());
        gate.Release();
        Shell->FlushResumeState();
        Shell->SaveResumeState(false);
        Shell->FlushResumeState();
        EXPECT_EQ(ReadAll(ResumeFile()), good);
        {
            std::lock_guard g(lock);
            ASSERT_EQ(reports.size(), 1);
            EXPECT_TRUE(reports[0].startsWith("Unable to save the resume state")) << reports[0].toStdString();
            EXPECT_TRUE(reports[0].contains(QString::fromLocal8Bit(std::strerror(EROFS))));
            EXPECT_FALSE(onMain);
        }
        error = 0;
        Shell->SaveResumeState(false);
        Shell->FlushResumeState();
        EXPECT_EQ(TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadString("LastFile", "LastFileName"), b);
        error = EROFS;
        Shell->SaveResumeState(false);
        Shell->FlushResumeState();
    }
    SetFileReporter(previous);
    std::lock_guard g(lock);
    EXPECT_EQ(reports.size(), 2);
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
    Shell->FlushResumeState();
    EXPECT_EQ(TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadString("LastFile", "LastTrackFile"),
              playing);
    Shell->aStop();
    H->Advance(3000);
    Shell->ResumePlayback();
    H->Advance(200);
    ASSERT_NE(Shell->MainStreamStack()->A(), nullptr);
    EXPECT_EQ(Shell->MainStreamStack()->A()->FileName(), playing);
}

// While a track plays, the resume state follows it every second, so a crash
// loses at most that much; a stop by the operator is not undone by it.
TEST_F(ShellTest, WhilePlayingTheResumeStateFollowsThePositionEverySecond) {
    SystemIni().IsWatchdog = true;
    Start();
    Fill(L0(), {Tone(330, 20)});
    L0()->SetSelected(0, true);
    Shell->aPlay();
    for (int64_t step : {3500, 4000}) {
        H->Advance(step);
        Shell->FlushResumeState();
        const int64_t saved =
            TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadInt64("LastFile", "LastFilePos");
        const int64_t now = int64_t(Shell->MainStreamStack()->A()->GetSongPos());
        EXPECT_GE(now - saved, 0);
        EXPECT_LE(now - saved, 1000);
    }
    Shell->aStop();
    H->Advance(3000);
    Shell->FlushResumeState();
    EXPECT_TRUE(
        TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadString("LastFile", "LastFileName").isEmpty());
}

// "player list show.m3u" plays its second row; after a crash the guard's
// restart ("+?wdog_resume") loads the profile's lists as the crashed process
// left them: the playing list is the one of the command line, not the one of
// the last orderly close, and it goes on at its row and position. The start
// lines of autoexec.ini neither start it again from its first row nor throw
// it back to the saved point once more.
TEST_F(ShellTest, AGuardRestartResumesTheCommandLinesListAndSkipsTheStartLines) {
    const QString old = Tone(220, 20), a = Tone(330, 20), b = Tone(440, 20);
    const QString list = Root.filePath("show.m3u");
    WriteAll(list, ("#EXTM3U\r\n" + a + "\r\n" + b + "\r\n").toUtf8());
    QDir().mkpath(DataFolder() + "Profile");
    WriteAll(DataFolder() + "Profile/Default_0.m3u", ("#EXTM3U\r\n" + old + "\r\n").toUtf8());
    SystemIni().IsWatchdog = true;
    MakeShell({"player", "list", list});
    Start();
    ASSERT_EQ(L0()->Count(), 2);
    L0()->SetSelected(1, true);
    Shell->aPlay();
    H->Advance(6500);
    Shell->FlushResumeState();
    const int64_t saved =
        TKxIniFile(ResumeFile(), TIniEncoding::Utf16LE).ReadInt64("LastFile", "LastFilePos");
    // What the crashed process leaves: its profile folder as it is, no close.
    std::map<QString, QByteArray> left;
    for (const QString& f : QDir(DataFolder() + "Profile").entryList(QDir::Files))
        left[f] = ReadAll(DataFolder() + "Profile/" + f);
    TearDown();
    SetUp();
    SystemIni().IsWatchdog = true;
    QDir().mkpath(DataFolder() + "Profile");
    for (const auto& [f, bytes] : left)
        WriteAll(DataFolder() + "Profile/" + f, bytes);
    WriteAll(DataFolder() + "autoexec.ini", "startplaylist\r\nresumeplaylist\r\n");
    MakeShell({"player", kWatchdogResumeMarker, "0"});
    StartupLog("Starting up");
    Shell->FormCreate();
    Shell->FormShow();
    ASSERT_EQ(L0()->Count(), 2);
    TAudioEngine* resumed = Shell->MainStreamStack()->A();
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(resumed->FileName(), b);
    EXPECT_EQ(L0()->iMarked(), 1);
    EXPECT_GE(int64_t(resumed->GetSongPos()), saved);
    EXPECT_GE(saved, 5000);
    H->Advance(1000); // the after-start-up pass runs autoexec.ini
    EXPECT_TRUE(StartupLogLines().contains("Autorun"));
    EXPECT_EQ(L0()->iMarked(), 1);
    EXPECT_EQ(Shell->MainStreamStack()->A(), resumed) << "the resumed source was not replaced";
    EXPECT_TRUE(Logged("Autoexec \"startplaylist\" skipped"));
    EXPECT_TRUE(Logged("Autoexec \"resumeplaylist\" skipped"));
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

// What the event log, the rows and the dialogs read of the profile follows
// every load: the title format, the 24-hour clock and the dialog font of the
// profile loaded last, never the defaults the snapshot began with.
TEST_F(ShellTest, ALoadedProfilesSettingsReachTheLogTheRowsAndTheDialogs) {
    Start();
    const struct {
        const char* name;
        const char* format;
        bool clock24h;
        const char* font;
        int height; // pixels at 96 dpi
        int points;
    } profiles[] = {
        {"Night", "%title / %artist", true, "Serif Night", -16, 12},
        {"Day", "%artist: %title", false, "Sans Day", -12, 9},
    };
    for (const auto& p : profiles) {
        TProfileStd prof;
        prof.TitleFormat = QString::fromUtf8(p.format);
        prof.ForceClock24h = p.clock24h;
        prof.AuxFont->Name = QString::fromUtf8(p.font);
        prof.AuxFont->Height = p.height;
        ASSERT_TRUE(prof.Save(DataFolder() + "Profile/" + p.name + ".prf"));
    }
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.name);
        Shell->LoadProfile(DataFolder() + "Profile/" + p.name + ".prf");
        const auto host = HostSettings();
        EXPECT_EQ(host->TitleFormat, p.format);
        EXPECT_EQ(host->Clock24h, p.clock24h);
        EXPECT_EQ(host->AuxFontName, p.font);
        EXPECT_EQ(host->AuxFontSize, p.points);
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.artist = "A";
        e.title = "T";
        EXPECT_EQ(GetEntryTitle(e),
                  QString::fromUtf8(p.format).replace("%artist", "A").replace("%title", "T"));
    }
    // Logging goes on while the program closes, and ends with its window.
    EXPECT_FALSE(HostSettings()->Terminating());
    Shell->FormDestroy();
    EXPECT_TRUE(HostSettings()->Terminating());
}
