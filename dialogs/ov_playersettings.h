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

// The main window of the player with its settings dialog: MakeMainWindow,
// then the real dialog handed to the window's menus (owned by the window).
TPlayerWindow MakeMainWindowWithSettings();

} // namespace kx
