#pragma once
// TPlayerWindowServices: what the player's main window needs of the other
// subsystems, served by the running program through the window's shell:
// broadcasting (listener counts, the outputs' switch), the scheduler (its
// switch, manual mode, events and list rows, DTMF use), the relay, the DTMF
// checker and the stream archive. MakePlayerWindowServices says which
// methods still answer with IMainWindowServices' idle defaults.
//
// Main thread only.

#include "mainwindow/ov_mainservices.h"

#include <functional>
#include <memory>

namespace kx {

class TForm1;
class TSchedulerEngine;

class TPlayerWindowServices final : public IMainWindowServices {
public:
    explicit TPlayerWindowServices(TForm1& form) : FForm(form) {}

    int TotalListeners() override;
    void ToggleNotesWindow() override;
    void ToggleDebugWindow() override;
    void StartUpdateCheck() override;
    int PeakListeners() override;
    void StopAllOutputs() override;
    void StartIdleOutputs() override;
    void ShowBroadcastStats() override;
    bool SchedulerRunning() override;
    std::vector<TSchedule*> Events() override;
    int ScheduleListRow(int eventIndex) override;
    void SetSchedulerOn(bool on) override;
    bool RequestedSongReady(const QString& fileName) override;
    bool ManualScheduleMode() override;
    QString RelayStatus() override;
    void StopRelay() override;
    bool ScheduleUsesDTMF() override;
    bool DTMFCheckerRunning() override;
    QString DTMFSourceStatus() override;
    bool StreamArchiveActive() override;
    int64_t StreamArchiveStartTick() override;
    bool OverlayPlaying(const QString& fileName) override;
    void PlayJingleOverlay(const QString& fileName, int volume, int slideMs) override;
    bool HandleCartHotKey(int vk, int modifiers) override;
    bool ShowMicDSP() override { return MicDSP && MicDSP(); }
    void SetMicDSPListEnabled(bool enabled) override {
        if (MicDSPListEnabled) MicDSPListEnabled(enabled);
    }

    void SetDSPSongTitle(const QString& title) override {
        if (DSPSongTitle) DSPSongTitle(title);
    }

    // The microphone's DSP window and the main DSP frame live above the
    // window (the program's composition sets these).
    std::function<bool()> MicDSP;
    std::function<void(bool)> MicDSPListEnabled;
    std::function<void(const QString&)> DSPSongTitle;

private:
    // The running scheduler engine, null before the playout exists.
    TSchedulerEngine* Engine() const;
    TForm1& FForm;
};

// The services of the player's main window.
std::unique_ptr<IMainWindowServices> MakePlayerWindowServices(TForm1& form);

} // namespace kx
