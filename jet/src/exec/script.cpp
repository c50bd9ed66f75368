// Database::execute_script: a script's statements in order, with BEGIN,
// COMMIT and ROLLBACK bracketing several into one transaction.

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include "exec/database_impl.h"
#include "sql/parser.h"

namespace jet {

namespace {

bool script_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The statement's words in capitals, when it has at most two (words are what
// stands between white space, as a stream reads them).
std::optional<std::pair<std::string, std::string>> short_words(const std::string& text) {
    std::string words[2];
    std::size_t i = 0;
    for (std::string& w : words) {
        while (i < text.size() && script_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !script_space(text[i])) ++i;
        // Longer than any word looked for: not a transaction statement.
        if (i - start > 11) return std::nullopt;
        w.assign(text, start, i - start);
    }
    while (i < text.size() && script_space(text[i])) ++i;
    if (i < text.size()) return std::nullopt;
    for (std::string& w : words)
        for (char& c : w) c = char(std::toupper(static_cast<unsigned char>(c)));
    return std::pair{words[0], words[1]};
}

// BEGIN, COMMIT or ROLLBACK, each with an optional TRANSACTION.
std::optional<ScriptStep::Kind> transaction_statement(const std::string& text) {
    const auto words = short_words(text);
    if (!words || (!words->second.empty() && words->second != "TRANSACTION")) return std::nullopt;
    if (words->first == "BEGIN") return ScriptStep::Kind::Begin;
    if (words->first == "COMMIT") return ScriptStep::Kind::Commit;
    if (words->first == "ROLLBACK") return ScriptStep::Kind::Rollback;
    return std::nullopt;
}

}  // namespace

void Database::execute_script(std::string_view script, const std::function<void(const ScriptStep&)>& on_step) {
    const std::vector<sql::ScriptStatement> statements = sql::split_script(script);
    int begun_at = 0;  // line of the script's own open BEGIN
    for (const sql::ScriptStatement& st : statements) {
        ScriptStep step;
        step.line = st.line;
        try {
            if (const auto kind = transaction_statement(st.text)) {
                step.kind = *kind;
                if (*kind == ScriptStep::Kind::Begin) {
                    if (in_transaction())
                        throw Error(errc::InvalidArgument,
                                    begun_at ? "A transaction is already open (begun at line " +
                                                   std::to_string(begun_at) + "); transactions do not nest."
                                             : std::string("A transaction is already open; transactions do not nest."));
                    begin();
                    begun_at = st.line;
                } else {
                    if (*kind == ScriptStep::Kind::Commit) commit();
                    else rollback();
                    begun_at = 0;
                }
            } else {
                step.rows = execute(st.text);
            }
        } catch (const Error& e) {
            throw ScriptError(e, st.line);
        }
        if (on_step) on_step(step);
    }
}

}  // namespace jet
