// Built into every program of an AddressSanitizer build: a program shown on
// an X server keeps the GL driver loaded to the end (toolkit/kx_gldriver.h).
#include "toolkit/kx_gldriver.h"

#include <cstdlib>

namespace {

const bool kKeptLoaded = [] {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) kx::KeepGlDriverLoaded();
    return true;
}();

} // namespace
