#pragma once
// The settings dialog: a category tree of 18 nodes beside a stack of pages;
// every simple control is bound to a key of the player, system or profile
// settings (frm_settings_rows.cpp). OK checks the pages, stores every
// control, the start verbs, the autostart entry and the priority, saves
// system.ini and player.ini and offers a restart when a change needs one.
// Cancel stores nothing. TSettingsDialog opens it for the main window.
//
// Main thread only.

#include "dialogs/ov_settingsbind.h"
#include "dialogs/ov_settingspage.h"
#include "mainwindow/ov_mainmenus.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <vector>

class QLabel;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kx {

class TDeviceGroups;
class TSidechainFrm;
class TStartupOptionsFrm;

class TfrmSettings : public QDialog, public ISettingsPageHost {
    Q_OBJECT
public:
    // host: the running program (null: nothing outside the settings is
    // touched, as in tests of the pages).
    explicit TfrmSettings(ISettingsHost* host, QWidget* owner = nullptr);
    ~TfrmSettings() override;

    // ---- data model
    int ItemSel = 0;
    bool InitFinishedFlag = false;
    bool NeedRestart = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool FInputChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
    std::vector<int> RestartDevicesIdx;
    bool Prv_NoRealOutDevices = false;
    bool bInUpdateList = false;

    // Fills every control (what showing the dialog does; safe to call once
    // before exec in tests).
    void LoadSettings();
    // OK: false when a page keeps the dialog open.
    bool ApplyOk();
    TSettingsResult Result() const;

    const TSettingsBinding& Binding() const { return FBinding; }
    QTreeWidget* Tree() const { return FTree; }
    QString Heading() const;
    // The help topic of the page shown ("" for none).
    QString HelpTopic() const;
    // A page of another unit placed at its objectName's placeholder.
    void PlacePage(TSettingsPageFr* page);
    // A page of another unit in place of a placeholder control of a page.
    void ReplaceWithPage(QWidget* placeholder, TSettingsPageFr* page);
    const std::vector<TSettingsPageFr*>& Pages() const { return FPages; }
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Message boxes (tests answer them): returns the button pressed.
    std::function<QMessageBox::StandardButton(const QString& text, const QString& caption, QMessageBox::Icon,
                                              QMessageBox::StandardButtons)>
        Message;
    // Re-initialises one output after its device changed (the device
    // dialogs fill it); throws std::exception with the reason.
    std::function<void(int output)> ReinitOutput;
    // After the outputs were re-initialised: the error lines of every
    // output; then, on every OK, the main mix's silence flag.
    std::function<void()> ReportDeviceErrors, UpdateMixerFlags;
    // The microphone's DSP window (the button is off without one).
    std::function<void()> ShowMicDSP;
    // After OK stored the settings: the program takes the new values.
    std::function<void()> SettingsStored;
    // The sound device groups of the Playback and Recording pages.
    TDeviceGroups& Devices() { return *FDevices; }
    // The side-chain and start-up dialogs, created on first use.
    void ShowSidechain();
    void ShowStartupOptions();
    TSidechainFrm* Sidechain() const { return FSidechain; }
    TStartupOptionsFrm* StartupOptions() const { return FStartupOptions; }
    // The program the autostart entry starts (default: this executable).
    QString ProgramPath;

    // ---- ISettingsPageHost
    void SetNeedRestart() override { NeedRestart = true; }
    bool InitFinished() const override { return InitFinishedFlag; }
    TProfileStd& EditedProfile() override;
    bool BroadcastBoxChecked() const override;
    void StartEncoder(int index) override;
    void StopEncoder(int index) override;
    bool EncoderRunning(int index) const override;
    void UpdateEncoderStatus() override {}
    void DeleteStatsForEncoder(const QString& encoderId) override;
    bool Ask(const QString& text, const QString& caption) override;
    void Inform(const QString& text, const QString& caption) override;
    void ShowError(const QString& text) override;

    // Encoders as the pages reach them (the program's broadcasting).
    struct TEncoderPorts {
        std::function<void(int)> Start, Stop;
        std::function<bool(int)> Running;
        std::function<void(const QString&)> DeleteStats;
    } Encoders;

private:
    void BuildPages();
    QWidget* BuildRowsPage(const QString& name, const std::vector<TBindRow>& rows);
    void AddExtras();
    void Translate();
    void TreeChanged(QTreeWidgetItem* item);
    void SelectNode(int absoluteIndex);
    void HookRows();
    void UpdateDependentControls();
    void StoreOutside();
    void OfferRestart();
    QWidget* W(const char* name) const;

    ISettingsHost* FHost;
    QTreeWidget* FTree = nullptr;
    QStackedWidget* FStack = nullptr;
    QLabel* FHeading = nullptr;
    TSettingsBinding FBinding;
    std::vector<TSettingsPageFr*> FPages;
    QString FStoredTitleFormat, FStoredPlaylistTitleFormat;
    double FStoredDtmfDelay = 0;
    TDeviceGroups* FDevices = nullptr;
    TSidechainFrm* FSidechain = nullptr;
    TStartupOptionsFrm* FStartupOptions = nullptr;
};

TfrmSettings* CreateSettingsForm(ISettingsHost* host, QWidget* owner);
// The tree node that shows a page or sub-page (-1: none).
int SettingsNodeOfPage(const QString& page);

// The main window's settings dialog: a new TfrmSettings per Execute.
class TSettingsDialog final : public ISettingsDialog {
public:
    TSettingsDialog(ISettingsHost& host, QWidget* owner) : FHost(host), FOwner(owner) {}
    TSettingsResult Execute(int itemSel) override;
    // Runs with the dialog before it is shown (tests drive it from here).
    std::function<void(TfrmSettings&)> OnShown;
    std::function<void(TfrmSettings&)> Prepare; // encoder ports, device hook

private:
    ISettingsHost& FHost;
    QWidget* FOwner;
};

} // namespace kx
