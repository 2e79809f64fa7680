#pragma once
// The program block of the music library program: the settings module on
// the data folder the player uses, the track-information store, the sound
// layer for decoding, the library window and the message loop.
#include "library/TagEdit.h"

namespace kx {

// The track-information settings of the system settings as this program
// uses them (tags always read in this process).
TTrackInfoSettings BaseTrackInfoSettings();

// Runs the program; returns the process's exit code.
int RunBase(int argc, char** argv);

} // namespace kx
