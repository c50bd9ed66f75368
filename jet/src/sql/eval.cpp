/*
 * Computes the value of an expression tree by recursion: evaluate works out the operands first,
 * then hands them to the helper for the operator's family (logic, comparison, joining or
 * arithmetic). Column values come from the caller's resolver, and nothing is kept between calls.
 * NULL travels through as a value of its own, with each family deciding what it does to the
 * result. Operands that don't fit and results out of range end in a thrown Error. is_true reduces
 * a result to a yes or no, and collect_columns lists the columns a tree refers to.
 */
#include "sql/eval.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/convert.h"
#include "core/text_util.h"
#include "jet/error.h"

namespace jet::sql {
namespace {

using i64 = std::int64_t;
constexpr i64 kMax = std::numeric_limits<i64>::max();
constexpr i64 kMin = std::numeric_limits<i64>::min();

const char* kind_name(const Value& v) {
    if (v.is<bool>()) return "Yes/No";
    if (v.is<i64>()) return "integer";
    if (v.is<float>() || v.is<double>()) return "number";
    if (v.is<Currency>()) return "Currency";
    if (v.is<Decimal>()) return "Decimal";
    if (v.is<DateTime>()) return "date";
    if (v.is<std::string>()) return "text";
    if (v.is<Bytes>()) return "binary";
    if (v.is<Guid>()) return "GUID";
    return "unknown-type";
}

// l is the operand to name first; r is left out for unary operators and wherever only one side is
// at fault.
[[noreturn]] void mismatch(Op op, const Value& l, const Value* r = nullptr) {
    std::string what = std::string("Type mismatch in expression: cannot apply '") + op_text(op) + "' to " +
                       kind_name(l);
    if (r) what += std::string(" and ") + kind_name(*r);
    throw Error(errc::TypeMismatch, what);
}

[[noreturn]] void overflow(Op op) {
    throw Error(errc::NumericOverflow,
                std::string("Numeric overflow in expression: the result of '") + op_text(op) + "' is out of range");
}

// ---- AND / OR / NOT: Jet's operators are bitwise on numbers; True is -1 ----

struct LogicOperand {
    bool null = false;
    bool boolean = false;  // the operand was Yes/No
    i64 bits = 0;
};

// Reduces an operand to 64 bits. Yes/No becomes all ones or all zeros, so the bitwise operators
// give the logical answer too; fractions, dates and text first go through the conversion to Long,
// whose errors pass to the caller.
LogicOperand logic_operand(const Value& v) {
    if (v.is_null()) return {true, false, 0};
    if (v.is<bool>()) return {false, true, v.as<bool>() ? -1 : 0};
    if (v.is<i64>()) return {false, false, v.as<i64>()};
    if (v.is<Bytes>() || v.is<Guid>() || v.is<RawBytes>()) mismatch(Op::And, v);
    return {false, false, convert_to_column_type(v, ColumnType::Long).as<i64>()};
}

Value logic(Op op, const Value& lv, const Value& rv) {
    const LogicOperand l = logic_operand(lv), r = logic_operand(rv);
    // The result is Yes/No only if neither side is a number; NULL doesn't count against it. So
    // True AND False gives False, while 6 AND True gives the integer 6 (6 & -1).
    const bool as_bool = (l.null || l.boolean) && (r.null || r.boolean);
    auto out = [&](i64 bits) { return as_bool ? Value::boolean(bits != 0) : Value::integer(bits); };
    if (l.null && r.null) return Value::null();
    if (l.null || r.null) {
        // NULL AND 0 is 0, but NULL AND 5 is NULL, since the unknown bits could still matter. For
        // OR only -1 decides, having every bit set.
        const i64 known = l.null ? r.bits : l.bits;
        // The unknown side cannot change the result only when the known side decides it.
        if (op == Op::And && known == 0) return out(0);
        if (op == Op::Or && known == -1) return out(-1);
        return Value::null();
    }
    return out(op == Op::And ? (l.bits & r.bits) : (l.bits | r.bits));
}

// ---- arithmetic ----

enum class NumKind { Int, Cur, Dbl, Date };

// Only the member that belongs to kind carries the value; the other one stays 0.
struct Num {
    NumKind kind = NumKind::Int;
    i64 i = 0;     // Int; Cur (scaled by 10000)
    double d = 0;  // Dbl; Date (days)
};

// NULL must be dealt with before this call. other serves the error message only, and the failing
// operand is named first, even when it is the right one.
Num to_num(Op op, const Value& v, const Value* other) {
    if (v.is<bool>()) return {NumKind::Int, v.as<bool>() ? -1 : 0, 0};
    if (v.is<i64>()) return {NumKind::Int, v.as<i64>(), 0};
    if (v.is<Currency>()) return {NumKind::Cur, v.as<Currency>().scaled, 0};
    if (v.is<DateTime>()) return {NumKind::Date, 0, v.as<DateTime>().days};
    if (v.is<double>() || v.is<float>() || v.is<Decimal>()) {
        return {NumKind::Dbl, 0, convert_to_column_type(v, ColumnType::Double).as<double>()};
    }
    if (v.is<std::string>()) {
        // Text that reads as a number takes part as one.
        try {
            return {NumKind::Dbl, 0, convert_to_column_type(v, ColumnType::Double).as<double>()};
        } catch (const Error& e) {
            // Text that isn't a number falls through to the mismatch below, which names the
            // operator; other conversion errors go on unchanged.
            if (e.number() != errc::TypeMismatch) throw;
        }
    }
    mismatch(op, v, other);
}

double as_double(const Num& n) {
    switch (n.kind) {
        case NumKind::Int: return static_cast<double>(n.i);
        case NumKind::Cur: return static_cast<double>(n.i) / 10000.0;
        case NumKind::Dbl:
        case NumKind::Date: return n.d;
    }
    return 0;
}

bool add_ok(i64 a, i64 b, i64& out) {
    // Tested before adding, because signed overflow is undefined. With b = 1, a = kMax is refused
    // since it exceeds kMax - 1. On failure out is left alone.
    if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return false;
    out = a + b;
    return true;
}
bool mul_ok(i64 a, i64 b, i64& out) {
    if (a == 0 || b == 0) {
        out = 0;
        return true;
    }
    // The true product, 2^63, doesn't fit, and with b = -1 the division check below would itself
    // overflow.
    if ((a == -1 && b == kMin) || (b == -1 && a == kMin)) return false;
    // Unsigned multiplication wraps without undefined behaviour, and dividing back shows whether
    // it did: 2^62 * 4 wraps to 0, and 0 / 4 is not 2^62. b is known to be nonzero here.
    const i64 r = static_cast<i64>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
    if (r / b != a) return false;
    out = r;
    return true;
}

Value finite(Op op, double d) {
    if (!std::isfinite(d)) overflow(op);
    return Value::real(d);
}

Value arithmetic(Op op, const Value& lv, const Value& rv) {
    // Must come before to_num, which would read the texts as numbers: "1" + "2" is "12", whereas
    // "1" + 2 is 3.
    if (op == Op::Add && lv.is<std::string>() && rv.is<std::string>()) {
        return Value::text(lv.as<std::string>() + rv.as<std::string>());  // + joins two texts
    }
    const Num l = to_num(op, lv, &rv), r = to_num(op, rv, &lv);

    // Division works in doubles for all kinds, so 7 / 2 is 3.5 and Currency does not stay
    // Currency.
    if (op == Op::Div) {
        const double den = as_double(r);
        if (den == 0) throw Error(errc::DivisionByZero, "Division by zero");
        return finite(op, as_double(l) / den);
    }
    const bool date = l.kind == NumKind::Date || r.kind == NumKind::Date;
    // A plain number counts as days, so date + 1 is the next day. The difference of two dates is a
    // number of days, not a date; multiplying with a date falls through to the doubles below.
    if (date && op != Op::Mul) {
        const double x = op == Op::Add ? as_double(l) + as_double(r) : as_double(l) - as_double(r);
        if (op == Op::Sub && l.kind == NumKind::Date && r.kind == NumKind::Date) return finite(op, x);
        if (!std::isfinite(x)) overflow(op);
        return Value::datetime(DateTime{x});
    }
    if (date || l.kind == NumKind::Dbl || r.kind == NumKind::Dbl) {
        const double a = as_double(l), b = as_double(r);
        return finite(op, op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b);
    }
    i64 out = 0;
    if (l.kind == NumKind::Int && r.kind == NumKind::Int) {
        // Subtraction adds the negated right side. kMin has no 64-bit negation, so it is ruled out
        // before the minus sign is applied.
        const bool ok = op == Op::Add   ? add_ok(l.i, r.i, out)
                        : op == Op::Sub ? (r.i != kMin && add_ok(l.i, -r.i, out))
                                        : mul_ok(l.i, r.i, out);
        if (!ok) overflow(op);
        return Value::integer(out);
    }
    // Currency with Currency or an integer stays Currency.
    if (op == Op::Mul) {
        if (l.kind == NumKind::Cur && r.kind == NumKind::Cur) {
            // Multiplying the scaled integers would apply the factor 10000 twice, so the product
            // is taken in doubles and converted back.
            const double x = as_double(l) * as_double(r);
            if (!std::isfinite(x)) overflow(op);
            try {
                return convert_to_column_type(Value::real(x), ColumnType::Currency);
            } catch (const Error& e) {
                // Reported again through overflow so that the message names the operator.
                if (e.number() == errc::NumericOverflow) overflow(op);
                throw;
            }
        }
        // The scale is kept: 1.50 * 3 is 15000 * 3 = 45000, or 4.50.
        if (!mul_ok(l.i, r.i, out)) overflow(op);  // scaled * plain integer
        return Value::currency(Currency{out});
    }
    i64 a = l.i, b = r.i;
    // Brings a plain integer to the Currency scale before adding: 2 + 1.50 becomes 20000 + 15000 =
    // 35000, or 3.50.
    if (l.kind == NumKind::Int && !mul_ok(a, 10000, a)) overflow(op);
    if (r.kind == NumKind::Int && !mul_ok(b, 10000, b)) overflow(op);
    const bool ok = op == Op::Add ? add_ok(a, b, out) : (b != kMin && add_ok(a, -b, out));
    if (!ok) overflow(op);
    return Value::currency(Currency{out});
}

Value negate(const Value& v) {
    if (v.is_null()) return v;
    // True counts as -1, so its negation is the integer 1.
    if (v.is<bool>()) return Value::integer(v.as<bool>() ? 1 : 0);
    if (v.is<i64>()) {
        if (v.as<i64>() == kMin) overflow(Op::Neg);
        return Value::integer(-v.as<i64>());
    }
    if (v.is<double>()) return Value::real(-v.as<double>());
    if (v.is<float>()) return Value::single(-v.as<float>());
    if (v.is<Currency>()) {
        if (v.as<Currency>().scaled == kMin) overflow(Op::Neg);
        return Value::currency(Currency{-v.as<Currency>().scaled});
    }
    if (v.is<Decimal>()) {
        Decimal d = v.as<Decimal>();
        // Zero keeps its sign flag, so negating it doesn't create a negative zero.
        if (d.hi != 0 || d.lo != 0) d.negative = !d.negative;
        return Value::decimal(d);
    }
    if (v.is<DateTime>()) return Value::datetime(DateTime{-v.as<DateTime>().days});
    // For text, to_num either fills d or throws, so d can be read without looking at the kind.
    if (v.is<std::string>()) return Value::real(-to_num(Op::Neg, v, nullptr).d);
    mismatch(Op::Neg, v);
}

// & treats NULL as empty text.
std::string concat_text(const Value& v) {
    if (v.is_null()) return {};
    if (v.is<Bytes>() || v.is<Guid>() || v.is<RawBytes>()) mismatch(Op::Concat, v);
    return convert_to_column_type(v, ColumnType::Memo).as<std::string>();
}

Value compare(Op op, const Value& l, const Value& r) {
    // A comparison with NULL is unknown, not False, even for NULL = NULL; IsNull is the way to
    // test for it.
    if (l.is_null() || r.is_null()) return Value::null();
    const auto c = compare_values(l, r);
    if (!c) mismatch(op, l, &r);
    switch (op) {
        case Op::Eq: return Value::boolean(*c == 0);
        case Op::Ne: return Value::boolean(*c != 0);
        case Op::Lt: return Value::boolean(*c < 0);
        case Op::Le: return Value::boolean(*c <= 0);
        case Op::Gt: return Value::boolean(*c > 0);
        // Stands for Ge: evaluate passes only the six comparison operators.
        default: return Value::boolean(*c >= 0);
    }
}

}  // namespace

// Children are dereferenced unchecked: Unary and IsNull nodes need left, Binary nodes need both
// sides.
Value evaluate(const Expr& expr, const ColumnResolver& resolve) {
    switch (expr.kind) {
        case Expr::Kind::Literal: return expr.literal;
        case Expr::Kind::Column: return resolve(expr.column);
        // Gives Yes/No even for NULL. Comparing with negated flips the answer: a NULL under IS NOT
        // NULL is true != true, hence False.
        case Expr::Kind::IsNull: return Value::boolean(evaluate(*expr.left, resolve).is_null() != expr.negated);
        case Expr::Kind::Unary: {
            const Value v = evaluate(*expr.left, resolve);
            if (expr.op == Op::Neg) return negate(v);
            // NOT
            const LogicOperand o = logic_operand(v);
            if (o.null) return Value::null();
            // Numbers are inverted bit by bit, so NOT 5 is -6, which is_true would not treat like
            // NOT True.
            return o.boolean ? Value::boolean(o.bits == 0) : Value::integer(~o.bits);
        }
        case Expr::Kind::Binary: break;
    }
    // Both sides are evaluated, as Jet does: no short cut hides an error on the right.
    const Value l = evaluate(*expr.left, resolve);
    const Value r = evaluate(*expr.right, resolve);
    switch (expr.op) {
        case Op::And:
        case Op::Or: return logic(expr.op, l, r);
        case Op::Eq:
        case Op::Ne:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: return compare(expr.op, l, r);
        case Op::Concat:
            // Only two NULLs give NULL; 'a' & NULL is 'a'.
            if (l.is_null() && r.is_null()) return Value::null();
            return Value::text(concat_text(l) + concat_text(r));
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
            if (l.is_null() || r.is_null()) return Value::null();
            return arithmetic(expr.op, l, r);
        case Op::Not:
        case Op::Neg: break;
    }
    throw Error(errc::InvalidArgument, "Malformed expression: unary operator with two operands");
}

bool is_true(const Value& v) {
    // An unknown condition counts as not met, the same as False.
    if (v.is_null()) return false;
    return convert_to_column_type(v, ColumnType::Boolean).as<bool>();
}

// Adds to out in left-to-right order. Names differing only in case count as one, the first
// spelling stays, and names already in out are not added again, so several trees can share one
// list.
void collect_columns(const Expr& expr, std::vector<std::string>& out) {
    if (expr.kind == Expr::Kind::Column) {
        for (const auto& c : out) {
            if (iequals(c, expr.column)) return;
        }
        out.push_back(expr.column);
        return;
    }
    if (expr.left) collect_columns(*expr.left, out);
    if (expr.right) collect_columns(*expr.right, out);
}

}  // namespace jet::sql
