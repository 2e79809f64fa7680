#include "foundation/ov_hostsettings.h"

#include "toolkit/kx_sharedslot.h"

namespace kx {

namespace {
TSharedSlot<THostSettings>& HostSlot() {
    static TSharedSlot<THostSettings> slot;
    return slot;
}
} // namespace

void SetHostSettings(THostSettings settings) { HostSlot().Set(std::move(settings)); }

std::shared_ptr<const THostSettings> HostSettings() { return HostSlot().Get(); }

} // namespace kx
