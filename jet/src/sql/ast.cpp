/*
 * Gives the spelling of an operator, which the evaluator puts into its error messages. Sharing "-"
 * between two operators means the text cannot be mapped back to one Op.
 */
#include "sql/ast.h"

namespace jet::sql {

const char* op_text(Op op) {
    switch (op) {
        case Op::Eq: return "=";
        case Op::Ne: return "<>";
        case Op::Lt: return "<";
        case Op::Le: return "<=";
        case Op::Gt: return ">";
        case Op::Ge: return ">=";
        case Op::And: return "AND";
        case Op::Or: return "OR";
        case Op::Not: return "NOT";
        case Op::Neg: return "-";
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
        case Op::Concat: return "&";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

}  // namespace jet::sql
