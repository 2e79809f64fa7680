#pragma once
// The DSP chains' frames in the player: the main chain's frame in the DSP
// panel pnDSP of the window's FX page, and the microphone's DSP window
// behind the window's DSP command and the settings' microphone DSP button.
// Both follow the DSP right. Main thread only.

namespace kx {

class TForm1;
class TMicDSPFrm;
class TDSPManagerFr;

// Puts both frames in place (the window's services then serve the
// microphone's window).
void InstallDSPFrames(TForm1& form);
// What InstallDSPFrames made (null before).
TDSPManagerFr* MainDSPFrame(TForm1& form);
TMicDSPFrm* MicDSPWindow(TForm1& form);

} // namespace kx
