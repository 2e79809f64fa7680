// The on-air program.
#include "shell/ov_playerprogram.h"

int main(int argc, char** argv) {
    return kx::RunPlayer(argc, argv);
}
