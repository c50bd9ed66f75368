// The main of the test programs: a child asked for a work (common/child_process.h)
// runs it and ends, before any test; otherwise the tests run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/child_process.h"
#ifdef _WIN32
#include "gtest_thread.h"
#endif

int main(int argc, char** argv) {
    if (const auto request = jet::testsupport::child_request(argc, argv)) {
        const int code = jet::testsupport::run_child_work(request->work, request->args);
        std::fflush(nullptr);
        std::_Exit(code);  // as a forked child leaves: no destructors, no atexit handlers
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
    StartGoogleTestThread();
#endif
    return RUN_ALL_TESTS();
}
