#pragma once
// Helpers of the write tests: where the sample files are, the Debian
// mdbtools readers run as an independent check, and an index/row/map
// consistency check built on the engine's internals.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/commands.h"
#include "common/csv.h"
#include "common/refused.h"
#include "common/test_files.h"
#include "core/bytes.h"
#include "file/pager.h"
#include "format/row_page.h"
#include "index/btree.h"
#include "index/key.h"
#include "jet/database.h"
#include "table/catalog.h"
#include "table/table.h"

namespace writetest {

namespace fs = std::filesystem;

inline fs::path data_file(const std::string& name) { return jet::testsupport::test_data_dir() / name; }
inline fs::path corpus_file(const std::string& name) { return jet::testsupport::corpus_dir() / name; }

using jet::testsupport::scratch_copy;

inline std::string file_bytes(const fs::path& p) { return jet::testsupport::read_file(p); }

inline std::unique_ptr<jet::Database> open_rw(const fs::path& p) {
    jet::OpenOptions o;
    o.writable = true;
    return jet::Database::open(p, o);
}

// ---- mdbtools ---------------------------------------------------------------

using jet::testsupport::CsvRow;
using jet::testsupport::expect_error;
using jet::testsupport::expect_refused;
using jet::testsupport::have_mdbtools;
using jet::testsupport::run_command;
using jet::testsupport::shell_quote;

// A table as mdb-export prints it: column name -> values, by row; nullopt when
// mdbtools is absent or fails on the file.
struct Export {
    std::vector<std::string> header;
    std::vector<CsvRow> rows;
    std::optional<std::string> get(std::size_t row, const std::string& col) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == col) return rows.at(row).at(i);
        ADD_FAILURE() << "no column " << col;
        return std::nullopt;
    }
    // The row whose column col reads value.
    const CsvRow* find(const std::string& col, const std::string& value) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == col)
                for (const CsvRow& r : rows)
                    if (r.at(i) && *r.at(i) == value) return &r;
        return nullptr;
    }
    std::size_t column(const std::string& col) const {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == col) return i;
        ADD_FAILURE() << "no column " << col;
        return 0;
    }
};

inline std::optional<Export> mdb_export(const fs::path& file, const std::string& table) {
    auto out = run_command("mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' " + shell_quote(file.string()) +
                           " " + shell_quote(table))
                   .output();
    if (!out) return std::nullopt;
    std::vector<CsvRow> rows = jet::testsupport::parse_csv(*out);
    if (rows.empty()) return std::nullopt;
    Export e;
    for (const auto& h : rows.front()) e.header.push_back(h.value_or(""));
    e.rows.assign(rows.begin() + 1, rows.end());
    for (const CsvRow& r : e.rows)
        if (r.size() != e.header.size()) return std::nullopt;
    return e;
}

// Every table exports, the schema and JSON readers run: the file is whole for mdbtools.
inline void expect_mdbtools_reads(const fs::path& file, const std::vector<std::string>& tables) {
    if (!have_mdbtools()) return;
    EXPECT_EQ(run_command("mdb-schema " + shell_quote(file.string())).status, 0) << "mdb-schema failed";
    for (const std::string& t : tables) {
        EXPECT_TRUE(mdb_export(file, t).has_value()) << "mdb-export failed on " << t;
        EXPECT_EQ(run_command("mdb-json " + shell_quote(file.string()) + " " + shell_quote(t)).status, 0)
            << "mdb-json failed on " << t;
    }
}

// ---- engine-side consistency --------------------------------------------------

struct Opened {
    std::unique_ptr<jet::Pager> pager;
    std::unique_ptr<jet::Table> msys;
    jet::Catalog catalog;
    std::unique_ptr<jet::Table> table(const std::string& name) {
        const jet::CatalogEntry* e = catalog.find(name);
        if (!e) return nullptr;
        const auto& h = pager->header();
        return std::make_unique<jet::Table>(*pager, e->tdef_page(), e->name, h.format, h.code_page);
    }
};

inline Opened open_internal(const fs::path& file) {
    Opened o;
    jet::Pager::Options po;
    o.pager = std::make_unique<jet::Pager>(file, po);
    const auto& h = o.pager->header();
    o.msys = std::make_unique<jet::Table>(*o.pager, 2, "MSysObjects", h.format, h.code_page);
    o.catalog = jet::Catalog::load(*o.pager, *o.msys);
    return o;
}

inline std::string entry_text(const jet::Bytes& key, std::uint32_t page, std::uint8_t row) {
    return jet::to_hex(key) + "@" + std::to_string(page) + ":" + std::to_string(row);
}

// Problems of one table: each index's shape, its entries against the live rows,
// the row count, the usage maps against the global map. Empty when consistent.
inline std::vector<std::string> table_problems(const fs::path& file, const std::string& name) {
    using namespace jet;
    std::vector<std::string> out;
    Opened o = open_internal(file);
    std::unique_ptr<Table> t = o.table(name);
    if (!t) return {"no table " + name};
    Pager& pg = *o.pager;
    std::vector<StoredRow> rows;
    TableScan scan(pg, *t);
    while (auto r = scan.next()) rows.push_back(*r);
    if (rows.size() != t->def().row_count)
        out.push_back("row count " + std::to_string(t->def().row_count) + " for " + std::to_string(rows.size()) +
                      " rows");

    for (const TableIndex& ix : t->indexes()) {
        const RealIndexDef& real = t->def().real_indexes[ix.real];
        IndexTree tree(pg, real, t->format(), t->tdef_page());
        for (const std::string& p : tree.check_structure())
            out.push_back("index " + std::to_string(ix.real) + ": " + p);
        if (!ix.encodable) continue;
        std::vector<std::string> in_tree, in_rows;
        for (auto w = tree.begin(); w.valid(); w.next())
            in_tree.push_back(entry_text(w.entry().key.to_bytes(), w.entry().data_page, w.entry().data_row));
        for (const StoredRow& r : rows) {
            std::vector<Value> all = t->decode(pg, r);
            std::vector<Value> seg;
            bool all_null = true;
            for (const KeySegment& s : ix.segments) {
                for (std::size_t i = 0; i < t->columns().size(); ++i)
                    if (t->columns()[i] == s.column) seg.push_back(all[i]);
                if (!seg.back().is_null()) all_null = false;
            }
            if (all_null && (real.flags & idxflag::IgnoreNulls)) continue;
            in_rows.push_back(
                entry_text(encode_index_key(ix.segments, seg, t->format(), t->code_page()), r.id.page, r.id.row));
        }
        std::sort(in_rows.begin(), in_rows.end());
        std::vector<std::string> sorted_tree = in_tree;
        std::sort(sorted_tree.begin(), sorted_tree.end());
        if (sorted_tree != in_rows)
            out.push_back("index " + std::to_string(ix.real) + ": " + std::to_string(in_tree.size()) + " entries for " +
                          std::to_string(in_rows.size()) + " rows, or keys differ");
        std::vector<std::uint32_t> owned = usage_map_pages(t->read_map(pg, real.usage_map), pg);
        std::vector<std::uint32_t> seen;
        tree.check_structure(&seen);
        std::sort(seen.begin(), seen.end());
        if (seen != owned)
            out.push_back("index " + std::to_string(ix.real) + ": its usage map does not list its pages");
    }

    // Maps: free-space map within the owned map; every mapped page in use globally.
    UsageMap global = parse_usage_map(row_at(ByteSpan(*pg.page(1)), t->format(), 0, "global map"));
    std::vector<std::uint32_t> owned = t->owned_pages(pg);
    std::vector<std::uint32_t> free = usage_map_pages(t->read_map(pg, t->def().free_map), pg);
    for (std::uint32_t p : free)
        if (!std::binary_search(owned.begin(), owned.end(), p))
            out.push_back("free-space page " + std::to_string(p) + " not owned");
    for (std::uint32_t p : owned)
        if (p < pg.page_count() && usage_map_contains(global, p, pg))
            out.push_back("owned page " + std::to_string(p) + " marked free");
    for (const LongValueMap& m : t->def().long_value_maps) {
        if (m.owned.page == 0) continue;
        for (std::uint32_t p : usage_map_pages(t->read_map(pg, m.owned), pg))
            if (p < pg.page_count() && usage_map_contains(global, p, pg))
                out.push_back("LVAL page " + std::to_string(p) + " marked free");
    }
    // Row pages: free-space fields exact.
    for (std::uint32_t p : owned) {
        if (p >= pg.page_count()) continue;
        const PageRef held = pg.page(p);
        ByteSpan b(*held);
        RowPage rp{b, t->format()};
        if (rp.type() != kPageTypeData) continue;
        std::size_t n = rp.row_count();
        std::size_t low = n == 0 ? b.size() : (rp.slot_entry(unsigned(n - 1)) & slotflag::OffsetMask);
        std::size_t want = low - (row_page_header_size(t->format()) + 2 * n);
        if (rp.free_space() != want) out.push_back("page " + std::to_string(p) + " free-space field wrong");
    }
    return out;
}

// The engine's own integrity check, when it is available in this build.
inline std::vector<std::string> engine_check(const fs::path& file) {
    auto db = jet::Database::open(file);
    try {
        return db->check();
    } catch (const jet::Error& e) {
        if (e.number() == jet::errc::NotSupported) return {};
        throw;
    }
}

inline void expect_consistent(const fs::path& file, const std::vector<std::string>& tables) {
    for (const std::string& t : tables) {
        std::vector<std::string> p = table_problems(file, t);
        EXPECT_TRUE(p.empty()) << t << ": " << (p.empty() ? "" : p.front()) << " (" << p.size() << " problems)";
    }
    std::vector<std::string> c = engine_check(file);
    EXPECT_TRUE(c.empty()) << "integrity check: " << (c.empty() ? "" : c.front()) << " (" << c.size() << " problems)";
    expect_mdbtools_reads(file, tables);
}

// One column of one row by a key column's text form, read with the engine.
inline jet::Value engine_value(jet::Database& db, const std::string& table, const std::string& key_col,
                               const std::string& key, const std::string& col) {
    auto c = db.query("SELECT [" + col + "] FROM [" + table + "] WHERE [" + key_col + "] = " + key);
    if (c->eof()) {
        ADD_FAILURE() << "no row " << key_col << " = " << key << " in " << table;
        return {};
    }
    return c->value(0);
}

}  // namespace writetest
