// The children the crash and lock tests start (common/child_process.h): what
// a child is given arrives intact, and what ends it comes back as its exit
// status. On Windows the arguments pass through a command line.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/child_process.h"
#include "file/file_test_util.h"
#include "file/pager.h"

namespace jet {
namespace {

using testsupport::ChildArgs;
using testsupport::ChildWork;

namespace fs = std::filesystem;

// What a command line can garble: spaces, quotes, backslashes before quotes
// and at the end, nothing at all, letters outside any one code page.
const std::vector<std::string> kAwkward = {
    "plain", "two words", "", "say \"hi\"", "back\\slash", "trailing\\", "\\\"", "tab\there", "Donn\u00e9es \u03a9",
};

// 0 when it is given kAwkward; else which one came garbled.
const ChildWork compare_args("compare_args", [](const ChildArgs& a) {
    if (a.size() != kAwkward.size()) return 1;
    for (std::size_t i = 0; i < kAwkward.size(); ++i)
        if (a.text(i) != kAwkward[i]) return int(10 + i);
    return 0;
});
const ChildWork return_seven("return_seven", [](const ChildArgs&) { return 7; });
const ChildWork throw_one("throw_one", [](const ChildArgs&) { throw std::runtime_error("thrown in the child"); });
const ChildWork sleep_long("sleep_long",
                           [](const ChildArgs&) { std::this_thread::sleep_for(std::chrono::minutes(5)); });
// Changes a page of the file, the plan (argument 1) in force.
const ChildWork commit_page("commit_page", [](const ChildArgs& a) {
    Pager::Options o;
    o.writable = true;
    o.fault = a.fault(1);
    Pager p(a.path(0), o);
    p.begin();
    p.modify(3)[100] ^= 1;
    p.commit();
});

TEST(ChildProcess, ArgumentsArriveAsGiven) {
    EXPECT_EQ(testsupport::Child("compare_args", kAwkward).wait(), 0);
    const std::vector<FaultPlan> plans = {{}, {FaultPlan::Action::Stop, 12}, {FaultPlan::Action::DiskFull, 1}};
    for (const FaultPlan& plan : plans) {
        const FaultPlan back = ChildArgs({testsupport::child_arg(plan)}).fault(0);
        EXPECT_EQ(back.action, plan.action);
        EXPECT_EQ(back.at, plan.at);
    }
    const fs::path odd = fs::path(u8"Donn\u00e9es \u03a9") / "a b.mdb";
    EXPECT_EQ(ChildArgs({testsupport::child_arg(odd)}).path(0), odd);
}

TEST(ChildProcess, HowAChildEndedIsItsExitStatus) {
    EXPECT_EQ(return_seven.run(), 7);
    EXPECT_EQ(throw_one.run(), testsupport::kChildThrew);
    EXPECT_EQ(testsupport::Child("no_such_work", {}).wait(), testsupport::kNoSuchWork);

    // The fault hook stops the child at its n-th write or flush, and only then.
    test::TempDir dir;
    const fs::path db = dir / "db.mdb";
    fs::copy_file(test::test_data_dir() / "tavo-new.mdb", db);
    const auto original = test::read_file_bytes(db);
    EXPECT_EQ(commit_page.run(db, FaultPlan{FaultPlan::Action::Stop, 1}), 86);
    EXPECT_EQ(test::read_file_bytes(db), original);
    EXPECT_EQ(commit_page.run(db, FaultPlan{FaultPlan::Action::Stop, 1000}), 0);
    EXPECT_NE(test::read_file_bytes(db), original);

    // One still running when the test gives up is ended with it.
    {
        testsupport::Child sleeper = sleep_long.start();
        EXPECT_TRUE(sleeper.running());
    }
}

}  // namespace
}  // namespace jet
