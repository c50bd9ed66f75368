/*
 * Enforces the relationships between tables while rows change. The of method reads a table's
 * relationships from its foreign-key indexes and cross-checks them against the other table and
 * MSysRelationships. Then before_change refuses a change that would break one, or returns the
 * referencing rows that must follow, and apply carries those cascades out. Tables are written
 * through one TableWriter per table, kept in the Relations object, which passes itself to the
 * writers. Relationships, writers and the MSysRelationships rows are cached for the life of the
 * object.
 */
#include "exec/relations.h"

#include <algorithm>

#include "core/convert.h"
#include "core/text_util.h"
#include "exec/default_value.h"
#include "exec/dml.h"
#include "index/btree.h"
#include "table/table_writer.h"

namespace jet {

namespace {

// MSysRelationships grbit bits (the relationship's attributes).
constexpr std::int64_t kDontEnforce = 0x2;
// The cascade bits combine: a grbit of 0x1100 stands for a relationship that cascades both updates
// and deletes.
constexpr std::int64_t kCascadeUpdate = 0x100;
constexpr std::int64_t kCascadeDelete = 0x1000;
// Cascades deeper than this are taken for a cycle the engine does not follow.
constexpr int kMaxCascadeDepth = 32;

// The foreign-key part of a logical index definition.
struct ForeignKey {
    std::uint8_t side = 0;          // 1: the referenced (primary) table, 2: the referencing one
    std::uint32_t other_index = 0;  // logical index number in the other table
    std::uint32_t other_page = 0;   // the other table's TDEF page
    std::uint8_t cascade_update = 0, cascade_delete = 0;
};

// The fields take 11 bytes from the offset: 1 for the side, 4 for the index number, 4 for the page
// and 1 for each cascade flag. In Jet4 they start at 12, so the side is byte 12, the index number
// 13 to 16, the page 17 to 20 and the flags 21 and 22, and raw needs at least 23 bytes. Returns
// nullopt when the index is no foreign key or raw is too short.
std::optional<ForeignKey> foreign_key_of(const LogicalIndexDef& li, Format format) {
    const std::size_t at = format == Format::Jet4 ? 12 : 8;
    if (!li.foreign_key() || li.raw.size() < at + 11) return std::nullopt;
    ForeignKey k;
    k.side = li.raw[at];
    k.other_index = u32le(li.raw, at + 1);
    k.other_page = u32le(li.raw, at + 5);
    k.cascade_update = li.raw[at + 9];
    k.cascade_delete = li.raw[at + 10];
    return k;
}

// Searches by the stored number, which need not be the position in logical_indexes. Null when
// there is none.
const LogicalIndexDef* logical_by_number(const TableDef& def, std::uint32_t number) {
    for (const LogicalIndexDef& l : def.logical_indexes)
        if (l.number == number) return &l;
    return nullptr;
}

// Column positions in key order, matched by ColumnDef pointer. The order matters because the
// columns of the two tables are paired by place in these lists.
std::vector<std::size_t> positions_of(const Table& t, std::size_t real) {
    std::vector<std::size_t> out;
    for (const KeySegment& s : t.indexes().at(real).segments)
        for (std::size_t i = 0; i < t.columns().size(); ++i)
            if (t.columns()[i] == s.column) out.push_back(i);
    return out;
}

std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

// One relationship seen from one of its tables. An entry with a problem is kept rather than
// dropped, so that enforced can report it; its later fields may then be unset.
struct Relations::Rel {
    std::string name;     // the relationship (the referencing index's name)
    std::string problem;  // why it is not enforced; empty when it is
    bool this_is_parent = false;
    std::size_t this_real = 0;  // the real index of the table `of` was asked for
    std::string child, parent;
    std::size_t child_real = 0, parent_real = 0;
    std::vector<std::size_t> child_cols, parent_cols;  // positions in columns(), pairwise
    bool cascade_update = false, cascade_delete = false;
};

Relations::Relations(DbContext& ctx) : ctx_(ctx) {}
Relations::~Relations() = default;

// Hands out the same writer for a table however its name is cased, so a cascade that comes back to
// the statement's own table uses the writer already at work. When one exists, t is ignored;
// without t the table is loaded through table_for_write, which throws for system and linked
// tables. The writers are held by pointer, so returned references survive later additions.
TableWriter& Relations::writer(const std::string& table, std::shared_ptr<const Table> t) {
    const std::string key = ifold(table);
    if (auto it = writers_.find(key); it != writers_.end()) return *it->second;
    if (!t) t = table_for_write(ctx_, table);
    auto w = std::make_unique<TableWriter>(ctx_.pages(), t, &ctx_.column_rules(*t), this);
    w->use_index_cache(&ctx_.index_views);
    return *writers_.emplace(key, std::move(w)).first->second;
}

std::optional<Value> Relations::default_value(std::string_view text, DateTime now) {
    return evaluate_default(text, now);
}

// Lists every table that was given a writer, including those opened only to check a relationship.
// It may therefore name tables that were not changed.
std::vector<std::string> Relations::touched() const {
    std::vector<std::string> out;
    for (const auto& [key, w] : writers_) out.push_back(w->table().name());
    return out;
}

// Builds the list once per table. A check that fails throws inside the loop and is caught there,
// which marks that relationship with a problem and goes on to the next one.
const std::vector<Relations::Rel>& Relations::of(const Table& t) {
    const std::string key = ifold(t.name());
    if (auto it = rels_.find(key); it != rels_.end()) return it->second;
    std::vector<Rel> out;
    for (const LogicalIndexDef& li : t.def().logical_indexes) {
        if (!li.foreign_key()) continue;
        Rel r;
        r.name = li.name;
        // Set before the checks, because enforced matches on it even when they fail.
        r.this_real = li.real_index;
        try {
            const std::optional<ForeignKey> fk = foreign_key_of(li, t.format());
            if (!fk || (fk->side != 1 && fk->side != 2))
                throw Error(errc::NotSupported, "its index definition is not one the engine reads");
            r.this_is_parent = fk->side == 1;
            const CatalogEntry* other_entry = nullptr;
            // The other table is found by its definition page, as the index stores no table name.
            for (const CatalogEntry& e : ctx_.catalog.tables())
                if (e.local_table() && e.tdef_page() == fk->other_page) other_entry = &e;
            if (!other_entry) throw Error(errc::NotSupported, "its other table is not in the catalog");
            // In a self-referencing relationship the other table is t itself, so no writer is
            // opened for it.
            const Table& other = iequals(other_entry->name, t.name()) ? t : writer(other_entry->name).table();
            const LogicalIndexDef* oli = logical_by_number(other.def(), fk->other_index);
            const std::optional<ForeignKey> ofk = oli ? foreign_key_of(*oli, t.format()) : std::nullopt;
            // Both ends must name each other. If index 3 of t is on side 1, the other index must
            // be on side 2 and point back to t's page and to index 3.
            if (!ofk || ofk->side != (r.this_is_parent ? 2 : 1) || ofk->other_page != t.tdef_page() ||
                ofk->other_index != li.number)
                throw Error(errc::NotSupported, "the other table's index does not name it back");
            const LogicalIndexDef& child_li = r.this_is_parent ? *oli : li;
            const LogicalIndexDef& parent_li = r.this_is_parent ? li : *oli;
            const Table& child = r.this_is_parent ? other : t;
            const Table& parent = r.this_is_parent ? t : other;
            // The cascade flags are taken from the referencing table's index, whichever side t is
            // on.
            const ForeignKey& cfk = r.this_is_parent ? *ofk : *fk;
            r.name = child_li.name;
            r.child = child.name();
            r.parent = parent.name();
            r.child_real = child_li.real_index;
            r.parent_real = parent_li.real_index;
            if (r.child_real >= child.indexes().size() || r.parent_real >= parent.indexes().size())
                throw Error(errc::NotSupported, "its index names no real index");
            // A flag other than 0 or 1 disables the relationship instead of being read as true.
            if (cfk.cascade_update > 1 || cfk.cascade_delete > 1)
                throw Error(errc::NotSupported, "its cascade flags are not ones the engine knows");
            r.cascade_update = cfk.cascade_update == 1;
            r.cascade_delete = cfk.cascade_delete == 1;
            r.child_cols = positions_of(child, r.child_real);
            r.parent_cols = positions_of(parent, r.parent_real);
            // Key columns are compared pair by pair and looked up by encoded key, so both indexes
            // need the same number of columns and an encodable key.
            if (r.child_cols.empty() || r.child_cols.size() != r.parent_cols.size() ||
                !child.indexes()[r.child_real].encodable || !parent.indexes()[r.parent_real].encodable)
                throw Error(errc::NotSupported, "its key columns cannot be paired or encoded");

            // The catalog's rows of the relationship must say the same.
            if (!msysrel_) {
                // Made non-empty before the read, so a failed read is not tried again;
                // msysrel_problem_ then turns down each relationship that gets this far.
                msysrel_.emplace();
                try {
                    std::shared_ptr<Table> m = ctx_.table("MSysRelationships");
                    for (const ColumnDef* c : m->columns()) msysrel_columns_.push_back(c->name);
                    TableScan scan(ctx_.pages(), *m);
                    while (auto row = scan.next()) {
                        std::vector<std::optional<Value>> vals;
                        for (Value& v : m->decode(ctx_.pages(), *row)) vals.emplace_back(std::move(v));
                        msysrel_->push_back(std::move(vals));
                    }
                } catch (const Error& e) {
                    msysrel_problem_ = e.what();
                }
            }
            if (!msysrel_problem_.empty())
                throw Error(errc::NotSupported, "MSysRelationships cannot be read (" + msysrel_problem_ + ")");
            // A missing column or value comes back as Null, which text turns into an empty string
            // and number into -1. The comparisons below then fail instead of throwing.
            auto col = [&](const std::vector<std::optional<Value>>& row, const char* name) -> Value {
                for (std::size_t i = 0; i < msysrel_columns_.size(); ++i)
                    if (iequals(msysrel_columns_[i], name) && row[i]) return *row[i];
                return Value::null();
            };
            auto text = [](const Value& v) { return v.is<std::string>() ? v.as<std::string>() : std::string(); };
            auto number = [](const Value& v) { return v.is<std::int64_t>() ? v.as<std::int64_t>() : std::int64_t(-1); };
            std::size_t matched = 0;
            for (const auto& row : *msysrel_) {
                if (!iequals(text(col(row, "szRelationship")), r.name)) continue;
                const std::int64_t grbit = number(col(row, "grbit")), icolumn = number(col(row, "icolumn"));
                // Each catalog row describes one column pair, with icolumn as its place in the
                // key. The range test on icolumn stands before its use as a subscript, and &&
                // keeps that order.
                const bool same = iequals(text(col(row, "szObject")), r.child) &&
                                  iequals(text(col(row, "szReferencedObject")), r.parent) &&
                                  number(col(row, "ccolumn")) == std::int64_t(r.child_cols.size()) && icolumn >= 0 &&
                                  std::size_t(icolumn) < r.child_cols.size() &&
                                  iequals(text(col(row, "szColumn")),
                                          child.columns()[r.child_cols[std::size_t(icolumn)]]->name) &&
                                  iequals(text(col(row, "szReferencedColumn")),
                                          parent.columns()[r.parent_cols[std::size_t(icolumn)]]->name) &&
                                  grbit >= 0 && !(grbit & kDontEnforce) &&
                                  bool(grbit & kCascadeUpdate) == r.cascade_update &&
                                  bool(grbit & kCascadeDelete) == r.cascade_delete;
                if (!same) throw Error(errc::NotSupported, "its MSysRelationships rows do not match its indexes");
                ++matched;
            }
            // A key of two columns needs exactly two matching rows; fewer means a pair is not
            // described, more means one is repeated.
            if (matched != r.child_cols.size())
                throw Error(errc::NotSupported, "its MSysRelationships rows do not match its indexes");
        } catch (const Error& e) {
            // These kinds of error say the relationship cannot be used, and they become its
            // problem text. Others are passed on to the caller.
            if (e.number() != errc::NotSupported && e.number() != errc::Corrupt && e.number() != errc::TableNotFound)
                throw;
            r.problem = e.what();
        }
        out.push_back(std::move(r));
    }
    return rels_.emplace(key, std::move(out)).first->second;
}

// False when a relationship on this real index could not be verified. An index that takes part in
// no relationship gives true.
bool Relations::enforced(const Table& t, std::size_t real) {
    for (const Rel& r : of(t))
        if (r.this_real == real && !r.problem.empty()) return false;
    return true;
}

// Finds the child rows that hold the given parent key, which must have one value per key column.
// The ids are collected in full before they are returned, so cascades can change the index without
// disturbing the walk.
std::vector<RowId> Relations::referencing_rows(const Rel& r, const std::vector<Value>& key) {
    const Table& child = writer(r.child).table();
    std::vector<Value> vals;
    // Converted to the child's column types first, because the two sides may differ in type and
    // only bytes encoded the child's way match its index.
    for (std::size_t k = 0; k < key.size(); ++k)
        vals.push_back(convert_to_column_type(key[k], child.columns()[r.child_cols[k]]->type));
    const TableIndex& ix = child.indexes()[r.child_real];
    const Bytes bytes = encode_index_key(ix.segments, vals, child.format(), child.code_page());
    IndexTree tree(ctx_.pages(), child.def().real_indexes.at(ix.real), child.format(), child.tdef_page());
    std::vector<RowId> rows;
    // Equal keys lie next to each other, so the walk stops at the first different one.
    for (IndexTree::Walker w = tree.seek(bytes); w.valid() && w.entry().key == bytes; w.next())
        rows.push_back(RowId{w.entry().data_page, w.entry().data_row});
    return rows;
}

// Checks a change without making it. old_values is null for an insert, new_values is null for a
// delete, and an update passes both. Where t is the child, the new key must exist in the parent;
// where it is the parent, rows still holding the old key either block the change or are returned
// as cascades. A self-referencing table appears here once from each side.
Relations::Pending Relations::before_change(const Table& t, const std::vector<Value>* old_values,
                                            const std::vector<Value>* new_values) {
    Pending pending;
    for (const Rel& r : of(t)) {
        if (!r.problem.empty()) continue;  // the writer refused any change that could break it
        const std::vector<std::size_t>& cols = r.this_is_parent ? r.parent_cols : r.child_cols;
        auto key = [&](const std::vector<Value>& values, bool& has_null) {
            std::vector<Value> k;
            has_null = false;
            for (std::size_t p : cols) {
                k.push_back(values.at(p));
                has_null = has_null || k.back().is_null();
            }
            return k;
        };
        // Keys are compared in their encoded form, so values the index cannot tell apart count as
        // the same key.
        auto index_bytes = [&](const Table& of_table, std::size_t real, const std::vector<std::size_t>& positions,
                               const std::vector<Value>& k) {
            std::vector<Value> vals;
            for (std::size_t i = 0; i < k.size(); ++i)
                vals.push_back(k[i].is_null() ? k[i]
                                              : convert_to_column_type(k[i], of_table.columns()[positions[i]]->type));
            return encode_index_key(of_table.indexes()[real].segments, vals, of_table.format(), of_table.code_page());
        };
        if (!r.this_is_parent) {
            // Deleting a referencing row cannot break the relationship from this side.
            if (!new_values) continue;
            bool null_new = false, null_old = false;
            const std::vector<Value> nk = key(*new_values, null_new);
            if (null_new) continue;  // a Null in the foreign key needs no referenced row
            if (old_values) {
                const std::vector<Value> ok = key(*old_values, null_old);
                // An update that leaves the foreign key as it was needs no lookup in the parent
                // table.
                if (!null_old &&
                    index_bytes(t, r.child_real, r.child_cols, ok) == index_bytes(t, r.child_real, r.child_cols, nk))
                    continue;
            }
            const Table& parent = iequals(r.parent, t.name()) ? t : writer(r.parent).table();
            const Bytes wanted = index_bytes(parent, r.parent_real, r.parent_cols, nk);
            const TableIndex& ix = parent.indexes()[r.parent_real];
            IndexTree tree(ctx_.pages(), parent.def().real_indexes.at(ix.real), parent.format(), parent.tdef_page());
            IndexTree::Walker w = tree.seek(wanted);
            if (!(w.valid() && w.entry().key == wanted))
                throw Error(errc::RelatedRecordRequired,
                            "You cannot add or change a record because a related record is "
                            "required in table " +
                                q(r.parent) + " (relationship " + q(r.name) + ").");
            continue;
        }
        // A newly inserted parent row has no old key that other rows could be using.
        if (!old_values) continue;
        bool null_old = false, null_new = false;
        const std::vector<Value> ok = key(*old_values, null_old);
        if (null_old) continue;  // no row can reference a key with a Null in it
        std::optional<std::vector<Value>> nk;
        if (new_values) {
            nk = key(*new_values, null_new);
            // The referenced key stays the same, so the referencing rows are unaffected.
            if (index_bytes(t, r.parent_real, r.parent_cols, ok) == index_bytes(t, r.parent_real, r.parent_cols, *nk))
                continue;
        }
        std::vector<RowId> rows = referencing_rows(r, ok);
        if (rows.empty()) continue;
        // An update asks for the update cascade and a delete for the delete cascade; the one does
        // not stand in for the other.
        if (new_values ? !r.cascade_update : !r.cascade_delete)
            throw Error(errc::RelatedRecordsExist,
                        "The record cannot be " + std::string(new_values ? "changed" : "deleted") + " because table " +
                            q(r.child) +
                            " includes related records "
                            "(relationship " +
                            q(r.name) + ", which does not cascade " + (new_values ? "updates" : "deletes") + ").");
        // Changing a parent key from 5 to 7 with three referencing rows records those three ids,
        // the child's key columns and the new key {7}. For a delete nk is empty, which apply takes
        // as the order to remove the rows.
        pending.cascades.push_back({r.child, std::move(rows), r.child_cols, std::move(nk)});
    }
    return pending;
}

// Carries out what before_change returned. The writers it uses were given this Relations object,
// so a cascaded change can lead to further cascades; depth_ counts how deep the calls are nested.
void Relations::apply(const Pending& pending) {
    if (pending.cascades.empty()) return;
    if (depth_ >= kMaxCascadeDepth)
        throw Error(errc::NotSupported, "The cascade runs deeper than " + std::to_string(kMaxCascadeDepth) +
                                            " relationships; the engine stops rather than follow a cycle.");
    ++depth_;
    try {
        for (const Pending::Cascade& c : pending.cascades) {
            TableWriter& w = writer(c.table);
            for (RowId id : c.rows) {
                if (!w.table().read_row(ctx_.pages(), id)) continue;  // already gone by an earlier cascade
                if (c.set) {
                    // Only the foreign-key columns are filled in; the empty slots leave the row's
                    // other columns as they are.
                    std::vector<std::optional<Value>> changes(w.table().columns().size());
                    for (std::size_t k = 0; k < c.columns.size(); ++k) changes[c.columns[k]] = (*c.set)[k];
                    w.update(id, changes);
                } else {
                    w.remove(id);
                }
            }
        }
    } catch (...) {
        // The count is restored on failure too, or later cascades through this object would reach
        // the limit too early.
        --depth_;
        throw;
    }
    --depth_;
}

}  // namespace jet
