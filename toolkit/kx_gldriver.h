#pragma once

namespace kx {

// Under AddressSanitizer: keeps Mesa's software GL driver, which the X11
// plug-in loads for its GL contexts, loaded to the end of the process. It is
// otherwise unloaded before the leak check at exit, and the blocks it keeps
// for the whole process, held by its own globals, then show as leaks of
// "<unknown module>". Does nothing in other builds.
void KeepGlDriverLoaded();

} // namespace kx
