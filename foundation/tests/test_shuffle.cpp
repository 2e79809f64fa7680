#include "foundation/ov_shuffle.h"

#include "toolkit/kx_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kx;

TEST(Shuffle, SeededSequencesArePermutations) {
    SeedRandom(42);
    TShuffle::Init(10);
    std::vector<int> first;
    for (int i = 0; i < 10; ++i)
        first.push_back(TShuffle::GetNum(false));
    SeedRandom(42);
    TShuffle::Init(10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(TShuffle::GetNum(false), first[size_t(i)]); // same seed, same order
    std::vector<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sorted[size_t(i)], i);
    // The next round is a new permutation of the same numbers.
    std::set<int> second;
    for (int i = 0; i < 10; ++i)
        second.insert(TShuffle::GetNum(false));
    EXPECT_EQ(second.size(), 10u);
}

TEST(Shuffle, EveryOrderIsEquallyLikely) {
    SeedRandom(7);
    std::map<std::vector<int>, int> counts;
    for (int round = 0; round < 6000; ++round) {
        TShuffle::Init(3);
        std::vector<int> order;
        for (int i = 0; i < 3; ++i)
            order.push_back(TShuffle::GetNum(false));
        ++counts[order];
    }
    ASSERT_EQ(counts.size(), 6u);
    for (const auto& [order, n] : counts)
        EXPECT_NEAR(n, 1000, 150);
}

TEST(Shuffle, EdgeCases) {
    SeedRandom(1);
    TShuffle::Init(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TShuffle::GetNum(false), 0);

    TShuffle::Init(3);
    EXPECT_EQ(TShuffle::GetCount(), 3);
    std::vector<int> got;
    for (int i = 0; i < 3; ++i)
        got.push_back(TShuffle::GetNum(false));
    EXPECT_EQ(std::set<int>(got.begin(), got.end()).size(), 3u);
    const int fourth = TShuffle::GetNum(false); // first of a new permutation
    EXPECT_GE(fourth, 0);
    EXPECT_LT(fourth, 3);
    EXPECT_EQ(TShuffle::Position(), 0);

    // Peeking twice gives one number; the next real call returns it and advances.
    TShuffle::Init(5);
    const int peek = TShuffle::GetNum(true);
    EXPECT_EQ(TShuffle::GetNum(true), peek);
    EXPECT_EQ(TShuffle::Position(), -1);
    EXPECT_EQ(TShuffle::GetNum(false), peek);
    EXPECT_EQ(TShuffle::Position(), 0);

    // Prv before the first number: the first number, position stays.
    TShuffle::Init(4);
    const int firstItem = TShuffle::GetNum(true);
    EXPECT_EQ(TShuffle::Prv(), firstItem);
    EXPECT_EQ(TShuffle::Position(), -1);
    int handed[3];
    for (int& h : handed)
        h = TShuffle::GetNum(false);
    EXPECT_EQ(TShuffle::Prv(), handed[1]);
    TShuffle::Back();
    EXPECT_EQ(TShuffle::Position(), 0);
    EXPECT_EQ(TShuffle::GetNum(false), handed[1]);

    // A peek at the end of a permutation keeps the new one.
    TShuffle::Init(2);
    TShuffle::GetNum(false);
    TShuffle::GetNum(false);
    const int next = TShuffle::GetNum(true);
    EXPECT_EQ(TShuffle::Position(), -1);
    EXPECT_EQ(TShuffle::GetNum(false), next);

    TShuffle::Init(0);
    EXPECT_EQ(TShuffle::GetNum(false), 0);
    EXPECT_EQ(TShuffle::Prv(), -1);
    EXPECT_EQ(TShuffle::GetNum(true), 0);
}
