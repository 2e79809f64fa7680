/*
 * Connects the settings dialog to the running player. The dialog calls the host object, which
 * passes changes on to the main window, its shell, BASS or the microphone input; several setters
 * do nothing while their target is missing. A holder object, child of the window, keeps host and
 * dialog together, and its Prepare callback fills in the dialog's hooks from the window's shell.
 * The menus get a plain pointer to that dialog, so the holder must live as long as they can open
 * it.
 */
#include "dialogs/ov_playersettings.h"

#include "audio/audio_init.h"
#include "audio/KxInput.h"
#include "audio/ov_dtmf.h"
#include "broadcast/broadcast_player.h"
#include "dialogs/frm_hk.h"
#include "dialogs/frm_playlistcolumns.h"
#include "dialogs/frm_settings.h"
#include "dialogs/ov_supportdialogs.h"
#include "dialogs/ov_playerdsp.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_taskbar.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "platform/sound/kx_sound.h"
#include "shell/ov_playershell.h"

#include <QtWidgets/QWidget>

#include <memory>

namespace kx {

QString TFormSettingsHost::SchedulerCaption() {
    return FForm.Schedule1 ? FForm.Schedule1->text() : QStringLiteral("Scheduler");
}

void TFormSettingsHost::SetResumeOption(bool on) {
    if (FForm.Shell()) FForm.Shell()->ResumeOption = on;
}

void TFormSettingsHost::SetTaskbarButton(bool shown) {
    // Qt gives a null handle until the widget has a native window; there is then no taskbar button
    // to change.
    QWindow* w = FForm.windowHandle();
    if (!w) return;
    if (shown)
        AddTaskbarTab(w);
    else
        DeleteTaskbarTab(w);
}

void TFormSettingsHost::SetVolumeCurve(bool logarithmic) {
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, logarithmic ? 1 : 0);
}

void TFormSettingsHost::SetMicGain(int dB) {
    if (TKxInput* mic = TAudioInit::Input(0)) mic->SetAmp(dB);
}

void TFormSettingsHost::SetLocalEchoMuted(bool muted) {
    // Muting sets the volume to 0 and leaves the stream running, so unmuting needs no restart.
    if (const HSTREAM split = TAudioInit::MicSplit()) BASS_ChannelSetAttribute(split, BASS_ATTRIB_VOL, muted ? 0.f : 1.f);
}

void TFormSettingsHost::SetDTMFDelay(int ms) {
    // The kx:: prefix reaches the free function; without it the name would mean this method, which
    // would call itself without end.
    kx::SetDTMFDelay(ms);
}

void TFormSettingsHost::MicBtnClick() {
    FForm.MicBtnClick();
}

bool TFormSettingsHost::MicOn() {
    return FForm.MicOn();
}

void TFormSettingsHost::ApplyVolumeSlider() {
    FForm.tbVolPosChange();
}

void TFormSettingsHost::SaveProfile() {
    if (FForm.Shell()) FForm.Shell()->SaveProfile(CurrentProfilePath(), false);
}

void TFormSettingsHost::RestartThroughGuard() {
    FForm.Menus().Restart.RestartThroughGuard();
}

namespace {

// Lives as a child of the window, so the window is its one owner.
class TSettingsDialogHolder final : public QObject {
public:
    explicit TSettingsDialogHolder(TForm1& form)
        : QObject(&form), Host(form), Dialog(Host, &form) {
        // The stream outputs the pages tick and untick are the program's.
        Dialog.Prepare = [&form](TfrmSettings& dlg) {
            // Set before the shell test, so this hook is there even when the window has no shell.
            dlg.ShowMicDSP = [&form] { form.Services().ShowMicDSP(); };
            TPlayerShell* shell = form.Shell();
            if (!shell) return;
            // The outputs whose device changed open again on OK.
            dlg.ReinitOutput = [](int output) { ReinitOutputDevice(output); };
            dlg.ReportDeviceErrors = [] { ReportAllDeviceInitErrors(); };
            dlg.UpdateMixerFlags = [] { TAudioInit::UpdateMixerChannelFlags(); };
            dlg.SettingsStored = [shell] { shell->UpdateHostSettings(); };
            IShellBroadcast& b = shell->Broadcast();
            dlg.Encoders.Start = [&b](int i) { b.StartEncoder(i); };
            dlg.Encoders.Stop = [&b](int i) { b.StopEncoder(i); };
            dlg.Encoders.Running = [&b](int i) { return b.EncoderRunning(i); };
            dlg.Encoders.DeleteStats = [&b](const QString& id) {
                // With another kind of IShellBroadcast, or while StatsData gives null, the
                // deletion is skipped.
                if (auto* pb = dynamic_cast<TPlayerBroadcast*>(&b))
                    if (Tdm_stats* stats = pb->StatsData()) stats->DeleteDataForEncoder(id);
            };
        };
    }
    // Host stands before Dialog because members are built in declaration order and destroyed in
    // reverse, and Dialog is constructed with Host.
    TFormSettingsHost Host;
    TSettingsDialog Dialog;
};

} // namespace

void InstallPlayerDialogs(TForm1& form) {
    auto* holder = new TSettingsDialogHolder(form);
    holder->setObjectName(QStringLiteral("SettingsDialogHolder"));
    form.Menus().SettingsDialog = &holder->Dialog;
    InstallSupportDialogs(form);
    TForm1* f = &form;
    form.Menus().ShowHotKeys = [f] { ShowHotKeys(f); };
    form.Menus().ShowPlaylistColumns = [f] { TPlaylistColumnsFrm::ShowForm(*f); };
    InstallDSPFrames(form);
}

TPlayerWindow MakeMainWindowWithSettings() {
    TPlayerWindow w = MakeMainWindow();
    // A window of another type is returned as it is, without the dialogs.
    if (auto* form = dynamic_cast<TForm1*>(w.Widget.get())) InstallPlayerDialogs(*form);
    return w;
}

} // namespace kx
