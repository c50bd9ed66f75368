#pragma once
// A column value as the engine hands it out and takes it in.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jet {

using Bytes = std::vector<std::uint8_t>;

// Column type codes as stored in a table definition.
enum class ColumnType : std::uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    OLE = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

// The type's name in messages, as a table's design shows it: "Yes/No",
// "Long Integer", "Replication ID", ...; "unknown" for a code not listed.
const char* column_type_name(ColumnType t);

struct Currency {  // stored value = amount * 10000
    std::int64_t scaled = 0;
    bool operator==(const Currency&) const = default;
};
struct DateTime {  // OLE automation date: days since 1899-12-30
    double days = 0;
    bool operator==(const DateTime&) const = default;
};
struct Guid {  // the 16 bytes as stored in the row
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const Guid&) const = default;
};
struct Decimal {  // sign + 128-bit magnitude, value = magnitude / 10^scale
    bool negative = false;
    std::uint64_t hi = 0, lo = 0;
    std::uint8_t precision = 18, scale = 0;
    bool operator==(const Decimal&) const = default;
};
struct RawBytes {  // a column of a type the engine does not know
    Bytes bytes;
    bool operator==(const RawBytes&) const = default;
};

// Text is UTF-8. Integers of every width are carried as int64 with the
// column's type deciding the range; Single keeps float precision.
class Value {
public:
    using Storage = std::variant<std::monostate, bool, std::int64_t, float, double, Currency, DateTime, std::string,
                                 Bytes, Guid, Decimal, RawBytes>;

    Value() = default;
    static Value null() { return Value(); }
    static Value boolean(bool b) { return Value(Storage(b)); }
    static Value integer(std::int64_t v) { return Value(Storage(v)); }
    static Value single(float v) { return Value(Storage(v)); }
    static Value real(double v) { return Value(Storage(v)); }
    static Value currency(Currency c) { return Value(Storage(c)); }
    static Value datetime(DateTime d) { return Value(Storage(d)); }
    static Value text(std::string s) { return Value(Storage(std::move(s))); }
    static Value binary(Bytes b) { return Value(Storage(std::move(b))); }
    static Value guid(Guid g) { return Value(Storage(g)); }
    static Value decimal(Decimal d) { return Value(Storage(d)); }
    static Value raw(Bytes b) { return Value(Storage(RawBytes{std::move(b)})); }

    bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(v_);
    }
    template <class T>
    const T& as() const {
        return std::get<T>(v_);
    }
    const Storage& storage() const { return v_; }

    bool operator==(const Value&) const = default;

private:
    explicit Value(Storage s) : v_(std::move(s)) {}
    Storage v_;
};

// Text forms used by exports and conversions.
// to_display_text: NULL "", booleans "True"/"False", dates "YYYY-MM-DD HH:MM:SS"
// (the date alone at midnight, the time alone on 1899-12-30), binary as hex.
std::string to_display_text(const Value& v);   // Jet-style text of a value (number -> decimal text)
std::string format_datetime(DateTime d);       // "YYYY-MM-DDTHH:MM:SS" (seconds rounded)
std::string format_decimal(const Decimal& d);  // plain decimal, e.g. "-12.50"
std::string format_currency(Currency c);       // plain decimal, trailing zeros trimmed: "3.5"
std::string format_double(double d);           // shortest text that reads back to d
std::string format_single(float f);            // shortest text that reads back to f
// The same into out, which has room for kFloatTextMax characters; returns the end.
inline constexpr std::size_t kFloatTextMax = 32;
char* format_double(double d, char* out);
char* format_single(float f, char* out);
std::string format_guid(const Guid& g);  // "{8E39276A-BCA8-4AC4-891E-49911D8438DD}"
std::string to_hex(const Bytes& b);      // lower-case hex

// Civil date <-> OLE date. Proleptic Gregorian.
DateTime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime to_civil(DateTime d);  // seconds rounded (an OLE fraction rounding to 86400 rolls to the next day)

}  // namespace jet
