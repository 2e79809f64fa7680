#pragma once
// Sync procedures of the sound layer may be delivered after the object that
// set them is gone (a notice queued just before the channel was freed still
// carries its user value). A sync link is what such a procedure gets as its
// user value instead of a pointer: a number that is looked up again on the
// main thread, where the object removes it when it goes.

#include <functional>

namespace kx {

// Main thread. The token is never reused.
void* AddSyncLink(std::function<void()> onMain);
// Main thread. Closures already queued for the token do not run.
void RemoveSyncLink(void* token);
// Any thread (a sync procedure): runs the token's closure on the main thread
// if the token is still there by then.
void PostSyncLink(void* token);
// A SYNCPROC that posts its user value's link.
void SyncLinkProc(unsigned handle, unsigned channel, unsigned data, void* user);

} // namespace kx
