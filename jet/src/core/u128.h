#pragma once
// 128-bit unsigned magnitudes (Decimal's) scaled by small factors, on 32-bit
// limbs so that every step fits 64-bit arithmetic.

#include <cstdint>

namespace jet {

struct U128 {
    std::uint64_t hi = 0, lo = 0;
};

// v = v * m + add; false on overflow, v unchanged then.
bool mul_small(U128& v, std::uint32_t m, std::uint32_t add = 0);
// v = v / d (d > 0); returns the remainder.
std::uint32_t div_small(U128& v, std::uint32_t d);

}  // namespace jet
