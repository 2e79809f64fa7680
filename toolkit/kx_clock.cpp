#include "toolkit/kx_clock.h"

#include "toolkit/kx_threads.h"

#include <algorithm>
#include <map>
#include <optional>
#include <atomic>
#include <ctime>

#include <QtCore/QTimer>

namespace kx {

namespace {

int64_t ReadClockMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Monotonic milliseconds, the clock Qt's own timers run on.
int64_t MonotonicMs() {
    return ReadClockMs(CLOCK_MONOTONIC);
}

class TQtTimerBackend;

// The main thread's timers: every armed back-end with its deadline, and one
// Qt timer set to the earliest. When it fires, every back-end due by then
// fires in the same pass.
class TTimerHub {
public:
    // Never destroyed: timers held by static objects outlive the thread's
    // own objects at exit.
    static TTimerHub& Instance() {
        thread_local TTimerHub* hub = new TTimerHub;
        return *hub;
    }
    using TEntry = std::multimap<int64_t, TQtTimerBackend*>::iterator;
    TEntry Add(TQtTimerBackend* b, int64_t deadline) {
        const TEntry e = FDue.emplace(deadline, b);
        Schedule();
        return e;
    }
    void Remove(TEntry e) {
        const bool first = e == FDue.begin();
        FDue.erase(e);
        if (first) Schedule();
    }

private:
    TTimerHub() {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { FireDue(); });
    }
    void Schedule() {
        if (FDue.empty()) {
            FTimer.stop();
            return;
        }
        const int64_t first = FDue.begin()->first;
        if (FTimer.isActive() && first == FArmedFor) return;
        FArmedFor = first;
        FTimer.start(std::chrono::milliseconds(std::max<int64_t>(0, first - MonotonicMs())));
    }
    // One due back-end at a time, taken off before it fires: a handler may
    // arm, disarm or destroy any timer, or run a nested event loop in which
    // the hub goes on serving the rest.
    void FireDue();

    std::multimap<int64_t, TQtTimerBackend*> FDue;
    QTimer FTimer;
    int64_t FArmedFor = 0;
};

class TQtTimerBackend final : public TTimerBackend {
public:
    explicit TQtTimerBackend(std::function<void()> fire) : FFire(std::move(fire)) {}
    ~TQtTimerBackend() override { Disarm(); }
    void Arm(int64_t delayMs) override { ArmAt(MonotonicMs() + std::max<int64_t>(0, delayMs)); }
    void ArmPeriodic(int64_t periodMs, bool continuing) override {
        const int64_t now = MonotonicMs();
        const int64_t grid = std::clamp<int64_t>(periodMs, 1, 1000);
        int64_t next = continuing && FDeadline > 0 ? FDeadline + periodMs : 0;
        if (next <= now) next = (now + periodMs + grid - 1) / grid * grid;
        ArmAt(next);
    }
    void Disarm() override {
        if (FEntry) TTimerHub::Instance().Remove(*FEntry);
        FEntry.reset();
    }
    // The hub took it off its list and fires it.
    void Fire() {
        FEntry.reset();
        FFire();
    }

private:
    void ArmAt(int64_t deadline) {
        Disarm();
        FDeadline = deadline;
        FEntry = TTimerHub::Instance().Add(this, deadline);
    }
    std::function<void()> FFire;
    int64_t FDeadline = 0;
    std::optional<TTimerHub::TEntry> FEntry; // its place in the hub while armed
};

void TTimerHub::FireDue() {
    const int64_t now = MonotonicMs();
    while (!FDue.empty() && FDue.begin()->first <= now) {
        TQtTimerBackend* b = FDue.begin()->second;
        FDue.erase(FDue.begin());
        Schedule();
        b->Fire();
    }
    Schedule();
}

TSystemClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}

std::atomic<TClock*> gClock{nullptr};

} // namespace

int64_t TSystemClock::Ticks() const { return ReadClockMs(CLOCK_BOOTTIME); }
int64_t TSystemClock::WallMs() const { return ReadClockMs(CLOCK_REALTIME); }
std::unique_ptr<TTimerBackend> TSystemClock::CreateTimerBackend(std::function<void()> fire) {
    return std::make_unique<TQtTimerBackend>(std::move(fire));
}

TClock& Clock() {
    TClock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

TClock* SetClock(TClock* clock) {
    TClock* previous = gClock.exchange(clock, std::memory_order_acq_rel);
    return previous;
}

QDateTime NowLocal() { return QDateTime::fromMSecsSinceEpoch(Clock().WallMs()); }
QDateTime NowUtc() { return QDateTime::fromMSecsSinceEpoch(Clock().WallMs(), Qt::UTC); }

// ---------------------------------------------------------------------------
// Virtual clock

struct TVirtualClock::Slot {
    TVirtualClock* owner;
    std::function<void()> fire;
    bool armed = false;
    int64_t due = 0;
    uint64_t sequence = 0;
};

class TVirtualTimerBackend final : public TTimerBackend {
public:
    TVirtualTimerBackend(TVirtualClock* clock, std::function<void()> fire)
        : FSlot(std::make_unique<TVirtualClock::Slot>()) {
        FSlot->owner = clock;
        FSlot->fire = std::move(fire);
        clock->FSlots.push_back(FSlot.get());
    }
    // A timer that outlives its clock (a process-wide object made under a
    // test's clock) does nothing and forgets the clock.
    ~TVirtualTimerBackend() override {
        if (FSlot->owner) FSlot->owner->RemoveSlot(FSlot.get());
    }
    void Arm(int64_t delayMs) override {
        if (FSlot->owner) FSlot->owner->ArmSlot(FSlot.get(), delayMs);
    }
    // Virtual time keeps exact periods: tests count ticks.
    void ArmPeriodic(int64_t periodMs, bool) override { Arm(periodMs); }
    void Disarm() override {
        if (FSlot->owner) FSlot->owner->DisarmSlot(FSlot.get());
    }

private:
    std::unique_ptr<TVirtualClock::Slot> FSlot;
};

TVirtualClock::TVirtualClock(int64_t startTicks, int64_t startWallMs)
    : FTicks(startTicks), FWallOffset(startWallMs - startTicks) {}

TVirtualClock::~TVirtualClock() {
    // Timers that outlive the clock keep their slots; detach them so they do
    // not reach back into a destroyed clock.
    for (Slot* s : FSlots) {
        s->armed = false;
        s->owner = nullptr;
    }
}

int64_t TVirtualClock::Ticks() const {
    std::lock_guard g(FLock);
    return FTicks;
}

int64_t TVirtualClock::WallMs() const {
    std::lock_guard g(FLock);
    return FTicks + FWallOffset;
}

void TVirtualClock::SetWallMs(int64_t wallMs) {
    std::lock_guard g(FLock);
    FWallOffset = wallMs - FTicks;
}

std::unique_ptr<TTimerBackend> TVirtualClock::CreateTimerBackend(std::function<void()> fire) {
    return std::make_unique<TVirtualTimerBackend>(this, std::move(fire));
}

void TVirtualClock::ArmSlot(Slot* slot, int64_t delayMs) {
    slot->armed = true;
    slot->due = Ticks() + std::max<int64_t>(0, delayMs);
    slot->sequence = ++FSequence;
}

void TVirtualClock::DisarmSlot(Slot* slot) { slot->armed = false; }

void TVirtualClock::RemoveSlot(Slot* slot) {
    auto it = std::find(FSlots.begin(), FSlots.end(), slot);
    if (it != FSlots.end()) FSlots.erase(it);
}

TVirtualClock::Slot* TVirtualClock::TakeDue(int64_t limit) {
    Slot* best = nullptr;
    for (Slot* s : FSlots) {
        if (!s->armed || s->due > limit) continue;
        if (!best || s->due < best->due || (s->due == best->due && s->sequence < best->sequence)) best = s;
    }
    return best;
}

int64_t TVirtualClock::NextDue() const {
    int64_t next = -1;
    for (Slot* s : FSlots)
        if (s->armed && (next < 0 || s->due < next)) next = s->due;
    return next;
}

int TVirtualClock::ArmedCount() const {
    return int(std::count_if(FSlots.begin(), FSlots.end(), [](Slot* s) { return s->armed; }));
}

void TVirtualClock::Advance(int64_t ms) { AdvanceTo(Ticks() + std::max<int64_t>(0, ms)); }

void TVirtualClock::Suspend(int64_t ms) {
    const int64_t to = Ticks() + std::max<int64_t>(0, ms);
    for (Slot* s : FSlots)
        if (s->armed && s->due < to) s->due = to;
    AdvanceTo(to);
}

void TVirtualClock::AdvanceTo(int64_t ticks) {
    ProcessMainThreadQueue();
    while (Slot* s = TakeDue(ticks)) {
        {
            std::lock_guard g(FLock);
            FTicks = std::max(FTicks, s->due);
        }
        s->armed = false;
        // Copy: the handler may destroy its own timer.
        auto fire = s->fire;
        fire();
        ProcessMainThreadQueue();
    }
    {
        std::lock_guard g(FLock);
        FTicks = std::max(FTicks, ticks);
    }
    ProcessMainThreadQueue();
}

} // namespace kx
