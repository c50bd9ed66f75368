/*
 * Loads tables of an open database on demand and keeps them by folded name until invalidate drops
 * them. File access goes through pages(), which throws once the pager is gone; table() calls it
 * first, so a closed context fails even for a cached table.
 */
#include "exec/context.h"

#include "core/text_util.h"

namespace jet {

Pager& DbContext::pages() {
    if (!pager) throw Error(errc::ObjectNotSet, "The database is closed.");
    return *pager;
}

std::shared_ptr<Table> DbContext::table(std::string_view name) {
    Pager& p = pages();
    std::string key = ifold(name);
    if (auto it = tables.find(key); it != tables.end()) return it->second;
    const CatalogEntry* e = catalog.find(name);
    if (!e) throw Error(errc::TableNotFound, "The table '" + std::string(name) + "' does not exist.");
    if (e->linked_table())
        throw Error(errc::NotSupported,
                    "The table '" + e->name + "' is linked to another database; only local tables can be read.");
    auto t = std::make_shared<Table>(p, e->tdef_page(), e->name, format, code_page);
    t->set_catalog_row(e->row);
    tables.emplace(std::move(key), t);
    return t;
}

const ColumnRules& DbContext::column_rules(const Table& t) { return t.column_rules(pages(), *msysobjects); }

void DbContext::invalidate(std::string_view name, bool reload_catalog) {
    if (!tables.empty()) tables.erase(ifold(name));
    ++schema_version;
    if (reload_catalog) {
        // Held tables and insert shapes were resolved against the old catalog, so they go before
        // it is replaced. MSysObjects is then opened anew, since Catalog::load reads from it.
        release_held();
        msysobjects = std::make_shared<Table>(pages(), kCatalogTdefPage, "MSysObjects", format, code_page);
        catalog = Catalog::load(pages(), *msysobjects);
    }
}

void DbContext::release_held() {
    held.clear();
    insert_shapes.clear();
}

}  // namespace jet
