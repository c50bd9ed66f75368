/*
 * Inserts, updates and deletes rows of one table inside an open Pager transaction. Each operation
 * first does its checks without touching a page: check_rules tests the values, prepare encodes the
 * row, plan_keys works out the index entries and the hooks check relationships. Only then are long
 * values, the row, its index entries and the counters written, and last the hooks apply their
 * cascades. Index entries name a row's header slot, which stays put when the row moves. The row,
 * AutoNumber and unique counts live in members for the writer's lifetime and are written back to
 * the first TDEF page.
 */
#include "table/table_writer.h"

#include <algorithm>
#include <array>
#include <random>
#include <span>

#include "core/convert.h"
#include "format/lval.h"
#include "format/row_page.h"
#include "format/row_page_edit.h"
#include "format/values.h"
#include "index/btree.h"
#include "table/lval_writer.h"
#include "table/statement_hooks.h"

namespace jet {

namespace {

// Size of the descriptor in front of an inline long value, and also of the one that points to LVAL
// rows. As both are equal, prepare can measure a row with a blank descriptor before the value is
// stored.
constexpr std::size_t kLongValueHeader = 12;

// Fills the 16 bytes from four 32-bit draws, low byte first, then overwrites the bits that mark a
// random GUID.
Guid random_guid() {
    std::random_device rd;
    Guid g;
    for (std::size_t i = 0; i < 16; i += 4) {
        const std::uint32_t r = rd();
        for (std::size_t k = 0; k < 4; ++k) g.bytes[i + k] = std::uint8_t(r >> (8 * k));
    }
    g.bytes[7] = std::uint8_t((g.bytes[7] & 0x0F) | 0x40);  // version 4 (Data3 is stored little endian)
    // Sets the two top bits to 10, the standard GUID variant: 0xFF becomes 0xBF and 0x00 becomes
    // 0x80.
    g.bytes[8] = std::uint8_t((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

bool replication_id(const ColumnDef& c) { return c.type == ColumnType::Guid && (c.flags & colflag::ReplicationId); }

// A primary key is unique and required whatever its real index's flags say.
bool flagged_or_primary(const TableDef& def, const TableIndex& ix, std::uint8_t flag) {
    if (def.real_indexes.at(ix.real).flags & flag) return true;
    for (std::size_t l : ix.logical)
        if (def.logical_indexes.at(l).primary()) return true;
    return false;
}

// Used in error messages. A real index that no logical index uses has no name, so real index 2 is
// then shown as "#2".
std::string index_name(const TableDef& def, const TableIndex& ix) {
    if (!ix.logical.empty()) return def.logical_indexes.at(ix.logical.front()).name;
    return "#" + std::to_string(ix.real);
}

// The sides of enforced relationships an index takes part in. Without
// hooks that enforce them, every change that could break one is
// refused: new or changed keys on the referencing side, removed or changed
// keys on the referenced side.
struct RelationshipSides {
    // Both can be true at once, as several logical indexes may share one real index.
    bool referenced = false, referencing = false;
};
RelationshipSides relationship_sides(const TableDef& def, const TableIndex& ix) {
    RelationshipSides s;
    const std::size_t side_at = def.format == Format::Jet4 ? 12 : 8;
    for (std::size_t l : ix.logical) {
        const LogicalIndexDef& li = def.logical_indexes.at(l);
        if (!li.foreign_key()) continue;
        // An entry too short to hold the side byte reads as 0 and so counts as referencing.
        const std::uint8_t side = li.raw.size() > side_at ? li.raw[side_at] : 0;
        if (side == 1) s.referenced = true;
        else s.referencing = true;  // unknown sides count as the stricter one
    }
    return s;
}

// The word passed as what ends the message, so it must be a participle such as "added", "changed"
// or "deleted".
[[noreturn]] void refuse_relationship(const TableDef& def, const TableIndex& ix, const std::string& table,
                                      const char* what) {
    throw Error(errc::NotSupported, "The index '" + index_name(def, ix) + "' of table '" + table +
                                        "' belongs to a relationship whose definition the engine cannot read as a "
                                        "whole, so it cannot check it as Jet would (a missing referenced row refused "
                                        "with 3201, referencing rows refused with 3200 or cascaded); the row cannot "
                                        "be " +
                                        what + ".");
}

}  // namespace

// Byte offsets within the first TDEF page, different for each format. The constructor reads
// through them and write_counters writes through them, so both stay in step.
TdefCounters tdef_counters(Format format) {
    const bool jet4 = format == Format::Jet4;
    return jet4 ? TdefCounters{16, 20, 63 + 4, 12} : TdefCounters{12, 16, 43 + 4, 8};
}

// A row encoded but not yet stored. prepare fills it without changing a page and finish_row uses
// it up, so each one serves a single write.
struct TableWriter::Prepared {
    std::vector<ColumnData> data;                            // parallel to def().columns
    std::vector<std::pair<std::size_t, Bytes>> long_values;  // descriptor position, value bytes for LVAL rows
    Bytes row;  // the row as the size check built it; final when no long value is written
};

// What one index needs for one row. An insert sets only new_key, an update may set both, and with
// neither set the index is left alone.
struct TableWriter::KeyPlan {
    std::size_t index = 0;         // position in table().indexes()
    std::optional<Bytes> old_key;  // entry to remove
    std::optional<Bytes> new_key;  // entry to add
    bool new_distinct = false;     // the new key equals no entry already there
    IndexTree::LeafHint leaf;      // where the search for the new entry ended (page 0: none)
};

// For a caller that hands its rules over. The null pointer passed on makes the shared constructor
// use the moved copy in own_rules_.
TableWriter::TableWriter(Pager& pager, std::shared_ptr<const Table> table, ColumnRules rules, StatementHooks* hooks)
    : TableWriter(pager, std::move(table), nullptr, hooks, std::move(rules)) {}

// For rules that belong to someone else, who must keep them for as long as the writer is used. A
// null pointer falls back to an empty rule set, which the size check below refuses for a table
// with columns.
TableWriter::TableWriter(Pager& pager, std::shared_ptr<const Table> table, const ColumnRules* table_rules,
                         StatementHooks* hooks)
    : TableWriter(pager, std::move(table), table_rules, hooks, ColumnRules{}) {}

TableWriter::TableWriter(Pager& pager, std::shared_ptr<const Table> table, const ColumnRules* table_rules,
                         StatementHooks* hooks, ColumnRules own)
    : pager_(pager),
      hooks_(hooks),
      alloc_(pager),
      table_(std::move(table)),
      own_rules_(std::move(own)),
      rules_(table_rules ? *table_rules : own_rules_),
      format_(table_->format()) {
    if (!pager_.in_transaction()) throw Error(errc::InvalidArgument, "Rows can only be changed inside a transaction.");
    // Rules are looked up by column position, so a list of another length would be read past its
    // end or match the wrong columns.
    if (rules_.columns.size() != table_->columns().size())
        throw Error(errc::InvalidArgument,
                    "The column rules of table '" + table_->name() + "' do not match its columns.");
    // The counters as the page holds them now: the table may have been read
    // before earlier statements of the transaction changed them.
    const TdefCounters at = tdef_counters(format_);
    const PageRef tdef = pager_.page(table_->tdef_page());
    const ByteSpan page(*tdef);
    // From here on the members are the working copy, and write_counters puts all of them back. A
    // second writer on the same table at the same time would overwrite these counts with its own
    // older ones.
    row_count_ = u32le(page, at.rows);
    autonumber_ = u32le(page, at.autonumber);
    unique_counts_.reserve(table_->def().real_indexes.size());
    // Real index i has its count at first_unique + unique_stride * i; in Jet 4 that is 67 + 12 * 2
    // = 91 for index 2.
    for (std::size_t i = 0; i < table_->def().real_indexes.size(); ++i)
        unique_counts_.push_back(u32le(page, at.first_unique + at.unique_stride * i));
}

// Compares pointers, not names, so c must come from this table's own definition. An equal column
// of another Table object is not found and throws.
std::size_t TableWriter::position_of(const ColumnDef* c) const {
    const auto& cols = table_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i] == c) return i;
    throw Error(errc::InvalidArgument, "A column of table '" + table_->name() + "' is not among its live columns.");
}

// True without hooks, and also when the hooks do not enforce every relationship of this index.
bool TableWriter::refuses_relationships(const TableIndex& ix) const {
    return !(hooks_ && hooks_->enforced(*table_, ix.real));
}

bool TableWriter::unique_index(const TableIndex& ix) const {
    return flagged_or_primary(table_->def(), ix, idxflag::Unique);
}

bool TableWriter::required_index(const TableIndex& ix) const {
    return flagged_or_primary(table_->def(), ix, idxflag::Required);
}

// Looks only at columns marked in changed. Required and AllowZeroLength can only be broken by Null
// or an empty text, so every other value is passed at once, even when the rules are unknown.
void TableWriter::check_rules(const std::vector<Value>& values, const std::vector<bool>& changed) const {
    const auto& cols = table_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const ColumnDef& c = *cols[i];
        // Yes/No is never NULL; AutoNumber and Replication ID values come from the engine.
        if (!changed[i] || c.type == ColumnType::Boolean || c.autonumber() || replication_id(c)) continue;
        const Value& v = values[i];
        const bool empty_text = (c.type == ColumnType::Text || c.type == ColumnType::Memo) && v.is<std::string>() &&
                                v.as<std::string>().empty();
        if (!v.is_null() && !empty_text) continue;
        const ColumnRule& rule = rules_.columns[i];
        const std::string field = "'" + table_->name() + "." + c.name + "'";
        // With unreadable rules the two doubtful values are refused rather than written against a
        // rule that might exist.
        if (!rule.known)
            throw Error(errc::NotSupported, "The design properties of table '" + table_->name() + "' cannot be read (" +
                                                rules_.unreadable + "); the field " + field + " cannot be set to " +
                                                (v.is_null() ? "Null" : "a zero-length string") +
                                                " since its Required or AllowZeroLength property is not known.");
        if (v.is_null() && rule.required)
            throw Error(errc::RequiredNull,
                        "You must enter a value in the " + field + " field: its Required property is set.");
        if (empty_text && !rule.allow_zero_length)
            throw Error(errc::ZeroLengthNotAllowed, "The field " + field +
                                                        " cannot be a zero-length string: its AllowZeroLength "
                                                        "property is not set.");
    }
}

std::vector<Value> TableWriter::read_values(const StoredRow& row) { return table_->decode(pager_, row); }

// Encodes the whole row and proves that it fits, without changing a page. For an update, old_row
// supplies the stored bytes of unchanged columns; an insert passes nullopt and marks every column
// changed. Long values that do not stay in the row go to long_values, with a blank descriptor in
// their place.
TableWriter::Prepared TableWriter::prepare(const std::vector<Value>& values, const std::vector<bool>& changed,
                                           const std::optional<RowView>& old_row) {
    const TableDef& def = table_->def();
    Prepared p;
    p.data.resize(def.columns.size());
    std::vector<std::size_t> inline_new;  // new long values kept inline, by descriptor position
    for (std::size_t d = 0; d < def.columns.size(); ++d) {
        const ColumnDef& c = def.columns[d];
        // Two orders meet here: data follows def().columns, while values and changed follow
        // columns(). Using d for both would mix up columns.
        const std::size_t pos = position_of(&c);
        ColumnData& out = p.data[d];
        if (old_row && !changed[pos]) {
            // Untouched: the stored bytes exactly.
            if (c.type == ColumnType::Boolean) {
                out.present = old_row->present(c.number);
            } else if (auto b = old_row->column_bytes(c)) {
                out.present = true;
                // For a Memo or OLE column this copies the descriptor only, so the new row goes on
                // pointing to the same LVAL rows. That is why update_row must free long values of
                // changed columns only.
                out.bytes.assign(b->begin(), b->end());
            }
            continue;
        }
        const Value& v = values[pos];
        if (c.type == ColumnType::Boolean) {
            // The presence bit is the value of a Boolean, so Null is stored as false.
            out.present = !v.is_null() && v.as<bool>();
            continue;
        }
        if (v.is_null()) continue;
        out.present = true;
        if (c.is_long_value()) {
            Bytes data = c.type == ColumnType::Memo
                             ? encode_memo_text(c, v.as<std::string>(), format_, table_->code_page())
                             : v.as<Bytes>();
            if (data.size() <= inline_long_value_limit(format_)) {
                out.bytes = make_inline_long_value(data);
                inline_new.push_back(d);
            } else {
                out.bytes.assign(kLongValueHeader, 0);  // the real header has the same size
                p.long_values.emplace_back(d, std::move(data));
            }
            continue;
        }
        out.bytes = encode_value(c, v, format_, table_->code_page());
    }

    // The size check; inline long values move out of the row if it is too large.
    for (;;) {
        try {
            // build_row is the size test itself: it throws RecordTooLarge as long as the row does
            // not fit.
            p.row = build_row(def, p.data);
            break;
        } catch (const Error& e) {
            // Gives up when no new inline value is left to move out. Errors of another kind are
            // passed on unchanged.
            if (e.number() != errc::RecordTooLarge || inline_new.empty()) {
                if (e.number() == errc::RecordTooLarge)
                    throw Error(errc::RecordTooLarge, "The record is too large: the row of table '" + table_->name() +
                                                          "' would not fit a page.");
                throw;
            }
            // Moves out the new inline value that comes last in descriptor order, then tries
            // again. A value of 40 bytes takes 12 + 40 = 52 bytes inline and 12 afterwards, so
            // each round saves its length. The list gets shorter each time, which ends the loop.
            const std::size_t d = inline_new.back();
            inline_new.pop_back();
            Bytes data(p.data[d].bytes.begin() + kLongValueHeader, p.data[d].bytes.end());
            p.data[d].bytes.assign(kLongValueHeader, 0);
            p.long_values.emplace_back(d, std::move(data));
        }
    }
    // Done now, since finish_row stores these values after pages have begun to change, which is
    // too late to find that a column has no long-value pages.
    for (const auto& [d, bytes] : p.long_values) {
        LvalWriter w(alloc_, def, def.columns[d]);
        if (!w.has_pages())
            throw Error(errc::NotSupported, "The table '" + table_->name() +
                                                "' lists no long-value pages for column '" + def.columns[d].name +
                                                "'; a value of " + std::to_string(bytes.size()) +
                                                " bytes cannot be stored.");
    }
    return p;
}

// Works out which entries each index loses and gains, and throws for missing required values and
// duplicates before any page changes. insert passes neither self, old_values nor changed, so every
// index is planned. update_row passes all three, and indexes without a changed key column are
// skipped.
std::vector<TableWriter::KeyPlan> TableWriter::plan_keys(const std::vector<Value>& values, std::optional<RowId> self,
                                                         const std::vector<Value>* old_values,
                                                         const std::vector<bool>* changed) {
    const TableDef& def = table_->def();
    std::vector<KeyPlan> plans;
    const auto& indexes = table_->indexes();
    plans.reserve(indexes.size());
    // Stands in for a Null Boolean in a key. It is static because seg keeps a pointer to it while
    // the key is encoded.
    static const Value no = Value::boolean(false);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const TableIndex& ix = indexes[i];
        // A real index has at most 10 key columns: no heap for their positions and values.
        constexpr std::size_t inline_keys = 10;
        std::array<std::size_t, inline_keys> position_buf{};
        std::array<const Value*, inline_keys> value_buf{};
        std::vector<std::size_t> position_heap;
        std::vector<const Value*> value_heap;
        const std::size_t n = ix.segments.size();
        if (n > inline_keys) {
            position_heap.resize(n);
            value_heap.resize(n);
        }
        const std::span<std::size_t> positions = n > inline_keys ? std::span<std::size_t>(position_heap)
                                                                 : std::span<std::size_t>(position_buf.data(), n);
        const std::span<const Value*> seg = n > inline_keys ? std::span<const Value*>(value_heap)
                                                            : std::span<const Value*>(value_buf.data(), n);
        // Without a changed list this is an insert, and every index needs an entry.
        bool touched = !changed;
        for (std::size_t k = 0; k < n; ++k) {
            positions[k] = position_of(ix.segments[k].column);
            if (changed && (*changed)[positions[k]]) touched = true;
        }
        if (!touched) continue;  // entries name the header slot: nothing to do
        const RelationshipSides sides = relationship_sides(def, ix);
        // A new row can only lack its referenced row, but a changed key can also leave referencing
        // rows behind, so an update looks at both sides.
        if ((changed ? (sides.referenced || sides.referencing) : sides.referencing) && refuses_relationships(ix))
            refuse_relationship(def, ix, table_->name(), changed ? "changed" : "added");
        if (!ix.encodable)
            throw Error(errc::NotSupported, "The index '" + index_name(def, ix) + "' of table '" + table_->name() +
                                                "' has a key the engine cannot encode; the row cannot be changed.");
        const RealIndexDef& real = def.real_indexes.at(ix.real);
        // Encodes the key of one set of values and reports whether all its columns are Null. seg
        // is filled anew on each call, so the old and the new key can share it. A Boolean counts
        // as false, so an index with a Boolean column never has an all-Null key.
        auto key_of = [&](const std::vector<Value>& vals, bool& all_null) {
            all_null = true;
            for (std::size_t k = 0; k < n; ++k) {
                const Value* v = &vals[positions[k]];
                if (ix.segments[k].column->type == ColumnType::Boolean && v->is_null()) v = &no;
                if (!v->is_null()) all_null = false;
                seg[k] = v;
            }
            return encode_index_key_of(ix.segments, seg, format_, table_->code_page());
        };

        KeyPlan plan;
        plan.index = i;
        bool all_null = false;
        Bytes key = key_of(values, all_null);
        // Comes before the IgnoreNulls test below, so a required index refuses Null even where its
        // flags would leave the entry out.
        if (required_index(ix)) {
            for (std::size_t k = 0; k < positions.size(); ++k)
                if (values[positions[k]].is_null() && ix.segments[k].column->type != ColumnType::Boolean)
                    throw Error(errc::RequiredNull, "The field '" + table_->name() + "." + ix.segments[k].column->name +
                                                        "' cannot contain a Null value because the index '" +
                                                        index_name(def, ix) + "' requires a value.");
        }
        if (old_values) {
            bool old_all_null = false;
            Bytes old_key = key_of(*old_values, old_all_null);
            // The entry also names the same header slot, so it needs no rewrite and no check for
            // duplicates.
            if (old_key == key) continue;  // same key bytes: the entry stays
            // An all-Null key in an index that ignores Nulls never got an entry, so there is none
            // to remove.
            if (!(old_all_null && (real.flags & idxflag::IgnoreNulls))) plan.old_key = std::move(old_key);
        }
        if (!(all_null && (real.flags & idxflag::IgnoreNulls))) {
            IndexTree tree(pager_, real, format_, table_->tdef_page());
            tree.use_cache(index_views_);
            // A new row: whether the key is there already, from the leaf the new
            // entry will go to when that leaf tells it.
            const std::optional<bool> present = self ? std::nullopt : tree.probe_new_entry(key, plan.leaf);
            bool same_key = false, taken = false;
            if (present) {
                same_key = taken = *present;
            } else {
                // The probe gave no answer or was not asked, so its leaf must not be used: insert
                // passes a leaf on only when its page is not 0.
                plan.leaf = {};
                const std::optional<IndexEntry> at = tree.first_at_or_after(key);
                same_key = at && at->key == key;
                // An entry that belongs to the row being updated is no duplicate of it.
                taken = same_key && !(self && at->data_page == self->page && at->data_row == self->row);
            }
            // Rows whose key is entirely Null may repeat in a unique index. A partly Null key may
            // not: a second (1, Null) is refused.
            if (taken && unique_index(ix) && !all_null)
                throw Error(errc::DuplicateKey,
                            "The changes were not made because they would create a duplicate "
                            "value in the index '" +
                                index_name(def, ix) + "' of table '" + table_->name() + "'.");
            // Tells insert whether to raise the index's count of distinct keys. Adding 7 to an
            // index that holds 5 and 5 raises it; adding another 5 does not.
            plan.new_distinct = !same_key;
            plan.new_key = std::move(key);
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// The first step that changes pages when the row has long values to store. Without any it hands
// over the row built by the size check, which leaves p.row empty.
Bytes TableWriter::finish_row(Prepared& p, std::size_t min_length) {
    const TableDef& def = table_->def();
    if (p.long_values.empty() && min_length == 0) return std::move(p.row);
    for (auto& [d, bytes] : p.long_values) {
        LvalWriter w(alloc_, def, def.columns[d]);
        // The real descriptor replaces a blank one of equal size, so the row built below is as
        // long as the one already measured.
        p.data[d].bytes = w.write(bytes);
    }
    return build_row(def, p.data, min_length);
}

// Tries just one existing page, the highest in the free-space map, and otherwise starts a new one.
// flags is 0 for an ordinary row and slotflag::Deleted for the target of a moved one. The result
// is the slot that index entries or the header pointer must name.
RowPointer TableWriter::place_row(ByteSpan row, std::uint16_t flags) {
    const TableDef& def = table_->def();
    const std::uint32_t owner = table_->tdef_page();
    if (const std::optional<std::uint32_t> last = alloc_.map_last(def.free_map)) {
        const std::uint32_t p = *last;
        bool usable = false;
        // A map may list pages past the end of the file; such an entry is dropped from the map
        // below.
        if (p < pager_.page_count()) {
            const PageRef held = pager_.page(p);
            ByteSpan clean(*held);
            RowPage rp{clean, format_};
            usable = rp.type() == kPageTypeData && rp.owner() == owner;
            // The test reads the page as it is, so a page that cannot take the row is never opened
            // for modification.
            if (usable && row_page_can_append(clean, format_, row.size())) {
                MutByteSpan page = pager_.modify(p);
                // The append cannot come back empty here, as the same row and page have just
                // passed row_page_can_append.
                const std::uint8_t slot = *row_page_append(page, format_, row, flags);
                // The append checked the page and wrote its free space.
                if (RowPage{page, format_}.free_space() < kFullPage) alloc_.map_remove(def.free_map, p);
                return {p, slot};
            }
        }
        // Too full for this row (or not ours): it leaves the hint, a new page starts.
        alloc_.map_remove(def.free_map, p);
    }
    // The row goes into an image in memory first, so a row that fits no page throws before the
    // file grows.
    Bytes image = new_row_page(format_, alloc_.page_size(), owner);
    const auto slot = row_page_append(image, format_, row, flags);
    if (!slot) throw Error(errc::RecordTooLarge, "The record is too large for a data page.");
    const std::uint32_t n = alloc_.allocate(image);
    // TableScan finds rows only through the owned map, so a page missing from it would hide its
    // rows from every scan.
    alloc_.map_add(def.owned_map, n);
    // A page filled almost to the end, with less than 64 bytes left, is not offered to later rows.
    if (RowPage{image, format_}.free_space() >= kFullPage) alloc_.map_add(def.free_map, n);
    return {n, *slot};
}

// Frees the LVAL rows that an old row's descriptors point to: all of them when only is null,
// otherwise those of the marked columns. Takes the row as a view, so its bytes must not lie on a
// page that has changed meanwhile; callers pass a copy.
void TableWriter::free_long_values(const RowView& old_row, const std::vector<bool>* only) {
    const TableDef& def = table_->def();
    for (const ColumnDef& c : def.columns) {
        if (!c.is_long_value()) continue;
        if (only && !(*only)[position_of(&c)]) continue;
        if (auto b = old_row.column_bytes(c)) LvalWriter(alloc_, def, c).free(*b);
    }
}

// New index pages are marked in use and listed in the index's own usage map.
IndexPageAllocator TableWriter::index_allocator(const RealIndexDef& real) {
    // Both callbacks hold real by reference and use this writer, so the allocator must not outlive
    // either. A new page is zero until the index tree fills it.
    return IndexPageAllocator{[this, &real] {
                                  const std::uint32_t n = alloc_.allocate();
                                  alloc_.map_add(real.usage_map, n);
                                  return n;
                              },
                              [this, &real](std::uint32_t n) {
                                  alloc_.map_remove(real.usage_map, n);
                                  alloc_.release(n);
                              }};
}

// Writes every counter, not just those that changed. insert and remove call it before their
// cascades run.
void TableWriter::write_counters() {
    const TdefCounters at = tdef_counters(format_);
    MutByteSpan page = pager_.modify(table_->tdef_page());
    put_u32le(page, at.rows, row_count_);
    put_u32le(page, at.autonumber, autonumber_);
    for (std::size_t i = 0; i < unique_counts_.size(); ++i)
        put_u32le(page, at.first_unique + at.unique_stride * i, unique_counts_[i]);
}

// Takes one entry per live column. An entry left out (nullopt) asks for the DefaultValue, while a
// given Null stays Null; for AutoNumber and Replication ID columns both mean that the engine makes
// the value. Returns the header slot of the new row.
RowId TableWriter::insert(const std::vector<std::optional<Value>>& given) {
    const auto& cols = table_->columns();
    if (given.size() != cols.size()) throw Error(errc::InvalidArgument, "A new row needs one entry per column.");
    std::vector<Value> values(cols.size());
    // Counts on a copy. The member takes the new number only after the row and its entries are
    // written, so a refused insert uses up no number.
    std::uint32_t autonumber = autonumber_;
    std::optional<DateTime> now;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const ColumnDef& c = *cols[i];
        const ColumnRule& rule = rules_.columns[i];
        if (!given[i] && rule.default_value && !c.autonumber() && !replication_id(c)) {
            // Left out: Jet fills the column from its DefaultValue.
            if (!now) now = local_now();
            const std::optional<Value> d = hooks_ ? hooks_->default_value(*rule.default_value, *now) : std::nullopt;
            if (!d)
                throw Error(errc::NotSupported, "The field '" + table_->name() + "." + c.name +
                                                    "' has the default value " + *rule.default_value +
                                                    ", an expression Jet would evaluate for the new row; the "
                                                    "engine evaluates only literals, Date(), Now() and Time(). "
                                                    "Give the field a value.");
            values[i] = d->is_null() ? *d : convert_to_column_type(*d, c.type);
            // Encodes only to see whether the value fits, and drops the result; prepare encodes it
            // again. Booleans have no bytes, and long values are encoded in prepare.
            if (c.type != ColumnType::Boolean && !c.is_long_value() && !values[i].is_null())
                encode_value(c, values[i], format_,
                             table_->code_page());  // a default that does not fit is refused here
            continue;
        }
        const bool absent = !given[i] || given[i]->is_null();
        if (c.autonumber()) {
            if (absent) {
                // 2147483647 is the largest Long, so the counter cannot go on from there.
                if (autonumber == 0x7FFFFFFF)
                    throw Error(errc::NumericOverflow, "The AutoNumber field '" + c.name + "' has no numbers left.");
                values[i] = Value::integer(std::int64_t(++autonumber));
                continue;
            }
            values[i] = convert_to_column_type(*given[i], c.type);
            const std::int64_t v = values[i].as<std::int64_t>();
            // A given number moves the counter only upwards. With the counter at 10, a given 25
            // makes the next number 26, while 3 or a negative number leaves it at 10.
            if (v > std::int64_t(autonumber) && v <= 0x7FFFFFFF) autonumber = std::uint32_t(v);
            continue;
        }
        if (replication_id(c) && absent) {
            values[i] = Value::guid(random_guid());
            continue;
        }
        if (!absent) values[i] = convert_to_column_type(*given[i], c.type);
    }
    // Every column counts as changed, so all are checked and none is looked for in an old row.
    const std::vector<bool> changed(cols.size(), true);
    check_rules(values, changed);
    Prepared p = prepare(values, changed, std::nullopt);
    std::vector<KeyPlan> keys = plan_keys(values, std::nullopt, nullptr, nullptr);
    const StatementHooks::Pending pending = hooks_ ? hooks_->before_change(*table_, nullptr, &values)
                                                   : StatementHooks::Pending{};

    // Checks done; from here pages change.
    const Bytes row = finish_row(p, 0);
    // The row must have its place before the loop below, since every index entry names its page
    // and slot.
    const RowId id = place_row(row, 0);
    const TableDef& def = table_->def();
    for (KeyPlan& k : keys) {
        const TableIndex& ix = table_->indexes()[k.index];
        const RealIndexDef& real = def.real_indexes.at(ix.real);
        IndexTree tree(pager_, real, format_, table_->tdef_page());
        tree.use_cache(index_views_);
        const IndexPageAllocator ia = index_allocator(real);
        if (k.new_key) {
            // No index page changed since the key was looked up: the insert starts at that leaf.
            tree.insert(IndexEntry{std::move(*k.new_key), id.page, id.row, 0}, pager_, ia,
                        k.leaf.page ? &k.leaf : nullptr);
            // The index was searched before this row went in, so new_distinct still tells whether
            // the key was absent.
            if (k.new_distinct) ++unique_counts_[ix.real];
        }
    }
    ++row_count_;
    autonumber_ = autonumber;
    write_counters();
    // Runs last, when the row and the counters are already written, because a cascade may come
    // back to this table.
    if (hooks_) hooks_->apply(pending);
    return id;
}

// The ordinary update refuses any new value for an AutoNumber column; number_row is the one way
// round that.
void TableWriter::update(RowId id, const std::vector<std::optional<Value>>& changes) { update_row(id, changes, false); }

void TableWriter::number_row(RowId id, std::size_t column, std::int32_t number) {
    const auto& cols = table_->columns();
    if (column >= cols.size() || !cols[column]->autonumber())
        throw Error(errc::InvalidArgument, "Only an AutoNumber column of table '" + table_->name() + "' is numbered.");
    std::vector<std::optional<Value>> changes(cols.size());
    changes[column] = Value::integer(number);
    update_row(id, changes, true);
}

// Changes the columns that have an entry in changes; nullopt leaves a column as it is and a given
// Null clears it. The row is patched in place when only fixed-size or Boolean columns change, and
// rebuilt otherwise. A rebuilt row that no longer fits its page moves elsewhere, but id stays
// valid, as its slot turns into a pointer.
void TableWriter::update_row(RowId id, const std::vector<std::optional<Value>>& changes, bool numbering) {
    const auto& cols = table_->columns();
    if (changes.size() != cols.size()) throw Error(errc::InvalidArgument, "A row change needs one entry per column.");
    std::optional<StoredRow> stored = table_->read_row(pager_, id);
    if (!stored) throw Error(errc::NoCurrentRecord, "No current record: the row was deleted.");
    // The row's bytes are copied: the page they sit on may change below.
    const Bytes old_bytes(stored->bytes.begin(), stored->bytes.end());
    const RowPointer data_at = stored->data;
    const RowView old_view(old_bytes, table_->def());

    std::vector<bool> changed(cols.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (!changes[i]) continue;
        changed[i] = any = true;
        // Refused even when the given value equals the stored one, since no comparison is made.
        if ((cols[i]->autonumber() && !numbering) || replication_id(*cols[i]))
            throw Error(errc::InvalidArgument, "The AutoNumber field '" + cols[i]->name + "' cannot be changed.");
    }
    if (!any) return;

    // Old values of the key columns and new values of every touched one.
    std::vector<bool> key_column(cols.size(), false);
    // Only columns used by some index need their old value. The others are not decoded, which
    // saves reading long Memo and OLE values that play no part in a key.
    for (const TableIndex& ix : table_->indexes())
        for (const KeySegment& s : ix.segments) key_column[position_of(s.column)] = true;
    std::vector<Value> old_values(cols.size()), values(cols.size());
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (key_column[i]) old_values[i] = table_->decode_column(pager_, old_view, *cols[i]);
        // An unchanged column outside every index has no real value in either list. That does no
        // harm in check_rules, prepare and plan_keys, which consult changed first.
        if (changed[i])
            values[i] = changes[i]->is_null() ? Value::null() : convert_to_column_type(*changes[i], cols[i]->type);
        else values[i] = old_values[i];
    }

    check_rules(values, changed);

    // A fixed-size value of a column the row already has is patched in place.
    bool in_place = true;
    // One changed column of variable length, or a Memo or OLE column, is enough to force a
    // rebuild, since the bytes after it could shift.
    for (std::size_t i = 0; i < cols.size() && in_place; ++i)
        if (changed[i] && cols[i]->type != ColumnType::Boolean && !(cols[i]->fixed() && !cols[i]->is_long_value()))
            in_place = false;
    // A stored row may have fewer columns than the table. If it has 5, a changed column number 5
    // or higher has no place in it, so the row is rebuilt.
    for (std::size_t i = 0; i < cols.size() && in_place; ++i)
        if (changed[i] && cols[i]->number >= old_view.ncols()) in_place = false;

    std::optional<Prepared> prepared;
    std::vector<std::pair<std::size_t, Bytes>> patches;  // column position, encoded fixed bytes
    if (in_place) {
        // Encoded before any page changes, so that a value that does not fit its column is refused
        // in time. A column set to Null needs no bytes.
        for (std::size_t i = 0; i < cols.size(); ++i)
            if (changed[i] && cols[i]->type != ColumnType::Boolean && !values[i].is_null())
                patches.emplace_back(i, encode_value(*cols[i], values[i], format_, table_->code_page()));
    } else {
        prepared = prepare(values, changed, old_view);
    }
    // self lets plan_keys recognise the row's own entry, and old_values gives the keys to take
    // out.
    std::vector<KeyPlan> keys = plan_keys(values, id, &old_values, &changed);
    const StatementHooks::Pending pending = hooks_ ? hooks_->before_change(*table_, &old_values, &values)
                                                   : StatementHooks::Pending{};

    // Checks done; from here pages change.
    const TableDef& def = table_->def();
    if (in_place) {
        Bytes row = old_bytes;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (!changed[i]) continue;
            const ColumnDef& c = *cols[i];
            if (c.type == ColumnType::Boolean) {
                // For a Boolean this bit is the value itself; for the other columns below it only
                // says whether there is one.
                set_row_present(row, old_view.ncols(), c.number, !values[i].is_null() && values[i].as<bool>());
                continue;
            }
            // Setting a column to Null clears only this bit. Its old bytes stay in the row but are
            // no longer read as a value.
            set_row_present(row, old_view.ncols(), c.number, !values[i].is_null());
        }
        for (const auto& [i, bytes] : patches) put_fixed_column(row, format_, *cols[i], bytes);
        // The patched row is as long as the old one, so it must fit; a failure means that the page
        // is damaged.
        if (!row_page_replace(pager_.modify(data_at.page), format_, data_at.row, row))
            throw_corrupt("a row could not be rewritten in place");
    } else {
        const Bytes row = finish_row(*prepared, 0);
        // Rewrites the bytes where they are, which for a moved row is its target and not the
        // header slot. If that works, the header needs no change.
        if (!row_page_replace(pager_.modify(data_at.page), format_, data_at.row, row)) {
            // No room on its page: the row moves, its header slot points at it.
            const RowPointer target = place_row(row, slotflag::Deleted);
            Bytes pointer(4, 0);
            put_row_pointer_le(pointer, 0, target);
            // First move: the header slot still holds the row itself, so it shrinks to a 4-byte
            // pointer and gets the Pointer flag. Without the flag, readers would take the pointer
            // bytes for a row.
            if (data_at == id) {
                MutByteSpan page = pager_.modify(id.page);
                if (!row_page_replace(page, format_, id.row, pointer))
                    throw_corrupt("a row could not become a pointer");
                row_page_set_flags(page, format_, id.row, slotflag::Pointer);
            } else {
                // The row had moved before: its header already carries the Pointer flag and only
                // gets the new address. The old target is then deleted, so no chain of pointers
                // builds up.
                MutByteSpan page = pager_.modify(id.page);
                if (!row_page_replace(page, format_, id.row, pointer))
                    throw_corrupt("a moved row could not be repointed");
                row_page_delete(pager_.modify(data_at.page), format_, data_at.row);
                // The page that lost the row is offered for new rows again if at least 64 bytes
                // are free on it and the table owns it.
                if (alloc_.map_contains(def.owned_map, data_at.page) &&
                    row_page_computed_free(ByteSpan(*pager_.page(data_at.page)), format_) >= kFullPage)
                    alloc_.map_add(def.free_map, data_at.page);
            }
        }
        // The new values have their own LVAL rows by now. Unchanged columns are left out, because
        // the new row still uses their old descriptors.
        free_long_values(old_view, &changed);
    }

    // Entries name id, the header slot, so a row that moved without a key change needs nothing
    // here. No leaf hint is passed: plan_keys gives none for an update, and the removal just
    // before may have changed the pages.
    for (const KeyPlan& k : keys) {
        const TableIndex& ix = table_->indexes()[k.index];
        const RealIndexDef& real = def.real_indexes.at(ix.real);
        IndexTree tree(pager_, real, format_, table_->tdef_page());
        tree.use_cache(index_views_);
        const IndexPageAllocator ia = index_allocator(real);
        if (k.old_key) tree.remove(IndexEntry{*k.old_key, id.page, id.row, 0}, pager_, ia);
        if (k.new_key) tree.insert(IndexEntry{*k.new_key, id.page, id.row, 0}, pager_, ia);
    }
    if (hooks_) hooks_->apply(pending);
}

// Removes the index entries, the row, its pointer target if it had moved, and its long values. All
// keys are worked out first from a copy of the row, as the bytes on the page are gone once the
// slot is deleted.
void TableWriter::remove(RowId id) {
    std::optional<StoredRow> stored = table_->read_row(pager_, id);
    if (!stored) throw Error(errc::NoCurrentRecord, "No current record: the row was deleted.");
    const Bytes old_bytes(stored->bytes.begin(), stored->bytes.end());
    const RowPointer data_at = stored->data;
    const RowView old_view(old_bytes, table_->def());
    const TableDef& def = table_->def();

    // Index entries to remove, every one checked first.
    struct Removal {
        // Points into the table's definition, which the writer keeps alive through table_.
        const RealIndexDef* real;
        Bytes key;
    };
    std::vector<Removal> removals;
    for (const TableIndex& ix : table_->indexes()) {
        // Deleting a referencing row breaks no relationship, so only the referenced side matters
        // here.
        if (relationship_sides(def, ix).referenced && refuses_relationships(ix))
            refuse_relationship(def, ix, table_->name(), "deleted");
        // Without its key the entry could not be found, and it would go on naming a deleted row.
        if (!ix.encodable)
            throw Error(errc::NotSupported, "The index '" + index_name(def, ix) + "' of table '" + table_->name() +
                                                "' has a key the engine cannot encode; the row cannot be deleted.");
        const RealIndexDef& real = def.real_indexes.at(ix.real);
        std::vector<Value> seg;
        bool all_null = true;
        for (const KeySegment& s : ix.segments) {
            Value v = table_->decode_column(pager_, old_view, *s.column);
            // The same rule as in plan_keys; the key must come out byte for byte as it was stored,
            // or the entry is not found.
            if (s.column->type == ColumnType::Boolean && v.is_null()) v = Value::boolean(false);
            if (!v.is_null()) all_null = false;
            seg.push_back(std::move(v));
        }
        // Such a row never got an entry in this index.
        if (all_null && (real.flags & idxflag::IgnoreNulls)) continue;
        removals.push_back({&real, encode_index_key(ix.segments, seg, format_, table_->code_page())});
    }

    StatementHooks::Pending pending;
    if (hooks_) {
        const auto& cols = table_->columns();
        std::vector<Value> old_values(cols.size());
        for (const TableIndex& ix : table_->indexes())
            for (const KeySegment& s : ix.segments) {
                const std::size_t pos = position_of(s.column);
                // A column shared by several indexes is decoded once, unless it is Null, when
                // decoding it again gives the same result.
                if (old_values[pos].is_null()) old_values[pos] = table_->decode_column(pager_, old_view, *s.column);
            }
        pending = hooks_->before_change(*table_, &old_values, nullptr);
    }

    for (const Removal& r : removals) {
        IndexTree tree(pager_, *r.real, format_, table_->tdef_page());
        const IndexPageAllocator ia = index_allocator(*r.real);
        tree.remove(IndexEntry{r.key, id.page, id.row, 0}, pager_, ia);
    }
    row_page_delete(pager_.modify(id.page), format_, id.row);
    // A moved row takes up two slots, the header and the target, and both have to go.
    if (data_at != id) row_page_delete(pager_.modify(data_at.page), format_, data_at.row);
    free_long_values(old_view, nullptr);
    // Covers the header's page and the target's page, which are the same for a row that never
    // moved. Either may have regained enough room to take new rows.
    for (std::uint32_t p : {id.page, data_at.page})
        if (alloc_.map_contains(def.owned_map, p) &&
            row_page_computed_free(ByteSpan(*pager_.page(p)), format_) >= kFullPage)
            alloc_.map_add(def.free_map, p);
    // Keeps a count that is already 0 from wrapping round to 4294967295.
    if (row_count_ > 0) --row_count_;
    write_counters();
    if (hooks_) hooks_->apply(pending);
}

}  // namespace jet
