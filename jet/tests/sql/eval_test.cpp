/*
 * Evaluates small WHERE expressions against one fixed row and compares the result or the error
 * number. An expression's text goes into a SELECT, is parsed, and its condition tree is evaluated
 * with a callback that turns column names into values, so the parser takes part in these checks
 * too. Two tables drive the larger tests, one with expected values and one with expected errors.
 * The remaining tests call the truth test and the column collector directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/error_number.h"
#include "jet/error.h"
#include "sql/eval.h"
#include "sql/parser.h"

namespace jet::sql {
namespace {

using jet::testsupport::expect_error;

// Wraps the text in a SELECT and moves the condition out, so the caller owns the tree after st is
// gone.
ExprPtr parse_expr(const std::string& text) {
    auto st = parse_statement("SELECT * FROM t WHERE " + text);
    return std::move(std::get<SelectStmt>(st).where);
}

// One row: a value of each kind, found case-insensitively like Jet's names.
Value row(const std::string& name) {
    // Built on the first call and shared afterwards. Keys must be lower case, since the looked-up
    // name is lowered first and an upper-case key would not be found.
    static const std::map<std::string, Value> cols = {
        {"n", Value::integer(5)},
        {"x", Value::real(2.5)},
        {"s", Value::text("Abc")},
        {"t12", Value::text(" 12 ")},
        {"z", Value::null()},
        {"b", Value::boolean(true)},
        {"f", Value::boolean(false)},
        {"c", Value::currency(Currency{15000})},
        {"d", Value::datetime(make_datetime(2020, 1, 1))},
        {"v-factor", Value::text("Y")},
    };
    std::string key;
    // std::tolower is undefined for negative values other than EOF, hence the step through
    // unsigned char.
    for (char ch : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto it = cols.find(key);
    // The "missing" cases in the Errors test expect this number, and "f AND missing" shows that a
    // false left side does not stop the lookup on the right.
    if (it == cols.end()) throw Error(errc::TooFewParameters, "Too few parameters: unknown name " + name);
    return it->second;
}

Value eval(const std::string& text) { return evaluate(*parse_expr(text), row); }

struct Case {
    const char* expr;
    Value expected;
};

TEST(Eval, ValuesWithJetRules) {
    // Currency counts ten-thousandths: c is 15000, or 1.5, so c * c is 2.25, stored as 22500. True
    // is -1 as a number, which makes b + 1 zero. In bits 5 AND 3 is 101 and 011, giving 1. A NULL
    // operand gives way when the other side settles the result, as in z AND 0 or z OR -1, while z
    // OR 1 leaves bits open and stays NULL.
    const Case cases[] = {
        // comparisons; text ignores case
        {"n = 5", Value::boolean(true)},
        {"N <> 5", Value::boolean(false)},
        {"n < 5.5", Value::boolean(true)},
        {"s = 'aBC'", Value::boolean(true)},
        {"s < 'abd'", Value::boolean(true)},
        {"[V-Factor] = 'y'", Value::boolean(true)},
        {"b = -1", Value::boolean(true)},
        {"d > #2019-12-31#", Value::boolean(true)},
        // NULL propagates through comparisons, arithmetic and NOT
        {"z = 1", Value::null()},
        {"z <> z", Value::null()},
        {"n + z", Value::null()},
        {"-z", Value::null()},
        {"NOT z", Value::null()},
        {"NOT (z = 1)", Value::null()},
        // three-valued AND / OR
        {"z = 1 AND f", Value::boolean(false)},
        {"f AND z", Value::boolean(false)},
        {"z AND b", Value::null()},
        {"z OR b", Value::boolean(true)},
        {"z OR f", Value::null()},
        {"b AND NOT f", Value::boolean(true)},
        // IS NULL
        {"z IS NULL", Value::boolean(true)},
        {"n IS NULL", Value::boolean(false)},
        {"z IS NOT NULL", Value::boolean(false)},
        {"z + 1 IS NULL", Value::boolean(true)},
        // arithmetic and precedence
        {"1 + 2 * 3", Value::integer(7)},
        {"(1 + 2) * 3", Value::integer(9)},
        {"10 - 4 - 3", Value::integer(3)},
        {"n / 2", Value::real(2.5)},
        {"n / 5", Value::real(1.0)},
        {"n + x", Value::real(7.5)},
        {"-n", Value::integer(-5)},
        {"-x * 2", Value::real(-5.0)},
        {"b + 1", Value::integer(0)},
        {"t12 + 1", Value::real(13.0)},
        {"'1' + '2'", Value::text("12")},
        {"c + 1", Value::currency(Currency{25000})},
        {"c * 2", Value::currency(Currency{30000})},
        {"c * c", Value::currency(Currency{22500})},
        {"c - x", Value::real(-1.0)},
        {"d + 1", Value::datetime(make_datetime(2020, 1, 2))},
        {"d - 1", Value::datetime(make_datetime(2019, 12, 31))},
        {"d - #2019-12-25#", Value::real(7.0)},
        // & joins text, NULL counts as empty
        {"s & n", Value::text("Abc5")},
        {"s & z", Value::text("Abc")},
        {"z & z", Value::null()},
        {"'a' & 1 + 2", Value::text("a3")},
        {"x & ''", Value::text("2.5")},
        {"b & '/' & f", Value::text("-1/0")},
        {"c & ''", Value::text("1.5")},
        // Jet's logical operators are bitwise on numbers
        {"5 AND 3", Value::integer(1)},
        {"4 OR 1", Value::integer(5)},
        {"NOT 0", Value::integer(-1)},
        {"z AND 0", Value::integer(0)},
        {"z OR -1", Value::integer(-1)},
        {"z OR 1", Value::null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        // The second eval runs for the failure message, as gtest evaluates streamed operands only
        // when the check fails.
        EXPECT_EQ(eval(c.expr), c.expected) << to_display_text(eval(c.expr));
    }
}

struct ErrorCase {
    const char* expr;
    std::int32_t number;
};

TEST(Eval, Errors) {
    // Integer results must fit 64 bits: 4611686018427387904 is 2^62, so doubling it gives 2^63,
    // one past the maximum. Negating the minimum fails for the same reason.
    const ErrorCase cases[] = {
        {"s = 1", errc::TypeMismatch},
        {"d = 'x'", errc::TypeMismatch},
        {"n = 5 OR s = 1", errc::TypeMismatch},  // both sides are evaluated
        {"n + 'abc'", errc::TypeMismatch},
        {"-s", errc::TypeMismatch},
        {"s AND b", errc::TypeMismatch},
        {"n / 0", errc::DivisionByZero},
        {"x / 0.0", errc::DivisionByZero},
        {"9223372036854775807 + 1", errc::NumericOverflow},
        {"-9223372036854775808 - 1", errc::NumericOverflow},
        {"4611686018427387904 * 2", errc::NumericOverflow},
        {"-(-9223372036854775808)", errc::NumericOverflow},
        {"1e308 * 10", errc::NumericOverflow},
        {"missing = 1", errc::TooFewParameters},
        {"f AND missing", errc::TooFewParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        expect_error(c.number, [&] { eval(c.expr); });
    }
}

// NULL counts as not true, but text that cannot be read as a truth value throws instead of
// counting as false.
TEST(Eval, IsTrue) {
    EXPECT_FALSE(is_true(Value::null()));
    EXPECT_FALSE(is_true(Value::boolean(false)));
    EXPECT_TRUE(is_true(Value::boolean(true)));
    EXPECT_FALSE(is_true(Value::integer(0)));
    EXPECT_TRUE(is_true(Value::integer(5)));
    EXPECT_TRUE(is_true(Value::text("True")));
    EXPECT_THROW(is_true(Value::text("abc")), Error);
}

TEST(Eval, CollectColumnsOnceEachInOrder) {
    std::vector<std::string> out = {"A"};  // already known names are not repeated
    // The first spelling met is kept: a matches the seeded A, and the later b matches B. Columns
    // under IS NULL and unary minus are found as well, while the literals add nothing.
    collect_columns(*parse_expr("a = 1 AND ([B] > a OR c IS NULL) AND -[d e] & b <> 'x'"), out);
    EXPECT_EQ(out, (std::vector<std::string>{"A", "B", "c", "d e"}));
}

}  // namespace
}  // namespace jet::sql
