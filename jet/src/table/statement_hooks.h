#pragma once
// What a TableWriter leaves to the statement it works for, because the table
// layer cannot do it alone: enforcing relationships (they are read from other
// tables and MSysRelationships) and evaluating a column's DefaultValue (a Jet
// expression). The execution layer implements it; a writer without hooks
// refuses a change that could break a relationship and a default it would
// have to evaluate.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace jet {

class StatementHooks {
public:
    // Work left for after the row is written.
    struct Pending {
        struct Cascade {
            std::string table;  // referencing table
            std::vector<RowId> rows;
            std::vector<std::size_t> columns;       // positions in its columns()
            std::optional<std::vector<Value>> set;  // new key (update), nullopt: delete the rows
        };
        std::vector<Cascade> cascades;
    };

    // Whether every relationship the real index `real` of t takes part in is
    // one the hooks enforce.
    virtual bool enforced(const Table& t, std::size_t real) = 0;
    // Checks a change of one row of t before any page changes. old_values
    // (null for an insert) and new_values (null for a delete) are parallel to
    // t.columns() and must hold every index column. Throws 3201 / 3200.
    virtual Pending before_change(const Table& t, const std::vector<Value>* old_values,
                                  const std::vector<Value>* new_values) = 0;
    // Applies the cascades.
    virtual void apply(const Pending& pending) = 0;
    // The value of a DefaultValue text for a new row at the time now;
    // nullopt for an expression the engine does not evaluate.
    virtual std::optional<Value> default_value(std::string_view text, DateTime now) = 0;

protected:
    ~StatementHooks() = default;
};

}  // namespace jet
