// Transport, volume, keys, the now-playing bar, the microphone and the
// broadcast switch of the main window.
#include "audio/AudioEngine.h"
#include "audio/KxInput.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_keycodes.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_ports.h"
#include "playout/frm_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/zebStatusBar.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

namespace kx {

namespace {

TAudioEngine* NewestEngine(TPlayerShell* shell) {
    TStreamStack* s = shell ? shell->MainStreamStack() : nullptr;
    return s ? s->A() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- transport

void TForm1::SpeedButton2Click() {
    if (!HasPerm(ucPlayback, true) || !FShell) return;
    TAudioEngine* a = NewestEngine(FShell);
    if (a && a->EngineState() == esPause) {
        if (Profile().PlayButtonFunction() != 0)
            FShell->aPlay();
        else
            FShell->aPause();
        return;
    }
    const int shown = ActivePageIndex();
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    if (shown >= 0 && shown < tabs.Count() && tabs[shown].NonPlayable()) return;
    if (shown >= 0) FShell->SetActivePlaylistTab(shown);
    FShell->aPlay();
}

void TForm1::SpeedButton3Click() {
    if (HasPerm(ucPlayback, true) && FShell) FShell->aPause();
}

void TForm1::ShowPausedState(bool paused) {
    if (SpeedButton3->Down() != paused) SpeedButton3->SetDown(paused);
    NPBar->SetPaused(paused);
}

void TForm1::SpeedButton4Click() {
    if (HasPerm(ucPlayback, true) && FShell) FShell->aStop();
}

void TForm1::SpeedButton4DblClick() {
    // Stops at once; the selection stays where it is.
    if (HasPerm(ucPlayback, true) && FShell && FShell->Engine()) FShell->Engine()->ActionStop(true);
}

void TForm1::SpeedButton5Click() {
    if (HasPerm(ucPlayback, true) && FShell) FShell->aPrevTrack();
}

void TForm1::SpeedButton8Click() {
    if (HasPerm(ucPlayback, true) && FShell) FShell->aNextTrack();
}

// ---------------------------------------------------------------- volume

int TForm1::VolumePosition() const {
    return tbVol->Position();
}

void TForm1::SetVolumePosition(int position) {
    tbVol->SetPosition(position);
}

void TForm1::tbVolPosChange() {
    // The shell ends a running slide unless its own timer moved the bar,
    // then applies the volume through ApplyMainVolume.
    if (FShell)
        FShell->tbVolPosChange();
    else
        ApplyMainVolume(tbVol->Position());
}

bool TForm1::ApplyMainVolume(int position) {
    // Muting lowers the music alone (ToggleMute); the outputs keep the bar.
    const int v = MainVolumeOf(position);
    const int outputs = int(TAudioInit::Outputs().size());
    for (int i = 0; i < outputs; ++i)
        if (i != 1 || !btMute->Down()) TAudioInit::SetDeviceVolume(i, v);
    // A percentage of the outputs' level, said so: beside it the music
    // level label shows decibels.
    ShowStatusText(QStringLiteral("Volume: %1%").arg(v));
    return true;
}

void TForm1::ToggleMute() {
    FMuting = !FMuting;
    imgVolume->setPixmap(QPixmap(FMuting ? QStringLiteral(":/sound0") : QStringLiteral(":/sound1")));
    // The music fades to the profile's mute level and back over its mute
    // fade time; the level's bottom step ("-Inf") is silence.
    if (FShell && FShell->MainPlaylist()) {
        const int level = Profile().MuteLevel();
        FShell->MainPlaylist()->SlideMute(FMuting ? (level <= -31 ? -50 : level) : 0,
                                          Profile().MuteFadeTime());
    }
    tbVolPosChange();
}

void TForm1::btMuteClick() {
    // The button has already changed its state.
    if (!HasPerm(ucPlayback, true)) {
        btMute->SetDown(!btMute->Down());
        return;
    }
    Profile().MutePressed = btMute->Down();
    if (btMute->isVisible() || !isVisible()) {
        const int v = btMute->Down() ? 0 : int(std::nearbyint(tbVol->Position() / 10.0));
        if (TAudioInit::Outputs().size() > 1) TAudioInit::SetDeviceVolume(1, v);
    }
}

void TForm1::GainChange() {
    const int g = Gain->value();
    if (FShell && FShell->MainPlaylist()) {
        FShell->MainPlaylist()->PreampData.Gain = float(g);
        FShell->MainPlaylist()->UpdatePreamp();
    }
    lbcmgain->setText(GainText(g));
}

void TForm1::SlideMainVol(int toValue, int timeMs) {
    if (FShell) FShell->SlideMainVol(toValue, timeMs);
}

void TForm1::PlayJingl(int n) {
    const TStringArr& jingles = *Profile().Jingles;
    if (n < 0 || n >= jingles.Count()) return;
    const QString file = jingles[n].Value();
    if (file.isEmpty() || FSvc->OverlayPlaying(file)) return;
    FSvc->PlayJingleOverlay(file, Profile().JVol(), Profile().ScheduleFadeTime());
}

void TForm1::ShowStatusText(const QString& text) {
    if (StatusBar1->Panels().Count() > 0) StatusBar1->Panels()[0].SetText(text);
}

// ---------------------------------------------------------------- now-playing bar

void TForm1::NPBarMouseDown(Qt::MouseButton, int) {
    if (Profile().CanChangeTrackPos()) FMainTimer->NPBarTracking = false;
}

void TForm1::NPBarMouseUp(Qt::MouseButton button, int x) {
    if (!Profile().CanChangeTrackPos()) return;
    FMainTimer->NPBarTracking = true;
    if (button == Qt::RightButton) {
        TAudioEngine* a = NewestEngine(FShell);
        if (!a || (a->EngineState() != esPlay && a->EngineState() != esPause)) return;
        if (!HasPerm(ucPlayback, false)) return;
        const int64_t pos = BarSeekPosition(x, NPBar->width(), a->RealSongLen());
        NPBar->SetPos(pos);
        TStreamStack* s = FShell->MainStreamStack();
        if (TAudioEngine* a0 = s->GetChan(0)) a0->SetSongPos(pos, true);
        TKxListModel* lvm = FShell->LVM();
        if (a->EngineState() == esPlay && lvm && lvm->iMarked() >= 0)
            FShell->MainPlaylist()->CalculateOutTime(lvm, lvm->iMarked() + 1, -1, false, 0);
    } else if (button == Qt::MiddleButton) {
        TNPVisMode next = TNPVisMode::visNone;
        if (NPBar->VisMode() == TNPVisMode::visNone)
            next = TNPVisMode::visWave;
        else if (NPBar->VisMode() == TNPVisMode::visWave)
            next = TNPVisMode::visSpectrum;
        NPBar->SetVisMode(next);
        PlayerIni().NowPlayingVis = next;
    }
}

void TForm1::edArtistClick() {
    if (!FShell || !FShell->MainPlaylist()) return;
    const int idx = FShell->MainPlaylist()->GetMasterPlaylistIdx();
    if (idx < 0) return;
    SetActivePage(idx);
    TKxListModel* lvm = FShell->LVM();
    if (lvm && lvm->iMarked() >= 0) {
        lvm->SelectOnly(lvm->iMarked());
        lvm->MakeVisible(lvm->iMarked());
    }
}

// ---------------------------------------------------------------- microphone and broadcast

void TForm1::MicBtnClick() {
    if (!MicBtn->isVisible() && !MicBtn2->isVisible() && isVisible()) return;
    FMicOn = MicButtonClick(FPorts->Mic(), MicButtonSettingsNow(), !MicBtn->Down(), tbVol->Position());
    MicBtn->SetDown(FMicOn);
    MicBtn2->SetDown(FMicOn);
    MicBtn->update();
    MicBtn2->update();
}

void TForm1::tbBroadcastOnClick() {
    if (!HasPerm(ucSettings, true)) {
        tbBroadcastOn->SetDown(PlayerIni().bEnableBroadcast());
        return;
    }
    if (PlayerIni().bEnableBroadcast()) {
        int answer = int(dbNo);
        if (FShell)
            answer = FShell->Dialogs().MessageDlg(
                QStringLiteral("Are you sure you want to turn off broadcasting?"),
                QStringLiteral("Broadcast"), TDlgKind::Question, dbYes | dbNo, dbNo);
        if (answer == dbYes) {
            {
                TBroadcastLock lock; // the encoders' feed reads it under the lock
                PlayerIni().bEnableBroadcast = false;
            }
            AddLogEntry(QStringLiteral("Broadcasting turned off"), lkSystem);
            FSvc->StopAllOutputs();
        }
    } else {
        {
            TBroadcastLock lock;
            PlayerIni().bEnableBroadcast = true;
        }
        FSvc->StartIdleOutputs();
    }
    tbBroadcastOn->SetDown(PlayerIni().bEnableBroadcast());
    UpdateStatusDisplay();
}

void TForm1::SetBroadcastButton(bool down) {
    tbBroadcastOn->SetDown(down);
}

// ---------------------------------------------------------------- keys

TKeyFocus TForm1::FocusedKind() const {
    TKeyFocus f;
    QWidget* w = QApplication::focusWidget();
    const int shown = ActivePageIndex();
    f.WebTabShown = InWebBrowser();
    if (!w) return f;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        f.Kind = e->isReadOnly() ? TFocusKind::ReadOnlyLineEdit : TFocusKind::LineEdit;
    else if (qobject_cast<QComboBox*>(w) || qobject_cast<QComboBox*>(w->parentWidget()))
        f.Kind = TFocusKind::ComboBox;
    else if (qobject_cast<QAbstractSpinBox*>(w))
        f.Kind = TFocusKind::SpinBox;
    else if (qobject_cast<QTextEdit*>(w))
        f.Kind = TFocusKind::RichText;
    else if (w->inherits("kx::TKxShellTreeView"))
        f.Kind = TFocusKind::FolderTree;
    else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<TKxButton*>(w))
        f.Kind = TFocusKind::PushButton;
    else if (qobject_cast<QListWidget*>(w))
        f.Kind = TFocusKind::ListBox;
    else if (shown >= 0 && shown < int(FLists.size()) && FLists[size_t(shown)] &&
             (w == FLists[size_t(shown)] || w->parentWidget() == FLists[size_t(shown)]))
        f.Kind = TFocusKind::ShownPlaylist;
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->inherits("kx::TAuxPlayerFr")) f.InAuxFrame = true;
    return f;
}

namespace {

int Modifiers(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? kmShift : 0) | (m & Qt::ControlModifier ? kmCtrl : 0) |
           (m & Qt::AltModifier ? kmAlt : 0);
}

// The key's virtual-key code: shifted symbols of the top row are their digits.
int KeyCode(const QKeyEvent& e) {
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    const int i = int(shifted.indexOf(QChar(e.key())));
    if (!keypad && e.modifiers() & Qt::ShiftModifier && i >= 0 && e.key() < 128) return 48 + i;
    return KeyEventToVirtualKey(e.key(), keypad);
}

} // namespace

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if ((t == QEvent::KeyPress || t == QEvent::KeyRelease) && FShell && FShell->Initialized()) {
        auto* e = static_cast<QKeyEvent*>(event);
        // A key reaches the filter once per receiver on its way up: act on
        // the first, the focused widget's, and only for keys of this window.
        QWidget* focused = QApplication::focusWidget();
        auto* target = qobject_cast<QWidget*>(watched);
        // The zone window hands its keys on to this window's hot keys.
        const bool ours = target && (target->window() == this || target->window()->objectName() == "ZoneFrm");
        if (!ours || (focused && watched != focused)) return QWidget::eventFilter(watched, event);
        FKeys->SetHotKeys([] {
            std::vector<int> v;
            const TIntegerArr& hk = *Profile().HotKeys;
            for (int i = 0; i < hk.Count(); ++i)
                v.push_back(hk[i].Value());
            return v;
        }());
        const TKeyFocus focus = FocusedKind();
        if (t == QEvent::KeyPress && focus.Kind == TFocusKind::ShownPlaylist &&
            PlaylistNavigationKey(e->key(), e->modifiers()))
            return true;
        const int vk = KeyCode(*e);
        int mods = Modifiers(e->modifiers());
        // X11 gives a key the modifiers held before it: a modifier key's own
        // press holds itself, as the cart walls' stamps expect.
        if (t == QEvent::KeyPress)
            mods |= vk == vkShift ? kmShift : vk == vkControl ? kmCtrl : vk == vkMenu ? kmAlt : 0;
        if (t == QEvent::KeyRelease) {
            if (!e->isAutoRepeat()) FKeys->FormKeyUp(vk, mods, focus);
            return QWidget::eventFilter(watched, event);
        }
        bool used = FKeys->FormKeyDown(vk, mods, focus);
        const QString text = e->text();
        if (!text.isEmpty() && !(mods & (kmCtrl | kmAlt))) used = FKeys->FormKeyPress(text[0], focus) || used;
        if (used) return true;
    }
    if (watched == imgVolume && t == QEvent::MouseButtonRelease) ToggleMute();
    if ((watched == lbPTT1 || watched == lbPTT2) &&
        (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease)) {
        // Push to talk: the microphone is on while the mouse is held.
        TKxButton2* b = watched == lbPTT1 ? MicBtn : MicBtn2;
        b->SetDown(t == QEvent::MouseButtonRelease);
        if (b == MicBtn2) MicBtn->SetDown(b->Down());
        MicBtnClick();
        return true;
    }
    if (watched == Image10 &&
        (t == QEvent::MouseButtonDblClick ||
         (t == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton))) {
        if (HasPerm(ucLogo, true) && FShell) {
            const QString file = ChooseLogoFile ? ChooseLogoFile() : QString();
            if (!file.isEmpty()) ChangeLogo(file);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kx
