/*
 * Keeps one shuffled list of numbers and a position in it, shared by the whole process. Init fills
 * and mixes the list, GetNum walks forward and reshuffles at the end, and Prv and Back walk the
 * same position backwards.
 */
#include "foundation/ov_shuffle.h"

#include "toolkit/kx_text.h"

#include <utility>

namespace kx {

namespace {

struct TShuffleState {
    std::vector<int> items;
    int position = -1;
};

TShuffleState& State() {
    static TShuffleState state;
    return state;
}

int ItemAt(int index) {
    const auto& items = State().items;
    return index >= 0 && index < int(items.size()) ? items[size_t(index)] : 0;
}

} // namespace

void TShuffle::Init(int max) {
    TShuffleState& s = State();
    s.items.resize(size_t(std::max(0, max)));
    for (size_t i = 0; i < s.items.size(); ++i)
        s.items[i] = int(i);
    // Fisher-Yates: each place from the last down swaps with a random place at or below it, so no
    // number is lost or doubled.
    for (int i = int(s.items.size()) - 1; i >= 1; --i)
        std::swap(s.items[size_t(i)], s.items[size_t(RandomInt(i + 1))]);
    s.position = -1;
}

int TShuffle::GetCount() {
    return int(State().items.size());
}

int TShuffle::GetNum(bool noChangePos) {
    TShuffleState& s = State();
    int previous = s.position;
    ++s.position;
    if (previous + 1 >= GetCount()) {
        Init(GetCount());
        s.position = 0;
        // A peek past the end keeps the new order but rewinds to -1, so the next call returns the
        // same first number.
        previous = -1;
    }
    const int result = ItemAt(s.position);
    if (noChangePos) s.position = previous;
    return result;
}

int TShuffle::Prv() {
    TShuffleState& s = State();
    if (GetCount() == 0) return -1;
    if (s.position > 0) --s.position;
    return s.position >= 0 ? ItemAt(s.position) : ItemAt(0);
}

void TShuffle::Back() {
    TShuffleState& s = State();
    if (s.position >= 0) --s.position;
}

int TShuffle::Position() {
    return State().position;
}

} // namespace kx
