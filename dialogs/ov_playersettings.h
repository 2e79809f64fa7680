#pragma once
// The settings dialog in the player: the main window answers what the
// dialog changes outside the settings objects (ISettingsHost), and the
// window's settings command opens the real dialog. Main thread only.

#include "mainwindow/ov_mainmenus.h"
#include "shell/ov_playerprogram.h"

namespace kx {

class TForm1;

// ISettingsHost over the main window and its shell.
class TFormSettingsHost final : public ISettingsHost {
public:
    explicit TFormSettingsHost(TForm1& form) : FForm(form) {}
    QString SchedulerCaption() override;
    void SetResumeOption(bool on) override;
    void SetTaskbarButton(bool shown) override;
    void SetVolumeCurve(bool logarithmic) override;
    void SetMicGain(int dB) override;
    void SetLocalEchoMuted(bool muted) override;
    void SetDTMFDelay(int ms) override;
    void MicBtnClick() override;
    bool MicOn() override;
    void ApplyVolumeSlider() override;
    void SaveProfile() override;
    void RestartThroughGuard() override;

private:
    TForm1& FForm;
};

// Hands the window's menus the settings dialog (owned by the window), the
// support windows, the hot-key and playlist column dialogs and the DSP
// frames, as `player` has them.
void InstallPlayerDialogs(TForm1& form);

// The main window of the player with its settings dialog: MakeMainWindow,
// then InstallPlayerDialogs.
TPlayerWindow MakeMainWindowWithSettings();

} // namespace kx
