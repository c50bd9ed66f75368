#pragma once
// State of an open database shared by the Database object and its cursors,
// so that a cursor never dangles: it holds the context, and after close()
// every call fails cleanly.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/pager.h"
#include "index/view_cache.h"
#include "jet/database.h"
#include "table/catalog.h"
#include "table/table.h"

namespace jet {

struct WriteChecks;  // exec/check.h

struct DbContext {
    std::filesystem::path path;
    OpenOptions options;
    std::unique_ptr<Pager> pager;  // null after close()
    Format format = Format::Jet4;
    std::uint16_t code_page = 1252;
    std::shared_ptr<Table> msysobjects;
    Catalog catalog;
    // Loaded tables by folded name. A schema change replaces the entry;
    // cursors keep the Table they started with.
    std::map<std::string, std::shared_ptr<Table>> tables;
    std::uint64_t schema_version = 0;  // bumped by every change of a TDEF or the catalog
    IndexViewCache index_views;        // index pages searched in place, checked against the pager's bytes
    // The whole-file integrity check, once taken in this open.
    std::optional<std::vector<std::string>> file_problems;
    // What the writes of this open checked before they changed a table.
    std::shared_ptr<WriteChecks> write_checks;

    // Tables read for writing, kept across statements: one is used again only
    // while its TDEF pages hold the bytes it was read from, its counters
    // (rows, AutoNumber, distinct keys) aside, which writers read from the page.
    struct HeldTable {
        std::string name;  // as the statement named it
        std::shared_ptr<const Table> table;
        std::vector<Bytes> tdef;  // the TDEF pages as read, counters zeroed
    };
    std::vector<HeldTable> held;
    // INSERT statement shapes (table and column list as written) with the
    // column positions found for the table they were last resolved against.
    struct InsertShape {
        std::string table;
        std::vector<std::string> columns;  // empty: every column
        std::shared_ptr<const Table> resolved;
        std::vector<std::size_t> targets;
        std::vector<std::optional<Value>> given;  // reused for each row
    };
    std::vector<InsertShape> insert_shapes;

    Pager& pages();  // Error(ObjectNotSet) after close()
    // A local table by name (user or system); Error(TableNotFound) otherwise.
    std::shared_ptr<Table> table(std::string_view name);
    // The design-property rules for writes to t (a table from table()).
    const ColumnRules& column_rules(const Table& t);
    // Forget a cached table (after its TDEF changed) and re-read the catalog if asked.
    void invalidate(std::string_view name, bool reload_catalog = false);
    // Drop the held tables and insert shapes (after a rollback, a catalog
    // reload or a new integrity check).
    void release_held();
};

}  // namespace jet
