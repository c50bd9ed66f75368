#pragma once
// Row bytes on data pages: reading columns out of a row, building a row from
// column bytes. No values are interpreted here (see values.h).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/bytes.h"
#include "format/tdef.h"

namespace jet {

class RowView {
public:
    // Error(Corrupt) when the row does not parse against def.
    RowView(ByteSpan row, const TableDef& def) : RowView(row, def, first_variable_number(def)) {}
    // The same with first_variable_number(def) worked out once by a caller
    // that reads many rows of the table.
    RowView(ByteSpan row, const TableDef& def, std::size_t first_variable);
    // The lowest number of a variable column; SIZE_MAX when there is none.
    static std::size_t first_variable_number(const TableDef& def);

    std::uint16_t ncols() const { return ncols_; }
    // The null-mask bit of a column number (false for numbers >= ncols).
    bool present(std::uint16_t column_number) const {
        return column_number < ncols_ && ((row_[mask_offset_ + column_number / 8] >> (column_number % 8)) & 1);
    }
    // The column's stored bytes, or nullopt for NULL. For Boolean columns the
    // value is present() and this returns an empty span when true.
    std::optional<ByteSpan> column_bytes(const ColumnDef& column) const {
        if (!present(column.number)) return std::nullopt;
        if (column.type == ColumnType::Boolean) return ByteSpan{};
        if (column.fixed()) return fixed_bytes(column.fixed_offset, column.fixed_size());
        return var_bytes(column.var_index);
    }
    // A present column's bytes by its place: the fixed area at offset (past the
    // column count), or variable slot index (nullopt when the row has no such slot).
    ByteSpan fixed_bytes(std::size_t offset, std::size_t n) const {
        const std::size_t start = base_ + offset;
        if (start + n > fixed_end_) throw_corrupt("a fixed column lies outside its row");
        return row_.subspan(start, n);
    }
    std::optional<ByteSpan> var_bytes(std::size_t index) const {
        if (!has_var_ || index + 1 >= offsets_) return std::nullopt;
        const std::size_t a = var_offsets()[index], b = var_offsets()[index + 1];
        return row_.subspan(a, b - a);
    }

private:
    ByteSpan row_;
    Format format_;
    std::size_t base_ = 0;       // where the fixed area starts: past the column count
    std::size_t fixed_end_ = 0;  // where it ends at the latest: the first variable offset, or the mask
    std::uint16_t ncols_ = 0;
    std::size_t mask_offset_ = 0;
    // nvar + 1 entries, the last is EOD. Rows are parsed once per row read, so
    // the usual few entries live inline; the rare wide row uses the vector.
    std::array<std::uint16_t, 32> inline_offsets_;  // the first offsets_ are set
    std::vector<std::uint16_t> more_offsets_;
    std::size_t offsets_ = 0;
    const std::uint16_t* var_offsets() const {
        return offsets_ <= inline_offsets_.size() ? inline_offsets_.data() : more_offsets_.data();
    }
    bool has_var_ = false;
};

// What goes into one live column of a new row: absent = NULL (false for Boolean).
struct ColumnData {
    bool present = false;
    Bytes bytes;  // encoded value (Memo/OLE: the 12-byte header plus inline data)
};

// Builds a row in def's current layout. data is parallel to def.columns
// (descriptor order). The row is padded to at least min_length bytes (padding
// sits before the EOD field) and never shorter than 4 bytes, so that it can
// later hold an overflow pointer.
Bytes build_row(const TableDef& def, const std::vector<ColumnData>& data, std::size_t min_length = 0);

// Where a row's parts sit: the column count (1 byte in Jet 3, 2 in Jet 4),
// then the fixed area at row_fixed_start; the null mask, a bit per column,
// ends the row.
std::size_t row_fixed_start(Format format);
std::size_t null_mask_size(std::size_t ncols);

// Edits of a stored row of ncols columns that keep its length. set_row_present
// sets a column's null-mask bit (for Yes/No, its value); column_number must be
// below ncols. put_fixed_column writes a fixed column's bytes at its offset,
// Error(Corrupt) when they would reach past the row.
void set_row_present(MutByteSpan row, std::uint16_t ncols, std::uint16_t column_number, bool present);
void put_fixed_column(MutByteSpan row, Format format, const ColumnDef& column, ByteSpan bytes);

// Largest row a data page takes (Access's limits).
std::size_t max_row_size(Format format);

}  // namespace jet
