#pragma once
// The integrity check: reads the whole file and reports every way it breaks
// the invariants readers rely on (page types, row pages, table definitions,
// usage maps, the global free-page map, rows, long values, indexes, row
// counts). Read-only; one clear line per problem naming table, page, row or
// index.
//
// Not reported, because Access files show them and nothing relies on them:
// stale row counts of system tables, the unique-entry statistic of indexes,
// pages marked in use that nothing references (leaks), and uniqueness of
// keys with NULL key columns.

#include <string>
#include <string_view>
#include <vector>

#include "exec/context.h"

namespace jet {

// Every problem of the file; empty when it is whole. At most max_problems
// lines are kept, followed by a line counting the rest.
std::vector<std::string> check_database(DbContext& ctx, std::size_t max_problems = 500);

// The problems that concern one local table (user or system): its own and
// those of the file as a whole (the global usage map, pages). The whole file
// is checked once per open; Error(TableNotFound) for another name.
std::vector<std::string> check_table(DbContext& ctx, std::string_view name);

// Before a change to t: Error(Corrupt) when check_table finds a problem, so a
// write never builds on (and spreads) damage.
void require_sound_table(DbContext& ctx, const Table& t);

}  // namespace jet
