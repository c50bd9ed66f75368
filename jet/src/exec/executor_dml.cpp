/*
 * Carries out UPDATE, INSERT and DELETE on one table. A statement takes its table from
 * table_for_write, resolves column names to positions, and then makes its changes inside
 * run_statement, so a wrong name fails before a transaction or savepoint is opened. UPDATE and
 * DELETE collect the matching row ids first and change rows afterwards. Writing goes through the
 * TableWriter that a Relations object hands out, which is also how cascades reach other tables;
 * the names it reports are used afterwards to drop their cached definitions. Held tables and
 * insert shapes live in the DbContext and are reused from one statement to the next.
 */
#include <algorithm>
#include <cstring>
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

// Run before any row is read, so an unknown name fails even when the table is empty and the
// expression would never be evaluated. A null expression, as with a statement without WHERE,
// passes.
void check_names(const Table& t, const sql::Expr* e) {
    if (!e) return;
    std::vector<std::string> names;
    sql::collect_columns(*e, names);
    for (const std::string& n : names) column_or_throw(t, n);
}

// Values of one stored row, decoded on first use.
class RowValues {
public:
    // Keeps references to pages and t, so it must not outlive either of them.
    RowValues(PageSource& pages, const Table& t, const StoredRow& row)
        : pages_(pages), t_(t), view_(t.view(row)), values_(t.columns().size()) {}
    const Value& at(std::size_t pos) {
        // A column the expressions name several times is decoded once; a column they do not name
        // is not decoded at all.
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
            // The whole WHERE is tested here even for rows found through an index, because the
            // index source may yield rows that do not pass.
            if (!sql::is_true(sql::evaluate(*where, [&](const std::string& n) { return vals.resolve(n); }))) return;
        }
        ids.push_back(row.id);
    };
    // Without a WHERE, or when no index helps, seek is null and the table scan below runs instead.
    if (std::unique_ptr<RowSource> seek = where ? make_where_source(pager, t, *where) : nullptr) {
        while (auto row = seek->next()) keep(*row);
        // Index order is key order, so the ids are put back by page and then by row: (5,2), (4,9),
        // (5,0) becomes (4,9), (5,0), (5,2).
        std::sort(ids.begin(), ids.end(),
                  [](RowId a, RowId b) { return a.page != b.page ? a.page < b.page : a.row < b.row; });
        return ids;
    }
    TableScan scan(pager, *t);
    while (auto row = scan.next()) keep(*row);
    return ids;
}

// A converted value checked against its column's limits without storing it.
Value checked(const ColumnDef& c, const Value& v, Format format, std::uint16_t code_page) {
    // Null passes unconverted; whether the column accepts it is not decided here.
    if (v.is_null()) return v;
    Value out = convert_to_column_type(v, c.type);
    // The encoded bytes are thrown away: the call is made for the error it raises when the value
    // does not fit the column. Boolean and long-value columns skip this test and are only
    // converted.
    if (c.type != ColumnType::Boolean && !c.is_long_value()) encode_value(c, out, format, code_page);
    return out;
}

// Tables a cascade changed besides the statement's own: their cached definitions are stale.
void forget(DbContext& ctx, const std::vector<std::string>& tables) {
    for (const std::string& name : tables) ctx.invalidate(name);
}

}  // namespace

namespace {

// Whether page holds the bytes of held, the counters aside (zeroed in held).
bool same_but_counters(ByteSpan page, const Bytes& held, bool first, const TdefCounters& at, std::size_t real_indexes) {
    // Only the first page carries counters. There the comparison runs in stretches between them:
    // same_to(to) compares from the current position up to a counter and then steps over its 4
    // bytes. With counters at 10 and 20 it would compare bytes 0 to 9, 14 to 19, and 24 to the
    // end. This needs the offsets in rising order, since the page still has live numbers where
    // held has zeros.
    if (page.size() != held.size()) return false;
    if (!first) return std::memcmp(page.data(), held.data(), page.size()) == 0;
    std::size_t from = 0;
    auto same_to = [&](std::size_t to) {
        // Clamped so that a counter offset past the end of the page cannot lead the comparison out
        // of it.
        to = std::min(to, page.size());
        const bool same = from >= to || std::memcmp(page.data() + from, held.data() + from, to - from) == 0;
        from = std::max(from, std::min(to + 4, page.size()));
        return same;
    };
    if (!same_to(at.rows) || !same_to(at.autonumber)) return false;
    for (std::size_t i = 0; i < real_indexes; ++i)
        if (!same_to(at.first_unique + at.unique_stride * i)) return false;
    // The stretch after the last counter, up to the end of the page.
    return same_to(page.size());
}

// Copies the definition pages of t for still_held to compare with later. The counters are zeroed
// because adding rows changes them without changing the definition. The table must have at least
// one definition page, as the first one is taken unconditionally.
std::vector<Bytes> tdef_snapshot(Pager& pager, const Table& t) {
    const TdefCounters at = tdef_counters(t.format());
    std::vector<Bytes> out;
    for (std::uint32_t no : t.tdef_pages()) {
        const PageRef p = pager.page(no);
        out.emplace_back(p->begin(), p->end());
    }
    Bytes& first = out.front();
    auto zero = [&](std::size_t off) {
        if (off + 4 <= first.size())
            std::fill(first.begin() + std::ptrdiff_t(off), first.begin() + std::ptrdiff_t(off + 4), 0);
    };
    zero(at.rows);
    zero(at.autonumber);
    for (std::size_t i = 0; i < t.def().real_indexes.size(); ++i) zero(at.first_unique + at.unique_stride * i);
    return out;
}

// True while the definition pages in the file still match the snapshot taken when the table was
// read, counters aside. A table whose definition was altered or undone in the meantime fails the
// comparison and is read again.
bool still_held(Pager& pager, const DbContext::HeldTable& h) {
    const Table& t = *h.table;
    const TdefCounters at = tdef_counters(t.format());
    const std::vector<std::uint32_t>& pages = t.tdef_pages();
    if (pages.size() != h.tdef.size()) return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Tested before the page is fetched, since the file may have fewer pages now than when the
        // snapshot was taken.
        if (pages[i] >= pager.page_count()) return false;
        const PageRef p = pager.page(pages[i]);
        if (!same_but_counters(ByteSpan(*p), h.tdef[i], i == 0, at, t.def().real_indexes.size())) return false;
    }
    return true;
}

// Tables kept in ctx.held at once; adding a ninth drops the one that was added first.
constexpr std::size_t kHeldTables = 8;

}  // namespace

// While the definition is unchanged this returns the very same Table object, and insert_shape
// relies on that: it compares pointers to tell whether its column positions still hold.
std::shared_ptr<const Table> table_for_write(DbContext& ctx, std::string_view name) {
    Pager& pager = ctx.pages();
    for (auto it = ctx.held.begin(); it != ctx.held.end(); ++it) {
        if (it->name != name) continue;
        if (still_held(pager, *it)) return it->table;
        // The stale entry goes and the table is read anew below. The loop must end here because
        // erase invalidates the iterator.
        ctx.held.erase(it);
        break;
    }
    const CatalogEntry* e = ctx.catalog.find(name);
    // A catalog entry that is neither a local nor a linked table is reported as missing, just like
    // a name that is not there.
    if (!e || !(e->local_table() || e->linked_table()))
        throw Error(errc::TableNotFound, "The table '" + std::string(name) + "' does not exist.");
    if (e->linked_table())
        throw Error(errc::NotSupported,
                    "The table '" + e->name + "' is linked to another database; it cannot be changed here.");
    if (e->system())
        throw Error(errc::NotSupported,
                    "The table '" + e->name + "' is a system table; its rows are not changed by statements.");
    auto t = std::make_shared<Table>(pager, e->tdef_page(), e->name, ctx.format, ctx.code_page);
    t->set_catalog_row(e->row);
    require_sound_table(ctx, *t);  // no write builds on damage
    // The front is the oldest by insertion, not by use: finding a held table does not move it.
    if (ctx.held.size() >= kHeldTables) ctx.held.erase(ctx.held.begin());
    ctx.held.push_back({std::string(name), t, tdef_snapshot(pager, *t)});
    return t;
}

std::uint64_t run_statement(DbContext& ctx, std::string_view table, const std::function<std::uint64_t()>& change) {
    Pager& pager = ctx.pages();
    // Decided once, before begin, because afterwards in_transaction would be true in both cases
    // and the end of the statement could not tell which one to close.
    const bool own = !pager.in_transaction();
    if (own) pager.begin();
    else pager.savepoint();
    std::uint64_t n = 0;
    try {
        n = change();
        // Inside the try, so a commit that fails is rolled back like a change that fails.
        if (own) pager.commit();
        else pager.release_savepoint();
    } catch (...) {
        if (own) {
            // A transaction may no longer be open at this point, for instance after a failed
            // commit, hence the test before each kind of undo.
            if (pager.in_transaction()) pager.rollback();
        } else if (pager.in_transaction()) {
            pager.rollback_to_savepoint();
        }
        ctx.invalidate(table);
        ctx.release_held();
        throw;
    }
    ctx.invalidate(table);
    return n;
}

// Works in two passes: it computes the new values of all matching rows, then writes them.
// Conversion and range errors therefore appear before the first row is touched.
std::uint64_t execute_update(DbContext& ctx, const sql::UpdateStmt& stmt) {
    std::shared_ptr<const Table> t = table_for_write(ctx, stmt.table);
    std::vector<std::size_t> targets;
    std::set<std::size_t> seen;
    for (const auto& [name, expr] : stmt.sets) {
        const std::size_t pos = column_or_throw(*t, name);
        // Duplicates are found by column position, not by how the name is spelled.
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
            // One slot per table column, where an empty slot means the column is not set. In a
            // table (a, b, c), SET c = 5 gives {empty, empty, 5}.
            std::vector<std::optional<Value>> changes(t->columns().size());
            for (std::size_t k = 0; k < targets.size(); ++k) {
                // Names resolve to the stored row and not to changes, so SET a = b, b = a swaps: a
                // row with 1 and 2 becomes 2 and 1.
                Value v = sql::evaluate(*stmt.sets[k].second, [&](const std::string& n) { return vals.resolve(n); });
                changes[targets[k]] = checked(*t->columns()[targets[k]], v, t->format(), t->code_page());
            }
            work.emplace_back(id, std::move(changes));
        }
        Relations relations(ctx);
        TableWriter& writer = relations.writer(t->name(), t);
        for (const auto& [id, changes] : work) writer.update(id, changes);
        // Read while relations still exists; it is destroyed when the lambda returns, but the
        // names are needed after the frame has closed.
        cascaded = relations.touched();
        // Counts the rows matched by this statement, not those changed by cascades.
        return work.size();
    });
    forget(ctx, cascaded);
    return count;
}

namespace {

// The shape of an INSERT (its table and column list as written), resolved
// against the table's current definition; kept while that stays the same.
template <class Columns>
DbContext::InsertShape& insert_shape(DbContext& ctx, std::string_view table, const Columns& columns,
                                     const std::shared_ptr<const Table>& t) {
    // Table and column names are compared as written, in order, so (a, b) and (b, a) are separate
    // shapes with separate targets.
    auto same = [&](const DbContext::InsertShape& s) {
        return s.table == table && std::equal(s.columns.begin(), s.columns.end(), columns.begin(), columns.end(),
                                              [](const std::string& a, const auto& b) { return a == b; });
    };
    auto it = std::find_if(ctx.insert_shapes.begin(), ctx.insert_shapes.end(), same);
    if (it == ctx.insert_shapes.end()) {
        constexpr std::size_t kShapes = 16;
        if (ctx.insert_shapes.size() >= kShapes) ctx.insert_shapes.erase(ctx.insert_shapes.begin());
        DbContext::InsertShape shape;
        shape.table = std::string(table);
        for (const auto& c : columns) shape.columns.emplace_back(c);
        ctx.insert_shapes.push_back(std::move(shape));
        // push_back may have moved the vector's storage, so the iterator is taken again.
        it = ctx.insert_shapes.end() - 1;
    }
    DbContext::InsertShape& shape = *it;
    // The shape holds a shared pointer to the table it was resolved against, so that address
    // cannot be reused by another Table and equal pointers mean the same definition.
    if (shape.resolved == t) return shape;
    // Cleared before the targets are rebuilt and set again only at the end. If a name below
    // throws, the half-filled targets are not mistaken for resolved ones the next time.
    shape.resolved.reset();
    shape.targets.clear();
    // An INSERT without a column list addresses every column in table order.
    if (shape.columns.empty()) {
        for (std::size_t i = 0; i < t->columns().size(); ++i) shape.targets.push_back(i);
    } else {
        std::set<std::size_t> seen;
        for (const std::string& name : shape.columns) {
            const std::size_t pos = column_or_throw(*t, name);
            if (!seen.insert(pos).second)
                throw Error(errc::InvalidArgument, "The column '" + name + "' is named twice in the INSERT statement.");
            shape.targets.push_back(pos);
        }
    }
    shape.resolved = t;
    return shape;
}

// One new row: value(k) gives the k-th value of the statement.
template <class Columns, class ValueOf>
std::uint64_t insert_one(DbContext& ctx, std::string_view table, const Columns& columns, std::size_t values,
                         const ValueOf& value) {
    std::shared_ptr<const Table> t = table_for_write(ctx, table);
    DbContext::InsertShape& shape = insert_shape(ctx, table, columns, t);
    const std::vector<std::size_t>& targets = shape.targets;
    if (targets.size() != values)
        throw Error(errc::InvalidArgument, "The INSERT statement gives " + std::to_string(values) + " values for " +
                                               std::to_string(targets.size()) + " columns.");
    // The buffer belongs to the shape and is reused by later inserts, so assign must empty every
    // slot or values of the previous row would remain.
    std::vector<std::optional<Value>>& given = shape.given;
    given.assign(t->columns().size(), std::nullopt);
    // In a table (a, b, c), INSERT (c, a) VALUES (7, 1) has targets {2, 0} and gives {1, empty,
    // 7}. An empty slot is a column the statement did not name, which differs from one given as
    // Null.
    for (std::size_t k = 0; k < targets.size(); ++k)
        given[targets[k]] = checked(*t->columns()[targets[k]], value(k), t->format(), t->code_page());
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

}  // namespace

// There is no stored row to read from, so a column name in a value expression is an error when it
// is evaluated, still before the statement's frame opens.
std::uint64_t execute_insert(DbContext& ctx, const sql::InsertStmt& stmt) {
    return insert_one(ctx, stmt.table, stmt.columns, stmt.values.size(), [&](std::size_t k) {
        return sql::evaluate(*stmt.values[k], [](const std::string& n) -> Value { unknown_name(n); });
    });
}

// The lambda's return type is spelled out so that it yields a reference to the parsed literal; a
// deduced type would copy each value.
std::uint64_t execute_plain_insert(DbContext& ctx, const sql::PlainInsert& stmt) {
    return insert_one(ctx, stmt.table, stmt.columns, stmt.values.size(),
                      [&](std::size_t k) -> const Value& { return stmt.values[k]; });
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
        // Counts only rows removed directly. If the WHERE matches a row and one that refers to it
        // in the same table, and removing the first cascades to the second, the result is 1.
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
