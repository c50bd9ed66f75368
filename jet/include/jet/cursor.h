#pragma once
// A cursor over the rows of a query or table: moves forward, can jump to its
// last row, and, over one table, edits the current row or adds a new one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/value.h"

namespace jet {

struct ColumnInfo {
    std::string name;
    ColumnType type = ColumnType::Text;
    std::uint16_t number = 0;     // permanent column number
    std::uint16_t size = 0;       // bytes as declared (Text: 2 per character in Jet 4)
    std::uint16_t max_chars = 0;  // Text: declared characters
    bool fixed = false, autonumber = false, compressed_unicode = false, hyperlink = false;
    bool required = false;                  // NULL refused (its Required property); told by Database::table_info
    std::uint8_t precision = 0, scale = 0;  // Numeric
};

// A value of the current row read where it lies, for callers that write
// every value once (exports): no Value is built, and text the page holds as
// UTF-8 already is not copied. Valid until the cursor moves or its row
// changes. Kinds it does not carry come as Other, with value pointing at what
// Cursor::value gives.
struct FieldView {
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Single, Double, Text, Other };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;  // Byte, Integer, Long
    float single = 0;
    double real = 0;
    std::string_view text;  // UTF-8
    const Value* value = nullptr;
};

class Cursor {
public:
    struct Impl;
    explicit Cursor(std::unique_ptr<Impl> impl);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const std::vector<ColumnInfo>& columns() const;
    std::optional<std::size_t> column_index(std::string_view name) const;  // case-insensitive

    bool bof() const;  // before the first row (true, with eof, for an empty result)
    bool eof() const;  // after the last row
    void move_first();
    void move_next();
    void move_last();  // Error(NoCurrentRecord) when empty

    // Current row (or the row being added). Error(NoCurrentRecord) when there is none.
    const Value& value(std::size_t column) const;
    // The same value as a view (see FieldView); the errors are value()'s.
    FieldView field(std::size_t column) const;
    // Every column's view of the current row at once (columns().size() entries).
    const std::vector<FieldView>& fields() const;

    bool updatable() const;
    void set_value(std::size_t column, Value v);  // stages a change to the current or new row
    void add_new();                               // starts a new row; columns start NULL / default
    void update();                                // writes the staged row (its own transaction unless one is open)
    void cancel_update();
    bool editing() const;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace jet
