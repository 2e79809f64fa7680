// The playlist generator.
#include "listsmith/ls_program.h"

int main(int argc, char** argv) {
    return kx::RunListsmith(argc, argv);
}
