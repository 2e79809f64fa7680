// Tags and pictures out of process for the player (library/ov_helper.h).
#include "library/ov_helper.h"

int main(int argc, char** argv) {
    return kx::RunHelperProgram(argc, argv);
}
