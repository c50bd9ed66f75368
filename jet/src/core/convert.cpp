// Conversions of a value to the type of the column it is stored in.

#include "core/convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/dec_num.h"
#include "core/text_util.h"
#include "jet/error.h"

namespace jet {
namespace {

// ---- names for messages ----

const char* kind_name(const Value& v) {
    return std::visit(
        [](const auto& x) -> const char* {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "Null";
            else if constexpr (std::is_same_v<T, bool>) return "Yes/No";
            else if constexpr (std::is_same_v<T, std::int64_t>) return "integer";
            else if constexpr (std::is_same_v<T, float>) return "Single";
            else if constexpr (std::is_same_v<T, double>) return "Double";
            else if constexpr (std::is_same_v<T, Currency>) return "Currency";
            else if constexpr (std::is_same_v<T, DateTime>) return "Date/Time";
            else if constexpr (std::is_same_v<T, std::string>) return "text";
            else if constexpr (std::is_same_v<T, Bytes>) return "binary";
            else if constexpr (std::is_same_v<T, Guid>) return "GUID";
            else if constexpr (std::is_same_v<T, Decimal>) return "Decimal";
            else return "unknown-type";
        },
        v.storage());
}

std::string quoted_sample(const std::string& s) {
    constexpr std::size_t kMax = 40;
    if (s.size() <= kMax) return "'" + s + "'";
    // A cut that lands on a UTF-8 continuation byte (10xxxxxx) moves back to the start of that
    // character: with a two-byte character at bytes 39 and 40, n drops to 39 and the character is
    // left out whole. s[n] exists because s is longer than kMax.
    std::size_t n = kMax;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // whole characters
    return "'" + s.substr(0, n) + "...'";
}

// Being noreturn lets the converters below end on a call to it without a return value.
[[noreturn]] void mismatch(const Value& v, ColumnType to) {
    std::string what = v.is<std::string>() ? "the text " + quoted_sample(v.as<std::string>())
                                           : std::string("a ") + kind_name(v) + " value";
    throw Error(errc::TypeMismatch, "Type mismatch: cannot convert " + what + " to " + column_type_name(to));
}

[[noreturn]] void overflow(const std::string& value, ColumnType to) {
    throw Error(errc::NumericOverflow,
                std::string("Numeric overflow: ") + value + " does not fit in a " + column_type_name(to) + " column");
}

std::string number_text(const Value& v) {
    if (v.is<std::string>()) return quoted_sample(v.as<std::string>());
    if (auto d = any_number(v)) {
        // Plain digits for a message; scientific for very long ones.
        if (d->exp >= 0 && d->digits.size() + static_cast<std::size_t>(d->exp) <= 30) {
            // The exponent becomes trailing zeros: digits "12" with exp 3 print as 12000. Numbers
            // with a negative exponent take the to_text path.
            return (d->neg ? "-" : "") + d->digits + std::string(static_cast<std::size_t>(d->exp), '0');
        }
        return to_text(*d);
    }
    return "the value";
}

// The number a value stands for when stored in a number column.
DecNum number_for(const Value& v, ColumnType to) {
    // Text must parse as a number, or it is a mismatch. Other values are asked for their decimal
    // form first; what is left is either a NaN or infinity, reported as overflow, or a kind with
    // no numeric meaning, reported as a mismatch.
    if (v.is<std::string>()) {
        if (auto d = parse_number(v.as<std::string>())) return *d;
        mismatch(v, to);
    }
    if (auto d = any_number(v)) return *d;
    const auto f = floating_number(v);
    if (f && !std::isfinite(*f)) overflow(std::isnan(*f) ? "NaN" : "an infinite value", to);
    mismatch(v, to);
}

// Shared by Byte, Integer and Long, which differ only in the inclusive bounds lo and hi. An int64
// needs just the range test and is returned unchanged; everything else goes through its decimal
// form, so a Currency or a numeric text meets the same bounds.
Value to_integer_type(const Value& v, ColumnType to, std::int64_t lo, std::int64_t hi) {
    if (v.is<std::int64_t>()) {
        const auto x = v.as<std::int64_t>();
        if (x < lo || x > hi) overflow(std::to_string(x), to);
        return v;
    }
    const DecNum d = number_for(v, to);
    const auto r = to_int(d, 0, lo, hi);
    if (!r) overflow(number_text(v), to);
    return Value::integer(*r);
}

Value to_currency(const Value& v) {
    if (v.is<Currency>()) return v;
    const DecNum d = number_for(v, ColumnType::Currency);
    // Scale 4 matches Currency's unit of 1/10000, so 1.5 becomes 15000. The limits are those of
    // the scaled int64, not of the amount.
    const auto r = to_int(d, 4, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    if (!r) overflow(number_text(v), ColumnType::Currency);
    return Value::currency(Currency{*r});
}

constexpr long kDecimalDigits = 28;

Value to_decimal(const Value& v) {
    if (v.is<Decimal>()) return v;
    const DecNum d = number_for(v, ColumnType::Numeric);
    // Keep the value's own scale, as far as 28 digits allow.
    long scale = std::clamp(-d.exp, 0L, kDecimalDigits);
    std::optional<std::string> digits;
    // Gives up one fraction digit at a time until the number fits in 28 digits. With 3 whole and
    // 27 fraction digits the loop starts at scale 27 and, unless rounding adds a digit, stops at
    // 25. A number that does not fit even at scale 0 leaves digits empty and overflows below.
    for (;; --scale) {
        digits = round_scaled(d, scale, static_cast<std::size_t>(kDecimalDigits));
        if (digits || scale == 0) break;
    }
    if (!digits) overflow(number_text(v), ColumnType::Numeric);
    Decimal out;
    // The precision is the full 28 whatever the number of digits in use; only the scale follows
    // the value.
    out.precision = static_cast<std::uint8_t>(kDecimalDigits);
    out.scale = static_cast<std::uint8_t>(scale);
    // Empty digits stand for zero, so a negative number that rounds away to nothing is not stored
    // as minus zero.
    out.negative = d.neg && !digits->empty();
    digits_to_u128(*digits, out.hi, out.lo);
    return Value::decimal(out);
}

Value to_double(const Value& v) {
    if (v.is<double>()) return v;
    // Binary values are cast directly and skip the decimal form. Widening a float is exact, while
    // an int64 beyond 2^53 may round to a neighbouring double.
    if (v.is<float>()) return Value::real(static_cast<double>(v.as<float>()));
    if (v.is<DateTime>()) return Value::real(v.as<DateTime>().days);
    if (v.is<std::int64_t>()) return Value::real(static_cast<double>(v.as<std::int64_t>()));
    const DecNum d = number_for(v, ColumnType::Double);
    const auto f = to_floating<double>(d);
    if (!f) overflow(number_text(v), ColumnType::Double);
    return Value::real(*f);
}

Value to_single(const Value& v) {
    if (v.is<float>()) return v;
    if (v.is<double>() || v.is<DateTime>()) {
        const double x = v.is<double>() ? v.as<double>() : v.as<DateTime>().days;
        // NaN is kept as a NaN instead of being refused; it has to be caught here because the
        // overflow test below looks only for infinity.
        if (std::isnan(x)) return Value::single(std::numeric_limits<float>::quiet_NaN());
        const float f = static_cast<float>(x);
        // Catches both a double that was infinite already and a finite one too large for a float,
        // such as 1e300.
        if (std::isinf(f)) overflow(number_text(v), ColumnType::Single);
        return Value::single(f);
    }
    const DecNum d = number_for(v, ColumnType::Single);  // read straight as float: no double rounding
    const auto f = to_floating<float>(d);
    if (!f || std::isinf(*f)) overflow(number_text(v), ColumnType::Single);
    return Value::single(*f);
}

Value to_boolean(const Value& v) {
    if (v.is<bool>()) return v;
    if (v.is<std::string>()) {
        const std::string_view s = trim_blanks(v.as<std::string>());
        // Words are tried before numbers, ignoring case and surrounding blanks. Text that is
        // neither is a mismatch, so an empty text does not quietly become False.
        for (const char* t : {"True", "Yes", "On"}) {
            if (iequals(s, t)) return Value::boolean(true);
        }
        for (const char* f : {"False", "No", "Off"}) {
            if (iequals(s, f)) return Value::boolean(false);
        }
        // Zero has no digits in this form, so "0" gives False and "0.5" or "-1" gives True.
        if (auto d = parse_number(s)) return Value::boolean(!d->digits.empty());
        mismatch(v, ColumnType::Boolean);
    }
    // Anything other than zero is True, including NaN, for which != 0 holds.
    if (auto f = floating_number(v)) return Value::boolean(*f != 0);
    if (auto d = exact_number(v)) return Value::boolean(!d->digits.empty());
    mismatch(v, ColumnType::Boolean);
}

// Jet's date range: 100-01-01 to 9999-12-31 23:59:59.
constexpr double kMinDays = -657434.0;
// The fraction .99999 is about 86399.1 seconds, just past 23:59:59 (.999988), so the last second
// of the last day is accepted and the following midnight is not.
constexpr double kMaxDays = 2958465.99999;

Value to_datetime(const Value& v) {
    if (v.is<DateTime>()) return v;
    if (v.is<std::string>()) {
        if (auto d = parse_date_text(v.as<std::string>())) return Value::datetime(*d);
        mismatch(v, ColumnType::DateTime);
    }
    // Reusing to_double gives numbers of every kind one path, with its errors for values that are
    // not numeric.
    const Value d = to_double(v);  // numbers are days since 1899-12-30
    const double days = d.as<double>();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // days < kMinDays || days > kMaxDays would let it through.
    if (!(days >= kMinDays && days <= kMaxDays)) overflow(number_text(v), ColumnType::DateTime);
    return Value::datetime(DateTime{days});
}

// Text of a value stored into a Text or Memo column.
// Yes/No becomes "-1"/"0": Jet holds Yes/No as the number -1/0 and programs
// reading the data without Access's display formats see those numbers; the
// words "True"/"False" come from VBA's string conversion, not from the engine.
Value to_text_value(const Value& v, ColumnType to) {
    // Text comes back untouched, and the number kinds use the formatters that exports use. NULL
    // and RawBytes are dealt with in convert_to_column_type before this call, so from there only
    // Bytes reaches the mismatch branch.
    return std::visit(
        [&](const auto& x) -> Value {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return Value::text(x ? "-1" : "0");
            else if constexpr (std::is_same_v<T, std::int64_t>) return Value::text(std::to_string(x));
            else if constexpr (std::is_same_v<T, float>) return Value::text(format_single(x));
            else if constexpr (std::is_same_v<T, double>) return Value::text(format_double(x));
            else if constexpr (std::is_same_v<T, Currency>) return Value::text(format_currency(x));
            else if constexpr (std::is_same_v<T, Decimal>) return Value::text(format_decimal(x));
            else if constexpr (std::is_same_v<T, Guid>) return Value::text(format_guid(x));
            else if constexpr (std::is_same_v<T, DateTime>) return Value::text(to_display_text(v));
            else mismatch(v, to);
        },
        v.storage());
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 cannot be a digit's value, so callers test for < 0.
    return -1;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", braces optional. The first three
// groups are stored little-endian, the rest in order, as a GUID lies in memory.
std::optional<Guid> parse_guid(std::string_view s) {
    s = trim_blanks(s);
    // Braces come off only as a pair: 38 characters become 36. A single brace leaves a length or a
    // character that the checks below refuse.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        // The dashes sit at fixed places in the 36 characters. The groups between them have 8, 4,
        // 4, 4 and 12 digits, all even, so a pair read at i and i + 1 does not straddle a correct
        // dash, and the last pair starts at 34. The 32 digits fill b exactly.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int h = hex_value(s[i]), l = hex_value(s[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        b[n++] = static_cast<std::uint8_t>(h * 16 + l);
        i += 2;
    }
    Guid g;
    // Entry i names the text byte that goes to stored byte i. A text starting 8E39276A-BCA8-4AC4
    // is stored as 6A 27 39 8E A8 BC C4 4A; the last eight bytes keep their order.
    constexpr std::array<int, 16> order = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 16; ++i) g.bytes[i] = b[static_cast<std::size_t>(order[i])];
    return g;
}

}  // namespace

// Picks the converter by the column's type. NULL passes for every type, so a required column has
// to be enforced elsewhere. Values that cannot be converted throw TypeMismatch, and numbers
// outside the range throw NumericOverflow. Only the type is known here, not the declared size, so
// the length of text or binary is not tested.
Value convert_to_column_type(const Value& v, ColumnType type) {
    if (v.is_null()) return v;
    if (v.is<RawBytes>()) {
        // Bytes of an unknown type only go where bytes go.
        if (type == ColumnType::Binary || type == ColumnType::OLE) return Value::binary(v.as<RawBytes>().bytes);
        mismatch(v, type);
    }
    switch (type) {
        case ColumnType::Boolean: return to_boolean(v);
        case ColumnType::Byte: return to_integer_type(v, type, 0, 255);
        case ColumnType::Integer: return to_integer_type(v, type, -32768, 32767);
        case ColumnType::Long: return to_integer_type(v, type, -2147483648LL, 2147483647LL);
        case ColumnType::Currency: return to_currency(v);
        case ColumnType::Single: return to_single(v);
        case ColumnType::Double: return to_double(v);
        case ColumnType::DateTime: return to_datetime(v);
        case ColumnType::Numeric: return to_decimal(v);
        case ColumnType::Text:
        case ColumnType::Memo: return to_text_value(v, type);
        case ColumnType::Binary:
        case ColumnType::OLE:
            if (v.is<Bytes>()) return v;
            // mismatch does not return, so control cannot run on into the Guid case.
            mismatch(v, type);
        case ColumnType::Guid:
            if (v.is<Guid>()) return v;
            if (v.is<std::string>()) {
                if (auto g = parse_guid(v.as<std::string>())) return Value::guid(*g);
            }
            mismatch(v, type);
    }
    // Reached only by a type code that is not one of the listed enumerators.
    throw Error(errc::NotSupported, "Cannot convert to column type " + std::to_string(static_cast<int>(type)) +
                                        ": the type is not supported");
}

}  // namespace jet
