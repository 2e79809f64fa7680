// The window as the program shell and the play-next engine see it.
#include "audio/thrd_VisUpdate.h"
#include "audio/thrd_waveform.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_taskbar.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/kx_frameplace.h"
#include "mainwindow/ov_listcolumns.h"
#include "mainwindow/ov_playlisttabs.h"
#include "mainwindow/ov_searchtab.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "playout/ov_playlist.h"
#include "shell/frm_main.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QWindow>
#include <QtWidgets/QLabel>
#include <QtCore/QPointer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>

namespace kx {

// ---------------------------------------------------------------- playlist pages

int TForm1::PageCount() const {
    return int(FLists.size());
}

TKxListModel* TForm1::PageList(int index) const {
    return index >= 0 && index < int(FLists.size()) ? FLists[size_t(index)] : nullptr;
}

void TForm1::LoadPlaylistTabs(const TPlaylistTabs& tabs) {
    (void)tabs; // the pages are built from the profile's own collection
    // Every page and caption goes; each tab of the profile gets its page
    // again (a playlist page is a copy of lv_master).
    if (TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr) {
        // The lists go with their pages: the controller keeps none of them.
        for (TKxListView* lv : FLists) {
            if (lv && pl->LV() == lv) pl->SetLV(nullptr);
            if (lv && pl->LVM() == lv) pl->SetLVM(nullptr);
        }
    }
    rkSmartTabs1->ClearTabs();
    while (pcPlaylist->PageCount() > 0)
        pcPlaylist->DeleteTab(0);
    FLists.clear();
    FCurPlaylistIdx = -1;
    const TPlaylistTabs& own = *Profile().PlaylistTabs;
    TTabKinds kinds;
    for (int i = 0; i < own.Count(); ++i) {
        AddPlaylistPage(i);
        kinds.push_back(own[i].TabType());
    }
    UpdateUserFieldCaptions();
    // The last playlist tab used is shown again, else the first one.
    pcPlaylist->SetPageIndex(RebuiltShownTab(kinds, Profile().LastPlaylistTabIndex()));
}

int TForm1::ActivePageIndex() const {
    return pcPlaylist->ActivePageIndex();
}

void TForm1::SetActivePage(int index) {
    pcPlaylist->SetPageIndex(index);
}

void TForm1::MarkPlayingPage(int index) {
    rkSmartTabs1->SetActiveTab2(index);
}

void TForm1::RepaintList(TKxListModel* list) {
    RepaintPageList(FLists, list);
}

TKxListModel* TForm1::LogList() {
    return lvReport;
}

TKxListModel* TForm1::ScheduleList() {
    return sdlist;
}

void TForm1::FocusShownList() {
    if (TKxListModel* l = PageList(ActivePageIndex())) static_cast<TKxListView*>(l)->setFocus();
}

void TForm1::ScrollLogToEnd() {
    if (lvReport->Count() > 0) lvReport->MakeVisible(lvReport->Count() - 1);
}

// ---------------------------------------------------------------- profile

void TForm1::StoreWindowState(TProfileStd& p) {
    if (!isFullScreen()) {
        const QPoint frame = WindowFramePos(*this);
        p.FormLeft = frame.x();
        p.FormTop = frame.y();
        p.FormWidth = isMaximized() ? -width() : width();
        p.FormHeight = height();
    }
    p.ShowLeftTab = pnLeft->isVisible();
    p.MutePressed = btMute->Down();
    p.AutoSavePrf = FMenus->mAutoSavePrf->isChecked();
    StoreExplorerPath(p);
    if (SearchFr) StoreSearchPanel(*SearchFr, p);
    // The scheduler list's column widths and order, read back at the next start.
    const TListColumns schedule(*sdlist);
    SaveColumnLayout(*p.Col_Schedule, schedule);
    StoreLayout(p);
}

void TForm1::ApplyWindowState(const TProfileStd& p) {
    if (p.FormWidth() != 0 && p.FormHeight() > 0) resize(std::abs(p.FormWidth()), p.FormHeight());
    RestoreWindowPosition();
    UpdateInterfaceFromProfile();
    // The clock keeps the colour the operator picked for it.
    if (const QColor clock = QColorFromTColor(uint32_t(p.ClockFontColor())); clock.isValid()) {
        QPalette cp = lbTimeDisplay->palette();
        cp.setColor(QPalette::WindowText, clock);
        lbTimeDisplay->setPalette(cp);
    }
    (p.LevelMeterRMS() ? RMS1 : Peak1)->setChecked(true);
    FMenus->mAutoSavePrf->setChecked(p.AutoSavePrf());
    Showsearchbar1->setChecked(p.ExplorerSearchBar());
    mSkipNextRun->setChecked(p.SkipNextRunChecked());
    if (!p.ShowLeftTab() && pnLeft->isVisible()) ShowLeftPanelClick();
    btMute->SetDown(p.MutePressed());
    for (QAction* a : {NPFull1, NPMin1, NPHide1})
        if (a->data().toInt() == p.NowPlayingViewStyle() && !a->isChecked()) NPFull1Click(a);
    ShowPlaybackOptions();
    // Tab strips: the left panel shows its last page again.
    rkSmartTabs2->SetActiveTab(p.LeftTabIdx());
    // ---- Playlist menu items: level scale, track information, groups, recent files
    ApplyPlaylistMenuProfile(p);
    ApplyZoneLayout(p); // the work zones once the window has its size
    ApplyNotesProfile(p);
    ApplyLayout(p);
}

void TForm1::DeferredProfileUI(const TProfileStd& profile) {
    if (SearchFr) ApplySearchPanel(*SearchFr, profile);
    AutoSizeNowPlayingPanels();
    UpdatePTTLabels();
    UpdateMicButtonDisplay();
    DeferredZoneUI(profile);
    UpdateTabHeights();
    DeferredLayout(profile);
}

// ---------------------------------------------------------------- caption and start-up

void TForm1::Set_Caption(const QString& caption) {
    setWindowTitle(CollapseCaptionBlanks(caption));
    Label17->setText(QFileInfo(CurrentProfilePath()).completeBaseName());
    UpdateTrayHint();
}

void TForm1::ShowLoadingCover(bool shown) {
    // The start of the second stage: the style comes before the profile.
    if (shown && !FStyleLoaded) {
        FStyleLoaded = true;
        LoadVisualStyle();
    }
    pnLoading->setVisible(shown);
}

void TForm1::ShowContent() {
    pnLoading->hide();
    Panel24->show();
    // The clocks are filled at once, then every second.
    TimeLabelsUpdateTimer();
    FTimeLabels->Start();
    FSliders->Start();
    if (FShell && FShell->MainPlaylist())
        FShell->MainPlaylist()->OnPreampChanged = [form = QPointer<TForm1>(this)] {
            if (form && !form->FSliders->Enabled()) form->FSliders->Start();
        };
    FDeviceChecker->Start();
    FRelayStatus->Start();
    // Without the taskbar button when the profile says so.
    ApplyTaskbarButtonSetting();
    if (Profile().AutoCheckUpdates()) FUpdateChecker->Start();
    // The level meters stay still when the system settings switch them off.
    if (FOpt.StartLevelThread && !SystemIni().DisableVisThread() && !FLevelThreadStarted) {
        StartVisThread(LevelView(0), LevelView(1), SpectrumView());
        FLevelThreadStarted = true;
    }
}

void TForm1::Minimize() {
    showMinimized();
}

bool TForm1::IsMinimized() const {
    return isMinimized();
}

void TForm1::RestoreMainWindow() {
    // A window minimised from maximised or full screen comes back as it was.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    BringToFront();
}

void TForm1::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Qt's request is one a window manager may refuse as focus stealing
    // when another program has the focus; the window manager is asked
    // directly as well.
    if (QWindow* handle = windowHandle()) AskToActivate(handle);
}

void TForm1::SetNowPlayingFadeMix(int fadeOutMs, int mixMs) {
    NPBar->FadeOut = fadeOutMs;
    NPBar->MixPoint = mixMs;
    NPBar->NeedRedraw();
    NPBar->update();
}

void TForm1::SetProfileMenu(const QStringList& names) {
    QMenu* menu = FMenus->mLoadProfile;
    menu->clear();
    for (int i = 0; i < names.size(); ++i) {
        QAction* item = menu->addAction(QString(names[i]).replace(u'&', QStringLiteral("&&")));
        item->setData(i); // the index of its file in the shell's list
        // Queued: a load that saves rebuilds this menu, which must not
        // delete the item while it is still delivering its click.
        connect(
            item, &QAction::triggered, this,
            [this, i] {
                if (!FShell) return;
                FShell->m_loadprf(i);
                lvReport->update();
                update();
            },
            Qt::QueuedConnection);
    }
    menu->menuAction()->setEnabled(!names.isEmpty() && UAC().HasPerm(ucSettings, false));
}

void TForm1::SetInputEnabled(bool enabled) {
    Panel24->setEnabled(enabled);
}

void TForm1::ToggleFullScreen() {
    Fullscreen1->toggle();
}

// ---------------------------------------------------------------- the engine's display

void TForm1::SetActivePlaylistTab(int index) {
    if (FShell) FShell->SetActivePlaylistTab(index);
}

void TForm1::SetSilenceDetectorTimer(bool enabled) {
    FSilenceDet->SetEnabled(enabled);
}

void TForm1::SetNowPlayingMarks(const TNowPlayingMarks& m) {
    NPBar->SetLen(m.Len);
    NPBar->Intro = m.Intro;
    NPBar->Outro = m.Outro;
    NPBar->FadeOut = m.FadeOut;
    NPBar->MixPoint = m.MixPoint;
    NPBar->VOPos = m.VOPos;
    NPBar->VOLen = m.VOLen;
    NPBar->NeedRedraw();
    NPBar->update();
}

void TForm1::SetNowPlayingMixMarker(int32_t ms) {
    NPBar->MixPoint = ms;
    NPBar->NeedRedraw();
    NPBar->update();
}

bool TForm1::WaveformShown() const {
    return NPBar->VisMode() == TNPVisMode::visWave;
}

void TForm1::StartWaveform(const QString& fileName) {
    StartWaveformThread(fileName, FWaveform.get());
}

void TForm1::StopWaveform() {
    StopWaveformThread();
}

void TForm1::ClearNowPlayingBar() {
    NPBar->Clear();
}

void TForm1::SetNowPlayingBarTitle(const QString& title, const QString& hint) {
    NPBar->SetTitle(title);
    NPBar->setToolTip(hint);
    UpdateTrayHint();
}

QString TForm1::NowPlayingBarTitle() const {
    return NPBar->Title();
}

void TForm1::SetLastPlayedBar(const QString& title, const QString& hint) {
    lbLastPlayed->SetTitle(title);
    lbLastPlayed->setToolTip(hint);
}

void TForm1::SetNextTrackBar(const QString& title) {
    lNextTrack->SetTitle(title);
}

void TForm1::UpdateTrayHint() {
    if (!TrayIcon1) return;
    TrayIcon1->setToolTip(TrayHintText(NPBar->Title(), QFileInfo(CurrentProfilePath()).completeBaseName(),
                                       PlayerIni().bEnableBroadcast(), FSvc->TotalListeners(),
                                       FSvc->PeakListeners(), LangStr(39), LangStr(40)));
}

void TForm1::ShowIntroCountdownBar(int ms) {
    pbIntro->setVisible(ms > 0);
    lbIntro->setVisible(ms > 0);
    if (ms > 0) {
        pbIntro->SetMax(ms);
        pbIntro->GotoMax();
    }
}

void TForm1::PauseIntroCountdownBar(bool paused) {
    if (paused)
        pbIntro->Pause();
    else
        pbIntro->Unpause();
}

void TForm1::ResetSilenceStart() {
    if (FSilence) FSilence->Restart();
}

void TForm1::SetIntroCountdownLabel(double seconds) {
    lbIntro->setText(QString::number(seconds, 'f', 1));
}

QString TForm1::OnOffText(bool on) const {
    return on ? LangStr(7) : LangStr(8);
}

bool TForm1::MainWindowVisible() const {
    return isVisible();
}

void TForm1::SaveResumeState(bool userStop) {
    if (FShell) FShell->SaveResumeState(userStop);
}

void TForm1::SetCutLabel(const QString& text) {
    Label10->setText(text);
}

void TForm1::SetSongTitle(const QString& title) {
    FSvc->SetDSPSongTitle(title);
}

void TForm1::SetRelayStatusHint(const QString& hint) {
    lbRelayStatus->setToolTip(hint);
}

void TForm1::SetRemainingTimeFlash(bool highlighted) {
    // $8080FF of the original colour scheme: light red.
    QPalette p = EdToEnd->palette();
    p.setColor(QPalette::Window, QColor(0xFF, 0x80, 0x80));
    EdToEnd->setPalette(p);
    EdToEnd->setAutoFillBackground(highlighted);
}

} // namespace kx
