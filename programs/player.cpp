// The on-air program.
#include "broadcast/broadcast_player.h"
#include "dialogs/ov_playersettings.h"
#include "shell/ov_playerprogram.h"

// Passes RunPlayer the main window and broadcast makers, and returns its result.
int main(int argc, char** argv) {
    return kx::RunPlayer(argc, argv, kx::MakeMainWindowWithSettings, kx::MakePlayerBroadcast);
}
