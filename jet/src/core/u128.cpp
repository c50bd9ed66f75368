/*
 * Long arithmetic on four 32-bit limbs: multiplication carries upward from the lowest limb, while
 * division brings its remainder down from the highest.
 */
#include "core/u128.h"

namespace jet {

bool mul_small(U128& v, std::uint32_t m, std::uint32_t add) {
    const std::uint64_t w[4] = {v.lo & 0xFFFFFFFF, v.lo >> 32, v.hi & 0xFFFFFFFF, v.hi >> 32};
    std::uint64_t r[4], carry = add;
    for (int i = 0; i < 4; ++i) {
        // The largest product plus carry stays below 2^64.
        const std::uint64_t p = w[i] * m + carry;
        r[i] = p & 0xFFFFFFFF;
        carry = p >> 32;
    }
    if (carry) return false;
    v.lo = r[0] | (r[1] << 32);
    v.hi = r[2] | (r[3] << 32);
    return true;
}

std::uint32_t div_small(U128& v, std::uint32_t d) {
    std::uint64_t w[4] = {v.hi >> 32, v.hi & 0xFFFFFFFF, v.lo >> 32, v.lo & 0xFFFFFFFF};
    std::uint64_t rem = 0;
    for (auto& x : w) {
        // rem is below d, so the quotient fits 32 bits.
        const std::uint64_t cur = (rem << 32) | x;
        x = cur / d;
        rem = cur % d;
    }
    v.hi = (w[0] << 32) | w[1];
    v.lo = (w[2] << 32) | w[3];
    return static_cast<std::uint32_t>(rem);
}

}  // namespace jet
