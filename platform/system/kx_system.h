#pragma once
// Small facts about the running system.

#include <QtCore/QString>

namespace kx::sys {

// True when the process can open a connection to an X or Wayland display.
bool HasDisplay();

} // namespace kx::sys
