/*
 * Keeps closures in a mutex-guarded table under increasing numbers, which travel through callbacks
 * in the shape of void pointers. PostSyncLink queues just the number, and the closure is looked up
 * when the main thread runs the task, so a removal before then cancels it.
 */
#include "audio/audio_synclink.h"

#include "toolkit/kx_threads.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace kx {

namespace {
struct TLinks {
    std::mutex Lock; // guards Map and Next
    std::map<uintptr_t, std::function<void()>> Map;
    uintptr_t Next = 1;
};
TLinks& Links() {
    static TLinks l;
    return l;
}
} // namespace

void* AddSyncLink(std::function<void()> onMain) {
    TLinks& l = Links();
    std::lock_guard lock(l.Lock);
    const uintptr_t id = l.Next++;
    l.Map.emplace(id, std::move(onMain));
    return reinterpret_cast<void*>(id);
}

void RemoveSyncLink(void* token) {
    TLinks& l = Links();
    std::lock_guard lock(l.Lock);
    l.Map.erase(reinterpret_cast<uintptr_t>(token));
}

void PostSyncLink(void* token) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(token);
    QueueInMainThread([id] {
        std::function<void()> f;
        {
            TLinks& l = Links();
            std::lock_guard lock(l.Lock);
            const auto it = l.Map.find(id);
            if (it == l.Map.end()) return;
            // Copied out so that the closure runs unlocked and may itself add or remove links, its
            // own included.
            f = it->second;
        }
        f();
    });
}

void SyncLinkProc(unsigned, unsigned, unsigned, void* user) {
    PostSyncLink(user);
}

} // namespace kx
