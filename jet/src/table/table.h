#pragma once
// One table: its definition (TDEF chain), its data pages, its rows.
//
// Rows are addressed by their header RowPointer {page, row}: the slot an index
// entry names. A moved row (slot flag 0x4000) is read at its 0x8000 target
// but keeps the header pointer as its identity. Rows stream page by page
// through the pager's cache; nothing holds a whole table in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/page_source.h"
#include "format/row.h"
#include "format/tdef.h"
#include "format/usage_map.h"
#include "index/key.h"
#include "jet/cursor.h"
#include "jet/options.h"
#include "jet/table_info.h"

namespace jet {

using RowId = RowPointer;

// A live row as stored: the page it sits on is kept alive with it.
struct StoredRow {
    RowId id;         // header slot (the row's identity)
    RowPointer data;  // where the bytes are (== id unless the row moved)
    PageRef page;     // the page holding the bytes
    ByteSpan bytes;   // the row's bytes inside *page
};

// What the design properties (the catalog row's LvProp) ask of written values,
// per column.
struct ColumnRule {
    bool known = true;                         // false: the blob could not be read
    bool required = false;                     // Required: NULL refused
    bool allow_zero_length = true;             // AllowZeroLength false: "" refused (Text/Memo)
    std::optional<std::string> default_value;  // DefaultValue as written, for rows that leave the column out
};
struct ColumnRules {
    std::vector<ColumnRule> columns;  // parallel to Table::columns()
    std::string unreadable;           // why the blob could not be read; empty when it was
};

// A real index of the table with its key segments resolved to columns.
struct TableIndex {
    std::size_t real = 0;              // position in def().real_indexes
    std::vector<KeySegment> segments;  // columns point into def().columns
    std::vector<std::size_t> logical;  // positions in def().logical_indexes using it
    bool encodable = false;            // every key column can be encoded
};

class Table {
public:
    // Reads the TDEF chain at tdef_page. Error(Corrupt) for a broken chain or definition.
    Table(PageSource& pages, std::uint32_t tdef_page, std::string name, Format format, std::uint16_t code_page);
    Table(const Table&) = delete;  // columns() and indexes() point into def()
    Table& operator=(const Table&) = delete;

    const std::string& name() const { return name_; }
    std::uint32_t tdef_page() const { return tdef_pages_.front(); }
    const std::vector<std::uint32_t>& tdef_pages() const { return tdef_pages_; }  // chain order
    const Bytes& tdef_stream() const { return stream_; }
    const TableDef& def() const { return def_; }
    Format format() const { return format_; }
    std::uint16_t code_page() const { return code_page_; }

    // Live columns in column-number order (pointers into def().columns).
    const std::vector<const ColumnDef*>& columns() const { return columns_; }
    const ColumnDef* find_column(std::string_view name) const;                // case-insensitive
    std::optional<std::size_t> column_position(std::string_view name) const;  // index into columns()
    const std::vector<TableIndex>& indexes() const { return indexes_; }       // parallel to def().real_indexes

    // Public descriptions.
    std::vector<ColumnInfo> column_infos() const;
    TableInfo info(bool system) const;

    // Usage maps by their row pointer, and the pages they list (ascending).
    UsageMap read_map(PageSource& pages, RowPointer where) const;
    std::vector<std::uint32_t> owned_pages(PageSource& pages) const;

    // The row whose header slot is id; nullopt when the slot is deleted, is an
    // overflow target, or id is not a data row of this table.
    std::optional<StoredRow> read_row(PageSource& pages, RowId id) const;

    // Column values, parallel to columns(). Memo/OLE values are fetched from
    // their LVAL rows through pages.
    std::vector<Value> decode(PageSource& pages, const StoredRow& row) const;
    Value decode_column(PageSource& pages, const RowView& view, const ColumnDef& column) const;
    RowView view(const StoredRow& row) const { return RowView(row.bytes, def_); }

    // The long value of a Memo/OLE column from its stored slot bytes.
    Bytes read_long_value_bytes(PageSource& pages, ByteSpan slot) const;

    // The table's row in MSysObjects, set by whoever found it in the catalog.
    void set_catalog_row(RowId row) { catalog_row_ = row; }
    const std::optional<RowId>& catalog_row() const { return catalog_row_; }
    // The column rules of the design properties, read once from the catalog
    // row's LvProp. A blob that cannot be read (or no known catalog row) gives
    // rules with known = false for every column, never an error.
    const ColumnRules& column_rules(PageSource& pages, const Table& msysobjects) const;

private:
    std::string name_;
    Format format_;
    std::uint16_t code_page_;
    std::vector<std::uint32_t> tdef_pages_;
    Bytes stream_;
    TableDef def_;
    std::vector<const ColumnDef*> columns_;
    std::vector<TableIndex> indexes_;
    std::optional<RowId> catalog_row_;
    mutable std::optional<ColumnRules> rules_;
};

// Walks a table's live rows: owned pages ascending, slots in order; slots
// with flags 0 are returned, 0x4000 headers are followed to their target,
// 0x8000 targets and deleted slots are skipped. The page list is read at
// the start.
class TableScan {
public:
    TableScan(PageSource& pages, const Table& table);
    std::optional<StoredRow> next();
    void reset();

private:
    PageSource& pages_;
    const Table& table_;
    std::vector<std::uint32_t> page_list_;
    std::size_t page_pos_ = 0;
    PageRef page_;
    unsigned slot_ = 0, slots_ = 0;
    bool started_ = false;
};

}  // namespace jet
