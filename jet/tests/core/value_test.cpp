/*
 * Checks how stored values become text: dates, floating-point numbers, scaled integers, GUIDs and
 * bytes. Most tests are tables of a value and its exact text, with the edges of the range among
 * the rows. Dates also run the other way, from civil parts through make_datetime and back through
 * to_civil, and random bit patterns are printed and parsed again. The last test goes through
 * to_display_text, whose date text differs from that of format_datetime.
 */
#include "jet/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "common/error_number.h"
#include "core/bytes.h"

namespace jet {
namespace {

using testsupport::error_number;

// The stored examples of the format notes plus computed ones.
TEST(DateTime, StoredDoublesFormat) {
    struct Case {
        std::array<std::uint8_t, 8> bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x40, 0xa7, 0xda, 0x40}, "1974-09-21T00:00:00"},
        {{0x48, 0xe6, 0x6a, 0xd1, 0xf7, 0x9e, 0xe2, 0x40}, "2004-05-28T17:51:49"},  // .70 rounds up
        {{0x00, 0x00, 0x00, 0x00, 0x80, 0xbe, 0xe5, 0x40}, "2021-12-02T00:00:00"},
        {{0x00, 0x00, 0x00, 0x80, 0x8a, 0x91, 0x46, 0x41}, "9999-01-01T00:00:00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x86, 0xc0}, "1898-01-01T00:00:00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1899-12-30T00:00:00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x40}, "1900-01-01T12:00:00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf4, 0xbf}, "1899-12-29T06:00:00"},  // -1.25: fraction absolute
        {{0x00, 0x00, 0x00, 0x00, 0xd8, 0xd5, 0xe1, 0x40}, "2000-01-01T18:00:00"},
        {{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xe5, 0x3f}, "1899-12-30T16:00:00"},
    };
    // The bytes are read lowest first: the row ending 04 40 is 2.5, which is two days after
    // 1899-12-30 plus half a day, so 1900-01-01T12:00:00.
    for (const auto& c : cases) EXPECT_EQ(format_datetime(DateTime{f64le(c.bytes, 0)}), c.text);
}

// The whole part picks the day, and the fraction without its sign gives the time, so -0.5 is noon
// of day 0 just as 0.5 would be. Seconds round to the nearest and may carry: for -1.999999999 the
// day is 12-29, the time rounds to 86400 s, and the result is midnight of 12-30.
TEST(DateTime, RoundingAndRange) {
    struct Case {
        double days;
        std::string text;
    };
    // clang-format off
    const Case cases[] = {
        {1.999999999, "1900-01-01T00:00:00"},   // 86400 rolls to the next day
        {-1.999999999, "1899-12-30T00:00:00"},  // also before the epoch
        {-0.5, "1899-12-30T12:00:00"},
        {-2.000005, "1899-12-28T00:00:00"},     // 0.43 s rounds down
        {2.000006, "1900-01-01T00:00:01"},      // 0.52 s rounds up
        {-657434.0, "0100-01-01T00:00:00"},
        {2958465.999988426, "9999-12-31T23:59:59"},
        {-693593.0, "0001-01-01T00:00:00"},
        {-693959.0, "0000-01-01T00:00:00"},     // proleptic year 0 is a leap year
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(format_datetime(DateTime{c.days}), c.text) << c.days;
    // With no calendar date to give, to_civil throws. The display text of a NaN date, checked in
    // the last test, is "NaN" instead of an error.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(error_number([&] { to_civil(DateTime{bad}); }), errc::NumericOverflow);
}

TEST(DateTime, CivilRoundTrip) {
    struct Case {
        int y, mo, d, h, mi, s;
        double days;
    };
    // clang-format off
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},        {1899, 12, 29, 6, 0, 0, -1.25},
        {1900, 1, 1, 12, 0, 0, 2.5},         {2000, 1, 1, 18, 0, 0, 36526.75},
        {1898, 1, 1, 0, 0, 0, -728.0},       {2021, 12, 2, 0, 0, 0, 44532.0},
        {1900, 2, 28, 0, 0, 0, 60.0},        {1900, 3, 1, 0, 0, 0, 61.0},  // no 1900-02-29
        {2000, 2, 29, 23, 59, 59, 36585.99998842592},
    };
    // clang-format on
    for (const auto& c : cases) {
        const DateTime dt = make_datetime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        // Most times of day have no exact double, hence the tolerance; 1e-9 of a day is under 0.1
        // ms, far too little to hide a wrong second.
        EXPECT_NEAR(dt.days, c.days, 1e-9) << c.y << "-" << c.mo << "-" << c.d;
        const CivilTime back = to_civil(dt);
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
                  std::tie(c.y, c.mo, c.d, c.h, c.mi, c.s));
    }
    // Every second of a day before and after the epoch, and old Gregorian years.
    for (int y : {632, 1752, 1899, 1900, 2024}) {
        // A step of 7 shares no factor with 60, so every second value and every minute still comes
        // up. For s = 3661 the parts are 1:01:01. The test stops at the first mismatch instead of
        // reporting thousands.
        for (int s = 0; s < 86400; s += 7) {
            const CivilTime t = to_civil(make_datetime(y, 3, 1, s / 3600, s / 60 % 60, s % 60));
            ASSERT_EQ(std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second),
                      std::make_tuple(y, 3, 1, s / 3600, s / 60 % 60, s % 60));
        }
    }
    // Parts out of range are refused, not carried over: hour 24 does not become the next day, nor
    // April 31 May 1. 1900 divides by 100 but not by 400, so it has no February 29.
    const int bad[][6] = {{2021, 13, 1, 0, 0, 0}, {2021, 0, 1, 0, 0, 0},  {1900, 2, 29, 0, 0, 0},
                          {2021, 4, 31, 0, 0, 0}, {2021, 1, 1, 24, 0, 0}, {2021, 1, 1, 0, 60, 0},
                          {2021, 1, 1, 0, 0, -1}};
    for (const auto& b : bad)
        EXPECT_EQ(error_number([&] { make_datetime(b[0], b[1], b[2], b[3], b[4], b[5]); }), errc::InvalidArgument);
}

TEST(Floating, ShortestPlainText) {
    struct Case {
        double v;
        std::string text;
    };
    // The text is the shortest that reads back as the same double. Plain digits run up to 1e20 and
    // down to 1e-6; beyond that comes an exponent with its sign and at least two digits, as in
    // 1.5E-07. Negative zero keeps its sign here, while a decimal zero below loses it.
    const Case cases[] = {
        {444.555, "444.555"},
        {0.3631, "0.3631"},
        {3.0, "3"},
        {0.0, "0"},
        {-0.0, "-0"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {123456.789, "123456.789"},
        {1e20, "100000000000000000000"},
        {1e21, "1E+21"},
        {1e-6, "0.000001"},
        {1.5e-7, "1.5E-07"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {5e-324, "5E-324"},
        {std::nan(""), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_double(c.v), c.text);

    struct FCase {
        float v;
        std::string text;
    };
    // Shortest for a float, not for a double: 0.1f is "0.1", though widened to double it would
    // need many more digits.
    const FCase fcases[] = {
        {0.1f, "0.1"},   {1.0f / 3, "0.33333334"},         {16777216.0f, "16777216"},
        {-4.5f, "-4.5"}, {3.4028235e38f, "3.4028235E+38"}, {1e-7f, "1E-07"},
    };
    for (const auto& c : fcases) EXPECT_EQ(format_single(c.v), c.text);

    // The seed is fixed, so a failure comes back on the next run.
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random numbers reach the whole exponent range, tiny and huge
        // values alike. Infinities and NaN are skipped, as NaN would not compare equal even to
        // itself.
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, 8);
        if (!std::isfinite(d)) continue;
        ASSERT_EQ(std::strtod(format_double(d).c_str(), nullptr), d) << format_double(d);
        // The float takes the low 32 bits of the same draw, and needs its own check for infinity
        // and NaN.
        const auto fbits = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &fbits, 4);
        if (std::isfinite(f)) {
            ASSERT_EQ(std::strtof(format_single(f).c_str(), nullptr), f) << format_single(f);
        }
    }
}

TEST(ScaledNumbers, CurrencyAndDecimalText) {
    struct CCase {
        std::int64_t scaled;
        std::string text;
    };
    // The integer counts ten-thousandths, and trailing zeros are dropped: 35000 is 3.5 and
    // 123450000 is 12345. The smallest value matters because its magnitude does not fit in an
    // int64, so simply negating it would overflow.
    const CCase ccases[] = {
        {35000, "3.5"},
        {0, "0"},
        {-35000, "-3.5"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {123450000, "12345"},
        {123456789, "12345.6789"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
    };
    for (const auto& c : ccases) EXPECT_EQ(format_currency(Currency{c.scaled}), c.text);

    struct DCase {
        Decimal d;
        std::string text;
    };
    // The fields are the sign, the high and low 64 bits, a number that leaves the text alone in
    // these rows, and the scale. Unlike currency, trailing zeros up to the scale stay: 1250 with
    // scale 2 is 12.50. The last row is 10^28 with scale 28, which needs both halves.
    const DCase dcases[] = {
        {{false, 0, 1, 18, 0}, "1"},
        {{true, 0, 1, 18, 0}, "-1"},
        {{false, 0, 10000000000ULL, 28, 10}, "1.0000000000"},
        {{true, 0, 1250, 18, 2}, "-12.50"},
        {{false, 0, 5, 18, 3}, "0.005"},
        {{true, 0, 0, 18, 0}, "0"},
        {{false, 0, 0, 18, 2}, "0.00"},
        {{false, 1, 0, 28, 0}, "18446744073709551616"},
        {{false, ~0ULL, ~0ULL, 28, 0}, "340282366920938463463374607431768211455"},
        {{false, 0x204FCE5EULL, 0x3E25026110000000ULL, 28, 28}, "1.0000000000000000000000000000"},
    };
    for (const auto& c : dcases) EXPECT_EQ(format_decimal(c.d), c.text);
}

TEST(ValueText, EveryKind) {
    // The first three groups are stored lowest byte first and the rest in order: 6a 27 39 8e
    // prints as 8E39276A, while 89 1e stays 891E.
    Guid g{{0x6a, 0x27, 0x39, 0x8e, 0xa8, 0xbc, 0xc4, 0x4a, 0x89, 0x1e, 0x49, 0x91, 0x1d, 0x84, 0x38, 0xdd}};
    EXPECT_EQ(format_guid(g), "{8E39276A-BCA8-4AC4-891E-49911D8438DD}");
    EXPECT_EQ(to_hex({0x00, 0xab, 0x10, 0xff}), "00ab10ff");
    EXPECT_EQ(to_hex({}), "");

    struct Case {
        Value v;
        std::string text;
    };
    // A date at midnight shows no time, and a time on day 0 shows no date: 44532.0 is "2021-12-02"
    // and two thirds of a day is "16:00:00". With both parts a space stands between them, not the
    // T of format_datetime.
    const Case cases[] = {
        {Value::null(), ""},
        {Value::boolean(true), "True"},
        {Value::boolean(false), "False"},
        {Value::integer(-333333333), "-333333333"},
        {Value::single(0.1f), "0.1"},  // not the double nearest the float
        {Value::real(444.555), "444.555"},
        {Value::currency({35000}), "3.5"},
        {Value::datetime({38135.744313669}), "2004-05-28 17:51:49"},
        {Value::datetime({44532.0}), "2021-12-02"},
        {Value::datetime({2.0 / 3}), "16:00:00"},
        {Value::datetime({std::nan("")}), "NaN"},
        {Value::text("Hé€llo"), "Hé€llo"},
        {Value::binary({0x01, 0xfe}), "01fe"},
        {Value::guid(g), "{8E39276A-BCA8-4AC4-891E-49911D8438DD}"},
        {Value::decimal({true, 0, 1250, 18, 2}), "-12.50"},
        {Value::raw({0xde, 0xad}), "dead"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_display_text(c.v), c.text) << c.text;
}

}  // namespace
}  // namespace jet
