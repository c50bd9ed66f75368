/*
 * Checks that KeyBytes behaves as a plain byte vector whether its bytes lie inline or on the heap.
 * The tests run copying, moving, growing and inserting over lengths on both sides of kInline and
 * compare the outcome with a Bytes value that went through the same steps.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>

#include "index/key_bytes.h"

namespace jet {
namespace {

// Values wrap after 255, so a run of 300 starting at 1 has 0 at index 255.
Bytes counting(std::size_t n, std::uint8_t from = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

// Either side of the inline limit, and well past it.
constexpr std::size_t kLengths[] = {0, 1, KeyBytes::kInline - 1, KeyBytes::kInline, KeyBytes::kInline + 1, 300};

TEST(KeyBytes, CopiesAndMovesKeepTheBytesInlineOrNot) {
    for (std::size_t n : kLengths) {
        SCOPED_TRACE("length " + std::to_string(n));
        const Bytes want = counting(n);
        KeyBytes a = want;
        EXPECT_EQ(a.on_heap(), n > KeyBytes::kInline);
        KeyBytes copy = a;
        EXPECT_EQ(copy, want);
        EXPECT_EQ(a, want);  // the source stays
        EXPECT_TRUE(n == 0 || copy.data() != a.data());
        KeyBytes moved = std::move(copy);
        EXPECT_EQ(moved, want);
        EXPECT_TRUE(copy.empty());
        // Assignment over a key of each kind, both ways.
        for (std::size_t m : kLengths) {
            KeyBytes x = counting(m, 9), y = counting(m, 9);
            x = a;
            y = std::move(moved);
            EXPECT_EQ(x, want);
            EXPECT_EQ(y, want);
            // Hands the key back so that the next length again moves from a full source; a
            // moved-from key is empty.
            moved = std::move(y);
        }
        KeyBytes& self = a;
        a = self;
        a = std::move(self);
        EXPECT_EQ(a, want);
        EXPECT_EQ(ByteSpan(a).size(), n);
    }
}

TEST(KeyBytes, EqualityIsByBytes) {
    const KeyBytes k = Bytes{1, 2, 3};
    EXPECT_EQ(k, (Bytes{1, 2, 3}));
    EXPECT_EQ(k, KeyBytes({1, 2, 3}));
    EXPECT_NE(k, (Bytes{1, 2}));
    EXPECT_NE(k, (Bytes{1, 2, 4}));
    // A trailing zero counts, so the length has to take part in the comparison.
    EXPECT_NE(k, (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(KeyBytes(), Bytes());
}

TEST(KeyBytes, GrowsAcrossTheInlineLimit) {
    for (std::size_t n : kLengths) {
        SCOPED_TRACE("length " + std::to_string(n));
        const Bytes want = counting(n);
        KeyBytes pushed;
        for (std::uint8_t b : want) pushed.push_back(b);
        EXPECT_EQ(pushed, want);

        // Appending its own bytes doubles a key, wherever they lie.
        KeyBytes twice = want;
        // The source is the key itself, so growing must not lose the old bytes before they are
        // copied.
        twice.append(twice);
        Bytes doubled = want;
        doubled.insert(doubled.end(), want.begin(), want.end());
        EXPECT_EQ(twice, doubled);

        // Bytes put in the middle: the tail moves up behind them.
        KeyBytes mid = want;
        // At length kInline the key starts inline and this insert pushes it past the limit, so
        // growing and moving the tail happen together.
        const Bytes ins = counting(KeyBytes::kInline / 2, 200);
        mid.insert(mid.begin() + std::ptrdiff_t(n / 2), ins.begin(), ins.end());
        Bytes expect = want;
        expect.insert(expect.begin() + std::ptrdiff_t(n / 2), ins.begin(), ins.end());
        EXPECT_EQ(mid, expect);

        KeyBytes reserved;
        reserved.reserve(n);
        EXPECT_GE(reserved.capacity(), n);
        reserved.assign(want.begin(), want.end());
        EXPECT_EQ(reserved, want);
    }
}

}  // namespace
}  // namespace jet
