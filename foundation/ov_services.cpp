/*
 * Keeps the current provider set in one process-wide slot and derives the station time from it.
 */
#include "foundation/ov_services.h"

#include "toolkit/kx_clock.h"
#include "toolkit/kx_sharedslot.h"

namespace kx {

namespace {
TSharedSlot<TFoundationServices>& ServicesSlot() {
    static TSharedSlot<TFoundationServices> slot;
    return slot;
}
} // namespace

void SetFoundationServices(TFoundationServices services) { ServicesSlot().Set(std::move(services)); }

std::shared_ptr<const TFoundationServices> FoundationServices() { return ServicesSlot().Get(); }

QDateTime GetStationNow() {
    // Holding the shared pointer keeps this set alive through the call, even if another thread
    // installs a new one.
    const auto services = FoundationServices();
    const int64_t offset = services->StationOffsetSeconds ? services->StationOffsetSeconds() : 0;
    return QDateTimeFromDateTime(StationNow(offset), Qt::UTC);
}

} // namespace kx
