#pragma once
// Lexing and parsing of the Jet SQL subset. Anything outside it is
// Error(SyntaxError) naming the place ("... at line 1, column 17, near 'x'").

#include <string>
#include <string_view>
#include <vector>

#include "sql/ast.h"

namespace jet::sql {

Statement parse_statement(std::string_view text);  // one statement, optional trailing ';'

// INSERT INTO t [(c, ...)] VALUES (v, ...) whose values are literals
// ('text', numbers, NULL, TRUE, FALSE): read without tokens or a tree.
struct PlainInsert {
    std::string_view table;                 // names as parse_statement gives them (brackets removed)
    std::vector<std::string_view> columns;  // empty: every column
    std::vector<Value> values;
    // The last statement's text up to its values, which table and columns
    // point into: a statement that starts with the same bytes has the same.
    std::string head;
};
// Whether text is such a statement, read into out; anything else (or
// anything wrong) is left to parse_statement, which reads the same statement
// the same way or gives the error. Reusing out for the next statement spares
// reading the table and columns again when they are written the same way.
bool parse_plain_insert(std::string_view text, PlainInsert& out);

struct ScriptStatement {
    std::string text;
    int line = 1;  // line where the statement starts
};
// Splits at semicolons outside string literals, brackets and #dates#; blank pieces dropped.
std::vector<ScriptStatement> split_script(std::string_view script);

}  // namespace jet::sql
