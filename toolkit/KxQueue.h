#pragma once
// TKxQueue: a fixed-size ring buffer that overwrites its oldest entry when
// full. Item 0 is the oldest. Not locked: its users guard it.

#include <stdexcept>
#include <string>
#include <vector>

namespace kx {

class EKxQueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename T> class TKxQueue {
public:
    int Size() const { return FSize; }
    // A new size empties the queue; the same size keeps it.
    void SetSize(int size) {
        if (size < 0) size = 0;
        if (size == FSize) return;
        L.assign(size_t(size), T{});
        FSize = size;
        FStart = 0;
        FPos = -1;
    }

    int Count() const { return FPos < 0 ? 0 : (FPos + FSize - FStart) % FSize + 1; }

    void Add(const T& value) {
        if (FSize == 0) throw EKxQueueError("Queue size is zero.");
        const bool wasEmpty = FPos < 0;
        FPos = (FPos + 1) % FSize;
        L[size_t(FPos)] = value;
        if (!wasEmpty && FPos == FStart) FStart = (FStart + 1) % FSize;
    }

    const T& operator[](int index) const { return L[size_t(Position(index))]; }
    T& operator[](int index) { return L[size_t(Position(index))]; }

private:
    int Position(int index) const {
        const int pos = FSize == 0 ? index : (FStart + index) % FSize;
        if (index < 0 || index >= Count() || pos < 0 || pos >= int(L.size()))
            throw EKxQueueError("Index out of range (" + std::to_string(pos) + " " + std::to_string(index) +
                                "/" + std::to_string(FStart) + "/" + std::to_string(L.size()) + ")");
        return pos;
    }

    std::vector<T> L;
    int FSize = 0;
    int FStart = 0;
    int FPos = -1;
};

} // namespace kx
