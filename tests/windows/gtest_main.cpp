// main() of the Windows test programs: GoogleTest's, with its own thread
// started before the tests (gtest_thread.cpp says why).

#include <gtest/gtest.h>

#include "gtest_thread.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    StartGoogleTestThread();
    return RUN_ALL_TESTS();
}
