/*
 * Reads and replaces a table's design properties, a binary value in the LvProp column of the
 * table's row in the system catalog. An edit reads the old bytes, passes them to a callback and
 * writes the result back if it differs.
 */
#include "exec/design_props.h"

#include "exec/check.h"
#include "table/table_writer.h"

namespace jet {

namespace {

// Borrows from ctx.msysobjects, so it must not outlive that table.
struct CatalogRow {
    const Table& msys;
    RowId id;
    const ColumnDef* lvprop;
};

CatalogRow catalog_row_of(DbContext& ctx, const Table& t) {
    ctx.pages();
    if (!ctx.msysobjects || !t.catalog_row()) throw_corrupt("the catalog row of table '" + t.name() + "' is not known");
    const ColumnDef* lvprop = ctx.msysobjects->find_column("LvProp");
    if (!lvprop) throw_corrupt("the catalog has no LvProp column");
    return {*ctx.msysobjects, *t.catalog_row(), lvprop};
}

}  // namespace

Bytes table_properties_blob(DbContext& ctx, const Table& t) {
    const CatalogRow c = catalog_row_of(ctx, t);
    const std::optional<StoredRow> row = c.msys.read_row(ctx.pages(), c.id);
    if (!row) throw_corrupt("the catalog row of table '" + t.name() + "' cannot be read");
    const Value v = c.msys.decode_column(ctx.pages(), c.msys.view(*row), *c.lvprop);
    // No properties yet: callers get empty bytes, not an error.
    if (v.is_null()) return {};
    // A damaged catalog definition can give LvProp another type.
    if (!v.is<Bytes>()) throw_corrupt("the design properties of table '" + t.name() + "' are not a binary value");
    return v.as<Bytes>();
}

bool edit_table_properties(DbContext& ctx, const Table& t, const std::function<std::optional<Bytes>(ByteSpan)>& edit) {
    const Bytes old = table_properties_blob(ctx, t);
    std::optional<Bytes> blob = edit(old);
    // The callback can refuse by returning nullopt; equal bytes also skip the write.
    if (!blob || *blob == old) return false;
    const CatalogRow c = catalog_row_of(ctx, t);
    const auto& cols = c.msys.columns();
    // Slots left empty tell the writer to leave those columns alone.
    std::vector<std::optional<Value>> changes(cols.size());
    ColumnRules rules;
    rules.columns.resize(cols.size());
    // Empty bytes are stored as NULL, which table_properties_blob() reads back as empty.
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == c.lvprop) changes[i] = blob->empty() ? Value::null() : Value::binary(std::move(*blob));
    require_sound_table(ctx, *ctx.msysobjects);  // the catalog is written too
    TableWriter writer(ctx.pages(), ctx.msysobjects, std::move(rules));
    writer.update(c.id, changes);
    return true;
}

}  // namespace jet
