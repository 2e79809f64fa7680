#pragma once
// A process-wide value that the main thread replaces as a whole and any
// thread reads: readers get a shared snapshot that stays valid while they use
// it, whatever replaces it meanwhile. Any thread.

#include <memory>
#include <mutex>

namespace kx {

template <class T>
class TSharedSlot {
public:
    void Set(T value) {
        auto next = std::make_shared<const T>(std::move(value));
        std::lock_guard lock(FLock);
        FValue = std::move(next);
    }
    std::shared_ptr<const T> Get() const {
        std::lock_guard lock(FLock);
        return FValue;
    }

private:
    mutable std::mutex FLock; // guards FValue
    std::shared_ptr<const T> FValue = std::make_shared<const T>();
};

} // namespace kx
