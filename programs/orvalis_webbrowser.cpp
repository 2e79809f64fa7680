// The web page program that lives in a web tab of the player.
#include "webbrowser/wb_program.h"

int main(int argc, char** argv) {
    return kx::RunWebBrowser(argc, argv);
}
