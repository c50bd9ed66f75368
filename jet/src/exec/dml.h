#pragma once
// UPDATE, INSERT and DELETE statements, and the all-or-nothing frame every
// change of rows runs in.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "exec/context.h"
#include "sql/ast.h"
#include "sql/parser.h"
#include "table/table.h"

namespace jet {

// Runs change as one statement: its own Pager transaction when none is open
// (committed at the end), else a savepoint inside the open one. On any error
// every page change of the statement is undone and the error rethrown. The
// cached definition of table is dropped either way.
std::uint64_t run_statement(DbContext& ctx, std::string_view table, const std::function<std::uint64_t()>& change);

// A local user table read fresh from the pages, for changing its rows.
// Error(TableNotFound) for a missing table, Error(NotSupported) for system
// and linked tables.
std::shared_ptr<const Table> table_for_write(DbContext& ctx, std::string_view name);

// The statements. Unknown column names, in SET targets, column lists and
// expressions alike, are Error(TooFewParameters), as Jet treats them as
// parameters nobody supplied. Each returns the number of rows changed.
std::uint64_t execute_update(DbContext& ctx, const sql::UpdateStmt& stmt);
std::uint64_t execute_insert(DbContext& ctx, const sql::InsertStmt& stmt);
// An INSERT of literal values, as sql::parse_plain_insert reads it.
std::uint64_t execute_plain_insert(DbContext& ctx, const sql::PlainInsert& stmt);
std::uint64_t execute_delete(DbContext& ctx, const sql::DeleteStmt& stmt);

}  // namespace jet
