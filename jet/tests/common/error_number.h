#pragma once
// The number of the jet::Error a call throws, and the check that a call is
// refused with a given number.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "jet/error.h"

namespace jet::testsupport {

// 0 when f returns normally.
int error_number(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

// f must throw a jet::Error numbered `number`: a test failure when it returns
// or throws another number. Returns the error's text for checks of the
// message ("" when f returned).
std::string expect_error(std::int32_t number, auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), number) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "no error, expected error " << number;
    return {};
}

}  // namespace jet::testsupport
