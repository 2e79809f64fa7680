#pragma once
// The debug window: a small tool window over the main window that shows the
// state of the mix and the outputs five times a second. It only reads.
// The texts come from a snapshot by a pure function; the window takes a
// snapshot on each tick of its 200 ms timer.

#include "toolkit/kx_timer.h"

#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace kx {

class TForm1;

struct TDebugEngine {
    QString FileName;
    int Volume = 0, State = 0;
    double FadeOutSec = 0, MixSec = 0;
    bool HasAmp = false;
    int AmpCount = 0, AmpQuiet = 0;
    double AmpHigh = 0;
};

struct TDebugOutput {
    int64_t QueuedBytes = 0;
    double QueuedSec = 0;
};

struct TDebugSnapshot {
    int64_t SessionMs = 0, TotalMs = 0;
    int FadeType = 0, MarkedIndex = -1;
    std::vector<TDebugEngine> Engines; // newest first
    int MinOverlayVolume = 0;
    std::vector<TDebugOutput> Outputs;
    QString DTMFDigits, DTMFSource;
    std::optional<int64_t> DriftMs;
    std::optional<int> Handles;
    std::optional<double> CpuPercent;
    int64_t MainWindow = 0;
};

struct TDebugTexts {
    QString Running, Total, FadeType, Index, FadeOut, Mix, AmpCount, AmpHigh, AmpQuiet, Streams, Volumes,
        Handles, Outputs, DTMF, DTMFSource, Drift, Cpu, MainWindow;
};

// The value labels' texts; a missing engine or gain state shows "–".
TDebugTexts DebugTexts(const TDebugSnapshot& s);

// The state of the running player (main thread; outputs read under the
// broadcast lock).
TDebugSnapshot TakeDebugSnapshot(TForm1& form);

class TfrmDebug final : public QWidget {
    Q_OBJECT
public:
    // snapshot: what each tick shows.
    TfrmDebug(QWidget* owner, std::function<TDebugSnapshot()> snapshot);
    ~TfrmDebug() override;

    TTimer Timer1;
    QLabel *lblRunning = nullptr, *lblTotal = nullptr, *lblLaunched = nullptr, *lblFadeType = nullptr,
           *lblIdx = nullptr, *lblFadeOut = nullptr, *lblMix = nullptr, *lblAmpCount = nullptr,
           *lblAmpHigh = nullptr, *lblAmpQuiet = nullptr, *lblStreams = nullptr, *lblVolumes = nullptr,
           *lblHandles = nullptr, *lblOutputs = nullptr, *lblDTMF = nullptr, *lblDTMFSource = nullptr,
           *lblDrift = nullptr, *lblCpu = nullptr, *lblMainWindow = nullptr;
    void Refresh();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::function<TDebugSnapshot()> FSnapshot;
};

// The open debug window, or null. Main thread.
TfrmDebug* DebugWindow();
// Closes an open window; otherwise opens one over owner and starts its timer.
void ToggleDebugWindow(QWidget* owner, std::function<TDebugSnapshot()> snapshot);
void CloseDebugWindow();

} // namespace kx
