#pragma once
// Helpers of the end-to-end write tests: a canonical text of a table, the
// pager's fault hook and the pages of a table's indexes.

#include <algorithm>
#include <functional>

#include "common/crash_sweep.h"
#include "index/btree.h"
#include "write_util.h"

namespace e2e {

using namespace writetest;

inline const std::vector<std::string> kTavoTables = {"QKINFO", "QKTMC", "updates", "QKBIOCODE", "QKNOTES"};

// Every row of a table as text, one line a row, sorted.
inline std::string table_text(jet::Database& db, const std::string& table) {
    auto c = db.query("SELECT * FROM [" + table + "]");
    std::vector<std::string> lines;
    for (; !c->eof(); c->move_next()) {
        std::string line;
        for (std::size_t i = 0; i < c->columns().size(); ++i) {
            const jet::Value& v = c->value(i);
            line += c->columns()[i].name + "=" + (v.is_null() ? std::string("<null>") : jet::to_display_text(v)) +
                    "\x1f";
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

inline jet::OpenOptions writable_with(jet::FaultPlan plan) {
    jet::OpenOptions o;
    o.writable = true;
    o.fault = plan;
    return o;
}

// Pages of each real index of a table.
inline std::vector<std::size_t> index_page_counts(const fs::path& f, const std::string& table) {
    Opened o = open_internal(f);
    auto t = o.table(table);
    std::vector<std::size_t> out;
    for (const jet::RealIndexDef& real : t->def().real_indexes) {
        jet::IndexTree tree(*o.pager, real, t->format(), t->tdef_page());
        std::vector<std::uint32_t> seen;
        tree.check_structure(&seen);
        out.push_back(seen.size());
    }
    return out;
}

inline fs::path journal_of(const fs::path& f) { return fs::path(f.string() + "-journal"); }

}  // namespace e2e
