#pragma once
// The one clock of the process. Every duration, time-out, timer and "now" of
// the suite is read from it, so that tests can run the whole system on a
// virtual clock (see TVirtualClock) instead of the wall clock.
//
// Thread safety: Ticks() and WallMs() may be called from any thread.
// Timer back-ends are created and driven on the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QtCore/QDateTime>

namespace kx {

class TTimer;

// What a TTimer needs from its clock: arm with a delay, disarm.
class TTimerBackend {
public:
    virtual ~TTimerBackend() = default;
    virtual void Arm(int64_t delayMs) = 0; // (re)start the countdown
    // Arms the next tick of a timer that repeats every periodMs; continuing
    // is set when the previous tick has just fired. A clock may move the
    // tick later (never earlier) so that timers due together share one
    // wake-up of the thread.
    virtual void ArmPeriodic(int64_t periodMs, bool continuing) = 0;
    virtual void Disarm() = 0;
};

class TClock {
public:
    virtual ~TClock() = default;
    // Monotonic milliseconds since the machine started.
    virtual int64_t Ticks() const = 0;
    // Wall time: milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t WallMs() const = 0;
    // A back-end that calls fire() on the main thread when an armed delay ends.
    virtual std::unique_ptr<TTimerBackend> CreateTimerBackend(std::function<void()> fire) = 0;
};

// The production clock: CLOCK_BOOTTIME, the system's real time, Qt timers.
// Repeating timers tick on a grid of the monotonic clock: a period of up to
// a second ticks on its multiples, a longer one on whole seconds, and the
// ticks due at one moment run in one wake-up of the main thread (one Qt
// timer serves them all). A timer's first tick comes one to two periods
// after it is started; later ticks keep the period exactly (a tick missed
// by a busy thread is skipped, not run late twice).
class TSystemClock final : public TClock {
public:
    int64_t Ticks() const override;
    int64_t WallMs() const override;
    std::unique_ptr<TTimerBackend> CreateTimerBackend(std::function<void()> fire) override;
};

// The process-wide clock. Defaults to a TSystemClock.
TClock& Clock();
// Installs another clock (tests); returns the previous one. The caller keeps
// ownership of the clock it installs and must restore the previous one before
// destroying it (TScopedClock does both).
TClock* SetClock(TClock* clock);

class TScopedClock {
public:
    explicit TScopedClock(TClock& clock) : FPrevious(SetClock(&clock)) {}
    ~TScopedClock() { SetClock(FPrevious); }
    TScopedClock(const TScopedClock&) = delete;
    TScopedClock& operator=(const TScopedClock&) = delete;

private:
    TClock* FPrevious;
};

// Local date and time of the clock's "now".
QDateTime NowLocal();
// UTC date and time of the clock's "now".
QDateTime NowUtc();

// A clock that only moves when told to. Timers armed on it fire during
// Advance(), in order of their due time (ties in the order they were armed),
// each with the clock standing exactly at its due time. After every firing
// the main thread's queue of pending closures is drained, as the event loop
// would do between two messages.
// Main thread only, except Ticks()/WallMs().
class TVirtualClock final : public TClock {
public:
    explicit TVirtualClock(int64_t startTicks = 1000000, int64_t startWallMs = 1767225600000 /* 2026-01-01 UTC */);
    ~TVirtualClock() override;

    int64_t Ticks() const override;
    int64_t WallMs() const override;
    std::unique_ptr<TTimerBackend> CreateTimerBackend(std::function<void()> fire) override;

    // Moves the clock forward by ms, firing every timer that falls due.
    void Advance(int64_t ms);
    // Moves the clock to an absolute tick count (never backwards).
    void AdvanceTo(int64_t ticks);
    // Moves ticks and wall time forward at once, as a machine waking from
    // suspend sees them: each timer that fell due meanwhile fires once, at
    // the new time, instead of once per period missed.
    void Suspend(int64_t ms);
    // Sets the wall time without touching the monotonic ticks (e.g. to stand
    // just before midnight); timers are not affected.
    void SetWallMs(int64_t wallMs);
    // Due time of the earliest armed timer, or -1 when none is armed.
    int64_t NextDue() const;
    // Number of timers armed now.
    int ArmedCount() const;

    struct Slot;

private:
    friend class TVirtualTimerBackend;
    void ArmSlot(Slot* slot, int64_t delayMs);
    void DisarmSlot(Slot* slot);
    void RemoveSlot(Slot* slot);
    Slot* TakeDue(int64_t limit);

    mutable std::mutex FLock; // guards the two times below
    int64_t FTicks;
    int64_t FWallOffset; // wall ms = ticks + offset
    std::vector<Slot*> FSlots; // main thread only
    uint64_t FSequence = 0;
};

} // namespace kx
