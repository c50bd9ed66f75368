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
#include <vector>

#include "table/context.h"
#include "table/table.h"

namespace jet {

class TableWriter;

class Relations {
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
    bool enforced(const Table& t, std::size_t real);

    // Work left for after the row is written.
    struct Pending {
        struct Cascade {
            std::string table;                      // referencing table
            std::vector<RowId> rows;
            std::vector<std::size_t> columns;       // positions in its columns()
            std::optional<std::vector<Value>> set;  // new key (update), nullopt: delete the rows
        };
        std::vector<Cascade> cascades;
    };
    // Checks a change of one row of t before any page changes. old_values
    // (null for an insert) and new_values (null for a delete) are parallel to
    // t.columns() and must hold every index column. Throws 3201 / 3200.
    Pending before_change(const Table& t, const std::vector<Value>* old_values, const std::vector<Value>* new_values);
    // Applies the cascades (recursively, through the statement's writers).
    void apply(const Pending& pending);

    // The tables the statement changed, for the caller to forget.
    std::vector<std::string> touched() const;

private:
    struct Rel;
    const std::vector<Rel>& of(const Table& t);
    std::vector<RowId> referencing_rows(const Rel& r, const std::vector<Value>& key);

    DbContext& ctx_;
    std::map<std::string, std::unique_ptr<TableWriter>> writers_;  // by folded name
    std::map<std::string, std::vector<Rel>> rels_;                  // by folded name
    std::optional<std::vector<std::vector<std::optional<Value>>>> msysrel_;  // rows of MSysRelationships
    std::vector<std::string> msysrel_columns_;
    std::string msysrel_problem_;
    int depth_ = 0;
};

}  // namespace jet
