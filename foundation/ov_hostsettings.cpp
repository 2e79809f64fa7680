#include "foundation/ov_hostsettings.h"

#include <mutex>

namespace kx {

namespace {
std::mutex gHostLock; // guards the settings pointer
std::shared_ptr<const THostSettings>& HostRef() {
    static std::shared_ptr<const THostSettings> host = std::make_shared<const THostSettings>();
    return host;
}
} // namespace

void SetHostSettings(THostSettings settings) {
    auto p = std::make_shared<const THostSettings>(std::move(settings));
    std::lock_guard lock(gHostLock);
    HostRef() = std::move(p);
}

std::shared_ptr<const THostSettings> HostSettings() {
    std::lock_guard lock(gHostLock);
    return HostRef();
}

} // namespace kx
