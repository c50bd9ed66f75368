#pragma once
// Enforced relationships, checked and cascaded as Jet does, for the rows one
// statement changes.
//
// A relationship is read from both places Jet keeps it: the foreign-key
// logical indexes of its two tables (each names the other table's TDEF page
// and logical index, and the referencing side carries the cascade flags) and
// its MSysRelationships rows (columns and grbit). The engine enforces one
// only when the two agree; any other is "not understood" and a change that
// could break it is refused with Error(NotSupported), as before.
//
// Jet's rules: a new or changed referencing key needs its referenced row
// unless a key column is Null (else 3201); a referenced key that is deleted
// or changed while referencing rows exist is refused (3200) unless the
// relationship cascades the delete (those rows are deleted) or the update
// (their keys change with it). Cascades run in the same statement: any
// failure undoes the whole statement.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec/context.h"
#include "table/statement_hooks.h"
#include "table/table.h"

namespace jet {

class TableWriter;

class Relations final : public StatementHooks {
public:
    explicit Relations(DbContext& ctx);
    ~Relations();
    Relations(const Relations&) = delete;
    Relations& operator=(const Relations&) = delete;

    // The statement's writer of a table (one per table, so counters stay
    // right when a cascade comes back to it). Error(NotSupported) for system
    // and linked tables.
    TableWriter& writer(const std::string& table, std::shared_ptr<const Table> t = nullptr);

    // Whether every relationship the real index `real` of t takes part in is
    // one this class enforces.
    bool enforced(const Table& t, std::size_t real) override;

    // Checks a change of one row of t before any page changes (see
    // StatementHooks).
    Pending before_change(const Table& t, const std::vector<Value>* old_values,
                          const std::vector<Value>* new_values) override;
    // Applies the cascades (recursively, through the statement's writers).
    void apply(const Pending& pending) override;
    // DefaultValue: literals, Date(), Now() and Time() (see exec/default_value.h).
    std::optional<Value> default_value(std::string_view text, DateTime now) override;

    // The tables the statement changed, for the caller to forget.
    std::vector<std::string> touched() const;

private:
    struct Rel;
    const std::vector<Rel>& of(const Table& t);
    std::vector<RowId> referencing_rows(const Rel& r, const std::vector<Value>& key);

    DbContext& ctx_;
    std::map<std::string, std::unique_ptr<TableWriter>> writers_;            // by folded name
    std::map<std::string, std::vector<Rel>> rels_;                           // by folded name
    std::optional<std::vector<std::vector<std::optional<Value>>>> msysrel_;  // rows of MSysRelationships
    std::vector<std::string> msysrel_columns_;
    std::string msysrel_problem_;
    int depth_ = 0;
};

}  // namespace jet
