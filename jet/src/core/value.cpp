/*
 * Turns stored values into text and converts between calendar fields and day counts from
 * 1899-12-30. to_display_text picks a formatter by the type a Value holds, and the typed
 * formatters can also be called directly. Dates go through to_civil, which splits a day count into
 * rounded seconds and a calendar day before the text is built. Floating values try an integer
 * path, then a fixed-notation path, and leave the rest to a slower digit-by-digit routine. The
 * functions share nothing but constants.
 */
#include "jet/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "core/dec_num.h"
#include "jet/error.h"

namespace jet {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::int64_t kSecondsPerDay = 86400;
// Beyond this the calendar arithmetic below would overflow int.
constexpr double kMaxAbsDays = 1e9;

// Days from 1970-01-01 to y-m-d, proleptic Gregorian (any year).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end, so January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to get a floor; yoe then
    // stays in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day within the March-based year: March 1 gives 0, April 1 gives (153 + 2) / 5 = 31.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

// Works out to -25569; added or subtracted to move between 1970-based days and DateTime's day
// count.
constexpr std::int64_t kOleEpoch = days_from_civil(1899, 12, 30);

// The inverse of days_from_civil, with the same March-based years and 400-year eras.
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the era's final
    // day: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give year 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1..12, as it indexes the table unchecked.
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Holds for 0..99 only; larger or negative values would give characters that are not digits.
std::string two(int v) { return {char('0' + v / 10), char('0' + v % 10)}; }

std::string year_text(int y) {
    char buf[16];
    // The sign is written apart from the padding because printf counts it in the width: year -5
    // becomes "-0005", not "-005".
    std::snprintf(buf, sizeof buf, y < 0 ? "-%04d" : "%04d", y < 0 ? -y : y);
    return buf;
}

std::string date_text(const CivilTime& c) { return year_text(c.year) + "-" + two(c.month) + "-" + two(c.day); }
std::string time_text(const CivilTime& c) { return two(c.hour) + ":" + two(c.minute) + ":" + two(c.second); }

template <class F>
std::string format_floating_rest(F v);

// Renders the shortest round-trip digits of a binary floating value: plain
// notation for decimal exponents -6..20 ("444.555", "0.000001", "3"), else
// "1.5E-07" / "1E+21". Into out (kFloatTextMax bytes at least); returns the end.
template <class F>
char* format_floating_to(F v, char* out) {
    const F mag = std::fabs(v);
    // Doubles only: from 16 up a float's spacing exceeds 10^-6, so several six-decimal numbers
    // could read back to the same float.
    if constexpr (sizeof(F) == sizeof(double)) {
        // At most six decimals (most stored numbers): if the decimal m / 10^6 reads
        // back to v it is the only such decimal (the spacing here is below 10^-6),
        // so it is the shortest form, printed from an integer.
        if (mag >= 1e-5 && mag < 1e8) {
            // Rounded by hand: a libm call here costs as much as the rest. Only one
            // such decimal can read back, so how a tie rounds makes no difference.
            const auto m = static_cast<std::int64_t>(mag * 1e6 + 0.5);
            // Both m and 10^6 are exact as doubles, so the division yields the double nearest to
            // the decimal. For 444.555, m is 444555000 and the test holds; a value needing more
            // decimals normally fails it and falls through.
            if (static_cast<double>(m) / 1e6 == mag) {
                char* o = out;
                if (v < 0) *o++ = '-';
                o = std::to_chars(o, o + 20, m / 1000000).ptr;
                if (auto f = static_cast<unsigned>(m % 1000000)) {
                    *o++ = '.';
                    // Filled from the right so that leading zeros survive: for 0.05, f is 50000
                    // and the six digits are "050000", trimmed to "05" below.
                    for (int i = 5; i >= 0; --i, f /= 10) o[i] = static_cast<char>('0' + f % 10);
                    o += 6;
                    while (o[-1] == '0') --o;  // f is not 0: a digit stops this
                }
                return o;
            }
        }
    }
    // Where the type's spacing is below 1 the shortest fixed form is exactly the
    // plain rendering below, without the digit shuffling (a hot path in exports).
    if (mag >= F(1e-5) && mag < (sizeof(F) == sizeof(float) ? F(1e7) : F(1e15)))
        return std::to_chars(out, out + kFloatTextMax, v, std::chars_format::fixed).ptr;
    // Zero also arrives here, since it lies below both lower bounds.
    const std::string rest = format_floating_rest(v);  // at most 25 characters
    return std::copy(rest.begin(), rest.end(), out);
}

template <class F>
std::string format_floating(F v) {
    // No terminator is written; the returned end pointer alone sets the string's length.
    char buf[kFloatTextMax];
    return std::string(buf, format_floating_to(v, buf));
}

// The forms the fast paths above leave: NaN, infinities, tiny and huge magnitudes.
template <class F>
std::string format_floating_rest(F v) {
    // Must come before the parsing below, which relies on an exponent being present.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "-d.ddde+XX"
    const std::size_t e = sci.find('e');
    std::string_view mant = sci.substr(0, e);
    std::string out;
    if (!mant.empty() && mant[0] == '-') {
        out += '-';
        mant.remove_prefix(1);
    }
    // With the point removed, the digits and exp describe the value fully, and the point can be
    // put back anywhere.
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    int exp = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp);
    const int n = static_cast<int>(digits.size());
    if (exp >= -6 && exp <= 20) {
        if (exp < 0) {
            out += "0.";
            // For 1e-06 this adds five zeros after "0.", giving "0.000001".
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out += digits;
        } else if (exp + 1 >= n) {
            out += digits;
            // All digits are whole ones; 1e+20 has the single digit 1 and gets twenty zeros.
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
        } else {
            // The point falls inside the digits: 1000000000000000.5 has 17 digits and exp 15, so
            // 16 of them go before it.
            out += digits.substr(0, static_cast<std::size_t>(exp + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exp + 1));
        }
        return out;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exp < 0 ? "E-" : "E+";
    const int a = exp < 0 ? -exp : exp;
    // Pads the exponent to two digits, as in "1.5E-07"; three-digit exponents are written whole.
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
}

}  // namespace

const char* column_type_name(ColumnType t) {
    switch (t) {
        case ColumnType::Boolean: return "Yes/No";
        case ColumnType::Byte: return "Byte";
        case ColumnType::Integer: return "Integer";
        case ColumnType::Long: return "Long Integer";
        case ColumnType::Currency: return "Currency";
        case ColumnType::Single: return "Single";
        case ColumnType::Double: return "Double";
        case ColumnType::DateTime: return "Date/Time";
        case ColumnType::Binary: return "Binary";
        case ColumnType::Text: return "Text";
        case ColumnType::OLE: return "OLE Object";
        case ColumnType::Memo: return "Memo";
        case ColumnType::Guid: return "Replication ID";
        case ColumnType::Numeric: return "Decimal";
    }
    // A number cast to ColumnType need not match a case above.
    return "unknown";
}

DateTime make_datetime(int year, int month, int day, int hour, int minute, int second) {
    // The order matters: the month is checked before days_in_month uses it as an index. February
    // 29 passes in leap years only.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        throw Error(errc::InvalidArgument, "Invalid date or time: " + year_text(year) + "-" + std::to_string(month) +
                                               "-" + std::to_string(day) + " " + std::to_string(hour) + ":" +
                                               std::to_string(minute) + ":" + std::to_string(second) + ".");
    }
    const double days = static_cast<double>(days_from_civil(year, month, day) - kOleEpoch);
    // At most 86399 / 86400, so the time never reaches the next day. 1899-12-29 06:00:00 has day
    // -1 and fraction 0.25, and is stored as -1.25.
    const double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return DateTime{days < 0 ? days - frac : days + frac};
}

CivilTime to_civil(DateTime d) {
    if (!std::isfinite(d.days) || std::fabs(d.days) > kMaxAbsDays)
        throw Error(errc::NumericOverflow, "The date/time value " + format_double(d.days) + " is out of range.");
    // Truncation, not floor, matches make_datetime: -1.25 is day -1 plus a quarter day, where
    // floor would give day -2 and 18:00.
    const double whole = std::trunc(d.days);
    const auto secs = static_cast<std::int64_t>(std::llround(std::fabs(d.days - whole) * 86400.0));
    // Adding the seconds to the day lets a fraction rounding to 86400 roll over.
    const std::int64_t total = static_cast<std::int64_t>(whole) * kSecondsPerDay + secs;
    std::int64_t day = total / kSecondsPerDay;
    std::int64_t sod = total % kSecondsPerDay;
    // Brings a negative remainder back into one day. For -1.25 the total is -64800 seconds, so day
    // 0 and -64800 become day -1 and 21600, which is 06:00.
    if (sod < 0) {
        sod += kSecondsPerDay;
        --day;
    }
    CivilTime c{};
    civil_from_days(day + kOleEpoch, c.year, c.month, c.day);
    c.hour = static_cast<int>(sod / 3600);
    c.minute = static_cast<int>(sod / 60 % 60);
    c.second = static_cast<int>(sod % 60);
    return c;
}

// Writes both parts even at midnight or on day 0, and throws through to_civil when the value is
// out of range.
std::string format_datetime(DateTime d) {
    const CivilTime c = to_civil(d);
    return date_text(c) + "T" + time_text(c);
}

std::string format_double(double d) { return format_floating(d); }
std::string format_single(float f) { return format_floating(f); }
// The caller's buffer needs kFloatTextMax bytes; the text is not terminated and ends at the
// returned pointer.
char* format_double(double d, char* out) { return format_floating_to(d, out); }
char* format_single(float f, char* out) { return format_floating_to(f, out); }

std::string format_currency(Currency c) {
    const bool neg = c.scaled < 0;
    // Negated as unsigned, because the most negative int64 has no positive counterpart.
    const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(c.scaled) : static_cast<std::uint64_t>(c.scaled);
    std::string out = (neg ? "-" : "") + std::to_string(mag / 10000);
    // Adding 10000 keeps the leading zeros: a remainder of 500 becomes "10500", then "0500", and
    // prints as ".05" once trimmed.
    std::string frac = std::to_string(mag % 10000 + 10000).substr(1);  // four digits
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    if (!frac.empty()) out += "." + frac;
    return out;
}

std::string format_decimal(const Decimal& d) {
    std::string digits = u128_digits(d.hi, d.lo);
    // Taken before padding changes the digits, so that a negative zero prints without its sign.
    const bool zero = digits == "0";
    if (d.scale > 0) {
        // Guarantees a digit before the point: 5 with scale 2 becomes "005", then "0.05". Trailing
        // zeros stay, unlike in format_currency, so the scale remains visible.
        if (digits.size() <= d.scale) digits.insert(0, d.scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - d.scale, 1, '.');
    }
    return (d.negative && !zero ? "-" : "") + digits;
}

std::string format_guid(const Guid& g) {
    // The first three groups are stored with their low byte first and are reversed for printing;
    // the last eight bytes keep their order.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string out = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        const std::uint8_t b = g.bytes[static_cast<std::size_t>(kOrder[i])];
        out += kHexUpper[b >> 4];
        out += kHexUpper[b & 15];
    }
    return out + "}";
}

std::string to_hex(const Bytes& b) {
    std::string out;
    out.reserve(b.size() * 2);
    for (std::uint8_t x : b) {
        out += kHexLower[x >> 4];
        out += kHexLower[x & 15];
    }
    return out;
}

std::string to_display_text(const Value& v) {
    // One overload for each kind of value; std::visit does not compile if an alternative has none
    // that accepts it.
    struct Visitor {
        // Null gives empty text, the same as an empty string does.
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(float f) const { return format_single(f); }
        std::string operator()(double d) const { return format_double(d); }
        std::string operator()(Currency c) const { return format_currency(c); }
        // Values to_civil would reject are shown as plain numbers, so displaying a bad date does
        // not throw, whereas format_datetime does.
        std::string operator()(DateTime d) const {
            // Like Jet: the date alone at midnight, the time alone on day 0.
            if (!std::isfinite(d.days) || std::fabs(d.days) > kMaxAbsDays) return format_double(d.days);
            const CivilTime c = to_civil(d);
            // Judged after rounding to seconds: 0.999999 rolls over to midnight and shows as
            // "1899-12-31".
            const bool midnight = c.hour == 0 && c.minute == 0 && c.second == 0;
            // Tested before day 0, so the value 0 shows as "1899-12-30" rather than "00:00:00".
            if (midnight) return date_text(c);
            if (c.year == 1899 && c.month == 12 && c.day == 30) return time_text(c);
            return date_text(c) + " " + time_text(c);
        }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes& b) const { return to_hex(b); }
        std::string operator()(const Guid& g) const { return format_guid(g); }
        std::string operator()(const Decimal& d) const { return format_decimal(d); }
        std::string operator()(const RawBytes& r) const { return to_hex(r.bytes); }
    };
    return std::visit(Visitor{}, v.storage());
}

}  // namespace jet
