#pragma once
// Live inputs (microphone, line inputs). One recording device is opened once
// however many consumers use it: a TInputSrc per distinct slot configuration
// records and copies every captured block to the channels of its consumers;
// a TKxInput is a consumer handle bound to an input slot of the system
// settings. Method 0 records through the sound layer's recording devices
// (PulseAudio, ALSA and JACK inputs in one list), method 1 through the direct
// method's ALSA inputs (BASS_WASAPI_…), method 2 through channels of a JACK
// client (BASS_ASIO_…), two different channels joined into a stereo source.
//
// Where the machine has no recording device at all (or a slot asks for the
// no-sound input), a configured input is a silent input: its channels play
// silence instead of failing.
//
// Main thread only, except FanOut and the recording procedures (recording
// threads).

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace kx {

// The values of an input slot the device depends on.
struct TInputSlot {
    int Method = -1; // -1 not used
    int DeviceIdx = -1;
    int Chan1 = 0, Chan2 = -1;
    bool Stereo = true, EventDriven = false, KeepAlive = false;
    bool NoSound = false; // the silent input of a machine without a recording device
    bool Fed = false;     // no device: blocks arrive only through TInputSrc::FanOut (tests)
};
// Where slots come from: the system settings' inputs by default.
using TInputSlotProvider = std::function<TInputSlot(int slot)>;
void SetInputSlotProvider(TInputSlotProvider provider);
TInputSlot GetInputSlot(int slot);
// 56 characters: the seven values, each "%8d".
QString InputConfigHash(const TInputSlot& s);

class TKxInput;

class TInputSrc {
public:
    explicit TInputSrc(int slot);
    ~TInputSrc();
    TInputSrc(const TInputSrc&) = delete;
    TInputSrc& operator=(const TInputSrc&) = delete;

    HSTREAM GetNewChan(TKxInput* owner, DWORD flags, bool dummy);
    void StopChan(HSTREAM c, bool delOnly);
    // One captured float block to every consumer channel (at most 16).
    void FanOut(const float* block, DWORD bytes);

    const QString& Hash() const { return FHash; }
    int InputIdx() const { return FInputIdx; }
    int ChanCount() const { return int(FChanList.size()); }
    bool Silent() const { return FSilent; }
    bool DeviceInitialized() const { return FDeviceInitialized; }
    // An ASIO (JACK) source with KeepAlive keeps its device open without channels.
    bool KeepAlive() const { return FSlot.Method == 2 && FSlot.KeepAlive; }
    int SampleRate() const { return FSampleRate; }
    int Chans() const { return FChans; }
    std::atomic<int> FAmp{0}; // dB

    struct TChan {
        HSTREAM Chan;
        HSYNC Sync;
        TKxInput* Obj;
        bool Dummy;
    };
    const std::vector<TChan>& ChanList() const { return FChanList; }

private:
    bool InitDevice();
    bool InitWasapi();
    bool InitAsio();
    bool StartDevice();
    void StopDevice();
    void RebuildFanOut();
    void Report(const QString& text, bool asio = false);
    static BOOL RecordProc(HRECORD, const void* buffer, DWORD length, void* user);
    static DWORD WasapiProc(void* buffer, DWORD length, void* user);
    static DWORD AsioProc(BOOL input, DWORD channel, void* buffer, DWORD length, void* user);
    static void FreeSync(HSYNC, DWORD channel, DWORD, void* user);

    int FInputIdx;
    QString FHash;
    TInputSlot FSlot;
    bool FDeviceInitialized = false, FSilent = false;
    HRECORD FRecChan = 0;
    int FChans = 0, FSampleRate = 0;
    QWORD FPrebuf = 0;
    int FRecDev = -1, FRecApi = -1, FRecC1 = 0, FRecC2 = -1;
    std::vector<TChan> FChanList;
    struct TData {
        std::array<HSTREAM, 16> C{};
        std::array<bool, 16> D{};
        int Cnt = 0;
        std::shared_mutex L;
    } FData;
    std::shared_ptr<TInputSrc*> FSelf;
};

class TKxInput {
public:
    TKxInput();
    ~TKxInput();
    TKxInput(const TKxInput&) = delete;
    TKxInput& operator=(const TKxInput&) = delete;

    // Binds the handle to a slot; slots with the same configuration share a
    // source.
    void SetInputIdx(int slot);
    int InputIdx() const { return FInputIdx; }
    void SetAmp(int dB);
    HSTREAM CreateChan(DWORD flags);
    HSTREAM CreateDummyChan(DWORD flags);
    void FreeChan(HSTREAM c);
    void FreeAllChans();
    TInputSrc* Input() const { return FInput; }

private:
    TInputSrc* FInput = nullptr;
    QString FHash;
    int FInputIdx = -1;
};

// Sources alive now (tests).
int InputSourceCount();

} // namespace kx
