#pragma once
// What the SQL fuzz target does with each input, shared with the test that
// replays kept inputs: the bytes as one statement and as a script, each
// statement's WHERE clause evaluated. Only jet::Error may come out of a piece,
// and none comes out of parse_sql itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jet/error.h"
#include "sql/eval.h"
#include "sql/parser.h"

namespace fuzzsql {

// Evaluating what parsed exercises the evaluator and conversions as well.
inline void evaluate_where(const jet::sql::Statement& st) {
    const jet::sql::Expr* where = nullptr;
    if (const auto* s = std::get_if<jet::sql::SelectStmt>(&st)) where = s->where.get();
    if (const auto* u = std::get_if<jet::sql::UpdateStmt>(&st)) where = u->where.get();
    if (const auto* d = std::get_if<jet::sql::DeleteStmt>(&st)) where = d->where.get();
    if (!where) return;
    std::vector<std::string> names;
    jet::sql::collect_columns(*where, names);
    const auto resolve = [](const std::string& name) {
        // A few fixed kinds, chosen by the name's length.
        switch (name.size() % 4) {
            case 0: return jet::Value::integer(static_cast<std::int64_t>(name.size()));
            case 1: return jet::Value::text(name);
            case 2: return jet::Value::null();
            default: return jet::Value::real(0.5);
        }
    };
    try {
        (void)jet::sql::is_true(jet::sql::evaluate(*where, resolve));
    } catch (const jet::Error&) {
    }
}

inline void parse_sql(std::string_view text) {
    try {
        evaluate_where(jet::sql::parse_statement(text));
    } catch (const jet::Error&) {
    }
    try {
        for (const auto& piece : jet::sql::split_script(text)) {
            try {
                evaluate_where(jet::sql::parse_statement(piece.text));
            } catch (const jet::Error&) {
            }
        }
    } catch (const jet::Error&) {
    }
}

}  // namespace fuzzsql
