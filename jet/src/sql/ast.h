#pragma once
// Statements of the supported Jet SQL subset, as the parser produces them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "jet/value.h"

namespace jet::sql {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class Op { Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, Neg, Add, Sub, Mul, Div, Concat };

// The operator as written in SQL: "=", "<>", "AND", "&", ...; Neg and Sub are both "-".
const char* op_text(Op op);

struct Expr {
    enum class Kind { Literal, Column, Unary, Binary, IsNull };
    Kind kind = Kind::Literal;
    Value literal;             // Literal
    std::string column;        // Column: the name without brackets
    Op op = Op::Eq;            // Unary / Binary
    ExprPtr left, right;       // Unary uses left; IsNull uses left
    bool negated = false;      // IsNull: IS NOT NULL
    std::size_t position = 0;  // offset in the statement text, for messages
};

struct SelectStmt {
    bool star = false;
    std::vector<std::string> columns;
    std::string table;
    ExprPtr where;  // may be null
};
struct UpdateStmt {
    std::string table;
    std::vector<std::pair<std::string, ExprPtr>> sets;
    ExprPtr where;
};
struct InsertStmt {
    std::string table;
    std::vector<std::string> columns;  // empty: every column in table order
    std::vector<ExprPtr> values;
};
struct DeleteStmt {
    std::string table;
    ExprPtr where;
};
struct TypeSpec {
    ColumnType type = ColumnType::Text;
    std::uint16_t length = 0;  // Text/Binary: characters/bytes (0 = default 255)
    bool autoincrement = false;
    std::uint8_t precision = 18, scale = 0;
    bool compression = false;  // WITH COMPRESSION
};
struct AlterAddStmt {
    std::string table;
    std::string column;
    TypeSpec type;
};
struct AlterDropStmt {
    std::string table;
    std::string column;
};

using Statement = std::variant<SelectStmt, UpdateStmt, InsertStmt, DeleteStmt, AlterAddStmt, AlterDropStmt>;

}  // namespace jet::sql
