// A crash at every write and flush of a Jet 3 sequence of statements with long
// values and column changes, sent one by one: the child stops there, the
// parent reopens the file (playing back the journal) and finds it exactly at a
// statement boundary. The program's patch is stopped the same way in
// tests/patch_crash_test.cpp.

#include <numeric>

#include "e2e_util.h"

using namespace e2e;

namespace {

struct CrashCase {
    const char* name;
    const char* file;  // in the corpus
};
// Test listings show the case's name rather than its bytes.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

const char kJet3Table[] = "MSP_PROJECTS";

std::vector<std::string> jet3_statements() {
    return {
        "UPDATE MSP_PROJECTS SET PROJ_PROP_AUTHOR = '" + std::string(6000, 'a') + "' WHERE PROJ_ID = 1",
        "INSERT INTO MSP_PROJECTS (PROJ_ID, PROJ_NAME, PROJ_PROP_COMPANY) VALUES (2, 'Project2', '" +
            std::string(3000, 'c') + "')",
        "alter table MSP_PROJECTS add [Extra] text(10)",
        "UPDATE MSP_PROJECTS SET Extra = 'e'",
        "alter table MSP_PROJECTS drop column PROJ_PROP_CATEGORY",
        "DELETE FROM MSP_PROJECTS WHERE PROJ_ID = 1",
    };
}

// The first `count` statements, each on its own.
void run_jet3_sequence(jet::Database& db, std::size_t count) {
    const std::vector<std::string> statements = jet3_statements();
    for (std::size_t i = 0; i < count && i < statements.size(); ++i) db.execute(statements[i]);
}

const jet::testsupport::ChildWork jet3_sequence("jet3_sequence", [](const jet::testsupport::ChildArgs& a) {
    auto db = jet::Database::open(a.path(0), writable_with(a.fault(1)));
    run_jet3_sequence(*db, jet3_statements().size());
    db->close();
});

std::string state_of(jet::Database& db) {
    std::string out;
    for (const jet::ColumnInfo& col : db.table_info(kJet3Table).columns) out += col.name + " ";
    return out + "\n" + table_text(db, kJet3Table);
}

class E2eCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(E2eCrash, EveryStopPointLeavesAStatementBoundary) {
    const CrashCase c = GetParam();
    const fs::path original = corpus_file(c.file);
    JET_REQUIRE_CORPUS_FILE(original);
    const fs::path f = scratch_copy(original, std::string("e2e_crash_") + c.name + ".mdb");

    // The states a clean run passes through, statement by statement; each
    // image read once the writer is closed, as Windows lets nobody read beside it.
    std::vector<std::string> states, images;
    for (std::size_t k = 0; k <= jet3_statements().size(); ++k) {
        scratch_copy(original, f);
        {
            auto db = open_rw(f);
            run_jet3_sequence(*db, k);
            states.push_back(state_of(*db));
        }
        images.push_back(file_bytes(f));
    }

    const jet::testsupport::CrashSweep sweep =
        jet::testsupport::sweep_stops(original, f, images, jet3_sequence, [&](const fs::path& file) {
            const std::string state = state_of(*jet::Database::open(file));
            const bool boundary = std::find(states.begin(), states.end(), state) != states.end();
            return std::string(boundary ? "a boundary's data in other bytes" : "a state between statements");
        });
    const std::vector<std::size_t>& landed = sweep.landed;
    std::string spread;
    for (std::size_t k : landed) spread += " " + std::to_string(k);
    std::printf("[ stops    ] %s: %llu stop points tried, %zu states, %zu checked; stops landing in each state:%s\n",
                c.name, static_cast<unsigned long long>(sweep.stops - 1), states.size(), sweep.checks, spread.c_str());
    // Every boundary of the run was seen, so the stops really fell inside each statement.
    for (std::size_t i = 0; i < landed.size(); ++i) EXPECT_GT(landed[i], 0u) << "no stop left state " << i;

    // The last recovered file (the complete run) reads whole for mdbtools too.
    expect_mdbtools_reads(f, {kJet3Table});
}

INSTANTIATE_TEST_SUITE_P(Runs, E2eCrash, ::testing::Values(CrashCase{"jet3_long_values", "test2V1997.mdb"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Keys that all fall in one leaf of the Biocode index make it split.
void delete_and_split(jet::Database& db) {
    db.begin();
    db.execute("DELETE FROM QKBIOCODE WHERE ID <= 40");
    for (int k = 0; k < 100; ++k)
        db.execute("INSERT INTO QKBIOCODE (Biocode, OrganismID, Note) VALUES ('5555" +
                   std::to_string(100 + (k * 37) % 100) + "', " + std::to_string(k % 50) + ", 'split " +
                   std::to_string(k) + "')");
    db.commit();
}

const jet::testsupport::ChildWork delete_and_split_work("delete_and_split", [](const jet::testsupport::ChildArgs& a) {
    auto db = jet::Database::open(a.path(0), writable_with(a.fault(1)));
    delete_and_split(*db);
    db->close();
});

}  // namespace

// Index entries removed and index pages split in one transaction: after a stop the file is,
// byte for byte, the original or the committed result.
TEST(E2eCrashIndexes, StopsDuringSplitsAndDeletesLeaveBeforeOrAfter) {
    const fs::path original = data_file("tavo-old.mdb");
    const fs::path f = scratch_copy(original, "e2e_crash_splits.mdb");
    const std::string before = file_bytes(f);
    {
        auto db = open_rw(f);
        delete_and_split(*db);
    }
    const std::string after = file_bytes(f);
    ASSERT_NE(before, after);
    const std::vector<std::size_t> pages_before = index_page_counts(original, "QKBIOCODE"),
                                   pages_after = index_page_counts(f, "QKBIOCODE");
    EXPECT_GT(std::accumulate(pages_after.begin(), pages_after.end(), std::size_t{0}),
              std::accumulate(pages_before.begin(), pages_before.end(), std::size_t{0}))
        << "no index split";
    expect_consistent(f, {"QKBIOCODE"});

    const jet::testsupport::CrashSweep sweep = jet::testsupport::sweep_stops(original, f, {before, after},
                                                                             delete_and_split_work);
    const std::size_t saw_before = sweep.landed[0], saw_after = sweep.landed[1];
    std::printf("[ stops    ] splits: %llu stop points tried; %zu left the original, %zu the result\n",
                static_cast<unsigned long long>(sweep.stops - 1), saw_before, saw_after);
    EXPECT_GT(saw_before, 0u);
    EXPECT_GT(saw_after, 0u);
    EXPECT_EQ(jet::Database::open(f)->check(), std::vector<std::string>{});
}
