#include "platform/system/kx_system.h"

#include <cstdlib>

namespace kx::sys {

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace kx::sys
