#pragma once
// Crash tests: a piece of work stopped at each write and flush in turn (the
// engine's fault hook ends a child process there, nothing flushed), then the
// file reopened, playing back its journal, must be byte for byte one of the
// images the work passes through when it runs clean.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/test_files.h"
#include "jet/database.h"

namespace jet::testsupport {

struct CrashSweep {
    std::uint64_t stops = 0;          // stop points tried, the last one past the end of the work
    std::vector<std::size_t> landed;  // stops that left each image
    std::size_t checks = 0;           // integrity checks run: one for each distinct image found
};

// Copies original to f and runs work in a child on f and a plan (its
// arguments: path 0 and fault 1), the plan stopping at write or flush 1, 2,
// ... until the work completes. After each stop the file must be one of
// images, the last being the completed work's; the engine's integrity check
// runs once for each image it lands on (the same bytes check the same), and
// every stop leaves no journal. On a miss, explain(f) (when given) says what
// the file holds instead. Stops at the first failure.
inline CrashSweep sweep_stops(const fs::path& original, const fs::path& f, const std::vector<std::string>& images,
                              const ChildWork& work, const std::function<std::string(const fs::path&)>& explain = {}) {
    CrashSweep out;
    out.landed.assign(images.size(), 0);
    std::vector<bool> checked(images.size(), false);
    for (std::uint64_t n = 1;; ++n) {
        out.stops = n;
        scratch_copy(original, f);
        const int rc = work.run(f, FaultPlan{FaultPlan::Action::Stop, n});
        if (rc != 0 && rc != 86) {
            ADD_FAILURE() << "child ended with " << rc << " at stop point " << n;
            break;
        }
        {
            OpenOptions o;
            o.writable = true;
            Database::open(f, o)->close();  // plays back the journal
        }
        EXPECT_FALSE(fs::exists(fs::path(f.string() + "-journal"))) << "after a stop at " << n;
        const std::string now = read_file(f);
        const auto it = std::find(images.begin(), images.end(), now);
        if (it == images.end()) {
            ADD_FAILURE() << "a stop at write or flush " << n << " left none of the images"
                          << (explain ? ": " + explain(f) : std::string());
            EXPECT_EQ(Database::open(f)->check(), std::vector<std::string>{}) << "after a stop at " << n;
            break;
        }
        const auto k = static_cast<std::size_t>(it - images.begin());
        ++out.landed[k];
        if (!checked[k]) {
            checked[k] = true;
            ++out.checks;
            EXPECT_EQ(Database::open(f)->check(), std::vector<std::string>{}) << "after a stop at " << n;
        }
        if (rc == 0) {
            EXPECT_EQ(k + 1, images.size()) << "a run without a stop did not finish";
            break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    return out;
}

}  // namespace jet::testsupport
