#pragma once
// The main window's remaining menu commands without a display: applying
// the settings dialog's result to the running program in its fixed order,
// the update notice, the jingle buttons, the device buttons, the stream
// archive button's picture, and small helpers of the window.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace kx {

// ---------------------------------------------------------------- settings window

// What the settings dialog reports after it was closed.
struct TSettingsResult {
    bool Ok = false; // closed with OK
    bool FInputChanged = false;
    bool NeedReinitDtmf = false;
    bool EncoderSrcChanged = false;
    bool EncoderTitleFormatChanged = false;
    bool PlaylistTitleFormatChanged = false;
};

// The settings dialog (TfrmSettings): opened on the page of its tree at
// itemSel, modally; freed when Execute returns.
class ISettingsDialog {
public:
    virtual ~ISettingsDialog() = default;
    virtual TSettingsResult Execute(int itemSel) = 0;
};

// What the settings dialog changes in the running program outside the
// settings objects (the main window implements it; tests record).
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    // The caption of the window's scheduler menu item (the Scheduler node).
    virtual QString SchedulerCaption() = 0;
    // The shell's resume-playback switch that the resume state consults.
    virtual void SetResumeOption(bool on) = 0;
    virtual void SetTaskbarButton(bool shown) = 0;
    virtual void SetVolumeCurve(bool logarithmic) = 0;
    virtual void SetMicGain(int dB) = 0;          // the microphone input, when open
    virtual void SetLocalEchoMuted(bool muted) = 0; // the microphone's local monitor
    virtual void SetDTMFDelay(int ms) = 0;
    virtual void MicBtnClick() = 0;
    virtual bool MicOn() = 0;
    virtual void ApplyVolumeSlider() = 0; // tbVolPosChange
    virtual void SaveProfile() = 0;       // to the current profile file
    // Ends this process through the guard program, which starts it again;
    // throws std::system_error when the guard cannot be started.
    virtual void RestartThroughGuard() = 0;
};

// The settings dialog's tree nodes, counted from the top (children
// included): the index callers hand to Execute.
enum TSettingsPage {
    spGeneral = 0,
    spFileTypes = 1,
    spPlayback = 2,
    spMisc = 3,
    spFading = 4,
    spRecording = 5,
    spView = 6,
    spStyle = 7,
    spSilenceDetector = 8,
    spBroadcast = 9,
    spMetadata = 10,
    spLogFiles = 11,
    spVideo = 12,
    spControls = 13,
    spDTMF = 14,
    spAPI = 15,
    spScheduler = 16,
    spRelay = 17,
    kSettingsPageCount = 18,
};

// What applying the result does to the program, one call per step.
class ISettingsApplyPort {
public:
    virtual ~ISettingsApplyPort() = default;
    virtual bool HasSettingsRight() = 0; // ucSettings, with its message
    virtual int PlaybackButtonStyle() = 0;
    virtual bool MicDown() = 0;
    virtual void ClickMic() = 0;
    virtual void InitInputs() = 0;
    virtual int DTMFSource() = 0;
    virtual void RestartDTMFChecker() = 0; // StopDTMFChecker, then UpdateDTMFChecker
    virtual void InitPrelistenOutput() = 0; // when not initialised yet
    virtual void ApplyResampleQuality() = 0;
    virtual void ApplyProxySettings() = 0;
    virtual void UpdateStatusDisplay() = 0;
    virtual void ApplyWindowColor() = 0; // SetFormBackColor(WindowColor), LV invalidated
    virtual void ApplyNowPlayingVis() = 0;
    virtual void ApplyVisThread() = 0; // stop and reset or start, by DisableVisThread
    virtual void ApplyFilters() = 0;   // AddLPF, AddHPF
    virtual void UpdateMicDisplay() = 0; // lbPTT1 and the microphone buttons
    virtual void SetBroadcastSource() = 0;
    // Under the broadcast lock (Enter/Leave always paired).
    virtual void EnterBroadcastLock() = 0;
    virtual void LeaveBroadcastLock() = 0;
    virtual int OutputCount() = 0;
    virtual void ReattachEncoderSource(int index) = 0;
    virtual void StopReconnectTimers() = 0; // StopReconnectTimer(-1)
    virtual bool BroadcastEnabled() = 0;    // bEnableBroadcast
    virtual bool EncoderRunning(int index) = 0;
    virtual void StartEncoder(int index) = 0;
    virtual void UpdateEncodersTitle() = 0;
    virtual void ApplyRemoteControl() = 0; // EnableRemoteControl(RemoteEnable)
    virtual void SavePlayerIni() = 0;      // under the broadcast lock
    virtual void SaveSystemIni() = 0;
    virtual void UpdateInterfaceFromProfile() = 0;
    virtual QString CurrentProfileFile() = 0;
    virtual void SaveProfile(const QString& fileName) = 0;
    virtual void UpdateTimeZoneOffset() = 0;
    virtual void UpdateDeviceButtons() = 0;
    virtual void ResetPlaylistTitles() = 0; // CheckedIntro cleared, UpdateNum(unfNoUpdDupes)
    virtual void LoadButtonStyles() = 0;    // with force
    virtual void UpdateTabHeights() = 0;
    virtual void SetEncoderTitleUpdateTimer() = 0;
};

// OpenSettingsWindow: the rights check, the dialog on page catIdx, and on OK
// its result applied in order. Returns the dialog's result (Ok false when
// refused or cancelled).
TSettingsResult OpenSettingsWindow(int catIdx, ISettingsDialog& dialog, ISettingsApplyPort& port);

// ---------------------------------------------------------------- playlist pop-up menu

// What the playlist pop-up menu shows for the shown list's selected row.
struct TPlaylistMenuInput {
    bool HasSelection = false;
    QString FileName;       // of the selected row
    int Index = -1;         // of the selected row
    int RowCount = 0;
    int SelCount = 0;
    QString CustomCrossfade;  // the row's custom crossfade column
    bool ShownIsPlaying = false;  // the shown list is the playing list
    bool PlaylistPlaying = false; // a playlist plays
    bool Queued = false;          // the row waits in the playback queue
};
struct TPlaylistMenuState {
    bool SetstarttimeVisible = true, SetstarttimeEnabled = false;
    bool ExpandVisible = false;
    bool CuebenchEnabled = false, ConvertEnabled = false, PrelistenEnabled = false;
    bool BlendLoomEnabled = false, BlendLoom3Enabled = false;
    bool RemoveCustomCrossfadeVisible = false;
    bool RemoveFromQueueVisible = false;
    bool RowItemsEnabled = false;      // open location, queue, move under, rename
    bool RatingTypeEnabled = false;    // Rating1, SetFileType1
};
TPlaylistMenuState PlaylistMenuState(const TPlaylistMenuInput& in);

// ---------------------------------------------------------------- update notice

// Version numbers compared part by part as numbers ("5.10" > "5.9"); a
// missing part counts as 0. Negative, 0 or positive.
int CompareVersions(const QString& a, const QString& b);
// A version the update service may name: four numbers "a.b.c.d".
bool UsableVersion(const QString& version);
// The notice is shown for a usable latest version that is newer than the
// installed one (the check dialog follows the same rule).
bool UpdateNoticeDue(const QString& installedVer, const QString& latestVer);

// ---------------------------------------------------------------- jingles

struct TJingleButton {
    bool ButtonEnabled = false, ButtonVisible = false;
    QString ButtonHint;
    bool ItemEnabled = false;
    QString ItemHint;
};
struct TJingleState {
    std::vector<TJingleButton> Buttons; // tbj1 … tbj9 and jin1 … jin9
    bool SeparatorVisible = false;      // ToolButton25
};
struct TJinglePorts {
    std::function<bool(const QString&)> FileExists;
    std::function<QString(const QString&)> DisplayName; // GetDisplayFileName
    std::function<int64_t(const QString&)> DurationMs;  // through the duration cache
};
// jingles: the profile's list (entries 1 to 9 used); hintFormat holds "%s".
TJingleState CheckJingles(const QStringList& jingles, const QString& hintFormat, const TJinglePorts& ports);

// ---------------------------------------------------------------- devices, archive

// Output method -1 is off; method 0 with device 0 is the no-sound device.
struct TDeviceChoice {
    int Method = -1;
    int Device = 0;
};
// btMute (and ToolButton29) visible for a real monitor output.
bool MonitorMuteVisible(const TDeviceChoice& monitor);
// N65 visible when a line input is configured.
bool LineInputItemVisible(const TDeviceChoice& line1, const TDeviceChoice& line2);
// The stream-archive button's picture.
inline int StreamArchiveImage(bool recording) {
    return recording ? 93 : 92;
}

// ---------------------------------------------------------------- helpers

// Natural comparison of two file names of a list (ascending).
int CompareListItemsNatural(const QStringList& list, int index1, int index2);
QString StripAmpersands(const QString& text);
// The radio item a WorkZones value checks (1, 2 or 3).
int WorkZoneItem(int workZones);

} // namespace kx
