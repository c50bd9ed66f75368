// Random bytes as one statement and as a script: the parser may only
// answer with a statement or jet::Error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jet/error.h"
#include "sql/eval.h"
#include "sql/parser.h"

namespace {

// Evaluating what parsed exercises the evaluator and conversions as well.
void evaluate_where(const jet::sql::Statement& st) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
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
    return 0;
}
