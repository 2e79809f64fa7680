#pragma once
// Pre-listening a library row without a display: its own audio engine on
// the pre-listen output (output 2) through a decoding mixer of its own, the
// position text and bar, pause, volume, seeking by the bar, stepping to the
// next or previous row, and the close half a second after playback ends.
// Main thread.
#include "audio/AudioEngine.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace kx {

class TBaseIni;

// Seeking by the position bar: while dragging over a bar width wide, and
// on release over its client width (two pixels of frame less).
int64_t MiniSeekDragPos(int64_t len, int x, int width);
int64_t MiniSeekReleasePos(int64_t len, int x, int clientWidth);

class TMiniPlayer final : public IAudioEngineOwner {
public:
    static constexpr int kOutput = 2;
    TMiniPlayer();
    ~TMiniPlayer() override;

    // The library window: its selected row (-1 none), row count, selecting
    // a row (and scrolling it into view) and a row's file.
    std::function<int()> SelectedRow;
    std::function<int()> RowCount;
    std::function<void(int row)> SelectRow;
    std::function<QString(int row)> RowFile;
    // The warning of an output that cannot be used (true: help asked) and
    // the play error box.
    std::function<bool(const QString& text)> DeviceWarning;
    std::function<void(const QString& text)> PlayError;
    // The display changed; the window should close.
    std::function<void()> OnChanged;
    std::function<void()> OnClose;
    TBaseIni* Ini = nullptr;

    // Frees what the previous file used and plays this one; false (the
    // message shown) when the output or the file fails.
    bool Prepare(const QString& fileName);
    // Pause or resume.
    void PauseResume();
    // Next (+1) or previous (-1) row of the library window.
    void Step(int delta);
    // The volume bar, 0 to 100.
    void SetVolume(int position);
    void SeekTo(int64_t ms);
    // Stops and frees the engine, the mixer and output 2.
    void Release();

    // What the window shows.
    QString FileName;
    QString NameText;        // emptied when playback ends
    QString PosText = QStringLiteral("00:00/00:00");
    int Bar = 0;             // 0 … 1000
    int Volume = 100;
    bool ChPos = false;      // dragging on the bar
    TAudioEngine* Engine() const { return A.get(); }
    HSTREAM Mixer() const { return FMixer; }

    TTimer ProgressTimer;
    TTimer CloseTimer;
    void ProgressTick();

    int EngineEnded(TAudioEngine*) override { return 0; } // the position timer sees the end
    int EnginePosition(TAudioEngine*, int) override { return 0; }
    // A network stream shows its status and title in the name; it plays
    // once connected; a failure is reported and playback ends (the window
    // then closes as at the end of a file).
    void NetStreamStatus(int32_t streamID, int kind) override;

private:
    void Changed() {
        if (OnChanged) OnChanged();
    }
    std::unique_ptr<TAudioEngine> A;
    HSTREAM FMixer = 0;
    bool FOutputOpen = false;
};

} // namespace kx
