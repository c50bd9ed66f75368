#include <gtest/gtest.h>

#include "exec/default_value.h"

namespace jet {
namespace {

TEST(DefaultValue, LiteralsAndTheClockFunctions) {
    const DateTime now = make_datetime(2024, 6, 1, 13, 30, 0);
    struct Case {
        const char* text;
        std::optional<Value> value;
    };
    const Case cases[] = {
        {"0", Value::integer(0)},
        {"=0", Value::integer(0)},
        {" = -12", Value::integer(-12)},
        {"2.5", Value::real(2.5)},
        {"-2.5", Value::real(-2.5)},
        {"\"abc\"", Value::text("abc")},
        {"\"say \"\"hi\"\"\"", Value::text("say \"hi\"")},
        {"'x'", Value::text("x")},
        {"#2000-01-02#", Value::datetime(make_datetime(2000, 1, 2))},
        {"True", Value::boolean(true)},
        {"yes", Value::boolean(true)},
        {"Off", Value::boolean(false)},
        {"Null", Value::null()},
        {"=Now()", Value::datetime(now)},
        {"Date( )", Value::datetime(make_datetime(2024, 6, 1))},
        {"=time()", Value::datetime(DateTime{now.days - make_datetime(2024, 6, 1).days})},
        // Expressions only Jet's expression service evaluates.
        {"Date", std::nullopt},
        {"Date()+1", std::nullopt},
        {"DateAdd(\"d\", 1, Date())", std::nullopt},
        {"[Other]", std::nullopt},
        {"-\"x\"", std::nullopt},
        {"\"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(evaluate_default(c.text, now), c.value);
    }
}

}  // namespace
}  // namespace jet
