/*
 * Turns the text of a column default into a value by matching a few token shapes: a number with an
 * optional sign, a lone literal or word, or a word followed by "()". Text that fits none of them,
 * or that the lexer rejects, gives nullopt.
 */
#include "exec/default_value.h"

#include <cmath>

#include "core/text_util.h"
#include "jet/error.h"
#include "sql/lexer.h"

namespace jet {

std::optional<Value> evaluate_default(std::string_view text, DateTime now) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    std::vector<sql::Token> t;
    try {
        t = sql::tokenize(text);
    } catch (const Error&) {
        return std::nullopt;
    }
    std::size_t at = 0;
    bool negative = false;
    if (t.size() > 1 && t[0].kind == sql::TokenKind::Symbol && (t[0].text == "-" || t[0].text == "+")) {
        negative = t[0].text == "-";
        at = 1;
    }
    const sql::Token& first = t[at];
    // The token list closes with an end token, hence the extra 1: "-5" gives three tokens, and
    // with at = 1 and n = 1 that is 1 + 1 + 1.
    auto ends_after = [&](std::size_t n) { return t.size() == at + n + 1; };
    if (first.kind == sql::TokenKind::Number && ends_after(1)) {
        if (!negative) return first.value;
        if (first.value.is<std::int64_t>()) return Value::integer(-first.value.as<std::int64_t>());
        return Value::real(-first.value.as<double>());
    }
    // A sign is accepted before a number only, so "-Date()" stops here.
    if (at != 0) return std::nullopt;
    if ((first.kind == sql::TokenKind::String || first.kind == sql::TokenKind::Date) && ends_after(1))
        return first.kind == sql::TokenKind::String ? Value::text(first.text) : first.value;
    if (first.kind != sql::TokenKind::Word) return std::nullopt;
    const std::string& w = first.text;
    if (ends_after(1)) {
        if (iequals(w, "True") || iequals(w, "Yes") || iequals(w, "On")) return Value::boolean(true);
        if (iequals(w, "False") || iequals(w, "No") || iequals(w, "Off")) return Value::boolean(false);
        // A null Value is a result, unlike nullopt, which means the text was not understood.
        if (iequals(w, "Null")) return Value::null();
        return std::nullopt;
    }
    const bool call = ends_after(3) && t[1].kind == sql::TokenKind::Symbol && t[1].text == "(" &&
                      t[2].kind == sql::TokenKind::Symbol && t[2].text == ")";
    if (!call) return std::nullopt;
    if (iequals(w, "Now")) return Value::datetime(now);
    // The whole part of days is the date and the fraction the time: 45000.75 gives 45000 here and
    // 0.75 for Time().
    if (iequals(w, "Date")) return Value::datetime(DateTime{std::floor(now.days)});
    if (iequals(w, "Time")) return Value::datetime(DateTime{now.days - std::floor(now.days)});
    return std::nullopt;
}

}  // namespace jet
