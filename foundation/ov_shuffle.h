#pragma once
// The shuffle sequence: one process-wide random order in which the playback
// controller plays a list in shuffle mode. Every number is handed out once
// before any repeats; the caller can peek at the next one and step back.
// Main thread only.

#include <cstdint>
#include <vector>

namespace kx {

class TShuffle {
public:
    TShuffle() = delete;

    // A new random permutation of 0..max-1; the position before its start.
    static void Init(int max);
    static int GetCount();
    // The next number; a new permutation once every number was handed out.
    // With noChangePos the position stays (a peek): the next call returns the
    // same number.
    static int GetNum(bool noChangePos);
    // Steps back one place (not below the first) and returns the number there;
    // before the first number: the first number, -1 when empty.
    static int Prv();
    // Moves the position back one place without returning a number.
    static void Back();
    // The position of the last number handed out (-1 before the first).
    static int Position();
};

} // namespace kx
