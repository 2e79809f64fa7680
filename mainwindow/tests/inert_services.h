#pragma once
// The window's services with every subsystem idle: no listeners, no
// scheduler, no relay, no DTMF checker, no recording. Recording fakes derive
// from it and override what their test looks at.
#include "mainwindow/ov_mainservices.h"

namespace kx::test {

class TInertWindowServices : public IMainWindowServices {
public:
    int TotalListeners() override { return 0; }
    int PeakListeners() override { return 0; }
    void StopAllOutputs() override {}
    void StartIdleOutputs() override {}
    void ShowBroadcastStats() override { ++StatsShown; }
    int StatsShown = 0;
    bool SchedulerRunning() override { return false; }
    std::vector<TSchedule*> Events() override { return {}; }
    int ScheduleListRow(int eventIndex) override { return eventIndex; }
    void SetSchedulerOn(bool on) override { (void)on; }
    bool ManualScheduleMode() override { return false; }
    QString RelayStatus() override { return {}; }
    void StopRelay() override {}
    bool ScheduleUsesDTMF() override { return false; }
    bool DTMFCheckerRunning() override { return false; }
    QString DTMFSourceStatus() override { return {}; }
    bool StreamArchiveActive() override { return false; }
    int64_t StreamArchiveStartTick() override { return 0; }
    void SetDSPSongTitle(const QString& title) override { DSPSongTitle = title; }
    QString DSPSongTitle;
};

} // namespace kx::test
