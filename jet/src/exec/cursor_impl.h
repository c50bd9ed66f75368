#pragma once
// The state behind a Cursor: where its rows come from and the current row.
// Every row carries its table and header RowPointer, so the write side can
// address it.

#include <memory>
#include <optional>
#include <vector>

#include "exec/context.h"
#include "exec/query.h"
#include "jet/cursor.h"
#include "table/table.h"

namespace jet {

struct Cursor::Impl {
    std::shared_ptr<DbContext> ctx;
    SelectPlan plan;                  // table, output columns, WHERE
    std::vector<ColumnInfo> columns;  // parallel to plan.output
    std::unique_ptr<RowSource> source;

    enum class Position { Before, OnRow, After };
    Position position = Position::Before;
    std::optional<StoredRow> row;  // the current row as stored
    // Values of the current row by table column (positions in table->columns()),
    // decoded on first use.
    std::vector<std::optional<Value>> row_values;
    std::optional<RowView> view;                // the current row parsed once, not per column
    std::optional<std::size_t> first_variable;  // of the table's columns, for its row views
    std::vector<std::string> field_text;        // text a FieldView needed decoded, by table column
    std::vector<FieldView> fields;              // what fields() gives
    // How fields() reads each output column, worked out once.
    struct FieldPlan {
        enum class Op : std::uint8_t { Boolean, Byte, Integer, Long, Single, Double, Text, Other };
        Op op = Op::Other;
        const ColumnDef* def = nullptr;
        std::uint16_t number = 0;
        std::size_t offset = 0;  // fixed numbers: place in the fixed area
        std::size_t column = 0;  // output column
    };
    std::vector<FieldPlan> field_plan;
    bool source_done = false;       // the source has no more rows
    bool empty_known = false;       // the result has been seen to be empty
    std::optional<RowId> last_row;  // found by move_last
    bool at_last = false;           // on the last row: move_next goes to eof

    // Staged edit (the write side fills these in).
    bool editing = false;
    bool adding = false;
    std::vector<std::optional<Value>> staged;  // by table column
    std::optional<RowId> edit_row;             // the row an edit (not an add) changes

    Impl(std::shared_ptr<DbContext> c, SelectPlan p);

    // Moves to the next row of the source that passes the WHERE; false at the end.
    bool advance();
    // The value of table column pos of the current row.
    const Value& table_value(std::size_t pos);
    const RowView& row_view() {
        if (!view) {
            if (!first_variable) first_variable = RowView::first_variable_number(plan.table->def());
            view.emplace(row->bytes, plan.table->def(), *first_variable);  // built in place: no copy
        }
        return *view;
    }
    bool matches_where();
    void fill_field(FieldView& f, std::size_t column);
    // Drops what was decoded from the current row; call whenever row changes.
    void forget_values() {
        for (auto& v : row_values) v.reset();  // kept sized: no refill per row
        view.reset();
    }
    // Over exactly one table, with every row addressable by its header slot.
    bool updatable() const;
};

}  // namespace jet
