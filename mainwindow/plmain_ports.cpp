// The window as the display-free rules see it.
#include "mainwindow/plmain_ports.h"

#include "audio/AudioEngine.h"
#include "audio/KxInput.h"
#include "audio/audio_autoamp.h"
#include "audio/audio_init.h"
#include "audio/audio_mic.h"
#include "audio/thrd_SilenceDet.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/db_sqlite.h"
#include "playout/ov_playout.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/frm_progress.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>

#include <algorithm>

namespace kx {

namespace {
TAudioEngine* Newest(TForm1& f) {
    TStreamStack* s = f.Shell() ? f.Shell()->MainStreamStack() : nullptr;
    return s ? s->A() : nullptr;
}

// A counter's text changes ten times a second. A label whose size may
// change asks its window for a new layout at every text, so a counter keeps
// a fixed width, the widest its texts have needed since its font was set
// (UpdateCountersHeight lets it go): a new text repaints the counter alone.
void SetCounterText(QLabel* l, const QString& text) {
    if (l->text() == text) return;
    const int chrome = l->width() - l->contentsRect().width() + 2 * l->margin() + std::max(l->indent(), 0);
    const int need = l->fontMetrics().horizontalAdvance(text) + std::max(chrome, 0) + 2;
    if (l->minimumWidth() != l->maximumWidth() || need > l->maximumWidth()) l->setFixedWidth(need);
    l->setText(text);
}
} // namespace

// ---------------------------------------------------------------- keys

struct TForm1::TPorts::TKeys : IMainKeyActions {
    TForm1& F;
    explicit TKeys(TForm1& f) : F(f) {}
    void NextPage(bool back) override {
        const int n = F.pcPlaylist->PageCount();
        if (n == 0) return;
        const int a = F.pcPlaylist->ActivePageIndex();
        F.pcPlaylist->SetPageIndex(back ? (n + a - 1) % n : (a + 1) % n);
    }
    void ClickBroadcast() override { F.tbBroadcastOnClick(); }
    void StepVolume(bool aux, int delta) override {
        if (!aux) F.tbVol->SetPosition(F.tbVol->Position() + delta);
    }
    void ClickPlay(bool aux) override {
        if (!aux) F.SpeedButton2Click();
    }
    void ClickStop(bool aux) override {
        if (!aux) F.SpeedButton4Click();
    }
    void ClickNext(bool aux) override {
        if (!aux) F.SpeedButton8Click();
    }
    void ClickPause(bool aux) override {
        if (!aux) F.SpeedButton3Click();
    }
    void ToggleRepeat(bool aux) override {
        if (!aux) F.ToggleClick(F.btRepeat);
    }
    void ToggleBreak() override { F.ToggleClick(F.btBreak); }
    void ToggleMonitorMute() override {
        F.btMute->SetDown(!F.btMute->Down());
        F.btMuteClick();
    }
    void ToggleMic(bool release) override {
        if (release)
            F.MicBtn->SetDown(true);
        else if (MicPushToTalk())
            F.MicBtn->SetDown(false);
        F.MicBtnClick();
    }
    void FocusPlayingList() override {
        if (!F.Shell() || !F.Shell()->MainPlaylist()) return;
        const int idx = F.Shell()->MainPlaylist()->GetMasterPlaylistIdx();
        if (idx < 0) return;
        F.SetActivePage(idx);
        F.FocusShownList();
    }
    void PlayJingle(int n) override { F.PlayJingl(n); }
    void ToggleDebugWindow() override {
        F.Services().ToggleDebugWindow();
        F.activateWindow();
        F.raise();
    }
    void ToggleNotes() override { F.Services().ToggleNotesWindow(); }
    // The menu items of the playlist panel, clicked as the operator would
    // (they are there once the panel has made them).
    void InsertStop() override { ClickItem(QStringLiteral("InsertStop1")); }
    void MoveUnderPlaying() override { ClickItem(QStringLiteral("Moveunderplayingtrack1")); }
    void Rate(int rating) override { ClickItem(QStringLiteral("miRating%1").arg(rating)); }
    void ReloadFolderTree() override {
        if (auto* tree = qobject_cast<TKxShellTreeView*>(QApplication::focusWidget()))
            tree->InitTree(tree->SelectedPath());
    }
    void ClickItem(const QString& name) {
        if (QAction* a = F.findChild<QAction*>(name)) a->trigger();
    }
    void CancelLongOperation() override { ProgressCancelFlag() = true; }
    bool MayPlayback() override { return F.HasPerm(ucPlayback, false); }
    bool RepeatEnabled() override { return Profile().btnRepeat(); }
    bool BreakEnabled() override { return Profile().btnBreak(); }
    bool MicPushToTalk() override { return Profile().MicPushToTalk(); }
    bool HandleCartHotKey(int vk, int modifiers) override {
        return F.Services().HandleCartHotKey(vk, modifiers);
    }
    bool IsMainMenuShortcut(int vk, int modifiers) override {
        const int key = VirtualKeyToQtKey(vk);
        if (key == 0) return false;
        int combined = key;
        if (modifiers & kmShift) combined |= Qt::ShiftModifier;
        if (modifiers & kmCtrl) combined |= Qt::ControlModifier;
        if (modifiers & kmAlt) combined |= Qt::AltModifier;
        const QKeySequence seq(combined);
        for (QAction* top : F.MainMenuXP1->actions())
            if (QMenu* m = top->menu())
                for (QAction* a : m->actions())
                    if (!a->shortcut().isEmpty() && a->shortcut() == seq) return true;
        return false;
    }
};

// ---------------------------------------------------------------- main timer

struct TForm1::TPorts::TTimerPort : IMainTimerPort {
    TForm1& F;
    explicit TTimerPort(TForm1& f) : F(f) {}
    TMainEngineView Engine() override {
        TMainEngineView v;
        TAudioEngine* a = Newest(F);
        if (!a) return v;
        v.State = int(a->EngineState());
        v.Pos = a->GetSongPos();
        v.Len = a->RealSongLen();
        v.StoredLen = a->SongLen();
        v.AJRemain = a->AJRemain();
        v.ReplayGainApplied = a->ReplayGain();
        v.ReplayGain = a->PreAmp().ReplayGain;
        // The automatic gain is the play-next engine's switch; the factor is
        // the newest source's.
        const TPlayoutEngine* engine = F.Shell()->Engine();
        v.AutoGainOn = engine && engine->AutoAmp.Enabled;
        v.AutoGain = a->AutoAmp().StateData().gain;
        return v;
    }
    void SaveTrackListState() override { TTrackListBase::SaveState(true); }
    bool DatabaseIsSql() override {
        const TAddInfoStorageType kind = SystemIni().AdditionalInfoStorage();
        return kind == TAddInfoStorageType::aiSQLite || kind == TAddInfoStorageType::aiMySQL;
    }
    bool DatabasePingOk(QString* error) override {
        const TdmSQLite* db = TrackDatabase();
        if (!db) {
            *error = QStringLiteral("The track database is not open.");
            return false;
        }
        if (db->Usable()) return true;
        *error = db->PingLastError();
        return false;
    }
    void ShowNoDatabase(bool shown, const QString& hint) override {
        F.lbNoDatabase->setToolTip(hint);
        F.lbNoDatabase->setVisible(shown);
    }
    bool SchedulerPageShown() override { return F.PageControl1->currentWidget() == F.TabSheet4; }
    bool AnyEventFlashing() override {
        for (TSchedule* e : F.Services().Events())
            if (e->Flashing) return true;
        return false;
    }
    void InvalidateScheduleList() override { F.sdlist->viewport()->update(); }
    bool ReplayGainInUse() override { return PlayerIni().ReplayGainType() > 0; }
    void SetGainLabel(const QString& text) override { F.Label14->setText(text); }
    void SetRemaining(const QString& text) override { SetCounterText(F.EdToEnd, text); }
    void ShowRemaining(bool visible) override { F.EdToEnd->setVisible(visible); }
    void SetElapsed(const QString& text) override { SetCounterText(F.edToEnd2, text); }
    // The flash timer and its phase belong to the playout engine, which
    // shows each phase through SetRemainingTimeFlash.
    void SetEndFlash(bool on) override {
        if (TPlayoutEngine* e = F.Shell() ? F.Shell()->Engine() : nullptr) e->SetTrackEndFlash(on);
    }
    void SetBarPosition(int64_t ms) override {
        TAudioEngine* a = Newest(F);
        const int64_t len = a ? a->RealSongLen() : 0;
        if (len > 0 && F.NPBar->Len() != len) F.NPBar->SetLen(len);
        F.NPBar->SetPos(ms);
    }
    void ShowPaused(bool paused) override { F.ShowPausedState(paused); }
    void SaveResumeState() override { F.SaveResumeState(false); }
    void SaveRunningTime() override { kx::PostRunningTime(); }
};

// ---------------------------------------------------------------- silence detector

struct TForm1::TPorts::TSilence : ISilencePort {
    TForm1& F;
    explicit TSilence(TForm1& f) : F(f) {}
    TKxListModel* LVM() { return F.Shell() ? F.Shell()->LVM() : nullptr; }
    bool DetectorRunning() override { return IsSilenceDetectorRunning(); }
    void StartDetector() override { StartSilenceDetector(); }
    void StopDetector() override { StopSilenceDetector(); }
    uint32_t DetectorLevel() override { return GetSilenceLevel(); }
    bool PlaylistPlaying() override {
        return F.Shell() && F.Shell()->MainPlaylist() && F.Shell()->MainPlaylist()->IsPlaylistPlaying();
    }
    bool BreakDown() override { return F.btBreak->Down(); }
    bool PlayingPauseItem() override {
        TAudioEngine* a = Newest(F);
        return a && a->FileName().startsWith(QStringLiteral("pause"), Qt::CaseInsensitive);
    }
    void Log(const QString& text) override { AddLogEntry(text, lkSystem); }
    void NotifySilence(const QString& text) override {
        const auto host = HostSettings();
        if (host->Notify) host->Notify(1, text);
    }
    int PlayingRowCount() override { return LVM() ? LVM()->Count() : 0; }
    int LastPlayedTrackIdx() override { return F.Shell()->MainPlaylist()->LastPlayedTrackIdx(); }
    void SetLastPlayedTrackIdx(int idx) override { F.Shell()->MainPlaylist()->SetLastPlayedTrackIdx(idx); }
    void MarkRow(int idx) override {
        if (LVM()) LVM()->SetiMarked(idx);
    }
    void NextTrack() override { F.Shell()->aNextTrack(); }
    void RestartFromTop() override {
        TKxListModel* lvm = LVM();
        if (!lvm || lvm->Count() == 0) return;
        lvm->SelectOnly(0);
        lvm->SetiMarked(0);
        F.Shell()->aPlay();
    }
    int LoadAuxPlaylist(bool shuffle) override {
        TKxListModel* lvm = LVM();
        if (!lvm) return 0;
        F.Shell()->ClearPlaylist();
        TAddFileParams params;
        InitAddFileParams(params);
        params.LV = lvm;
        params.ShuffleList = shuffle;
        const int added = AddFilesToListView(Profile().QList(), params);
        if (TPlaylist* pl = F.Shell()->MainPlaylist()) pl->PlaylistChanged();
        return added;
    }
};

// ---------------------------------------------------------------- device watch

struct TForm1::TPorts::TDevice : IDeviceCheckPort {
    TForm1& F;
    explicit TDevice(TForm1& f) : F(f) {}
    bool Playing() override {
        TAudioEngine* a = Newest(F);
        return F.Shell() && F.Shell()->MainPlaylist() && F.Shell()->MainPlaylist()->IsPlaylistPlaying() &&
               a && a->EngineState() == esPlay;
    }
    int64_t LastMixerPass() override { return F.LastMixerPass ? F.LastMixerPass() : GetLastMixTick(); }
    int ReinitMainOutput() override {
        TAudioInit::InitOutput(0, TAudioInit::MainMix());
        return TAudioInit::OutputError(0);
    }
    void ReportError(const QString& text) override { kx::ReportError(text); }
    void Log(const QString& text) override { AddLogEntry(text, lkNone); }
    void ReapplyVolume() override {
        if (F.Shell()) F.Shell()->ReapplyMainVolume();
    }
};

// ---------------------------------------------------------------- microphone

struct TForm1::TPorts::TMic : IMicPort {
    TForm1& F;
    explicit TMic(TForm1& f) : F(f) {}
    bool StreamArchiveMicOnly() override {
        return PlayerIni().StreamArchiveOn() && PlayerIni().StreamArchiveMicOnly();
    }
    void SetStreamArchive(bool on) override {
        if (F.Shell()) F.Shell()->Audio().SetStreamArchiveState(on, false);
    }
    bool SetMicrophone(bool on) override {
        if (!on) {
            TMicrophone::Stop();
            return false;
        }
        // No microphone among the system's inputs: nothing to open.
        if (SystemIni().Inputs->Count() == 0 || (*SystemIni().Inputs)[0].Method() < 0) return false;
        // The input is made again when it was freed (a device change).
        if (!TAudioInit::Input(0)) TAudioInit::InitInputs();
        // Through the microphone module: its preamplifier, its gate and the
        // hook of the stream archive.
        return TMicrophone::Start();
    }
    void SlideMusicDip(int toDb, int timeMs) override {
        if (!F.Shell() || !F.Shell()->MainPlaylist()) return;
        F.Shell()->MainPlaylist()->SlideMicDip(toDb, timeMs);
    }
    void SetMonitorVolume(int volume) override {
        if (TAudioInit::Outputs().size() > 1) TAudioInit::SetDeviceVolume(1, volume);
    }
};

TMicButtonSettings MicButtonSettingsNow() {
    const TSystemIni& sys = SystemIni();
    TMicButtonSettings s;
    s.Sidechain = sys.MicSidechain();
    s.MusicVol = sys.MicMusicVol();
    s.MusicFade = sys.MicMusicFade();
    s.MusicFadeOut = sys.MicMusicFadeOut();
    s.MuteMonitorWhenOn = Profile().MuteMonitorWhenMicOn();
    return s;
}

TForm1::TPorts::TPorts(TForm1& form)
    : FKeys(std::make_unique<TKeys>(form)), FTimer(std::make_unique<TTimerPort>(form)),
      FSilence(std::make_unique<TSilence>(form)), FDevice(std::make_unique<TDevice>(form)),
      FMic(std::make_unique<TMic>(form)) {
    // The side-chain's word ($80D7) reaches the window on the main thread:
    // the music dips under the voice while the button is down.
    TMicrophone::OnGate() = [this, &form](int opened) {
        MicGateChanged(*FMic, MicButtonSettingsNow(), opened == 1, form.MicBtn && form.MicBtn->Down());
    };
}
TForm1::TPorts::~TPorts() {
    TMicrophone::OnGate() = nullptr;
}
IMainKeyActions& TForm1::TPorts::Keys() {
    return *FKeys;
}
IMainTimerPort& TForm1::TPorts::Timer() {
    return *FTimer;
}
ISilencePort& TForm1::TPorts::Silence() {
    return *FSilence;
}
IDeviceCheckPort& TForm1::TPorts::Device() {
    return *FDevice;
}
IMicPort& TForm1::TPorts::Mic() {
    return *FMic;
}

std::unique_ptr<TForm1::TPorts> TForm1::MakePorts() {
    return std::make_unique<TPorts>(*this);
}

IMainKeyActions& TForm1::KeyActions() {
    return FPorts->Keys();
}

} // namespace kx
