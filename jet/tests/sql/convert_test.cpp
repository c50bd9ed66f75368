/*
 * Checks how values are converted to a column type and how two values compare. Tables of input and
 * expected result drive convert_to_column_type and compare_values, with separate tables for
 * results and for error numbers. A further test sends values to text and back, which ties the two
 * directions of conversion together. The small helpers at the top build the values, and no state
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/error_number.h"
#include "core/convert.h"
#include "jet/error.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;

Value txt(const char* s) { return Value::text(s); }
Value i(std::int64_t v) { return Value::integer(v); }
Value r(double v) { return Value::real(v); }
// Takes the amount in units of 1/10000, so cur(35000) is 3.5.
Value cur(std::int64_t scaled) { return Value::currency(Currency{scaled}); }
// The value is lo divided by 10 to the power of scale, with the sign kept apart: dec(true, 1250,
// 2) is -12.50. Only lo is filled, so a coefficient above 64 bits needs hi set afterwards.
Value dec(bool neg, std::uint64_t lo, std::uint8_t scale) {
    Decimal d;
    d.negative = neg;
    d.lo = lo;
    d.scale = scale;
    d.precision = 28;
    return Value::decimal(d);
}
// Day 0 is 1899-12-30, so that date with a time stands for a bare time of day. Noon on 2020-01-01
// is 43831.5.
Value date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    return Value::datetime(make_datetime(y, m, d, h, mi, s));
}

struct Case {
    Value in;
    ColumnType to;
    Value out;
};

// Numbers are rounded half to even, and the range is checked after rounding: 255.4 fits a Byte as
// 255 and -0.4 as 0. 0.49999999999999994 must give 0, which adding 0.5 and cutting off would miss,
// as that sum rounds to 1.0 in a double. Currency rounds at its fourth place: 0.00005 is half a
// unit and gives 0, 0.00015 is one and a half and gives 2. Its largest value has too many digits
// to pass through a double unchanged.
TEST(Convert, ToColumnTypes) {
    const Case cases[] = {
        // into text: decimal text; Yes/No as Jet's -1/0
        {i(42), ColumnType::Text, txt("42")},
        {i(-7), ColumnType::Memo, txt("-7")},
        {r(0.1), ColumnType::Text, txt("0.1")},
        {r(2.0), ColumnType::Text, txt("2")},
        {Value::single(0.1f), ColumnType::Text, txt("0.1")},
        {Value::boolean(true), ColumnType::Text, txt("-1")},
        {Value::boolean(false), ColumnType::Text, txt("0")},
        {cur(35000), ColumnType::Text, txt("3.5")},
        {dec(true, 1250, 2), ColumnType::Text, txt("-12.50")},
        {txt(" as is "), ColumnType::Memo, txt(" as is ")},
        // text into numbers, spaces allowed
        {txt(" 42 "), ColumnType::Long, i(42)},
        {txt("+7"), ColumnType::Integer, i(7)},
        {txt("1e3"), ColumnType::Long, i(1000)},
        {txt("-2147483648"), ColumnType::Long, i(-2147483648LL)},
        {txt(" 1.25 "), ColumnType::Double, r(1.25)},
        {txt("1e-400"), ColumnType::Double, r(0.0)},
        {txt(".5"), ColumnType::Single, Value::single(0.5f)},
        // rounding half to even
        {txt("2.5"), ColumnType::Long, i(2)},
        {txt("3.5"), ColumnType::Long, i(4)},
        {txt("-2.5"), ColumnType::Long, i(-2)},
        {txt("2.5000001"), ColumnType::Long, i(3)},
        {r(0.5), ColumnType::Integer, i(0)},
        {r(1.5), ColumnType::Integer, i(2)},
        {r(32766.5), ColumnType::Integer, i(32766)},
        {r(-32768.4), ColumnType::Integer, i(-32768)},
        {r(255.4), ColumnType::Byte, i(255)},
        {r(-0.4), ColumnType::Byte, i(0)},
        {r(0.49999999999999994), ColumnType::Long, i(0)},
        {cur(25000), ColumnType::Long, i(2)},
        {dec(false, 35, 1), ColumnType::Long, i(4)},
        {Value::boolean(true), ColumnType::Integer, i(-1)},
        {i(300), ColumnType::Double, r(300.0)},
        // currency keeps four places exactly
        {r(0.1), ColumnType::Currency, cur(1000)},
        {txt("0.00005"), ColumnType::Currency, cur(0)},
        {txt("0.00015"), ColumnType::Currency, cur(2)},
        {txt("922337203685477.5807"), ColumnType::Currency, cur(std::numeric_limits<std::int64_t>::max())},
        {i(-3), ColumnType::Currency, cur(-30000)},
        // decimals take the scale the value needs
        {txt("12.50"), ColumnType::Numeric, dec(false, 125, 1)},
        {txt("-0.001"), ColumnType::Numeric, dec(true, 1, 3)},
        {r(0.1), ColumnType::Numeric, dec(false, 1, 1)},
        {i(-0), ColumnType::Numeric, dec(false, 0, 0)},
        {txt("0.12345678901234567890123456785"), ColumnType::Numeric,
         [] {  // 28 places at most, half to even
             // The input has 29 places, and the final 5 is a tie that leaves the even 8 before it.
             // The result, 1234567890123456789012345678, is 66926059 * 2^64 + 7888470988696384334,
             // so hi is set on a copy of what dec can build.
             Value v = dec(false, 7888470988696384334ULL, 28);
             Decimal d = v.as<Decimal>();
             d.hi = 66926059;
             return Value::decimal(d);
         }()},
        // booleans
        {i(0), ColumnType::Boolean, Value::boolean(false)},
        {i(2), ColumnType::Boolean, Value::boolean(true)},
        {r(-0.0), ColumnType::Boolean, Value::boolean(false)},
        {txt(" yes"), ColumnType::Boolean, Value::boolean(true)},
        {txt("FALSE "), ColumnType::Boolean, Value::boolean(false)},
        {txt("No"), ColumnType::Boolean, Value::boolean(false)},
        {txt("True"), ColumnType::Boolean, Value::boolean(true)},
        {txt("0"), ColumnType::Boolean, Value::boolean(false)},
        // dates are days since 1899-12-30
        {i(1), ColumnType::DateTime, Value::datetime(DateTime{1})},
        {r(43831.5), ColumnType::DateTime, Value::datetime(DateTime{43831.5})},
        {date(2020, 1, 1, 12), ColumnType::Double, r(43831.5)},
        {date(2020, 1, 1, 12), ColumnType::Long, i(43832)},
        {txt("2020-01-02"), ColumnType::DateTime, date(2020, 1, 2)},
        {txt(" 1/2/2020 3:04:05 PM "), ColumnType::DateTime, date(2020, 1, 2, 15, 4, 5)},
        {txt("2020-01-02T03:04:05"), ColumnType::DateTime, date(2020, 1, 2, 3, 4, 5)},
        {txt("12:00 AM"), ColumnType::DateTime, date(1899, 12, 30)},
        // bytes go where bytes go
        {Value::binary({1, 2}), ColumnType::Binary, Value::binary({1, 2})},
        {Value::raw({9}), ColumnType::OLE, Value::binary({9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_display_text(c.in) + " -> type " + std::to_string(static_cast<int>(c.to)));
        EXPECT_EQ(convert_to_column_type(c.in, c.to), c.out) << to_display_text(convert_to_column_type(c.in, c.to));
    }
}

// NULL passes even to types that refuse other input, such as Guid, which rejects an integer.
TEST(Convert, NullStaysNull) {
    for (auto t : {ColumnType::Boolean, ColumnType::Byte, ColumnType::Integer, ColumnType::Long, ColumnType::Currency,
                   ColumnType::Single, ColumnType::Double, ColumnType::DateTime, ColumnType::Binary, ColumnType::Text,
                   ColumnType::OLE, ColumnType::Memo, ColumnType::Guid, ColumnType::Numeric}) {
        EXPECT_TRUE(convert_to_column_type(Value::null(), t).is_null());
    }
}

struct ErrorCase {
    Value in;
    ColumnType to;
    std::int32_t number;
};

// TypeMismatch is for input that has no reading in the target type, NumericOverflow for a number
// that is understood but does not fit. 32767.5 overflows because the tie goes to the even 32768,
// and true overflows a Byte because it counts as -1. Text that holds a bare day number is no date,
// although the number itself is accepted. 1e400 is an error, while 1e-400 in the table above
// becomes 0.
TEST(Convert, Errors) {
    const ErrorCase cases[] = {
        {txt("abc"), ColumnType::Long, errc::TypeMismatch},
        {txt(""), ColumnType::Double, errc::TypeMismatch},
        {txt("1,000"), ColumnType::Long, errc::TypeMismatch},
        {txt("12abc"), ColumnType::Integer, errc::TypeMismatch},
        {txt("1e"), ColumnType::Double, errc::TypeMismatch},
        {txt("nan"), ColumnType::Double, errc::TypeMismatch},
        {txt("maybe"), ColumnType::Boolean, errc::TypeMismatch},
        {txt("2020-02-30"), ColumnType::DateTime, errc::TypeMismatch},
        {txt("43831"), ColumnType::DateTime, errc::TypeMismatch},
        {txt("ab"), ColumnType::Binary, errc::TypeMismatch},
        {txt("{not-a-guid}"), ColumnType::Guid, errc::TypeMismatch},
        {Value::binary({1}), ColumnType::Text, errc::TypeMismatch},
        {Value::binary({1}), ColumnType::Long, errc::TypeMismatch},
        {Value::raw({1}), ColumnType::Text, errc::TypeMismatch},
        {i(5), ColumnType::Guid, errc::TypeMismatch},
        {txt("2147483648"), ColumnType::Long, errc::NumericOverflow},
        {r(32767.5), ColumnType::Integer, errc::NumericOverflow},
        {i(-1), ColumnType::Byte, errc::NumericOverflow},
        {i(256), ColumnType::Byte, errc::NumericOverflow},
        {Value::boolean(true), ColumnType::Byte, errc::NumericOverflow},
        {r(1e300), ColumnType::Long, errc::NumericOverflow},
        {r(std::numeric_limits<double>::infinity()), ColumnType::Long, errc::NumericOverflow},
        {txt("922337203685477.5808"), ColumnType::Currency, errc::NumericOverflow},
        {r(1e39), ColumnType::Single, errc::NumericOverflow},
        {txt("1e400"), ColumnType::Double, errc::NumericOverflow},
        {txt("1e29"), ColumnType::Numeric, errc::NumericOverflow},
        {r(3e6), ColumnType::DateTime, errc::NumericOverflow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_display_text(c.in) + " -> type " + std::to_string(static_cast<int>(c.to)));
        expect_error(c.number, [&] { (void)convert_to_column_type(c.in, c.to); });
    }
}

TEST(Convert, TextFormsReadBack) {
    // What a value becomes in a text column reads back to the same value.
    const Value values[] = {date(2020, 1, 2),
                            date(2020, 1, 2, 3, 4, 5),
                            date(1899, 12, 30, 13, 30, 0),
                            date(100, 1, 1),
                            date(9999, 12, 31, 23, 59, 59),
                            r(0.1),
                            r(-1.5e-7),
                            r(1e21),
                            Value::single(3.4e38f),
                            cur(-12345),
                            dec(true, 123456789, 4)};
    // Runs parallel to values: entry k is the type that values[k] is read back into. The loop
    // takes its bound from values, so both arrays must grow together.
    const ColumnType types[] = {ColumnType::DateTime, ColumnType::DateTime, ColumnType::DateTime, ColumnType::DateTime,
                                ColumnType::DateTime, ColumnType::Double,   ColumnType::Double,   ColumnType::Double,
                                ColumnType::Single,   ColumnType::Currency, ColumnType::Numeric};
    for (std::size_t k = 0; k < std::size(values); ++k) {
        const Value as_text = convert_to_column_type(values[k], ColumnType::Text);
        SCOPED_TRACE(as_text.as<std::string>());
        EXPECT_EQ(convert_to_column_type(as_text, types[k]), values[k]);
    }
    Guid g;
    // Gives 16 different bytes, 01, 12, 23 and so on, with the last, 256, wrapping to 00. Any two
    // bytes swapped on the way through text would show.
    for (std::size_t k = 0; k < 16; ++k) g.bytes[k] = static_cast<std::uint8_t>(k * 17 + 1);
    const Value gt = convert_to_column_type(Value::guid(g), ColumnType::Text);
    EXPECT_EQ(convert_to_column_type(gt, ColumnType::Guid), Value::guid(g));
    // Skips the opening brace and keeps the 32 digits and 4 hyphens. With the lower case below,
    // this shows that neither braces nor capitals are needed to read a GUID.
    std::string bare = gt.as<std::string>().substr(1, 36);
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (auto& ch : bare) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(convert_to_column_type(Value::text(bare), ColumnType::Guid), Value::guid(g));
}

struct CompareCase {
    Value a, b;
    // Empty means that the two values have no order, which is a different answer from 0 for equal.
    std::optional<int> expected;
};

// Numeric kinds compare by value across types, with true as -1, so false is the greater Boolean,
// and dates count as their day number. Text ignores case but is not turned into a number or a date
// to match the other side. NULL and NaN give no result, even NULL against NULL. The single 0.1f is
// greater than the double 0.1 because widening shows its rounding, about 0.1000000015.
TEST(Compare, JetRules) {
    // 2^53 + 1 is the first positive integer a double cannot hold. Converting the integer side to
    // double before comparing would make the pair equal, so the expected 1 demands an exact
    // comparison.
    const std::int64_t big = (std::int64_t{1} << 53) + 1;
    const CompareCase cases[] = {
        {txt("abc"), txt("ABC"), 0},
        {txt("a"), txt("B"), -1},
        {txt("Straße"), txt("STRASSE"), 1},  // no expansion: ß sorts after S
        {txt("ä"), txt("Ä"), 0},
        {i(1), r(1.0), 0},
        {i(3), r(2.5), 1},
        {r(2.5), i(3), -1},
        {i(-3), r(-2.5), -1},
        {i(big), r(static_cast<double>(big)), 1},                                     // the double is 2^53
        {i(std::numeric_limits<std::int64_t>::max()), r(9223372036854775807.0), -1},  // the double is 2^63
        {i(std::numeric_limits<std::int64_t>::min()), r(-9223372036854775808.0), 0},
        {i(2), i(10), -1},
        {cur(1000), r(0.1), 0},
        {cur(15000), i(2), -1},
        {dec(false, 150, 2), cur(15000), 0},
        {dec(true, 1, 0), i(-1), 0},
        {dec(false, 1, 28), i(0), 1},
        {Value::boolean(true), i(-1), 0},
        {Value::boolean(false), Value::boolean(true), 1},
        {Value::single(0.1f), r(0.1), 1},
        {Value::datetime(DateTime{1}), i(1), 0},
        {Value::datetime(DateTime{1.5}), r(1.25), 1},
        {Value::binary({1, 2}), Value::binary({1, 3}), -1},
        {Value::null(), i(1), std::nullopt},
        {i(1), Value::null(), std::nullopt},
        {Value::null(), Value::null(), std::nullopt},
        {txt("1"), i(1), std::nullopt},
        {Value::datetime(DateTime{1}), txt("1899-12-31"), std::nullopt},
        {r(std::nan("")), r(1), std::nullopt},
        {Value::binary({1}), txt("a"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_display_text(c.a) + " vs " + to_display_text(c.b));
        const auto got = compare_values(c.a, c.b);
        // ASSERT ends the test here on a mismatch, which guards the reads below: if got has a
        // value, expected has one too. Rows after a failing one are then not checked.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

}  // namespace
}  // namespace jet
