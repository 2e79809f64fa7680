#pragma once
// The play-next engine under test: settings in a temporary data folder, the
// track database, device 0 on the virtual clock with its output captured, a
// playlist tab, and one recording fake for every neighbour the engine talks
// to (main window, command interpreter, scheduler, title outputs). Posted
// messages are delivered one harness step later, as a message loop would.

#include "audio/AudioEngine.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_soundcapture.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "playout/ov_titles.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace playouttest {

using namespace kx;

struct TPosted {
    uint32_t msg;
    intptr_t w, l;
};

// Every neighbour of the engine, recording what it is asked.
class TFakeHost : public IPlaylistHost,
                  public IPlayoutHost,
                  public ICommandInterpreter,
                  public ISchedulerHooks,
                  public ITitleOutputs {
public:
    TPlayoutEngine* Engine = nullptr;
    std::vector<TKxListModel*> Pages;
    std::deque<TPosted> Posted;
    std::vector<QString> Commands; // ExecCmd calls
    std::vector<QString> Titles;   // SetBroadcastTitle calls
    std::vector<QString> Exports;  // ExportNowPlaying titles
    std::vector<int> ActiveTabs;
    int CheckQueueOff = 0, CheckQueueOn = 0;
    int ResumeSaves = 0;
    std::vector<int> IntroBars; // ShowIntroCountdownBar calls
    std::vector<QString> BarTitles;   // SetNowPlayingBarTitle titles
    int SilenceResets = 0;            // ResetSilenceStart calls
    std::vector<bool> IntroBarPauses; // PauseIntroCountdownBar calls
    std::vector<QString> CutLabels;   // SetCutLabel texts
    std::vector<QString> SongTitles;  // SetSongTitle titles
    std::vector<QString> RelayHints;  // SetRelayStatusHint hints
    std::vector<bool> Flashes;        // SetRemainingTimeFlash phases
    bool WindowVisible = true;
    std::function<TScheduleCmdRes(const QString&)> OnCommand;

    // IPlaylistHost
    IPlayoutStreams* Streams() override { return Engine ? &Engine->Streams() : nullptr; }
    int PageCount() const override { return int(Pages.size()); }
    TKxListModel* PageList(int index) const override {
        return index >= 0 && index < int(Pages.size()) ? Pages[size_t(index)] : nullptr;
    }
    void PostMessage(uint32_t msg, intptr_t w, intptr_t l) override { Posted.push_back({msg, w, l}); }
    void RepaintList(TKxListModel*) override {}
    int GetMinOverlayVolume() override { return 100; }

    // IPlayoutHost
    void SetActivePlaylistTab(int index) override { ActiveTabs.push_back(index); }
    void SaveResumeState(bool) override { ++ResumeSaves; }
    void ShowIntroCountdownBar(int ms) override { IntroBars.push_back(ms); }
    void SetNowPlayingBarTitle(const QString& title, const QString&) override { BarTitles.push_back(title); }
    void ResetSilenceStart() override { ++SilenceResets; }
    void PauseIntroCountdownBar(bool paused) override { IntroBarPauses.push_back(paused); }
    bool MainWindowVisible() const override { return WindowVisible; }
    void SetCutLabel(const QString& text) override { CutLabels.push_back(text); }
    void SetSongTitle(const QString& title) override { SongTitles.push_back(title); }
    void SetRelayStatusHint(const QString& hint) override { RelayHints.push_back(hint); }
    void SetRemainingTimeFlash(bool highlighted) override { Flashes.push_back(highlighted); }
    QString OnOffText(bool on) const override { return on ? QStringLiteral("on") : QStringLiteral("off"); }

    // ICommandInterpreter: "stop", "next" and "fadeout" as the shell runs them.
    TScheduleCmdRes ExecCmd(const QString& command, int) override {
        Commands.push_back(command);
        TScheduleCmdRes r;
        r.Code = ClassifyCommand(command);
        if (OnCommand) return OnCommand(command);
        const QString c = command.trimmed().toLower();
        if (c == "stop")
            Engine->ActionStop();
        else if (c == "next")
            Engine->ActionNext();
        else if (c.startsWith("fadeout"))
            Engine->StopPlayout(c.mid(7).trimmed().toInt());
        return r;
    }

    // ISchedulerHooks
    void SetCheckQueueEnabled(bool on) override { ++(on ? CheckQueueOn : CheckQueueOff); }

    // ITitleOutputs
    void SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry) override {
        ITitleOutputs::SetBroadcastTitle(title, entry);
        Titles.push_back(title);
    }
    void ExportNowPlaying(const TPlaylistEntry& entry, const TPlaylistEntry*, int) override {
        Exports.push_back(entry.title);
    }

    // Delivers what was posted before this step.
    void Deliver() {
        std::deque<TPosted> now;
        now.swap(Posted);
        for (const TPosted& p : now)
            if (Engine) Engine->HandleMessage(p.msg, p.w, p.l);
    }
};

// The output devices a role can name: "No sound", then the sound layer's
// own devices (a private PulseAudio server's sinks). SetAudioDeviceLister({})
// undoes it.
inline void ListSoundLayerDevices() {
    SetAudioDeviceLister([](int method, bool recording) {
        std::vector<TAudioDeviceInfo> out;
        if (method != 0 || recording) return out;
        out.push_back({QStringLiteral("No sound"), {}, {}, {}, true, false, false});
        for (DWORD i = 1;; ++i) {
            BASS_DEVICEINFO d{};
            if (!BASS_GetDeviceInfo(i, &d)) break;
            out.push_back({QString::fromUtf8(d.name),
                           QString::fromUtf8(d.driver),
                           {},
                           {},
                           (d.flags & BASS_DEVICE_ENABLED) != 0,
                           false,
                           false});
        }
        return out;
    });
}

// A log line as the event log view holds it.
struct TLogLine {
    QString Kind, Text, Extra;
};

class PlayoutFixture : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<kx::test::TTimeHarness> H;
    std::shared_ptr<kx::sound::TSoundCapture> Cap;
    HSTREAM Out = 0;
    TKxListModel Log;
    TKxListModel List;
    TFakeHost Host;
    std::unique_ptr<TPlaylist> PL;
    std::unique_ptr<TPlayoutEngine> E;
    std::vector<TStartedItem> Started;
    bool Capture = true;

    // The settings live in one data folder for the whole test program (other
    // fixtures of this program keep using the settings objects after a test
    // of ours); every test starts from fresh objects with the defaults.
    static void FreshSettings() {
        static QTemporaryDir base;
        qputenv("HOME", (base.path() + "/home").toUtf8());
        qputenv("XDG_DATA_HOME", (base.path() + "/xdg").toUtf8());
        QDir().mkpath(base.path() + "/prog");
        TDataFolderSetup setup;
        setup.ProgramFolder = base.path() + "/prog";
        setup.ExecutableName = "player";
        setup.AllUsersBase = base.path() + "/varlib";
        InitSettingsModule(setup);
    }

    void SetUp() override {
        FreshSettings();
        Profile().PlaylistTabs->Add().Caption = "Main";
        Profile().FadeOnStop = true;
        InitTagLoader({});
        TDatabaseParams db;
        db.DBPath = Dir.filePath("tracks.db");
        db.UsrDir = DataFolder();
        InitTrackInfoStorage(TAddInfoStorageType::aiSQLite, db);
        ClearPlayedTracks();
        SetLogListView(&Log);

        H = std::make_unique<kx::test::TTimeHarness>(10);
        ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
        TAudioInit::AudioInit(TAudioInitConfig{});
        TAudioInit::InitMixerChannel();
        if (Capture) {
            Cap = std::make_shared<kx::sound::TSoundCapture>();
            kx::sound::SetNoSoundCapture(Cap);
        }
        Out = BASS_Split_StreamCreate(TAudioInit::MainMix(), BASS_SAMPLE_FLOAT, nullptr);
        ASSERT_NE(Out, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(Out, FALSE));
        H->AddPump([](int64_t ms) { BASS_NoSoundPump(DWORD(ms)); });
        H->AddPump([this](int64_t) { Host.Deliver(); });

        Host.Pages = {&List};
        PL = std::make_unique<TPlaylist>(&Host);
        PL->SetLVM(&List);
        PL->SetLV(&List);
        SetTitleOutputs(&Host);
        TPlayoutServices svc;
        svc.Host = &Host;
        svc.Commands = &Host;
        svc.Scheduler = &Host;
        E = std::make_unique<TPlayoutEngine>(*PL, svc);
        Host.Engine = E.get();
        E->OnItemStarted = [this](const TStartedItem& it) { Started.push_back(it); };
    }

    void TearDown() override {
        Host.Engine = nullptr;
        E.reset();
        PL.reset();
        SetTitleOutputs(nullptr);
        kx::sound::SetNoSoundCapture(nullptr);
        TAudioInit::FreeMixerChannel();
        BASS_Free();
        H.reset();
        SetLogListView(nullptr);
        TPlaybackQueue::Clear();
        ClearPlayedTracks();
    }

    // A file made with sox in the test folder (once).
    QString Sox(const QString& name, const QStringList& effects) {
        const QString path = Dir.filePath(name);
        if (!QFile::exists(path)) {
            QStringList args = {"-n", "-r", "48000", "-c", "2", "-b", "16", path};
            args += effects;
            kx::test::RunTool("sox", args);
        }
        return path;
    }
    // A sine tone of seconds at frequency, -6 dB, with a 50 ms half-sine fade
    // at its end (no splash into other tones when it ends unfaded).
    QString Tone(const QString& name, double seconds, int hz) {
        return Sox(name, {"synth", QString::number(seconds), "sine", QString::number(hz), "gain", "-6",
                          "fade", "h", "0.002", "-0", "0.05"});
    }

    // Music without fade-in or mix-point detection, mixed 1 s and faded out
    // 0.5 s before its end: short tones give quick, plain sequences.
    void PlainMusicRules() {
        TPlFileType& music = Profile().FileTypes->GetItem(1);
        music.IsFadeIn = false;
        music.Mix = 1.0f;
        music.FadeOut = 0.5f;
        music.MixPointDetect = false;
    }

    void AddRow(const QString& text, int image = 54) { PL->AddFile(text, image, &List, true); }
    // File names of the items that started and played, in order.
    std::vector<QString> StartedFiles() const {
        std::vector<QString> v;
        for (const TStartedItem& s : Started)
            if (s.ErrCode == 0) v.push_back(QFileInfo(s.FileName).fileName());
        return v;
    }
    QString RowText(int i) const { return List._items.Get(i)->SubItems[5]; }

    std::vector<TLogLine> LogLines() const {
        std::vector<TLogLine> lines;
        for (int i = 0; i < Log.Count(); ++i) {
            const TVirtualItem& r = *Log._items.Get(i);
            lines.push_back({r.SubItems[0], r.SubItems[1], r.SubItems[2]});
        }
        return lines;
    }
    int CountLog(const QString& prefix) const {
        int n = 0;
        for (const TLogLine& l : LogLines())
            n += l.Text.startsWith(prefix);
        return n;
    }
    int CountLogExact(const QString& text) const {
        int n = 0;
        for (const TLogLine& l : LogLines())
            n += l.Text == text;
        return n;
    }
    QString LogText() const {
        QString all;
        for (const TLogLine& l : LogLines())
            all += l.Kind + " | " + l.Text + " | " + l.Extra + "\n";
        return all;
    }
    // Milliseconds of rendered audio so far.
    int64_t RenderedMs() const { return Cap ? Cap->Frames() / 48 : 0; }
};

} // namespace playouttest
