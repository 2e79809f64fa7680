// The music library program.
#include "base/base_program.h"

int main(int argc, char** argv) {
    return kx::RunBase(argc, argv);
}
