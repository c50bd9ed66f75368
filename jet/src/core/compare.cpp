// Comparison of two values with Jet's rules.

#include <cmath>
#include <cstdint>

#include "core/convert.h"
#include "core/dec_num.h"
#include "core/text_util.h"

namespace jet {
namespace {

// string::compare promises only a sign, so it is narrowed to -1, 0 or 1.
int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

template <class T>
int three_way(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An int64 against a double, exactly (a double cast would merge 2^53 + 1 with 2^53).
int compare_int_double(std::int64_t i, double d) {
    constexpr double two63 = 9223372036854775808.0;
    // The range tests come before the cast, which is undefined for a double outside int64. 2^63
    // itself is too large but -2^63 fits, hence >= above and < below. d must not be NaN, which
    // would pass both tests.
    if (d >= two63) return -1;
    if (d < -two63) return 1;
    const double t = std::trunc(d);
    const auto ti = static_cast<std::int64_t>(t);
    if (i != ti) return i < ti ? -1 : 1;
    // Whole parts are equal, so the fraction decides: 3 against 3.5 gives -1, -3 against -3.5
    // gives 1.
    const double frac = d - t;
    return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

}  // namespace

// Gives -1, 0 or 1, or nullopt when either side is NULL or NaN or the two kinds have no common
// order.
std::optional<int> compare_values(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return std::nullopt;
    if (a.is<std::string>() && b.is<std::string>()) {
        return sign_of(ifold(a.as<std::string>()).compare(ifold(b.as<std::string>())));
    }
    if (a.is<Bytes>() && b.is<Bytes>()) return three_way(a.as<Bytes>(), b.as<Bytes>());
    if (a.is<Guid>() && b.is<Guid>()) return three_way(a.as<Guid>().bytes, b.as<Guid>().bytes);

    const auto fa = floating_number(a), fb = floating_number(b);
    if (fa && fb) {
        if (std::isnan(*fa) || std::isnan(*fb)) return std::nullopt;
        return three_way(*fa, *fb);
    }
    if (a.is<std::int64_t>() && b.is<std::int64_t>()) return three_way(a.as<std::int64_t>(), b.as<std::int64_t>());
    if (a.is<Currency>() && b.is<Currency>()) return three_way(a.as<Currency>().scaled, b.as<Currency>().scaled);
    const auto ea = exact_number(a), eb = exact_number(b);
    if (ea && eb) return compare_dec(*ea, *eb);
    if ((ea && fb) || (fa && eb)) {
        const double d = fa ? *fa : *fb;
        if (std::isnan(d)) return std::nullopt;
        const Value& exact = fa ? b : a;
        int c;
        if (exact.is<std::int64_t>() || exact.is<bool>()) {
            const std::int64_t i = exact.is<bool>() ? (exact.as<bool>() ? -1 : 0) : exact.as<std::int64_t>();
            c = compare_int_double(i, d);
        } else {
            // Currency and Decimal meet a double as a double, so 0.1 equals 0.1.
            const auto x = to_floating<double>(fa ? *eb : *ea);
            // A number to_floating gives no result for counts as an infinity of its own sign.
            const double xd = x ? *x : (exact_number(exact)->neg ? -HUGE_VAL : HUGE_VAL);
            c = three_way(xd, d);
        }
        // c has the exact value on the left; when a is the floating side it is flipped, so 2.5
        // against 2 turns -1 into 1.
        return fa ? -c : c;
    }
    return std::nullopt;
}

}  // namespace jet
