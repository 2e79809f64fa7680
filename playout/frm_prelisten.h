#pragma once
// The pre-listen window ("Monitor"): the operator hears a track, cart,
// stream or input on the pre-listen output (output role 2) without touching
// the on-air output. One small tool window on top, at most one at a time:
// ShowPrelisten opens it or reuses it for the next file; it closes itself at
// the end of the file. It can step to the previous or next row of the list
// the file came from (the main playlist's visible list or a library search
// frame's results), automatically after a set time, and can mute the on-air
// playlist while it plays.
//
// Main thread only.

#include "audio/AudioEngine.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QGroupBox;

namespace kx {

class TKxListModel;

// What the window needs of the main window.
class IPrelistenHost {
public:
    virtual ~IPrelistenHost() = default;
    // The main playlist's visible list; null none.
    virtual TKxListModel* VisiblePlaylist() = 0;
    // The file a row of that list gives: a track-list row the next track it
    // would give (peeked, not taken), otherwise the row's file.
    virtual QString PlaylistRowFile(int row) = 0;
    // The on-air playlist's mute switch.
    virtual bool PlaylistMuted() = 0;
    virtual void ToggleMute() = 0;
    // Opens the settings window on its device page.
    virtual void OpenDeviceSettings() = 0;
    // The window the pre-listen window is centred on at first; null none.
    virtual QWidget* MainWindow() = 0;
};
void SetPrelistenHost(IPrelistenHost* host);
IPrelistenHost* PrelistenHost();

// Sources of ShowPrelisten.
enum : int { psrcPlaylist = 0, psrcNone = -1 }; // any other: a search frame's registry id

// The dialogs the window asks; each defaults to a message box. Tests answer.
struct TPrelistenDialogs {
    // Warning: the output is unusable (s35 with the code).
    std::function<void(const QString& text)> DeviceWarning;
    // Error s29 with Yes/No; true: open the device settings.
    std::function<bool(const QString& text)> PlayError;
    // "Unable to play! Error code %d (%s)." of a failed stream.
    std::function<void(const QString& text)> StreamError;
};
TPrelistenDialogs& PrelistenDialogs();

class TRearPlay;

// Opens or reuses the window and starts the file; true when it plays.
bool ShowPrelisten(const QString& fileName, bool showNavigation, int source);
// Closes the window when it exists.
void ClosePrelisten();
// The window, null none.
TRearPlay* PrelistenWindow();
// Another output role in use has the same method and device as role 2.
bool IsPrelistenDeviceShared();
// Opens the device of the pre-listen output (a device of the sound layer)
// unless it is open already; the thread's current device stays the one it
// was. 0 when it is open, -1 when the output is no device of the sound layer
// or the no-sound device, else the sound layer's error code.
int OpenPrelistenDevice();
// The position the window was last at (kept for the run).
QPoint LastPrelistenPos();

class TRearPlay final : public QWidget, public IAudioEngineOwner {
    Q_OBJECT
public:
    explicit TRearPlay(QWidget* parent = nullptr);
    ~TRearPlay() override;

    HSTREAM hPlayback = 0;
    std::unique_ptr<TAudioEngine> E;
    double SongLen = 0;
    int FIdx = 0;
    bool InitDone = false;
    QString FN;
    int SrcW = 0; // registry id of the search frame the file came from; 0 none

    // Prepares the engine and starts FN; false when it cannot play.
    bool Init();
    void CreateEngine();
    // Sets FIdx and the caption "[n] name".
    void SetIndex(int index);
    void ShowNavigation(bool on);
    bool NavigationShown() const;
    void ArmAdvance();
    // Previous (-1) or next (1) in the source list, wrapping.
    void Step(int delta);
    void SeekAt(int x);
    void SetVolumePos(int v);
    void MuteClick(bool on);
    void SetAdvanceSeconds(int seconds);
    void SetAdvanceOn(bool on);
    // Closes (stop button, Escape, the end, a failure): the window goes.
    void CloseWindow();

    int EngineEnded(TAudioEngine* engine) override;
    int EnginePosition(TAudioEngine* engine, int what) override;
    void NetStreamStatus(int32_t streamID, int kind) override;

    QLabel* Label2 = nullptr; // title
    QProgressBar* pb = nullptr;
    QSlider* tbVolume = nullptr;
    QLabel* Label1 = nullptr; // volume
    QLabel* Label3 = nullptr; // time
    QCheckBox* chMutePlaylist = nullptr;
    QGroupBox* GroupBox1 = nullptr; // navigation
    QPushButton *Button5 = nullptr, *Button6 = nullptr, *Button1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSpinBox* Edit1 = nullptr;
    TTimer Timer1{500, false};
    TTimer Timer2{10000, false};
    TTimer CloseTimer{500, false};
    TTimer FreeTimer{1, false}; // frees a closed window

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Timer1Timer();
    bool FClosing = false;
    int FDevice = 0; // the sound layer's device of this pre-listen (method 0)
};

} // namespace kx
