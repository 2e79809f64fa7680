#include "foundation/ov_broadcast.h"

#include "foundation/ov_schedule.h"

#include <atomic>
#include <mutex>

namespace kx {

namespace {
// The broadcast lock: lives as long as the process, so it exists before any
// settings object and after the last one.
std::recursive_mutex& BroadcastMutex() {
    static std::recursive_mutex m;
    return m;
}
} // namespace

void TListenerHistory::Push(const TBOListeners& s) {
    if (FCount < kSize) {
        FItems[size_t((FStart + FCount) % kSize)] = s;
        ++FCount;
    } else {
        FItems[size_t(FStart)] = s;
        FStart = (FStart + 1) % kSize;
    }
}

namespace {
std::atomic<int32_t> gNextOutputId{1};
} // namespace

TBroadcastOutput::TBroadcastOutput()
    : ID(gNextOutputId.fetch_add(1, std::memory_order_relaxed)),
      EncNotifyObj(std::make_unique<TEncoderNotifyData>()), Q(std::make_unique<TListenerHistory>()) {}

bool TBroadcastOutput::IsWMA() const {
    return sServer().startsWith(QLatin1String("WMA"));
}

bool TBroadcastOutput::StatsOnly() const {
    const QString& s = sServer();
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    return a == b;
}

std::unique_ptr<TKxCollectionItem> TBroadcastOutputs::NewItem() const {
    auto item = std::make_unique<TBroadcastOutput>();
    for (;;) {
        const QString id = MakeRandomId(4);
        bool taken = false;
        for (const TBroadcastOutput& o : *this)
            taken = taken || o.EncoderID() == id;
        if (!taken) {
            item->EncoderID = id;
            break;
        }
    }
    return item;
}

void TBroadcastSettings::EnterCS() {
    BroadcastMutex().lock();
}

void TBroadcastSettings::LeaveCS() {
    BroadcastMutex().unlock();
}

bool TBroadcastSettings::TryEnterCS() {
    return BroadcastMutex().try_lock();
}

void TBroadcastSettings::UpdateEncoderStatus() {
    TBroadcastLock lock;
    for (TBroadcastOutput& o : *BOutputs) {
        if (!o.bEnabled() || !bEnableBroadcast())
            o.Status = QStringLiteral("off");
        else
            o.Status = o.ReaderThrd ? QStringLiteral("active") : QStringLiteral("idle");
    }
}

} // namespace kx
