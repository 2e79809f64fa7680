#pragma once
// The microphone: live input 0 in the MIC mixer of the graph, with an
// optional noise gate (the side-chain) that opens when the speaker talks and
// closes after a pause, and tells the main window each time ($80D7: 1
// opened, 0 closed), so that the music dips under the voice. The gate
// starts open, and that is told too.
//
// The gate runs on the render thread as a DSP on the microphone's channel:
// it measures on the channel's own audio clock (attack and release are exact
// to the sample), slides its own gain, and hands its decisions over through
// atomics; a main-thread timer passes them on. It takes no lock and allocates
// nothing. Everything else is main thread only.

#include "platform/sound/kx_sound.h"

#include <functional>

namespace kx {

// The microphone's settings (the system settings' unless set here).
struct TMicSettings {
    int Preamp = 0;          // dB
    bool Sidechain = false;  // the gate is on
    double Threshold = -10;  // dB
    int Attack = 50;         // ms above the threshold before the gate opens
    int Release = 300;       // ms below it before the gate closes
    int FadeIn = 50;         // ms of the gate's slide up
    int FadeOut = 75;        // ms of the gate's slide down
};
void SetMicSettingsOverride(const TMicSettings* settings);

enum : int { WM_MIC_GATE = 0x80D7 };

class TMicrophone {
public:
    // Input 0 into the MIC mixer (false without the input or its channel).
    static bool Start();
    static void Stop();
    static bool Active();
    static DWORD Channel();
    // $80D7 to the main window: 1 opened, 0 closed. Main thread.
    static std::function<void(int opened)>& OnGate();
    // The microphone hook: told true when the microphone comes on, false
    // when it goes off (the stream archive registers itself).
    static std::function<void(bool on)>& MicHook();
};

} // namespace kx
