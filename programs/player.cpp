// The on-air program.
#include "broadcast/broadcast_player.h"
#include "mainwindow/plmain.h"
#include "shell/ov_playerprogram.h"

int main(int argc, char** argv) {
    return kx::RunPlayer(argc, argv, kx::MakeMainWindow, kx::MakePlayerBroadcast);
}
