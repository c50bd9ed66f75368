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

struct DbContext {
    std::filesystem::path path;
    OpenOptions options;
    std::unique_ptr<Pager> pager;     // null after close()
    Format format = Format::Jet4;
    std::uint16_t code_page = 1252;
    std::shared_ptr<Table> msysobjects;
    Catalog catalog;
    // Loaded tables by folded name. A schema change replaces the entry;
    // cursors keep the Table they started with.
    std::map<std::string, std::shared_ptr<Table>> tables;
    std::uint64_t schema_version = 0;  // bumped by every change of a TDEF or the catalog
    IndexViewCache index_views;         // index pages searched in place, checked against the pager's bytes
    // The integrity check taken before the first write of this open.
    std::optional<std::vector<std::string>> prewrite_problems;

    Pager& pages();                    // Error(ObjectNotSet) after close()
    // A local table by name (user or system); Error(TableNotFound) otherwise.
    std::shared_ptr<Table> table(std::string_view name);
    // The design-property rules for writes to t (a table from table()).
    const ColumnRules& column_rules(const Table& t);
    // Forget a cached table (after its TDEF changed) and re-read the catalog if asked.
    void invalidate(std::string_view name, bool reload_catalog = false);
};

}  // namespace jet
