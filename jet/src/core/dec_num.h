#pragma once
// Exact decimal numbers for conversions and comparisons: a value is
// (neg ? -1 : 1) * digits * 10^exp, so 0.1 stays 0.1 and 2^63 stays exact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jet/value.h"

namespace jet {

// digits has no leading or trailing zeros; zero is empty digits, not negative.
struct DecNum {
    bool neg = false;
    std::string digits;
    long exp = 0;
};

// [+-]digits[.digits][e[+-]digits] with surrounding spaces; no thousands separators.
std::optional<DecNum> parse_number(std::string_view s);

DecNum from_int(std::int64_t v);
DecNum from_decimal(const Decimal& v);
// Shortest text that reads back to the number, so 0.1 converts as 0.1
// (F is float or double).
template <class F>
DecNum from_float(F f);

std::string to_text(const DecNum& d);  // scientific: "-123e-2"

// The value times 10^scale, rounded half to even, as integer digits
// ("" for zero); nullopt when it has more than max_digits digits.
std::optional<std::string> round_scaled(const DecNum& d, long scale, std::size_t max_digits);
// Rounded to an integer in [lo, hi]; nullopt when outside.
std::optional<std::int64_t> to_int(const DecNum& d, long scale, std::int64_t lo, std::int64_t hi);
// As a float or double; nullopt when too large, tiny values become zero.
template <class F>
std::optional<F> to_floating(const DecNum& d);

int compare_dec(const DecNum& a, const DecNum& b);  // -1, 0, 1

// A 128-bit magnitude and its decimal digits ("0" for zero), both ways; the
// caller keeps digits_to_u128's input to what fits.
std::string u128_digits(std::uint64_t hi, std::uint64_t lo);
void digits_to_u128(const std::string& digits, std::uint64_t& hi, std::uint64_t& lo);

// The numeric view of a value: exact numbers (Yes/No, integers, Currency,
// Decimal) are compared and converted exactly, floating ones (Single, Double,
// Date/Time) as doubles.
std::optional<DecNum> exact_number(const Value& v);
std::optional<double> floating_number(const Value& v);
// Any number, for conversions: exact ones as they are, floating ones by their shortest text.
std::optional<DecNum> any_number(const Value& v);

}  // namespace jet
