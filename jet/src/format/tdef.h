#pragma once
// Table definitions (TDEF): parse the byte stream of a table's definition
// pages, and write it back — byte-identical when nothing changed, with every
// unknown field preserved when something did.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "jet/options.h"
#include "jet/value.h"

namespace jet {

namespace colflag {
inline constexpr std::uint8_t Fixed = 0x01;
inline constexpr std::uint8_t Updatable = 0x02;  // set on every column Access writes
inline constexpr std::uint8_t AutoNumber = 0x04;
inline constexpr std::uint8_t ReplicationId = 0x40;  // only meaningful on GUID columns
inline constexpr std::uint8_t Hyperlink = 0x80;
}  // namespace colflag

struct ColumnDef {
    ColumnType type = ColumnType::Text;
    std::uint16_t number = 0;        // permanent: null-mask bit, identity in indexes
    std::uint16_t var_index = 0;     // variable columns: slot in the row's offset table
    std::uint8_t flags = 0;          // colflag
    std::uint8_t ext_flags = 0;      // Jet 4: 0x01 = Unicode compression allowed
    std::uint16_t fixed_offset = 0;  // fixed columns: offset in the fixed area
    std::uint16_t length = 0;        // declared bytes
    std::uint16_t sort_order = 0x0409;
    std::uint8_t sort_version = 0;          // Jet 4
    std::uint16_t code_page = 0;            // Jet 3
    std::uint8_t precision = 0, scale = 0;  // Numeric (Jet 4)
    std::string name;                       // UTF-8
    Bytes raw;                              // the descriptor as stored; unknown bytes kept on rewrite

    bool fixed() const { return flags & colflag::Fixed; }
    bool is_long_value() const { return type == ColumnType::Memo || type == ColumnType::OLE; }
    bool autonumber() const { return (flags & colflag::AutoNumber) && type == ColumnType::Long; }
    bool compressible() const { return ext_flags & 0x01; }
    // Bytes the column takes in the fixed area (0 for Boolean and variable columns).
    std::size_t fixed_size() const {
        if (!fixed()) return 0;
        switch (type) {
            case ColumnType::Boolean: return 0;
            case ColumnType::Byte: return 1;
            case ColumnType::Integer: return 2;
            case ColumnType::Long: return 4;
            case ColumnType::Single: return 4;
            case ColumnType::Currency:
            case ColumnType::Double:
            case ColumnType::DateTime: return 8;
            case ColumnType::Guid: return 16;
            case ColumnType::Numeric: return 17;
            default: return length;  // Text, Binary and unknown fixed types take their declared length
        }
    }
};

struct IndexKeyColumn {
    std::uint16_t column_number = 0;
    bool ascending = true;
};

namespace idxflag {
inline constexpr std::uint8_t Unique = 0x01;
inline constexpr std::uint8_t IgnoreNulls = 0x02;
inline constexpr std::uint8_t Required = 0x08;
}  // namespace idxflag

struct RealIndexDef {
    std::vector<IndexKeyColumn> columns;  // used key slots, in order
    RowPointer usage_map;
    std::uint32_t root_page = 0;
    std::uint8_t flags = 0;           // idxflag (+0x80 in Jet 4)
    std::uint32_t count_unknown = 0;  // first u32 of the count block, preserved
    std::uint32_t unique_count = 0;   // distinct keys (a statistic)
    Bytes raw;                        // the definition as stored
    Bytes raw_count_block;            // the count block as stored
};

struct LogicalIndexDef {
    std::uint32_t number = 0;
    std::uint32_t real_index = 0;
    std::uint8_t type = 0;  // 0 normal, 1 primary key, 2 foreign key
    std::string name;       // UTF-8
    Bytes raw;              // the definition as stored
    bool primary() const { return type == 1; }
    bool foreign_key() const { return type == 2; }
};

struct LongValueMap {
    std::uint16_t column_number = 0;
    RowPointer owned;
    RowPointer free_space;  // page 0 / row 0 = none
};

struct TableDef {
    Format format = Format::Jet4;
    std::uint32_t row_count = 0;
    std::uint32_t autonumber = 0;  // last value handed out
    std::uint8_t table_type = 'N';
    std::uint16_t max_cols = 0;   // highest column number ever used + 1
    std::uint16_t var_slots = 0;  // highest variable index ever used + 1
    RowPointer owned_map, free_map;
    std::vector<ColumnDef> columns;  // in descriptor order
    std::vector<RealIndexDef> real_indexes;
    std::vector<LogicalIndexDef> logical_indexes;
    std::vector<LongValueMap> long_value_maps;
    Bytes raw_header;  // header block as stored (up to the count blocks)

    const ColumnDef* find_column(std::string_view name) const;  // case-insensitive
    const ColumnDef* column_by_number(std::uint16_t number) const;
    std::vector<const ColumnDef*> columns_by_number() const;
    std::size_t fixed_area_size() const;             // max(offset + size) over live fixed columns
    bool is_key_column(std::uint16_t number) const;  // used by any real index
};

// stream = the first TDEF page followed by bytes 8.. of each continuation page.
// Error(Corrupt) when the stream is inconsistent (see the format notes' parse checks).
TableDef parse_tdef(ByteSpan stream, Format format);

// The stream for def: header fields, descriptors, names, index blocks and
// long-value entries from def, unknown bytes from the raw copies.
Bytes serialize_tdef(const TableDef& def);

// Cuts a stream into page images: the first gets stream bytes 0..page_size-1,
// each continuation an 8-byte header (type, 0x01, free/"VC", next) and the next
// page_size-8 bytes. pages = the page numbers to use, in chain order; its size
// must equal tdef_page_count(stream.size(), page_size).
std::vector<Bytes> paginate_tdef(ByteSpan stream, Format format, std::uint32_t page_size,
                                 const std::vector<std::uint32_t>& pages);
std::size_t tdef_page_count(std::size_t stream_size, std::uint32_t page_size);

}  // namespace jet
