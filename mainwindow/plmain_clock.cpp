// The timers of the main window, the clocks, countdowns and status bar.
#include "audio/AudioEngine.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_ports.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/zebStatusBar.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTabWidget>

#include <cmath>

namespace kx {

void TForm1::BuildTimers() {
    FMainTimer = std::make_unique<TMainTimerLogic>(FPorts->Timer());
    FSilence = std::make_unique<TSilenceDetectorLogic>(FPorts->Silence());
    FDevice = std::make_unique<TDeviceCheckerLogic>(FPorts->Device());
    FTimeLabels = std::make_unique<TTimer>(1000, false);
    FTimeLabels->OnTimer = [this] { TimeLabelsUpdateTimer(); };
    FSliders = std::make_unique<TTimer>(50, false);
    FSliders->OnTimer = [this] { tmrSlidersTimer(); };
    FSilenceDet = std::make_unique<TTimer>(1000, false);
    FSilenceDet->OnTimer = [this] { TmrSilenceDetTimer(); };
    FDeviceChecker = std::make_unique<TTimer>(5000, false);
    FDeviceChecker->OnTimer = [this] { tmrDeviceCheckerTimer(); };
    FRelayStatus = std::make_unique<TTimer>(200, false);
    FRelayStatus->OnTimer = [this] { tmrRelayStatusTimer(); };
    FUpdateChecker = std::make_unique<TTimer>(4000, false);
    FUpdateChecker->OnTimer = [this] { tmrUpdateCheckerTimer(); };
}

int TForm1::MainTimerTick(int ticks) {
    const TProfileStd& p = Profile();
    FMainTimer->FlashFinishingTrackMs = p.FlashFinishingTrackMs();
    FMainTimer->FlashFinishingExcludeMs = p.FlashFinishingExcludeMs();
    FMainTimer->Tick(ticks);
    return FMainTimer->Waiting() ? 1000 : 100;
}

// ---------------------------------------------------------------- the one-second pass

void TForm1::TimeLabelsUpdateTimer() {
    const TProfileStd& p = Profile();
    const QDateTime now = GetStationNow();
    // 1, 2: clock and date.
    lbTimeDisplay->setText(p.ForceClock24h() ? now.toString(QStringLiteral("HH:mm:ss"))
                                             : QLocale().toString(now.time(), QLocale::LongFormat));
    lbTodayDate->setText(QLocale().toString(now.date(), QStringLiteral("ddd ")) +
                         QLocale().toString(now.date(), QLocale::ShortFormat));
    // 3: the hour label.
    if (p.MainWindowInfo() == 0)
        lbThisHour->setText(HourLabelText(now.time()));
    else if (p.MainWindowInfo() == 1)
        ShowWeather();
    // 4: the next event's countdown.
    if (lScheduleEventToStart->isVisible()) {
        auto* ev = reinterpret_cast<TSchedule*>(lScheduleEventToStart->property("event").value<quintptr>());
        for (TSchedule* e : FSvc->Events())
            if (e == ev) lScheduleEventToStart->setText(e->TimeToStart);
    }
    // 5: the DTMF checker's state, while some event uses DTMF.
    TzebStatusPanel& dtmf = StatusBar1->Panels()[3];
    if (FSvc->ScheduleUsesDTMF()) {
        const bool running = FSvc->DTMFCheckerRunning();
        const int source = PlayerIni().DTMFSource();
        const TDtmfPanelState st =
            DtmfPanelState(running, source, running && source == 1 ? FSvc->DTMFSourceStatus() : QString());
        if (st.SetHint) dtmf.Hint = st.Hint;
        dtmf.SetText(st.Text);
        dtmf.SetVisible(st.Visible);
    } else {
        dtmf.SetVisible(false);
    }
    // 6: listeners.
    const int listeners = FSvc->TotalListeners();
    StatusBar1->Panels()[2].SetText(QStringLiteral("%1: |%2|  %3: |%4|")
                                        .arg(LangStr(39))
                                        .arg(listeners)
                                        .arg(LangStr(40))
                                        .arg(FSvc->PeakListeners()));
    // 7: tray hint.
    UpdateTrayHint();
    // 8: the playing row keeps the listener count; only a change is redrawn.
    if (TKxListModel* playing = FShell ? FShell->LVM() : nullptr) {
        const int m = playing->iMarked();
        if (m >= 0 && m < playing->Count()) {
            TVirtualItem& row = *playing->_items.Get(m);
            if (row.Listeners != listeners) {
                row.Listeners = listeners;
                const int shown = ActivePageIndex();
                if (shown >= 0 && shown < int(FLists.size()) && FLists[size_t(shown)] == playing)
                    FLists[size_t(shown)]->viewport()->update(FLists[size_t(shown)]->ItemRect(m));
            }
        }
    }
    // 9, 10: time left in the playing list.
    TKxListModel* lvm = FShell ? FShell->LVM() : nullptr;
    const bool sum = !btShuffle->Down() && !btRepeat->Down() && !btRepeatList->Down() && lvm &&
                     lvm->Count() < kTimeLeftMaxRows;
    if (sum) {
        TAudioEngine* a = FShell->MainStreamStack() ? FShell->MainStreamStack()->A() : nullptr;
        int64_t rest = 0;
        if (a && a->GetSongPos() < a->RealSongLen()) rest = a->RealSongLen() - a->GetSongPos();
        const int64_t t =
            PlaylistTimeLeft(*lvm, lvm->iMarked(), rest, [this](int i) { return GetRowMixTime(i); });
        Label29->setText(LangStr(22) + QLatin1Char(' ') + MsToHourMinSec(t));
        // Shown only where it fits whole beside the track count.
        Label29->setVisible(PlayingTimeLeftFits());
    } else {
        Label29->hide();
    }
    // 11: the scheduler's countdowns.
    if (FSvc->SchedulerRunning()) {
        const std::vector<TSchedule*> events = FSvc->Events();
        TKxListModel* list = ScheduleList();
        if (UpdateEventCountdowns(
                events, NowLocal(), p.ScheduleAnnounceTime(),
                [this](const QString& f) { return FSvc->RequestedSongReady(f); }, list,
                [this](int i) { return FSvc->ScheduleListRow(i); }) &&
            list)
            RepaintList(list);
    }
    // 12: the stream archive's recording time.
    TzebStatusPanel& rec = StatusBar1->Panels()[1];
    if (FSvc->StreamArchiveActive()) {
        rec.SetText(MsToHourMinSec(std::max<int64_t>(0, GetTicks64() - FSvc->StreamArchiveStartTick())));
        rec.SetVisible(true);
    } else {
        rec.SetVisible(false);
    }
}

void TForm1::ShowWeather() {
    if (GetWeatherSummary().isEmpty()) UpdateWeatherSummary(false);
    const QFileInfo file(GetWeatherFileName(false));
    // A missing file, or one written before today, is stale.
    const bool stale = !file.exists() || file.lastModified().date() < NowLocal().date();
    if (stale) {
        UpdateWeatherSummary(true);
        lbThisHour->setToolTip(QString());
    } else {
        lbThisHour->setToolTip(QStringLiteral("Last updated: %1")
                                   .arg(QLocale().toString(file.lastModified(), QLocale::ShortFormat)));
    }
    lbThisHour->setText(WeatherLabelText(GetWeatherSummary()));
}

void TForm1::UpdateStatusDisplay() {
    const TProfileStd& p = Profile();
    StatusBar1->Panels()[4].SetText(QStringLiteral("%1: %2").arg(LangStr(5), OnOffText(p.QOn())));
    StatusBar1->Panels()[4].SetImageIndex(p.QOn() ? 1 : 0);
    const bool sched = FSvc->SchedulerRunning();
    StatusBar1->Panels()[5].SetText(QStringLiteral("%1: %2 %3")
                                        .arg(QStringLiteral("Schedule"), OnOffText(sched),
                                             FSvc->ManualScheduleMode() ? QStringLiteral("[MAN]") : QString())
                                        .trimmed());
    StatusBar1->Panels()[5].SetImageIndex(sched ? 1 : 0);
    StatusBar1->Panels()[2].SetVisible(PlayerIni().bEnableBroadcast());
    // The profile label names the profile the window shows, also after a
    // load or a save under another name.
    Label17->setText(QFileInfo(CurrentProfilePath()).completeBaseName());
}

int TForm1::GetRowMixTime(int index) const {
    TKxListModel* lvm = FShell ? FShell->LVM() : nullptr;
    if (!lvm || index < 0 || index >= lvm->Count() - 1) return 0;
    int t = GetListItemFileType(*lvm->_items.Get(index));
    if (t <= 0) t = 1;
    const TFileTypesArray& types = *Profile().FileTypes;
    if (t >= types.Count()) return 0;
    const TPlFileType& cat = types.GetItem(t);
    return cat.IsMix() ? int(std::trunc(cat.Mix() * 1000.0)) : 0;
}

// ---------------------------------------------------------------- the 50 ms pass

void TForm1::tmrSlidersTimer() {
    if (!FShell || !FShell->MainPlaylist()) return;
    const TPreampData& d = FShell->MainPlaylist()->PreampData;
    const int a = int(std::trunc(d.Mute + d.Mic));
    const int b = int(std::trunc(d.Gain));
    QPalette pal = lbcmgain->palette();
    const QColor color = MusicLevelRed(a) ? QColor(255, 0, 0) : palette().color(QPalette::WindowText);
    const QString text = MusicLevelText(a, b);
    // The tick runs while the pre-amplification changes (a slide, the gain
    // bar); the playlist starts it again at the next change.
    if (text == lbcmgain->text() && color == pal.color(QPalette::WindowText)) {
        FSliders->Stop();
        return;
    }
    pal.setColor(QPalette::WindowText, color);
    lbcmgain->setPalette(pal);
    lbcmgain->setText(text);
}

// ---------------------------------------------------------------- playout watches

void TForm1::TmrSilenceDetTimer() {
    const TProfileStd& p = Profile();
    TSilenceSettings s;
    s.On = p.QOn();
    s.Threshold = p.QThreshold();
    s.IntervalSec = p.QInterval();
    s.Action = p.QAction();
    s.LoadAuxWhenEmpty = p.QLoadAuxWhenEmpty();
    s.ShuffleAux = p.QShuffleAux();
    FSilence->Tick(s, Clock().Ticks());
}

void TForm1::tmrDeviceCheckerTimer() {
    if (!FShell || !FShell->MainPlaylist()) return;
    const int64_t next = FDevice->Tick(Clock().Ticks(), FDeviceChecker->Interval());
    if (next != FDeviceChecker->Interval()) FDeviceChecker->SetInterval(next);
}

void TForm1::tmrRelayStatusTimer() {
    const QString s = FSvc->RelayStatus();
    lbRelayStatus->setText(s);
    lbRelayStatus->setVisible(!s.isEmpty());
    // With no relay the status is looked at with the clock, once a second.
    const int64_t interval = s.isEmpty() ? 1000 : 200;
    if (FRelayStatus->Interval() != interval) FRelayStatus->SetInterval(interval);
}

void TForm1::tmrUpdateCheckerTimer() {
    FUpdateChecker->SetInterval(43200000);
    FSvc->StartUpdateCheck();
}

// ---------------------------------------------------------------- microphone display

void TForm1::UpdatePTTLabels() {
    const bool ptt = Profile().MicPushToTalk();
    lbPTT1->setVisible(ptt && !pnlCenterLevel->isVisible());
    lbPTT2->setVisible(ptt);
}

void TForm1::UpdateMicButtonDisplay() {
    const TInputDevicesList& inputs = *SystemIni().Inputs;
    const bool present = inputs.Count() > 0 && inputs[0].Method() >= 0;
    const bool ptt = Profile().MicPushToTalk();
    MicBtn->setVisible(present);
    MicBtn2->setVisible(present);
    lbPTT1->setVisible(present && ptt);
    lbPTT2->setVisible(present && ptt);
    if (pnlCenterLevel->isVisible()) {
        MicBtn->hide();
        lbPTT1->hide();
    }
}

} // namespace kx
