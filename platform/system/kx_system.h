#pragma once
// Small facts about the running system.

#include <QtCore/QString>

namespace kx::sys {

// True when the process can open a connection to an X or Wayland display.
bool HasDisplay();

// Gives the memory the allocator holds free back to the system. The C
// library keeps what a thread freed in that thread's pool for its next
// allocation; a process that runs for months with many short-lived worker
// threads would otherwise see its resident size creep up while the memory
// in use stays flat.
void ReturnFreeMemory();

} // namespace kx::sys
