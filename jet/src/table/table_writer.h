#pragma once
// Inserting, updating and deleting rows of one table with every real index,
// usage map, long value and TDEF counter kept right.
//
// Each operation checks everything it can before it changes a page: values
// convert and fit their columns, the row fits a page, keys can be encoded,
// required keys are present and unique keys are not taken. Work happens in
// the open Pager transaction; the caller commits, or rolls back on error.
//
// Rows keep their header slot (page, row) for life: a row that outgrows its
// page moves to a 0x8000 target and its header slot points there.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "file/pager.h"
#include "index/btree.h"
#include "table/page_alloc.h"
#include "table/table.h"

namespace jet {

class StatementHooks;

// The counters a write changes in a TDEF's first page: row count, next
// AutoNumber, then each real index's count of distinct keys (4 bytes each).
struct TdefCounters {
    std::size_t rows = 0, autonumber = 0, first_unique = 0, unique_stride = 0;
};
TdefCounters tdef_counters(Format format);

class TableWriter {
public:
    // table must be read from pager's current state (its counters are the
    // starting point). Operations the writer cannot carry out safely fail with
    // Error(NotSupported) before anything changes: keys of an index it cannot
    // encode, and changes that could break an enforced relationship (a new or
    // changed referencing key, a deleted or changed referenced one) that no
    // hooks enforce.
    //
    // rules (parallel to table().columns()) are the design properties'
    // checks on every value written: Required refuses NULL with
    // Error(RequiredNull), AllowZeroLength false refuses "" in Text/Memo with
    // Error(ZeroLengthNotAllowed). A column whose rules are not known (its
    // table's property blob cannot be read) takes neither NULL nor "":
    // Error(NotSupported), since storing them could break a rule and
    // refusing cannot harm data. Only written values are checked; a NULL
    // already stored in a column left alone stays.
    //
    // With hooks, the relationships they understand are enforced instead
    // (see table/statement_hooks.h): checked before a row changes, cascaded
    // after; and DefaultValues are evaluated through them.
    TableWriter(Pager& pager, std::shared_ptr<const Table> table, ColumnRules rules, StatementHooks* hooks = nullptr);
    // The same with the table's own rules (Table::column_rules, kept in the
    // table, which the writer holds), not copied.
    TableWriter(Pager& pager, std::shared_ptr<const Table> table, const ColumnRules* table_rules,
                StatementHooks* hooks);
    TableWriter(const TableWriter&) = delete;  // rules_ may point into own_rules_
    TableWriter& operator=(const TableWriter&) = delete;

    const Table& table() const { return *table_; }
    // Index pages are searched through cache (which must outlive the writer).
    void use_index_cache(IndexViewCache* cache) { index_views_ = cache; }

    // values parallel to table().columns(); nullopt = not given: the next
    // number for an AutoNumber column, else the column's DefaultValue (a
    // default beyond literals and Date()/Now()/Time() is Error(NotSupported)),
    // else NULL. Returns the new row's id.
    RowId insert(const std::vector<std::optional<Value>>& values);
    // changes parallel to table().columns(); nullopt = keep the stored bytes.
    // Error(NoCurrentRecord) when id is not a live row.
    void update(RowId id, const std::vector<std::optional<Value>>& changes);
    void remove(RowId id);
    // Gives a row its number in an AutoNumber column that was just added
    // (the only way such a column's value is written; the counter is the caller's).
    void number_row(RowId id, std::size_t column, std::int32_t number);

private:
    TableWriter(Pager& pager, std::shared_ptr<const Table> table, const ColumnRules* table_rules, StatementHooks* hooks,
                ColumnRules own);
    void update_row(RowId id, const std::vector<std::optional<Value>>& changes, bool numbering);
    struct Prepared;
    struct KeyPlan;
    Prepared prepare(const std::vector<Value>& values, const std::vector<bool>& changed,
                     const std::optional<RowView>& old_row);
    std::vector<KeyPlan> plan_keys(const std::vector<Value>& values, std::optional<RowId> self,
                                   const std::vector<Value>* old_values, const std::vector<bool>* changed);
    Bytes finish_row(Prepared& p, std::size_t min_length);
    RowPointer place_row(ByteSpan row, std::uint16_t flags);
    void free_long_values(const RowView& old_row, const std::vector<bool>* only);
    void write_counters();
    IndexPageAllocator index_allocator(const RealIndexDef& real);
    std::vector<Value> read_values(const StoredRow& row);
    std::size_t position_of(const ColumnDef* c) const;
    bool unique_index(const TableIndex& ix) const;
    bool required_index(const TableIndex& ix) const;
    void check_rules(const std::vector<Value>& values, const std::vector<bool>& changed) const;

    bool refuses_relationships(const TableIndex& ix) const;

    Pager& pager_;
    StatementHooks* hooks_ = nullptr;
    PageAllocator alloc_;
    std::shared_ptr<const Table> table_;
    ColumnRules own_rules_;
    const ColumnRules& rules_;
    Format format_;
    std::uint32_t row_count_ = 0, autonumber_ = 0;
    std::vector<std::uint32_t> unique_counts_;
    IndexViewCache* index_views_ = nullptr;
};

}  // namespace jet
