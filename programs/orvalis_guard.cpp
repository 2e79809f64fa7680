// The watchdog guard: restarts the player after a crash, a fatal error or
// a hang.
#include "shell/ov_watchdog.h"

int main(int argc, char** argv) {
    return kx::RunGuardProgram(argc, argv);
}
