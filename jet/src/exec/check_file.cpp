// The whole-file check: every local table the catalog names, then the pages
// no table lists; and the problem list itself.

#include "exec/check_internal.h"

#include <algorithm>

#include "table/page_alloc.h"

namespace jet::checking {

// The whole file.
std::vector<std::string> Checker::run() {
    census();
    check_globals();

    std::vector<CatalogEntry> tables;
    bool catalog_seen = false;
    for (const CatalogEntry& e : ctx_.catalog.tables()) {
        if (!e.local_table()) continue;
        if (e.tdef_page() == kCatalogTdefPage) catalog_seen = true;
        tables.push_back(e);
    }
    if (!catalog_seen) {
        CatalogEntry e;
        e.name = "MSysObjects";
        e.id = std::int32_t(kCatalogTdefPage);
        e.type = 1;
        e.flags = 0x80000000u;
        tables.push_back(e);
    }
    std::set<std::uint32_t> tdefs;
    for (const CatalogEntry& e : tables)
        if (!tdefs.insert(e.tdef_page()).second)
            problem("table " + q(e.name) + ": its definition at " + pg(e.tdef_page()) +
                    " is named by another catalog row too");
    for (const CatalogEntry& e : tables) check_table(e);
    check_orphan_data_pages();
    return finish();
}

void Checker::check_globals() {
    read_global_map();
    claims_.emplace(0, Claim{"the header page", true});
    if (!in_use(0)) problem("page 0 (the header page) is marked free in the global usage map");
    claim(kGlobalMapPage, "the global usage map", "", true);
}

std::vector<std::string> Checker::finish() {
    if (dropped_) out_.push_back(std::to_string(dropped_) + " more problems not shown");
    return std::move(out_);
}

void Checker::problem(std::string s) {
    if (out_.size() < max_) out_.push_back(std::move(s));
    else ++dropped_;
}

}  // namespace jet::checking

namespace jet {

using checking::q;

std::vector<std::string> check_database(DbContext& ctx, std::size_t max_problems) {
    return checking::Checker(ctx, max_problems).run();
}

namespace {

// The whole-file check's problems that concern the table named name.
std::vector<std::string> problems_of(const std::vector<std::string>& problems, const std::string& name) {
    const std::string mine = q(name);
    std::vector<std::string> out;
    for (const std::string& p : problems)
        if (p.rfind("table '", 0) != 0 || p.find(mine) != std::string::npos) out.push_back(p);
    return out;
}

}  // namespace

std::vector<std::string> check_table(DbContext& ctx, std::string_view name) {
    const CatalogEntry* e = ctx.catalog.find(name);
    if (!e || !e->local_table()) throw Error(errc::TableNotFound, "There is no table " + q(name) + ".");
    // A page another table claims, or the global map marking a used page
    // free, matters to this table's writes too. Later writes of this open add
    // no problem, so the result stays true.
    if (!ctx.file_problems) ctx.file_problems = check_database(ctx);
    return problems_of(*ctx.file_problems, e->name);
}

void rely_on_file_check(DbContext& ctx, const std::vector<std::string>& problems) {
    if (!ctx.write_checks) ctx.write_checks = std::make_shared<WriteChecks>();
    for (const CatalogEntry& e : ctx.catalog.tables())
        if (e.local_table()) ctx.write_checks->tables.emplace(e.tdef_page(), problems_of(problems, e.name));
}

}  // namespace jet
