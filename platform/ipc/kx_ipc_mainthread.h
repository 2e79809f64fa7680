#pragma once
// Points the message layer at the toolkit's main-thread queue (kx_threads.h):
// incoming messages become queued closures, and a send on the main thread
// waits in MainThreadWaitFor, which runs them.

#include "platform/ipc/kx_ipc.h"
#include "toolkit/kx_threads.h"

namespace kx::ipc {

inline void UseToolkitMainThread() {
    TMainThreadHooks h;
    h.IsMainThread = [] { return kx::IsMainThread(); };
    h.Queue = [](std::function<void()> closure) { kx::QueueInMainThread(std::move(closure)); };
    h.WaitServing = [](const std::function<bool()>& done, int64_t timeoutMs) {
        return kx::MainThreadWaitFor(done, timeoutMs);
    };
    h.Wake = [] { kx::NotifyMainThread(); };
    SetMainThreadHooks(std::move(h));
}

} // namespace kx::ipc
