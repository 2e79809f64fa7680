#pragma once
// What a JACK server that died without closing leaves behind, and clearing it.
//
// A JACK server registers its name with its process id in the machine's
// registry of servers (/dev/shm/jack-shm-registry, room for eight) and
// refuses to start while the registry names another process under its name
// that still exists. A killed server stays a zombie until whoever adopted it
// reaps it, which can take a while, so a server started again under the same
// name right after the kill fails with "server already active"; its shared
// memory (about 100 MB with the dummy driver) and its socket and semaphore
// files stay behind as well.

#include <string>

namespace kx::test {

enum class TJackName {
    Free,   // no server registered under the name, or its leftovers cleared
    InUse,  // a live jackd holds the name: nothing was touched
    Unknown // the registry could not be read or locked: nothing was touched
};

// For the caller's own server name (one it holds exclusively, so no one else
// starts a server of that name meanwhile): when the registered server is gone
// or a zombie, removes its registry entry, the shared memory segments it
// allocated and its files in /dev/shm. Takes JACK's own registry lock while
// it changes the registry.
TJackName ClearDeadJackServer(const std::string& name);

// True while process `pid` exists and is neither a zombie nor dead: a zombie
// still answers kill(pid, 0).
bool ProcessLives(int pid);

} // namespace kx::test
