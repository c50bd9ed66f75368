#include <algorithm>
#include <optional>
#include <set>

#include "core/convert.h"
#include "core/text_util.h"
#include "exec/check.h"
#include "exec/dml.h"
#include "exec/query.h"
#include "exec/relations.h"
#include "format/values.h"
#include "sql/eval.h"
#include "table/table_writer.h"

namespace jet {

namespace {

[[noreturn]] void unknown_name(const std::string& name) {
    throw Error(errc::TooFewParameters, "Too few parameters: '" + name + "' is not a column of the table.");
}

std::size_t column_or_throw(const Table& t, const std::string& name) {
    auto pos = t.column_position(name);
    if (!pos) unknown_name(name);
    return *pos;
}

void check_names(const Table& t, const sql::Expr* e) {
    if (!e) return;
    std::vector<std::string> names;
    sql::collect_columns(*e, names);
    for (const std::string& n : names) column_or_throw(t, n);
}

// Values of one stored row, decoded on first use.
class RowValues {
public:
    RowValues(PageSource& pages, const Table& t, const StoredRow& row)
        : pages_(pages), t_(t), view_(t.view(row)), values_(t.columns().size()) {}
    const Value& at(std::size_t pos) {
        if (!values_[pos]) values_[pos] = t_.decode_column(pages_, view_, *t_.columns()[pos]);
        return *values_[pos];
    }
    Value resolve(const std::string& name) { return at(column_or_throw(t_, name)); }

private:
    PageSource& pages_;
    const Table& t_;
    RowView view_;
    std::vector<std::optional<Value>> values_;
};

// The header slots of the rows passing where, collected before anything changes,
// so rows moved by the statement are never met twice. An index narrows the
// rows to test when it can; they are then put in the order a scan meets them.
std::vector<RowId> matching_rows(Pager& pager, const std::shared_ptr<const Table>& t, const sql::Expr* where) {
    std::vector<RowId> ids;
    auto keep = [&](const StoredRow& row) {
        if (where) {
            RowValues vals(pager, *t, row);
            if (!sql::is_true(sql::evaluate(*where, [&](const std::string& n) { return vals.resolve(n); }))) return;
        }
        ids.push_back(row.id);
    };
    if (std::unique_ptr<RowSource> seek = where ? make_where_source(pager, t, *where) : nullptr) {
        while (auto row = seek->next()) keep(*row);
        std::sort(ids.begin(), ids.end(), [](RowId a, RowId b) { return a.page != b.page ? a.page < b.page : a.row < b.row; });
        return ids;
    }
    TableScan scan(pager, *t);
    while (auto row = scan.next()) keep(*row);
    return ids;
}

// A converted value checked against its column's limits without storing it.
Value checked(const ColumnDef& c, const Value& v, Format format, std::uint16_t code_page) {
    if (v.is_null()) return v;
    Value out = convert_to_column_type(v, c.type);
    if (c.type != ColumnType::Boolean && !c.is_long_value()) encode_value(c, out, format, code_page);
    return out;
}

// Tables a cascade changed besides the statement's own: their cached definitions are stale.
void forget(DbContext& ctx, const std::vector<std::string>& tables) {
    for (const std::string& name : tables) ctx.invalidate(name);
}

}  // namespace

std::shared_ptr<const Table> table_for_write(DbContext& ctx, std::string_view name) {
    Pager& pager = ctx.pages();
    const CatalogEntry* e = ctx.catalog.find(name);
    if (!e || !(e->local_table() || e->linked_table()))
        throw Error(errc::TableNotFound, "The table '" + std::string(name) + "' does not exist.");
    if (e->linked_table())
        throw Error(errc::NotSupported, "The table '" + e->name + "' is linked to another database; it cannot be changed here.");
    if (e->system())
        throw Error(errc::NotSupported, "The table '" + e->name + "' is a system table; its rows are not changed by statements.");
    auto t = std::make_shared<Table>(pager, e->tdef_page(), e->name, ctx.format, ctx.code_page);
    t->set_catalog_row(e->row);
    require_sound_table(ctx, *t);  // no write builds on damage
    return t;
}

std::uint64_t run_statement(DbContext& ctx, std::string_view table, const std::function<std::uint64_t()>& change) {
    Pager& pager = ctx.pages();
    const bool own = !pager.in_transaction();
    if (own) pager.begin();
    else pager.savepoint();
    std::uint64_t n = 0;
    try {
        n = change();
        if (own) pager.commit();
        else pager.release_savepoint();
    } catch (...) {
        if (own) {
            if (pager.in_transaction()) pager.rollback();
        } else if (pager.in_transaction()) {
            pager.rollback_to_savepoint();
        }
        ctx.invalidate(table);
        throw;
    }
    ctx.invalidate(table);
    return n;
}

std::uint64_t execute_update(DbContext& ctx, const sql::UpdateStmt& stmt) {
    std::shared_ptr<const Table> t = table_for_write(ctx, stmt.table);
    std::vector<std::size_t> targets;
    std::set<std::size_t> seen;
    for (const auto& [name, expr] : stmt.sets) {
        const std::size_t pos = column_or_throw(*t, name);
        if (!seen.insert(pos).second)
            throw Error(errc::InvalidArgument, "The column '" + name + "' is set twice in the UPDATE statement.");
        targets.push_back(pos);
        check_names(*t, expr.get());
    }
    check_names(*t, stmt.where.get());

    std::vector<std::string> cascaded;
    const std::uint64_t count = run_statement(ctx, t->name(), [&]() -> std::uint64_t {
        Pager& pager = ctx.pages();
        // Every new value first, from the rows as they were: a bad value changes nothing.
        std::vector<std::pair<RowId, std::vector<std::optional<Value>>>> work;
        for (RowId id : matching_rows(pager, t, stmt.where.get())) {
            std::optional<StoredRow> row = t->read_row(pager, id);
            if (!row) continue;
            RowValues vals(pager, *t, *row);
            std::vector<std::optional<Value>> changes(t->columns().size());
            for (std::size_t k = 0; k < targets.size(); ++k) {
                Value v = sql::evaluate(*stmt.sets[k].second, [&](const std::string& n) { return vals.resolve(n); });
                changes[targets[k]] = checked(*t->columns()[targets[k]], v, t->format(), t->code_page());
            }
            work.emplace_back(id, std::move(changes));
        }
        Relations relations(ctx);
        TableWriter& writer = relations.writer(t->name(), t);
        for (const auto& [id, changes] : work) writer.update(id, changes);
        cascaded = relations.touched();
        return work.size();
    });
    forget(ctx, cascaded);
    return count;
}

std::uint64_t execute_insert(DbContext& ctx, const sql::InsertStmt& stmt) {
    std::shared_ptr<const Table> t = table_for_write(ctx, stmt.table);
    std::vector<std::size_t> targets;
    if (stmt.columns.empty()) {
        for (std::size_t i = 0; i < t->columns().size(); ++i) targets.push_back(i);
    } else {
        std::set<std::size_t> seen;
        for (const std::string& name : stmt.columns) {
            const std::size_t pos = column_or_throw(*t, name);
            if (!seen.insert(pos).second)
                throw Error(errc::InvalidArgument, "The column '" + name + "' is named twice in the INSERT statement.");
            targets.push_back(pos);
        }
    }
    if (targets.size() != stmt.values.size())
        throw Error(errc::InvalidArgument, "The INSERT statement gives " + std::to_string(stmt.values.size()) +
                                               " values for " + std::to_string(targets.size()) + " columns.");
    std::vector<std::optional<Value>> given(t->columns().size());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        Value v = sql::evaluate(*stmt.values[k], [](const std::string& n) -> Value { unknown_name(n); });
        given[targets[k]] = checked(*t->columns()[targets[k]], v, t->format(), t->code_page());
    }
    std::vector<std::string> cascaded;
    const std::uint64_t count = run_statement(ctx, t->name(), [&]() -> std::uint64_t {
        Relations relations(ctx);
        relations.writer(t->name(), t).insert(given);
        cascaded = relations.touched();
        return 1;
    });
    forget(ctx, cascaded);
    return count;
}

std::uint64_t execute_delete(DbContext& ctx, const sql::DeleteStmt& stmt) {
    std::shared_ptr<const Table> t = table_for_write(ctx, stmt.table);
    check_names(*t, stmt.where.get());
    std::vector<std::string> cascaded;
    const std::uint64_t count = run_statement(ctx, t->name(), [&]() -> std::uint64_t {
        Pager& pager = ctx.pages();
        const std::vector<RowId> ids = matching_rows(pager, t, stmt.where.get());
        Relations relations(ctx);
        TableWriter& writer = relations.writer(t->name(), t);
        std::uint64_t removed = 0;
        for (RowId id : ids) {
            if (!t->read_row(pager, id)) continue;  // a cascade of this statement took it already
            writer.remove(id);
            ++removed;
        }
        cascaded = relations.touched();
        return removed;
    });
    forget(ctx, cascaded);
    return count;
}

}  // namespace jet
