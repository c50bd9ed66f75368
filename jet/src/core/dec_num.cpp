/*
 * Turns texts, integers, decimals and floating values into one form, a digit string with a power
 * of ten, and turns that form back into text, integers or floating values. The parsing and
 * converting functions end in normalize(), because rounding, comparison and the tests for zero
 * rely on digits without outer zeros. Floating values enter through their shortest text and
 * parse_number, and leave through to_text and from_chars, so no binary arithmetic adds error on
 * the way. Values out of range are reported as nullopt, not clamped.
 */
#include "core/dec_num.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/text_util.h"
#include "core/u128.h"

namespace jet {
namespace {

// Strips zeros from both ends and moves the trailing ones into the exponent: "00120" with exp 0
// becomes "12" with exp 1. Digits that are all zero reset the whole number, which also drops a
// minus sign and any exponent.
void normalize(DecNum& d) {
    const auto first = d.digits.find_first_not_of('0');
    if (first == std::string::npos) {
        d = DecNum{};
        return;
    }
    d.digits.erase(0, first);
    const auto last = d.digits.find_last_not_of('0');
    d.exp += static_cast<long>(d.digits.size() - 1 - last);
    d.digits.erase(last + 1);
}

DecNum from_unsigned(bool neg, std::uint64_t mag) {
    DecNum d;
    d.neg = neg;
    d.digits = std::to_string(mag);
    normalize(d);
    return d;
}

}  // namespace

std::optional<DecNum> parse_number(std::string_view s) {
    s = trim_blanks(s);
    DecNum d;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.neg = s[i++] == '-';
    bool any = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        d.digits += s[i++];
        any = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            d.digits += s[i++];
            // Each fraction digit joins the same string and lowers the exponent: "12.5" is kept as
            // "125" with exp -1.
            --d.exp;
            any = true;
        }
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, "." and "-" do
    // not.
    if (!any) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
        long e = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Further digits are still consumed, but e stays below ten million and so fits even a
            // 32-bit long.
            if (e < 1'000'000) e = e * 10 + (s[i] - '0');  // beyond this it is overflow or zero anyway
            ++i;
        }
        d.exp += eneg ? -e : e;
    }
    if (i != s.size()) return std::nullopt;
    normalize(d);
    return d;
}

DecNum from_int(std::int64_t v) {
    // Negating in unsigned arithmetic avoids signed overflow for the lowest int64, whose magnitude
    // 2^63 has no positive int64.
    const std::uint64_t mag = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    return from_unsigned(v < 0, mag);
}

std::string u128_digits(std::uint64_t hi, std::uint64_t lo) {
    U128 v{hi, lo};
    std::string out;
    while (v.hi != 0 || v.lo != 0) out += static_cast<char>('0' + div_small(v, 10));
    // The loop produces the lowest digit first, so 123 is built as "321".
    std::reverse(out.begin(), out.end());
    return out.empty() ? "0" : out;
}

DecNum from_decimal(const Decimal& v) {
    DecNum d;
    d.neg = v.negative;
    d.digits = u128_digits(v.hi, v.lo);
    d.exp = -static_cast<long>(v.scale);
    normalize(d);
    return d;
}

template <class F>
DecNum from_float(F f) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), f);
    // Requires a finite f: the text of an infinity or NaN does not parse, and the result is
    // dereferenced unchecked. any_number tests for this before calling.
    return *parse_number(std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())));
}

std::string to_text(const DecNum& d) {
    if (d.digits.empty()) return "0";
    return (d.neg ? "-" : "") + d.digits + "e" + std::to_string(d.exp);
}

// The result carries no sign, so the caller applies d.neg. With scale 0, 12.5 is split into "12"
// and "5"; the tie goes to the even 12, while 13.5 becomes 14.
std::optional<std::string> round_scaled(const DecNum& d, long scale, std::size_t max_digits) {
    if (d.digits.empty()) return std::string();
    const long e = d.exp + scale;
    const long n = static_cast<long>(d.digits.size());
    if (e >= 0) {
        if (n + e > static_cast<long>(max_digits)) return std::nullopt;
        return d.digits + std::string(static_cast<std::size_t>(e), '0');
    }
    const long k = -e;                // digits after the point
    if (k > n) return std::string();  // below 0.1: rounds to zero
    std::string ip = d.digits.substr(0, static_cast<std::size_t>(n - k));
    const std::string frac = d.digits.substr(static_cast<std::size_t>(n - k));
    bool up = false;
    // Without trailing zeros in digits, anything after a leading 5 means more than half, so the
    // length of frac is enough to tell a tie.
    if (frac[0] > '5') up = true;
    else if (frac[0] == '5') up = frac.size() > 1 || (!ip.empty() && (ip.back() - '0') % 2 == 1);
    if (up) {
        std::size_t i = ip.size();
        // Carries through nines from the right: "99" becomes "00" and then "100". An empty integer
        // part, as for 0.6, becomes "1".
        for (;;) {
            if (i == 0) {
                ip.insert(ip.begin(), '1');
                break;
            }
            --i;
            if (ip[i] == '9') {
                ip[i] = '0';
            } else {
                ++ip[i];
                break;
            }
        }
    }
    // Tested after rounding because the carry can add a digit: 99.5 with max_digits 2 ends as
    // "100" and is refused.
    if (ip.size() > max_digits) return std::nullopt;
    return ip;
}

// Expects lo <= 0 <= hi, since zero is returned without a range test. Nineteen digits cover every
// int64 and still fit in the unsigned mag.
std::optional<std::int64_t> to_int(const DecNum& d, long scale, std::int64_t lo, std::int64_t hi) {
    const auto digits = round_scaled(d, scale, 19);
    if (!digits) return std::nullopt;
    if (digits->empty()) return 0;
    std::uint64_t mag = 0;
    const auto r = std::from_chars(digits->data(), digits->data() + digits->size(), mag);
    if (r.ec != std::errc()) return std::nullopt;
    if (d.neg) {
        const std::uint64_t limit = ~static_cast<std::uint64_t>(lo) + 1;  // |lo|
        if (mag > limit) return std::nullopt;
        return static_cast<std::int64_t>(~mag + 1);
    }
    if (mag > static_cast<std::uint64_t>(hi)) return std::nullopt;
    return static_cast<std::int64_t>(mag);
}

template <class F>
std::optional<F> to_floating(const DecNum& d) {
    if (d.digits.empty()) return F(0);
    // The value lies between 10^(magnitude-1) and 10^magnitude, so beyond 400 either way it is
    // outside even a double and needs no parsing.
    const long magnitude = static_cast<long>(d.digits.size()) + d.exp;
    if (magnitude > 400) return std::nullopt;
    if (magnitude < -400) return F(0);
    const std::string s = to_text(d);
    F f = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), f);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same code; the decimal magnitude
        // tells them apart.
        if (magnitude > 0) return std::nullopt;
        return F(0);
    }
    return f;
}

int compare_dec(const DecNum& a, const DecNum& b) {
    auto sign = [](const DecNum& d) { return d.digits.empty() ? 0 : (d.neg ? -1 : 1); };
    const int sa = sign(a), sb = sign(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int mag;
    // Position of the leading digit, comparable across exponents: 12 gives 2, 9.5 ("95", exp -1)
    // gives 1.
    const long ma = static_cast<long>(a.digits.size()) + a.exp;
    const long mb = static_cast<long>(b.digits.size()) + b.exp;
    if (ma != mb) {
        mag = ma < mb ? -1 : 1;
    } else {
        const int c = a.digits.compare(b.digits);  // equal leading position: digit order decides
        mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // For two negative numbers the larger magnitude is the smaller value, so the sign flips the
    // result.
    return sa * mag;
}

std::optional<DecNum> exact_number(const Value& v) {
    if (v.is<bool>()) return from_int(v.as<bool>() ? -1 : 0);  // Jet's True is -1
    if (v.is<std::int64_t>()) return from_int(v.as<std::int64_t>());
    if (v.is<Currency>()) {
        DecNum d = from_int(v.as<Currency>().scaled);
        // Currency counts ten-thousandths: scaled 15000 is "15" with exp 3, and becomes exp -1,
        // that is 1.5. Zero keeps exp 0.
        if (!d.digits.empty()) d.exp -= 4;
        return d;
    }
    if (v.is<Decimal>()) return from_decimal(v.as<Decimal>());
    return std::nullopt;
}
std::optional<double> floating_number(const Value& v) {
    if (v.is<double>()) return v.as<double>();
    if (v.is<float>()) return static_cast<double>(v.as<float>());
    if (v.is<DateTime>()) return v.as<DateTime>().days;
    return std::nullopt;
}

std::optional<DecNum> any_number(const Value& v) {
    if (auto e = exact_number(v)) return e;
    // Handled before floating_number, which widens to double: the shortest text of 0.1f as a
    // double would show its binary error instead of 0.1.
    if (v.is<float>()) {
        if (!std::isfinite(v.as<float>())) return std::nullopt;
        return from_float(v.as<float>());
    }
    if (auto f = floating_number(v)) {
        if (!std::isfinite(*f)) return std::nullopt;
        return from_float(*f);
    }
    return std::nullopt;
}

void digits_to_u128(const std::string& digits, std::uint64_t& hi, std::uint64_t& lo) {
    U128 v;
    for (char c : digits) mul_small(v, 10, static_cast<std::uint32_t>(c - '0'));
    hi = v.hi;
    lo = v.lo;
}

// The template bodies are in this source file, so other files can link only to the types
// instantiated here.
template DecNum from_float<float>(float);
template DecNum from_float<double>(double);
template std::optional<float> to_floating<float>(const DecNum&);
template std::optional<double> to_floating<double>(const DecNum&);

}  // namespace jet
