#include "format/values.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/text_util.h"
#include "core/u128.h"
#include "format/text.h"

namespace jet {
namespace {

std::string field(const ColumnDef& c) { return std::string(column_type_name(c.type)) + " field '" + c.name + "'"; }

// The types this codec knows; Decimal exists only in Jet 4.
bool known_type(ColumnType t, Format format) {
    switch (t) {
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
        case ColumnType::Single:
        case ColumnType::Double:
        case ColumnType::DateTime:
        case ColumnType::Binary:
        case ColumnType::Text:
        case ColumnType::Guid: return true;
        case ColumnType::Numeric: return format == Format::Jet4;
        default: return false;
    }
}

void refuse_special(const ColumnDef& c) {
    if (c.type == ColumnType::Boolean || c.is_long_value())
        throw Error(errc::InvalidArgument, "The " + field(c) + " is not stored as a plain value.");
}

ByteSpan sized(const ColumnDef& c, ByteSpan b, std::size_t n) {
    if (b.size() != n)
        throw_corrupt("a value of the " + field(c) + " has " + std::to_string(b.size()) + " bytes instead of " +
                      std::to_string(n));
    return b;
}

bool less(const U128& a, const U128& b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }

bool increment(U128& v) {
    if (++v.lo == 0 && ++v.hi == 0) return false;
    return true;
}

[[noreturn]] void overflow(const ColumnDef& c, const std::string& value) {
    throw Error(errc::NumericOverflow, "The value " + value + " is out of range for the " + field(c) + ".");
}

Bytes encode_decimal(const ColumnDef& c, const Decimal& d) {
    U128 m{d.hi, d.lo};
    // Bring the value to the column's scale; extra digits round half away from zero.
    for (int s = d.scale; s < c.scale; ++s)
        if (!mul_small(m, 10)) overflow(c, format_decimal(d));
    if (d.scale > c.scale) {
        std::uint32_t last = 0;
        for (int s = d.scale; s > c.scale; --s) last = div_small(m, 10);
        if (last >= 5 && !increment(m)) overflow(c, format_decimal(d));
    }
    const int precision = c.precision == 0 ? 28 : std::min<int>(c.precision, 38);
    U128 limit{0, 1};
    for (int i = 0; i < precision; ++i) mul_small(limit, 10);
    if (!less(m, limit)) overflow(c, format_decimal(d));

    const bool zero = m.hi == 0 && m.lo == 0;
    Bytes out;
    out.reserve(17);
    out.push_back(d.negative && !zero ? 0x80 : 0x00);
    append_u32le(out, static_cast<std::uint32_t>(m.hi >> 32));
    append_u32le(out, static_cast<std::uint32_t>(m.hi));
    append_u32le(out, static_cast<std::uint32_t>(m.lo >> 32));
    append_u32le(out, static_cast<std::uint32_t>(m.lo));
    return out;
}

template <class T>
const T& expect(const ColumnDef& c, const Value& v) {
    if (v.is_null())
        throw Error(errc::InvalidArgument, "NULL for the " + field(c) + " is stored in the null mask, not as bytes.");
    if (!v.is<T>())
        throw Error(errc::TypeMismatch, "The value given for the " + field(c) + " is not of the field's type.");
    return v.as<T>();
}

Bytes encode_int(const ColumnDef& c, const Value& v, std::int64_t lo, std::int64_t hi, int bytes) {
    const std::int64_t x = expect<std::int64_t>(c, v);
    if (x < lo || x > hi) overflow(c, std::to_string(x));
    Bytes out(std::size_t(bytes), 0);
    for (int i = 0; i < bytes; ++i)
        out[std::size_t(i)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(x) >> (8 * i));
    return out;
}

template <class F>
F finite(const ColumnDef& c, F x) {
    if (!std::isfinite(x)) overflow(c, format_double(static_cast<double>(x)));
    return x;
}

Bytes encode_text(const ColumnDef& c, const std::string& s, Format format, std::uint16_t code_page) {
    const bool jet4 = format == Format::Jet4;
    // Jet 4 lengths count two bytes per character; the limit is in characters.
    const std::size_t max_chars = jet4 ? c.length / 2 : c.length;
    const auto too_long = [&] {
        return Error(errc::FieldTooSmall, "The text is too long for the " + field(c) + " (at most " +
                                              std::to_string(max_chars) + " characters).");
    };
    if (jet4 && utf16_length(s) > max_chars) throw too_long();
    Bytes out = jet4 ? encode_jet4_text(s, c.compressible() && !c.fixed()) : encode_jet3_text(s, code_page);
    // The limit counts characters: a leading U+FEFF is one, the three bytes
    // that mark its text unambiguously are none. A fixed slot has only its bytes.
    if (out.size() > c.length && (!jet4 || c.fixed())) throw too_long();
    if (c.fixed()) {
        // Fixed Text is filled with spaces, like a CHAR column.
        while (out.size() + (jet4 ? 2 : 1) <= c.length) {
            out.push_back(0x20);
            if (jet4) out.push_back(0x00);
        }
        out.resize(c.length, 0x00);
    }
    return out;
}

}  // namespace

Value decode_value(const ColumnDef& c, ByteSpan b, Format format, std::uint16_t code_page) {
    refuse_special(c);
    if (!known_type(c.type, format)) return Value::raw(Bytes(b.begin(), b.end()));
    switch (c.type) {
        case ColumnType::Byte: return Value::integer(u8(sized(c, b, 1), 0));
        case ColumnType::Integer: return Value::integer(i16le(sized(c, b, 2), 0));
        case ColumnType::Long: return Value::integer(i32le(sized(c, b, 4), 0));
        case ColumnType::Currency: return Value::currency(Currency{i64le(sized(c, b, 8), 0)});
        case ColumnType::Single: return Value::single(f32le(sized(c, b, 4), 0));
        case ColumnType::Double: return Value::real(f64le(sized(c, b, 8), 0));
        case ColumnType::DateTime: return Value::datetime(DateTime{f64le(sized(c, b, 8), 0)});
        case ColumnType::Binary: return Value::binary(Bytes(b.begin(), b.end()));
        case ColumnType::Text:
            return Value::text(format == Format::Jet4 ? decode_jet4_text(b)
                                                      : decode_jet3_text(b, code_page ? code_page : c.code_page));
        case ColumnType::Guid: {
            Guid g;
            sized(c, b, 16);
            for (std::size_t i = 0; i < 16; ++i) g.bytes[i] = b[i];
            return Value::guid(g);
        }
        case ColumnType::Numeric: {
            sized(c, b, 17);
            Decimal d;
            d.negative = (b[0] & 0x80) != 0;
            d.hi = (std::uint64_t(u32le(b, 1)) << 32) | u32le(b, 5);
            d.lo = (std::uint64_t(u32le(b, 9)) << 32) | u32le(b, 13);
            d.precision = c.precision;
            d.scale = c.scale;
            return Value::decimal(d);
        }
        default: break;
    }
    return Value::raw(Bytes(b.begin(), b.end()));
}

Bytes encode_value(const ColumnDef& c, const Value& v, Format format, std::uint16_t code_page) {
    refuse_special(c);
    if (!known_type(c.type, format)) {
        const Bytes& raw = expect<RawBytes>(c, v).bytes;
        if (c.fixed() && raw.size() != c.length)
            throw Error(errc::InvalidArgument, "The stored form given for the " + field(c) + " has " +
                                                   std::to_string(raw.size()) + " bytes instead of " +
                                                   std::to_string(c.length) + ".");
        return raw;
    }
    Bytes out;
    switch (c.type) {
        case ColumnType::Byte: return encode_int(c, v, 0, 255, 1);
        case ColumnType::Integer: return encode_int(c, v, -32768, 32767, 2);
        case ColumnType::Long:
            return encode_int(c, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                              4);
        case ColumnType::Currency:
            out.resize(8);
            put_u64le(out, 0, static_cast<std::uint64_t>(expect<Currency>(c, v).scaled));
            return out;
        case ColumnType::Single:
            out.resize(4);
            put_f32le(out, 0, finite(c, expect<float>(c, v)));
            return out;
        case ColumnType::Double:
            out.resize(8);
            put_f64le(out, 0, finite(c, expect<double>(c, v)));
            return out;
        case ColumnType::DateTime:
            out.resize(8);
            put_f64le(out, 0, finite(c, expect<DateTime>(c, v).days));
            return out;
        case ColumnType::Binary: {
            out = expect<Bytes>(c, v);
            if (out.size() > c.length)
                throw Error(errc::FieldTooSmall, "The data is too long for the " + field(c) + " (at most " +
                                                     std::to_string(c.length) + " bytes).");
            if (c.fixed()) out.resize(c.length, 0x00);
            return out;
        }
        case ColumnType::Text:
            return encode_text(c, expect<std::string>(c, v), format, code_page ? code_page : c.code_page);
        case ColumnType::Guid: {
            const Guid& g = expect<Guid>(c, v);
            return Bytes(g.bytes.begin(), g.bytes.end());
        }
        case ColumnType::Numeric: return encode_decimal(c, expect<Decimal>(c, v));
        default: break;
    }
    throw Error(errc::NotSupported, "The " + field(c) + " has a type the engine cannot write.");
}

}  // namespace jet
