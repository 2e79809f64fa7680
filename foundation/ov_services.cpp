#include "foundation/ov_services.h"

#include "toolkit/kx_clock.h"

#include <mutex>

namespace kx {

namespace {
std::mutex gServicesLock; // guards gServices
std::shared_ptr<const TFoundationServices>& ServicesSlot() {
    static std::shared_ptr<const TFoundationServices> slot = std::make_shared<TFoundationServices>();
    return slot;
}
} // namespace

void SetFoundationServices(TFoundationServices services) {
    auto next = std::make_shared<const TFoundationServices>(std::move(services));
    std::lock_guard lock(gServicesLock);
    ServicesSlot() = std::move(next);
}

std::shared_ptr<const TFoundationServices> FoundationServices() {
    std::lock_guard lock(gServicesLock);
    return ServicesSlot();
}

QDateTime GetStationNow() {
    const auto services = FoundationServices();
    const int64_t offset = services->StationOffsetSeconds ? services->StationOffsetSeconds() : 0;
    return QDateTimeFromDateTime(StationNow(offset), Qt::UTC);
}

} // namespace kx
