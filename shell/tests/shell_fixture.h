#pragma once
// The program shell under test: a fresh data folder and program folder per
// test, the settings, the event log and the track database as the program
// block sets them up, device 0 on the virtual clock, and the recording fakes
// of the window and the subsystems. Posted messages are handled one harness
// step later, as the message loop would.

#include "audio/AudioEngine.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "library/PlayedTracks.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "platform/sound/kx_sound.h"
#include "shell/ov_init.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellaudio.h"
#include "shell/ov_watchdog.h"
#include "shell/tests/shell_fakes.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_tokens.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace kx::test {

class ShellTest : public ::testing::Test {
public:
    QTemporaryDir Root; // for the whole test: the media made by sox
    QString Base;       // for one SetUp: program, data, home and runtime folders
    int FStarts = 0;
    QString Program, Media;
    std::unique_ptr<TTimeHarness> H;
    TFakeWindow Win;
    TFakeScheduler Sched;
    TFakeBroadcast Bc;
    TFakeDialogs Dlg;
    TFakeAudio Aud;
    // The program's own audio extras, for a shell on a real window.
    std::unique_ptr<TShellAudioExtras> RealAudio;
    std::unique_ptr<TPlayerShell> Shell;
    // The scheduler the shell is given (null: the recording fake Sched).
    IShellScheduler* SchedulerInUse = nullptr;
    // The broadcasting and audio extras the shell is given (null: the
    // recording fakes Bc and Aud).
    IShellBroadcast* BroadcastInUse = nullptr;
    IShellAudioExtras* AudioInUse = nullptr;
    int Quits = 0;
    // The watchdog guard program and what it restarts (empty: the defaults).
    QString GuardProgramInUse, RestartProgramInUse;
    QStringList Powered; // "off" / "reboot" asked of the power action

    // Set before SetUp's end to change what the start reads.
    virtual void BeforeSettings() {}

    // The fakes start afresh with every SetUp (tests that go through several
    // starts call TearDown and SetUp in turn).
    template <class T> static void Renew(T& fake) {
        std::destroy_at(&fake);
        std::construct_at(&fake);
    }

    void SetUp() override {
        Renew(Win);
        Renew(Sched);
        Renew(Bc);
        Renew(Dlg);
        Renew(Aud);
        Quits = 0;
        Powered.clear();
        Base = Root.filePath(QStringLiteral("s%1").arg(++FStarts));
        Program = Base + "/opt";
        Media = Root.filePath("media");
        QDir().mkpath(Program + "/Lang/En");
        QDir().mkpath(Media);
        WriteAll(Program + "/uid.ini", "[Settings]\r\nUID=77\r\nAllusers=\r\n");
        QFile::copy(QStringLiteral(KX_SOURCE_DIR) + "/data/Lang/En/lang.ini", Program + "/Lang/En/lang.ini");
        WriteAll(Base + "/alsa.conf", "");
        qputenv("HOME", (Base + "/home").toUtf8());
        qputenv("XDG_DATA_HOME", (Base + "/xdg").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (Base + "/run").toUtf8());
        qputenv("ALSA_CONFIG_PATH", (Base + "/alsa.conf").toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + Base + "/no-pulse").toUtf8());
        QDir().mkpath(Base + "/run");
        CloseEventLog();
        ResetStartupLog();
        TDataFolderSetup setup;
        setup.ProgramFolder = Program;
        setup.ExecutableName = "player";
        InitSettingsModule(setup);
        QDir().mkpath(DataFolder() + "Temp");
        LoadLangStrings(GetLangFileName());
        WireUserAccounts(Dlg, [this] {
            if (Shell) Shell->WndProc(WM_USER_CHANGED, 0, 0);
        });
        InitPlmainUnit();
        ipc::UseToolkitMainThread();
        InstallSoundDeviceLister();
        // No sound card here: the main output is the no-sound device.
        (*SystemIni().OutputDevice)[0].Method = 0;
        (*SystemIni().OutputDevice)[0].DeviceID = ":decode";
        PlayerIni().AskOnExit = false;
        BeforeSettings();
        OpenTrackDatabase();
        ClearPlayedTracks();
        H = std::make_unique<TTimeHarness>(10);
        H->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
        H->AddPump([this](int64_t) {
            if (Shell) Shell->ProcessPostedMessages();
        });
        MakeShell();
    }

    void MakeShell(const QStringList& args = {"player"}) {
        TShellServices s;
        s.Window = &Win;
        s.Scheduler = SchedulerInUse ? SchedulerInUse : &Sched;
        s.Broadcast = BroadcastInUse ? BroadcastInUse : &Bc;
        s.Dialogs = &Dlg;
        s.Audio = AudioInUse ? AudioInUse : &Aud;
        s.PowerAction = [this](bool reboot, QString*) {
            Powered << (reboot ? "reboot" : "off");
            return true;
        };
        s.SerialPortFolder = Base + "/dev/";
        TShellOptions o;
        o.Arguments = args;
        o.ManualNoSound = true;
        o.StartInfoReader = false;
        o.GuardProgram = GuardProgramInUse;
        o.RestartProgram = RestartProgramInUse;
        Shell = std::make_unique<TPlayerShell>(s, o);
        Shell->OnQuit = [this] { ++Quits; };
    }

    // A shell on another window, with the program's own audio extras and
    // only the dialogs and broadcasting faked.
    void MakeShellOn(IShellWindow& window, bool manualNoSound) {
        if (!RealAudio) RealAudio = std::make_unique<TShellAudioExtras>();
        TShellServices s;
        s.Window = &window;
        s.Dialogs = &Dlg;
        s.Broadcast = &Bc;
        s.Audio = RealAudio.get();
        if (SchedulerInUse) s.Scheduler = SchedulerInUse; // else the window's own
        TShellOptions o;
        o.Arguments = {"player"};
        o.ManualNoSound = manualNoSound;
        o.StartInfoReader = false;
        Shell = std::make_unique<TPlayerShell>(s, o);
        RealAudio->SetShell(Shell.get());
    }

    void TearDown() override {
        const bool closed = Shell && Shell->Closing();
        Shell.reset();
        RealAudio.reset();
        StopWatchdogGuard(); // a guard a test left behind
        if (!closed) {
            TAudioInit::FreeMixerChannel();
            TAudioInit::FreeInputs();
            TAudioInit::UnloadBass();
        }
        H.reset();
        SetLogListView(nullptr);
        CloseEventLog();
        UAC().Settings() = {};
        // A destroyed shell's "terminating" is not the next test's.
        THostSettings host = *HostSettings();
        host.Terminating = nullptr;
        SetHostSettings(std::move(host));
    }

    // The program block's steps from "Starting up" to the end of the
    // after-start-up pass.
    // A copy-data record as another program sends it (wParam its endpoint);
    // the window's answer.
    int32_t DeliverCopyData(uint32_t code, const QByteArray& data) {
        ipc::TIpcMessage m;
        m.Msg = WM_COPYDATA;
        m.CopyData = true;
        m.Sent = true;
        m.WParam = 4242;
        m.DwData = code;
        m.Data = data;
        return Shell->HandleIpcMessage(m);
    }

    void Start() {
        StartupLog("Starting up");
        Shell->FormCreate();
        Shell->FormShow();
        H->Advance(200);
    }

    // A tone made by sox (real files for the engine to play).
    QString Tone(int hz, double seconds) {
        const QString f = Media + QStringLiteral("/t%1_%2.wav").arg(hz).arg(seconds);
        if (!QFile::exists(f))
            RunTool("sox", {"-n", "-r", "48000", "-c", "2", f, "synth", QString::number(seconds), "sine",
                            QString::number(hz)});
        return f;
    }

    // Rows of a list with these files.
    static void Fill(TKxListModel* lv, const QStringList& files) {
        for (const QString& f : files) {
            TVirtualItem r;
            r.SubItems[1] = QFileInfo(f).completeBaseName();
            r.SubItems[5] = f;
            r.ImageIndex = 54;
            r.EventId = -1;
            lv->_insert(lv->Count(), r);
        }
    }

    TKxListModel* L0() { return Win.PageList(0); }

    // Event-log texts (column "Event").
    QStringList LogTexts() const {
        QStringList out;
        for (int i = 0; i < Win.Log.Count(); ++i)
            out << Win.Log._items.Get(i)->SubItems[1];
        return out;
    }
    bool Logged(const QString& part) const {
        for (const QString& t : LogTexts())
            if (t.contains(part)) return true;
        return false;
    }

    static QStringList StartupLogLines() {
        QStringList out;
        for (const QString& l :
             QString::fromUtf8(ReadAll(DataFolder() + "startuplog.txt")).split(QRegularExpression("\r?\n")))
            if (!l.isEmpty()) out << l.mid(l.indexOf(u']') + 2);
        return out;
    }
};

// The shell with the program's own audio extras in place of the recording
// fake; the rest is faked as in ShellTest.
class ShellAudioExtrasTest : public ShellTest {
public:
    std::unique_ptr<TShellAudioExtras> Extras;
    void SetUp() override {
        Extras = std::make_unique<TShellAudioExtras>();
        AudioInUse = Extras.get();
        ShellTest::SetUp();
        Extras->SetShell(Shell.get());
    }
    void TearDown() override {
        ShellTest::TearDown();
        Extras.reset();
    }
};

} // namespace kx::test
