#include "format/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/byte_literals.h"

namespace jet {
namespace {

using testsupport::B;

ColumnDef col(ColumnType type, std::uint16_t length = 0, std::uint8_t flags = colflag::Updatable,
              std::uint8_t ext = 0) {
    ColumnDef c;
    c.type = type;
    c.length = length;
    c.flags = flags;
    c.ext_flags = ext;
    c.name = "Col";
    return c;
}
ColumnDef fixed(ColumnType type, std::uint16_t length = 0) {
    return col(type, length, colflag::Fixed | colflag::Updatable);
}
ColumnDef numeric(std::uint8_t precision, std::uint8_t scale) {
    ColumnDef c = fixed(ColumnType::Numeric, 17);
    c.precision = precision;
    c.scale = scale;
    return c;
}
Value dec(bool neg, std::uint64_t lo, std::uint8_t p, std::uint8_t s, std::uint64_t hi = 0) {
    return Value::decimal(Decimal{neg, hi, lo, p, s});
}

struct Thrown {
    int number = 0;
    std::string text;
};
Thrown thrown(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return {e.number(), e.what()};
    }
    return {};
}

// Stored bytes (mostly from Access-written rows) and the values they hold;
// each must decode to the value and encode back to the same bytes.
TEST(ValueCodec, StoredFormsBothWays) {
    const Guid g{{0x6a, 0x27, 0x39, 0x8e, 0xa8, 0xbc, 0xc4, 0x4a, 0x89, 0x1e, 0x49, 0x91, 0x1d, 0x84, 0x38, 0xdd}};
    struct Case {
        const char* what;
        ColumnDef c;
        Format f;
        Bytes stored;
        Value v;
    };
    const Case cases[] = {
        {"byte", fixed(ColumnType::Byte), Format::Jet4, B({0x02}), Value::integer(2)},
        {"byte max", fixed(ColumnType::Byte), Format::Jet4, B({0xff}), Value::integer(255)},
        {"integer", fixed(ColumnType::Integer), Format::Jet4, B({0xde, 0x00}), Value::integer(222)},
        {"integer neg", fixed(ColumnType::Integer), Format::Jet3, B({0x00, 0x80}), Value::integer(-32768)},
        {"long", fixed(ColumnType::Long), Format::Jet4, B({0x55, 0x43, 0xde, 0x13}), Value::integer(333333333)},
        {"long neg", col(ColumnType::Long), Format::Jet4, B({0xff, 0xff, 0xff, 0xff}), Value::integer(-1)},
        {"double", fixed(ColumnType::Double), Format::Jet4, B({0x7b, 0x14, 0xae, 0x47, 0xe1, 0xc8, 0x7b, 0x40}),
         Value::real(444.555)},
        {"single", fixed(ColumnType::Single), Format::Jet3, B({0xcd, 0xcc, 0xcc, 0x3d}), Value::single(0.1f)},
        {"date", fixed(ColumnType::DateTime), Format::Jet4, B({0x00, 0x00, 0x00, 0x00, 0x40, 0xa7, 0xda, 0x40}),
         Value::datetime({27293.0})},
        {"date before 1899", col(ColumnType::DateTime), Format::Jet4,
         B({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf4, 0xbf}), Value::datetime({-1.25})},
        {"currency", fixed(ColumnType::Currency), Format::Jet4, B({0xb8, 0x88, 0, 0, 0, 0, 0, 0}),
         Value::currency({35000})},
        {"currency neg", fixed(ColumnType::Currency), Format::Jet3, B({0x48, 0x77, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
         Value::currency({-35000})},
        {"text compressed", col(ColumnType::Text, 100, colflag::Updatable, 0x01), Format::Jet4,
         B({0xff, 0xfe, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67}), Value::text("abcdefg")},
        {"text plain", col(ColumnType::Text, 200), Format::Jet4,
         B({0x68, 0, 0x69, 0, 0x6a, 0, 0x6b, 0, 0x6c, 0, 0x6d, 0, 0x6e, 0, 0x6f, 0, 0x70, 0}),
         Value::text("hijklmnop")},
        {"text one char", col(ColumnType::Text, 100, colflag::Updatable, 0x01), Format::Jet4, B({0x61, 0x00}),
         Value::text("a")},
        {"text empty", col(ColumnType::Text, 100, colflag::Updatable, 0x01), Format::Jet4, B({}), Value::text("")},
        {"fixed text", fixed(ColumnType::Text, 2), Format::Jet4, B({0x4e, 0x00}), Value::text("N")},
        {"jet3 text", col(ColumnType::Text, 50), Format::Jet3, B({0x55, 0x6d, 0x73, 0xe4, 0x74, 0x7a, 0x65}),
         Value::text("Umsätze")},
        {"binary", col(ColumnType::Binary, 255), Format::Jet4, B({0x00, 0x01, 0xff}), Value::binary(B({0, 1, 255}))},
        {"guid", fixed(ColumnType::Guid, 16), Format::Jet3, Bytes(g.bytes.begin(), g.bytes.end()), Value::guid(g)},
        {"decimal 1", numeric(18, 0), Format::Jet4, B({0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
         dec(false, 1, 18, 0)},
        {"decimal -1", numeric(18, 0), Format::Jet4, B({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
         dec(true, 1, 18, 0)},
        {"decimal 10^10 scale 10", numeric(28, 10), Format::Jet4,
         B({0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x00, 0xe4, 0x0b, 0x54}), dec(false, 10000000000ULL, 28, 10)},
        {"decimal word order", numeric(28, 0), Format::Jet4,
         B({0x00, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x03, 0, 0, 0}), dec(false, (2ULL << 32) | 3, 28, 0, 1)},
        {"unknown type", fixed(static_cast<ColumnType>(0x11), 3), Format::Jet4, B({1, 2, 3}), Value::raw(B({1, 2, 3}))},
        {"decimal code in Jet 3", fixed(ColumnType::Numeric, 3), Format::Jet3, B({1, 2, 3}), Value::raw(B({1, 2, 3}))},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(decode_value(k.c, k.stored, k.f, 1252), k.v) << k.what;
        EXPECT_EQ(encode_value(k.c, k.v, k.f, 1252), k.stored) << k.what;
    }
}

TEST(ValueCodec, LimitsAndWrongValues) {
    const ColumnDef text3 = col(ColumnType::Text, 6, colflag::Updatable, 0x01);  // Text(3), compressible
    struct Case {
        const char* what;
        ColumnDef c;
        Format f;
        Value v;
        int number;
    };
    const std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
    const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"byte at max", fixed(ColumnType::Byte), Format::Jet4, Value::integer(255), 0},
        {"byte above", fixed(ColumnType::Byte), Format::Jet4, Value::integer(256), errc::NumericOverflow},
        {"byte below", fixed(ColumnType::Byte), Format::Jet4, Value::integer(-1), errc::NumericOverflow},
        {"integer at ends", fixed(ColumnType::Integer), Format::Jet4, Value::integer(32767), 0},
        {"integer above", fixed(ColumnType::Integer), Format::Jet4, Value::integer(32768), errc::NumericOverflow},
        {"integer below", fixed(ColumnType::Integer), Format::Jet3, Value::integer(-32769), errc::NumericOverflow},
        {"long at min", fixed(ColumnType::Long), Format::Jet4, Value::integer(i32min), 0},
        {"long above", fixed(ColumnType::Long), Format::Jet4, Value::integer(i32max + 1), errc::NumericOverflow},
        {"long below", fixed(ColumnType::Long), Format::Jet4, Value::integer(i32min - 1), errc::NumericOverflow},
        {"text at limit", text3, Format::Jet4, Value::text("Мир"), 0},
        // Compressed, 4 characters would take 6 bytes; the limit is still 3 characters.
        {"text over limit", text3, Format::Jet4, Value::text("abcd"), errc::FieldTooSmall},
        {"text astral counts two", text3, Format::Jet4, Value::text("ab\xF0\x9F\x98\x80"), errc::FieldTooSmall},
        {"jet3 text at limit", col(ColumnType::Text, 3), Format::Jet3, Value::text("äöü"), 0},
        {"jet3 text over", col(ColumnType::Text, 3), Format::Jet3, Value::text("abcd"), errc::FieldTooSmall},
        {"jet3 no byte", col(ColumnType::Text, 10), Format::Jet3, Value::text("Мир"), errc::TypeMismatch},
        {"binary over", col(ColumnType::Binary, 2), Format::Jet4, Value::binary(B({1, 2, 3})), errc::FieldTooSmall},
        {"decimal at precision", numeric(3, 0), Format::Jet4, dec(true, 999, 3, 0), 0},
        {"decimal over precision", numeric(3, 0), Format::Jet4, dec(false, 1000, 3, 0), errc::NumericOverflow},
        {"decimal rescaled over", numeric(4, 2), Format::Jet4, dec(false, 100, 3, 0), errc::NumericOverflow},
        {"decimal rounds over", numeric(3, 0), Format::Jet4, dec(false, 9995, 4, 1), errc::NumericOverflow},
        {"decimal 128-bit overflow", numeric(28, 2), Format::Jet4, dec(false, 0, 38, 0, ~0ULL), errc::NumericOverflow},
        {"double NaN", fixed(ColumnType::Double), Format::Jet4, Value::real(std::nan("")), errc::NumericOverflow},
        {"single inf", fixed(ColumnType::Single), Format::Jet4, Value::single(std::numeric_limits<float>::infinity()),
         errc::NumericOverflow},
        {"text for a number", fixed(ColumnType::Long), Format::Jet4, Value::text("1"), errc::TypeMismatch},
        {"double for a single", fixed(ColumnType::Single), Format::Jet4, Value::real(1.0), errc::TypeMismatch},
        {"raw for a known type", fixed(ColumnType::Long), Format::Jet4, Value::raw(B({1, 0, 0, 0})),
         errc::TypeMismatch},
        {"raw of the wrong size", fixed(static_cast<ColumnType>(0x11), 3), Format::Jet4, Value::raw(B({1})),
         errc::InvalidArgument},
        {"null", fixed(ColumnType::Long), Format::Jet4, Value::null(), errc::InvalidArgument},
        {"boolean column", col(ColumnType::Boolean, 1), Format::Jet4, Value::boolean(true), errc::InvalidArgument},
        {"memo column", col(ColumnType::Memo), Format::Jet4, Value::text("x"), errc::InvalidArgument},
    };
    for (const auto& k : cases) {
        const Thrown t = thrown([&] { encode_value(k.c, k.v, k.f, 1252); });
        EXPECT_EQ(t.number, k.number) << k.what << ": " << t.text;
        if (k.number == errc::FieldTooSmall || k.number == errc::NumericOverflow) {
            EXPECT_NE(t.text.find("'Col'"), std::string::npos) << t.text;
        }
    }
}

TEST(ValueCodec, FixedLengthFillAndDecimalScale) {
    struct Case {
        const char* what;
        ColumnDef c;
        Format f;
        Value v;
        Bytes stored;
    };
    const Case cases[] = {
        // Fixed Text is filled with spaces and never compressed.
        {"jet4 fixed text", fixed(ColumnType::Text, 6), Format::Jet4, Value::text("N"), B({0x4e, 0, 0x20, 0, 0x20, 0})},
        {"jet4 fixed compressible", col(ColumnType::Text, 6, colflag::Fixed | colflag::Updatable, 0x01), Format::Jet4,
         Value::text("abc"), B({0x61, 0, 0x62, 0, 0x63, 0})},
        {"jet3 fixed text", fixed(ColumnType::Text, 3), Format::Jet3, Value::text("N"), B({0x4e, 0x20, 0x20})},
        {"fixed binary", fixed(ColumnType::Binary, 4), Format::Jet3, Value::binary(B({1})), B({1, 0, 0, 0})},
        // Decimals are brought to the column's scale, rounding half away from zero.
        {"scale up", numeric(18, 3), Format::Jet4, dec(false, 15, 18, 1),
         B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xdc, 0x05, 0, 0})},  // 1.500
        {"scale down", numeric(18, 2), Format::Jet4, dec(false, 12345, 18, 4),
         B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7b, 0, 0, 0})},  // 1.23
        {"round half up", numeric(18, 2), Format::Jet4, dec(true, 1235, 18, 3),
         B({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7c, 0, 0, 0})},  // -1.24
        {"negative zero", numeric(18, 0), Format::Jet4, dec(true, 4, 18, 1),
         B({0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},  // -0.4 -> 0
    };
    for (const auto& k : cases) EXPECT_EQ(encode_value(k.c, k.v, k.f, 1252), k.stored) << k.what;
    EXPECT_EQ(decode_value(fixed(ColumnType::Text, 6), B({0x4e, 0, 0x20, 0, 0x20, 0}), Format::Jet4, 1252),
              Value::text("N  "));
}

TEST(ValueCodec, DamagedBytesAreCorrupt) {
    struct Case {
        ColumnDef c;
        Bytes stored;
    };
    const Case cases[] = {
        {col(ColumnType::Long), B({1, 2, 3})}, {col(ColumnType::Long), B({1, 2, 3, 4, 5})},
        {col(ColumnType::Byte), B({})},        {col(ColumnType::DateTime), B({0, 0, 0, 0})},
        {col(ColumnType::Guid), Bytes(15, 0)}, {numeric(18, 0), Bytes(16, 0)},
    };
    for (const auto& k : cases)
        EXPECT_EQ(thrown([&] { decode_value(k.c, k.stored, Format::Jet4, 1252); }).number, errc::Corrupt);
}

}  // namespace
}  // namespace jet
