#pragma once
// Recording fakes of everything the program shell talks to: the main window
// and the subsystems that are built later. Each records what it was asked;
// the dialogs fake answers from a queue.

#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"
#include "shell/ov_shellservices.h"
#include "shell/ov_shellwindow.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace kx::test {

// Keeps the window's state in fields, without any widgets. Setters such as Set_Caption,
// SetVolumePosition and SetInputEnabled only overwrite their field and leave nothing in Calls, so
// a test sees their last value but not how often they ran.
class TFakeWindow : public IShellWindow {
public:
    std::vector<std::unique_ptr<TKxListModel>> Pages; // null for pages without a list
    // The stored page, not checked by SetActivePage. ActivePageIndex reports -1 instead of it
    // while there are no pages.
    int Active = 0;
    TKxListModel Log, Schedule;
    QStringList Calls;
    QStringList ProfileMenu;
    QString Caption;
    int Volume = 1000;
    int CPHeight = 300;
    bool Minimized = false;
    bool InputEnabled = true;
    std::vector<int> SettingsPages;
    // The application events' view: the on-air label and the counted refreshes.
    int OnAirWidth = 0;
    uint32_t OnAirBack = 0, OnAirText = 0;
    // Counted apart from Calls, so a check of the Calls sequence is not disturbed by refreshes.
    int ButtonRefreshes = 0, StatsRefreshes = 0, MenuAlignments = 0;
    QString Panel0;

    int OnAirLabelWidth() const override { return OnAirWidth; }
    void SetOnAirLabelWidth(int w) override {
        OnAirWidth = w;
        // The width is part of the entry: a width of 120 is recorded as "OnAirWidth 120", and
        // Count must be given that whole text.
        Calls << QStringLiteral("OnAirWidth %1").arg(w);
    }
    void SetOnAirLabelColors(uint32_t back, uint32_t text) override {
        OnAirBack = back;
        OnAirText = text;
    }
    void RefreshImageButtons() override { ++ButtonRefreshes; }
    void UpdatePlaylistStats() override { ++StatsRefreshes; }
    void RightAlignMenuItems() override { ++MenuAlignments; }
    void SetStatusPanelText(int panel, const QString& text) override {
        // Text for the other panels is dropped without a trace.
        if (panel == 0) Panel0 = text;
    }
    int PageCount() const override { return int(Pages.size()); }
    // The model stays owned by Pages, and the pointer is valid only until the next
    // LoadPlaylistTabs. Null means either an index out of range or a page without a list.
    TKxListModel* PageList(int i) const override {
        return i >= 0 && i < int(Pages.size()) ? Pages[size_t(i)].get() : nullptr;
    }
    void LoadPlaylistTabs(const TPlaylistTabs& tabs) override {
        // Destroys the earlier models, so pointers taken from PageList before this call must not
        // be used afterwards.
        Pages.clear();
        // Each tab gets an entry, so page numbers match tab numbers. Tab types 0, 1, 0 give a
        // list, a null and a list.
        for (const TPlaylistTab& t : tabs)
            Pages.push_back(t.TabType() == 0 ? std::make_unique<TKxListModel>() : nullptr);
        // With page 3 active and only two tabs loaded, the first page becomes active. A page that
        // still exists stays active.
        if (Active >= int(Pages.size())) Active = 0;
        Calls << QStringLiteral("LoadPlaylistTabs");
    }
    int ActivePageIndex() const override { return Pages.empty() ? -1 : Active; }
    void SetActivePage(int index) override { Active = index; }
    // Points to a member, so unlike the page lists it stays the same model for the life of the
    // window.
    TKxListModel* LogList() override { return &Log; }
    TKxListModel* ScheduleList() override { return &Schedule; }
    void StoreWindowState(TProfileStd&) override { Calls << QStringLiteral("StoreWindowState"); }
    void ApplyWindowState(const TProfileStd&) override { Calls << QStringLiteral("ApplyWindowState"); }
    // As the main window: its deferred pass loads the auxiliary players
    // between these two start-up log lines.
    void DeferredProfileUI(const TProfileStd&) override {
        Calls << QStringLiteral("DeferredProfileUI");
        StartupLog(QStringLiteral("Loading AUX playlists"));
        StartupLog(QStringLiteral("Done loading AUX playlists"));
    }
    void SetProfileMenu(const QStringList& names) override { ProfileMenu = names; }
    void Set_Caption(const QString& c) override { Caption = c; }
    int VolumePosition() const override { return Volume; }
    void SetVolumePosition(int p) override { Volume = p; }
    // Sets the flag that IsMinimized answers from; only RestoreMainWindow clears it again.
    void Minimize() override {
        Minimized = true;
        Calls << QStringLiteral("Minimize");
    }
    bool IsMinimized() const override { return Minimized; }
    void RestoreMainWindow() override {
        Minimized = false;
        Calls << QStringLiteral("RestoreMainWindow");
    }
    void SetInputEnabled(bool on) override { InputEnabled = on; }
    int ControlPanelHeight() const override { return CPHeight; }
    void SetControlPanelHeight(int h) override { CPHeight = h; }
    void Lock() override { Calls << QStringLiteral("Lock"); }
    void ApplyUserRights() override { Calls << QStringLiteral("ApplyUserRights"); }
    void UpdateStatusDisplay() override { Calls << QStringLiteral("UpdateStatusDisplay"); }
    void OpenSettingsWindow(int page) override { SettingsPages.push_back(page); }
    void ToggleFullScreen() override { Calls << QStringLiteral("ToggleFullScreen"); }
    // The bool is written as a number: "BroadcastButton 1" for down, "BroadcastButton 0" for up.
    void SetBroadcastButton(bool down) override { Calls << QStringLiteral("BroadcastButton %1").arg(down); }
    // Only recorded: Minimized keeps its value, while TBareMainForm also takes its window out of
    // the minimized state here.
    void BringToFront() override { Calls << QStringLiteral("BringToFront"); }
    void SetNowPlayingFadeMix(int fade, int mix) override {
        Calls << QStringLiteral("NowPlayingFadeMix %1 %2").arg(fade).arg(mix);
    }
    // Counts entries equal to the whole text, arguments included; a part of an entry does not
    // match.
    int Count(const QString& call) const { return int(Calls.count(call)); }
};

// Records schedule requests without loading, saving or running anything. Loading, saving,
// appending and the spot plan update report success whatever they are given; of the commands only
// notepad can fail.
class TFakeScheduler : public IShellScheduler {
public:
    QStringList Calls;
    QString Getfile; // what "getfile" answers
    // The one answer of DoNotMarkAsScheduled, whatever index is asked for.
    bool DoNotMark = false;
    bool LoadSchedule(const QString& f, bool append) override {
        Calls << QStringLiteral("LoadSchedule %1 %2").arg(f).arg(append);
        return true;
    }
    bool SaveSchedule(const QString& f, bool keep) override {
        Calls << QStringLiteral("SaveSchedule %1 %2").arg(f).arg(keep);
        return true;
    }
    void MarkLoadEventsStarted() override { Calls << QStringLiteral("MarkLoadEventsStarted"); }
    void SetScheduleShowGroups(bool show) override {
        Calls << QStringLiteral("SetScheduleShowGroups %1").arg(show);
    }
    void EnableEventGroup(const QString& g, bool on) override {
        Calls << QStringLiteral("EnableEventGroup %1 %2").arg(g).arg(on);
    }
    // The command processors record the command's kind, a bar and the command text unchanged, so a
    // test can tell which processor was chosen and what text reached it.
    void ProcessAutointroCommand(const QString& c) override { Calls << QStringLiteral("autointro|") + c; }
    QString ProcessGetfileCommand(const QString& c) override {
        Calls << QStringLiteral("getfile|") + c;
        return Getfile;
    }
    void ProcessRunCommand(const QString& c) override { Calls << QStringLiteral("run|") + c; }
    void ProcessSendCommand(const QString& c) override { Calls << QStringLiteral("send|") + c; }
    void ProcessSeriesCommand(const QString& c) override { Calls << QStringLiteral("series|") + c; }
    void ProcessWeatherCommand(const QString& c) override { Calls << QStringLiteral("weather|") + c; }
    // The call is recorded before the syntax check, so a rejected command is in Calls too. A
    // command without a semicolon fails and sets error; on success error is left untouched.
    bool ProcessNotepadCommand(const QString& c, bool outside, QString& error) override {
        Calls << (outside ? QStringLiteral("notepad outside|") : QStringLiteral("notepad|")) + c;
        if (!c.contains(u';')) {
            error = QStringLiteral("Invalid command syntax");
            return false;
        }
        return true;
    }
    void UpdateDTMFChecker() override { Calls << QStringLiteral("UpdateDTMFChecker"); }
    bool DoNotMarkAsScheduled(int) const override { return DoNotMark; }
    // Owns the events handed to AppendEvent, so a test can inspect them after the shell has given
    // them away.
    std::vector<std::unique_ptr<TSchedule>> Appended;
    bool AppendEvent(std::unique_ptr<TSchedule> event) override {
        // The name has to be read before the move below, which leaves event empty.
        Calls << QStringLiteral("AppendEvent ") + event->TaskName;
        Appended.push_back(std::move(event));
        return true;
    }
    bool UpdateSpotplanEvents(const QString& f) override {
        Calls << QStringLiteral("UpdateSpotplanEvents ") + f;
        return true;
    }
    void SetPendingEventFile(const QString& f) override {
        Calls << QStringLiteral("SetPendingEventFile ") + f;
    }
    void AddEventClick() override { Calls << QStringLiteral("AddEventClick"); }
};

class TFakeBroadcast : public IShellBroadcast {
public:
    QStringList Calls;
    // One running flag for each of eight encoders, all stopped at first. The index is not checked,
    // so the encoder methods must be given 0 to 7.
    std::vector<bool> Running = std::vector<bool>(8, false);
    void InitBroadcasting() override { Calls << QStringLiteral("InitBroadcasting"); }
    void FinalizeBroadcasting() override { Calls << QStringLiteral("FinalizeBroadcasting"); }
    void ApplyProxySettings() override { Calls << QStringLiteral("ApplyProxySettings"); }
    void StartEncoder(int i) override {
        Calls << QStringLiteral("StartEncoder %1").arg(i);
        // Takes effect at once: EncoderRunning answers true right after this call, with no
        // connecting phase between.
        Running[size_t(i)] = true;
    }
    void StopEncoder(int i) override {
        Calls << QStringLiteral("StopEncoder %1").arg(i);
        Running[size_t(i)] = false;
    }
    bool EncoderRunning(int i) const override { return Running[size_t(i)]; }
    void ReattachEncoderSource(int i) override { Calls << QStringLiteral("Reattach %1").arg(i); }
    void SetBroadcastSource() override { Calls << QStringLiteral("SetBroadcastSource"); }
    void RemoveBroadcastFeed() override { Calls << QStringLiteral("RemoveBroadcastFeed"); }
    void StopReconnectTimer(int key) override { Calls << QStringLiteral("StopReconnectTimer %1").arg(key); }
    void SetBroadcastEnabled(bool on) override { Calls << QStringLiteral("SetBroadcastEnabled %1").arg(on); }
    // Only records the result. The running flag does not follow it; that is changed by
    // StartEncoder and StopEncoder alone.
    void EncoderConnect(int outIdx, int result) override {
        Calls << QStringLiteral("EncoderConnect %1 %2").arg(outIdx).arg(result);
    }
    void EnableRemoteControl(bool on) override { Calls << QStringLiteral("EnableRemoteControl %1").arg(on); }
    void StartDownload(const QString& c) override { Calls << QStringLiteral("download|") + c; }
    void StartStatsReader() override { Calls << QStringLiteral("StartStatsReader"); }
    void StopStatsReader() override { Calls << QStringLiteral("StopStatsReader"); }
    void StartStatsCollection() override { Calls << QStringLiteral("StartStatsCollection"); }
    void StopStatsCollection() override { Calls << QStringLiteral("StopStatsCollection"); }
    int TotalListeners() const override { return Listeners; }
    int PeakListeners() const override { return PeakTotal; }
    void ShowBroadcastStats() override { Calls << QStringLiteral("ShowBroadcastStats"); }
    int Listeners = 0, PeakTotal = 0;
};

class TFakeDialogs : public IShellDialogs {
public:
    std::deque<int> Answers; // taken in order; empty: the unattended answer
    // Never waits for a user. With Answers holding 1 and 2, the first question gets 1, the second
    // 2, and the third its own unattended value.
    int MessageDlg(const QString& text, const QString& caption, TDlgKind, unsigned, int unattended) override {
        int a = unattended;
        if (!Answers.empty()) {
            a = Answers.front();
            Answers.pop_front();
        }
        // Recorded once the answer is settled, so the record holds the question together with what
        // was answered.
        Record(text, caption, a);
        return a;
    }
    // Finds a case-sensitive part of the text or the caption in any question recorded so far.
    bool AskedFor(const QString& part) const {
        for (const auto& q : Asked())
            if (q.Text.contains(part) || q.Caption.contains(part)) return true;
        return false;
    }
};

class TFakeAudio : public IShellAudioExtras {
public:
    QStringList Calls;
    QString SongRequest;
    bool Archive = false;
    int MinOverlayVolume = 100;
    void StartRelay(const QString& s) override { Calls << QStringLiteral("StartRelay ") + s; }
    void StopRelay(bool n) override { Calls << QStringLiteral("StopRelay %1").arg(n); }
    // Archive follows the first argument, and IsStreamArchiveActive answers from it. The second
    // argument is ignored and does not appear in the record.
    void SetStreamArchiveState(bool on, bool) override {
        Archive = on;
        Calls << QStringLiteral("StreamArchive %1").arg(on);
    }
    void SetStreamArchiveFileName(const QString& f) override {
        Calls << QStringLiteral("StreamArchiveFile ") + f;
    }
    bool IsStreamArchiveActive() const override { return Archive; }
    void StopDTMFChecker(bool k) override { Calls << QStringLiteral("StopDTMFChecker %1").arg(k); }
    void ShutdownDTMFChecker() override { Calls << QStringLiteral("ShutdownDTMFChecker"); }
    void StopOverlayPlayers() override { Calls << QStringLiteral("StopOverlayPlayers"); }
    int GetMinOverlayVolume() override { return MinOverlayVolume; }
    // The age limit is recorded but not applied, and SongRequest is not used up: repeated calls
    // return the same text until the test changes it.
    QString PopSongRequest(int64_t ageMs) override {
        Calls << QStringLiteral("PopSongRequest %1").arg(ageMs);
        return SongRequest;
    }
    void StartPlaylistGenerator(const QString& preset, const QStringList& args, int idx) override {
        // The arguments are joined with bars into one field: preset "news" with arguments a and b
        // and index 2 gives "Generator news a|b 2".
        Calls << QStringLiteral("Generator %1 %2 %3").arg(preset, args.join(u'|')).arg(idx);
    }
    void EqualizerChanged(int i) override { Calls << QStringLiteral("EqualizerChanged %1").arg(i); }
    void StopMicrophone() override { Calls << QStringLiteral("StopMicrophone"); }
    void InitPluginModule() override { Calls << QStringLiteral("InitPluginModule"); }
    void StartMicDSP() override { Calls << QStringLiteral("StartMicDSP"); }
    void StartMainDSP() override { Calls << QStringLiteral("StartMainDSP"); }
    void SaveAllVSTParams() override { Calls << QStringLiteral("SaveAllVSTParams"); }
    void ClosePrelisten() override { Calls << QStringLiteral("ClosePrelisten"); }
    void StopSweeperPreloads() override { Calls << QStringLiteral("StopSweeperPreloads"); }
    void StopWaveformThread() override { Calls << QStringLiteral("StopWaveformThread"); }
    void StopSilenceDetector() override { Calls << QStringLiteral("StopSilenceDetector"); }
};

} // namespace kx::test
