#pragma once
// ALTER TABLE ... ADD [COLUMN] / DROP [COLUMN], recorded the way Access
// records them: only the table definition (and, for Memo/OLE columns, their
// usage maps) changes; rows are not touched, except that a new AutoNumber
// column gives the existing rows their numbers.
//
// ADD: column number = max cols, variable index = variable-slot count (dropped
// slots included), fixed offset = end of the live fixed area; Text/Memo get
// no Unicode compression unless WITH COMPRESSION is given.
// DROP: descriptor and name go, every other number, offset and slot stays; a
// column used by an index is refused. A Memo/OLE column's two map rows are
// deleted and the long-value pages its values alone use are freed.

#include <cstdint>

#include "exec/context.h"
#include "sql/ast.h"
#include "table/table.h"

namespace jet {

// Both run as one statement (rolled back whole on any error), return 0 rows
// changed and drop the table's cached definition.
// ADD: Error(FieldExists) for a name the table has (case-insensitively),
// Error(InvalidArgument) for a bad name or a table at its column limit,
// Error(NotSupported) for what the engine cannot record (Decimal in Jet 3).
// An AutoNumber column added to a table with rows numbers them 1..n in
// stored order (the rows are rewritten; the counter is left at n).
std::uint64_t execute_alter_add(DbContext& ctx, const sql::AlterAddStmt& stmt);
// DROP: Error(ItemNotFound) for a missing column, Error(IndexedFieldDrop) for
// a column of an index (nothing changes), Error(InvalidArgument) for the last column.
std::uint64_t execute_alter_drop(DbContext& ctx, const sql::AlterDropStmt& stmt);

// The descriptor ADD COLUMN records for type_spec in table def (for tests and tools).
ColumnDef new_column_def(const TableDef& def, const std::string& name, const sql::TypeSpec& type_spec,
                         std::uint16_t code_page);

}  // namespace jet
