#pragma once
// SELECT over one table: the plan (output columns, WHERE, an index seek when
// the WHERE pins the first key column of an index to a literal) and the row
// sources that feed a cursor.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "exec/context.h"
#include "sql/ast.h"
#include "table/table.h"

namespace jet {

// Where a cursor's rows come from, in order.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::optional<StoredRow> next() = 0;
    virtual void reset() = 0;
};

std::unique_ptr<RowSource> make_scan_source(PageSource& pages, std::shared_ptr<const Table> table);
// Rows whose entry in real index `index` starts with key_prefix, in index order.
std::unique_ptr<RowSource> make_seek_source(PageSource& pages, std::shared_ptr<const Table> table, std::size_t index,
                                            Bytes key_prefix);

struct SeekPlan {
    std::size_t index = 0;   // position in table->indexes()
    std::size_t column = 0;  // position in table->columns() of the pinned column
    Bytes key_prefix;        // the encoded first key segment
};

// An index seek for a WHERE that pins the first key column of an index to a literal.
std::optional<SeekPlan> choose_seek(const Table& t, const sql::Expr& where);

// A superset of the rows passing where, read through an index: an equality
// as choose_seek finds it, else a range (<, <=, >, >= against literals) on
// the first, ascending, numeric or date column of an index. Null when no
// index helps. The caller still tests where on every row.
std::unique_ptr<RowSource> make_where_source(PageSource& pages, std::shared_ptr<const Table> table,
                                             const sql::Expr& where);

struct SelectPlan {
    std::shared_ptr<const Table> table;
    std::vector<std::size_t> output;         // positions in table->columns()
    std::shared_ptr<const sql::Expr> where;  // null: every row
    std::optional<SeekPlan> seek;
};

// Error(TableNotFound) for a missing table, Error(TooFewParameters) for an
// unknown column in the list or the WHERE.
SelectPlan plan_select(DbContext& ctx, sql::SelectStmt stmt);

// The row source a plan reads.
std::unique_ptr<RowSource> open_plan(DbContext& ctx, const SelectPlan& plan);

}  // namespace jet
