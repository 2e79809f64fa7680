#pragma once
// TPlayerWindowServices: what the player's main window needs of the other
// subsystems, served by the running program through the window's shell:
// the broadcast switch and listener counts, the relay's status, and the
// scheduler's DTMF use. The rest of IMainWindowServices keeps its defaults
// until the windows and engines behind it come (cart walls, overlay
// players, the scheduler panel, the update check, the debug and notes
// windows, the microphone's DSP window).
//
// Main thread only.

#include "mainwindow/ov_mainservices.h"

namespace kx {

class TForm1;

class TPlayerWindowServices final : public IMainWindowServices {
public:
    explicit TPlayerWindowServices(TForm1& form) : FForm(form) {}

    int TotalListeners() override;
    int PeakListeners() override;
    void StopAllOutputs() override;
    void StartIdleOutputs() override;
    QString RelayStatus() override;
    void StopRelay() override;
    bool ScheduleUsesDTMF() override;

private:
    TForm1& FForm;
};

} // namespace kx
