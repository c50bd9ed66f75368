/*
 * Checks 128-bit arithmetic on two 64-bit halves, and its decimal text. mul_small multiplies and
 * adds in place and reports whether the result fits; div_small divides in place and returns the
 * remainder, so it can undo the first.
 */
#include "core/u128.h"

#include <gtest/gtest.h>

#include "core/dec_num.h"

namespace jet {
namespace {

TEST(U128, MultiplyAndDivideCarryAcrossLimbs) {
    struct Case {
        U128 in;
        std::uint32_t m, add;
        bool ok;
        U128 out;
    };
    // 0x1999...99 is (2^128 - 6) / 10: times 10 plus 5 lands exactly on the largest value, and
    // plus 6 is one too many.
    const Case cases[] = {
        {{0, 0xFFFFFFFFFFFFFFFFULL}, 2, 1, true, {1, 0xFFFFFFFFFFFFFFFFULL}},  // carry into hi
        {{0, 0xFFFFFFFFULL}, 0x10000U, 0, true, {0, 0xFFFFFFFF0000ULL}},
        {{0x1999999999999999ULL, 0x9999999999999999ULL}, 10, 5, true, {~0ULL, ~0ULL}},
        {{0x1999999999999999ULL, 0x9999999999999999ULL}, 10, 6, false, {0x1999999999999999ULL, 0x9999999999999999ULL}},
        {{~0ULL, ~0ULL}, 2, 0, false, {~0ULL, ~0ULL}},  // overflow leaves v as it was
    };
    for (const Case& c : cases) {
        U128 v = c.in;
        EXPECT_EQ(mul_small(v, c.m, c.add), c.ok) << c.m << "+" << c.add;
        EXPECT_EQ(v.hi, c.out.hi);
        EXPECT_EQ(v.lo, c.out.lo);
        if (!c.ok) continue;
        // Dividing undoes it and gives back what was added (add < m).
        EXPECT_EQ(div_small(v, c.m), c.add);
        EXPECT_EQ(v.hi, c.in.hi);
        EXPECT_EQ(v.lo, c.in.lo);
    }
}

TEST(U128, DigitsBothWays) {
    for (const std::string digits : {"0", "7", "18446744073709551616", "9999999999999999999999999999",
                                     "340282366920938463463374607431768211455"}) {
        // Starting from 1 shows that both halves are written, even for "0".
        std::uint64_t hi = 1, lo = 1;
        digits_to_u128(digits, hi, lo);
        EXPECT_EQ(u128_digits(hi, lo), digits);
    }
}

}  // namespace
}  // namespace jet
