// The patch procedures against the in-memory data access: the transaction
// around the table patch, which failure is reported, what is skipped after it.
// What the patch leaves in a data file is checked on real files in
// engine_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_data.h"
#include "recording_host.h"
#include "tavo/patch.h"

namespace tavo::testing {
namespace {

// The exact text of one of the patch's queries. The tests use it as the key that sets how many
// rows that query finds, and to recognise the query in the call log, so it must match the SQL in
// the patch letter for letter.
const std::string kRow40Oxidase = "Select ID,[Oxidase] from QKINFO where ID = 40";

// Each test, and each pass of a loop, builds its own, so no log or report carries over. The
// fixture keeps its own share of the world, which is why the log can still be read after
// ApplyPatch has reset objData.
struct Fixture {
    Fixture() {
        world->files.insert("/data/TAVOData.mdb");
        // 44 characters, so this name stays under the fifty that WriteUpdateRecord keeps.
        state.sPatchName = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
        state.objData = std::make_unique<FakeData>(world);
        state.objData->SetDataFile("/data/TAVOData.mdb");
        state.objData->OpenData();
        // Drops the calls made by the set-up itself. Tests that compare the whole log, or look at
        // its first entries, then see the patch's calls alone.
        world->log.clear();
    }
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    PatchState state;
    RecordingHost host;
};

// Works on the log's text: rfind with position 0 is a prefix test. "AddNew", "Begin" and "Commit"
// do not count as writes.
bool IsWrite(const std::string& call) {
    return call.rfind("Set ", 0) == 0 || call == "Update" || call.rfind("Execute ", 0) == 0;
}

// What the writes leave in the file is checked on real files (engine_test.cpp);
// here, that every one of them lies inside one transaction, whichever layout
// the probe finds.
TEST(PatchAccessoryTests, WritesInOneTransaction) {
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "older layout" : "newer layout");
        Fixture f;
        // With this probe query giving no recordset, the patch takes the table for the newer
        // layout; left alone, the fixture's world is the older one.
        if (!older) f.world->empty_queries.insert("select [v-factor] from QKINFO where ID=28");
        EXPECT_TRUE(PatchAccessoryTests(f.state, f.host));
        EXPECT_TRUE(f.host.reports.empty());
        const std::vector<std::string>& log = f.world->log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "Begin"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Commit"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Rollback"), 0);
        const auto begin = std::find(log.begin(), log.end(), "Begin");
        const auto commit = std::find(log.begin(), log.end(), "Commit");
        // The searches below run from begin to commit, which is a valid range only in this order,
        // so the test stops here if it does not hold.
        ASSERT_LT(begin, commit);
        // find_if returns the end of its range when nothing matches. This check expects a match,
        // so that the two after it cannot pass merely because nothing was written.
        EXPECT_NE(std::find_if(begin, commit, IsWrite), commit) << "no writes";
        EXPECT_EQ(std::find_if(log.begin(), begin, IsWrite), begin) << "a write before Begin";
        EXPECT_EQ(std::find_if(commit, log.end(), IsWrite), log.end()) << "a write after Commit";
    }
}

// Any failure stops the steps, rolls everything back and is reported once.
TEST(PatchAccessoryTests, FailureRollsBackAndReports) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture. It is run on a
        // finished fixture, after the data file has been opened.
        void (*arrange)(FakeWorld&);
        std::string last_call;  // the call that failed
        std::int32_t number;
    };
    // A failure on a record or a field has no log entry of its own, so for row 40 and for TestName
    // the last call is the query before it. A query that gives no recordset is logged with "->
    // empty".
    const Case cases[] = {
        {"row 40 missing", [](FakeWorld& w) { w.rows[kRow40Oxidase] = 0; }, "Query " + kRow40Oxidase,
         errc::NoCurrentRecord},
        {"first query cannot run",
         [](FakeWorld& w) { w.empty_queries.insert("Select ID,[Oxidase] from QKINFO where ID = 28"); },
         "Query Select ID,[Oxidase] from QKINFO where ID = 28 -> empty", errc::ObjectNotSet},
        {"column added fails",
         [](FakeWorld& w) { w.failing_statements.insert("alter table QKINFO add [V-Factor Required] varchar(2)"); },
         "Execute alter table QKINFO add [V-Factor Required] varchar(2)", 3075},
        {"no TestName column", [](FakeWorld& w) { w.missing_columns.insert("testname"); },
         "Query Select ID,[TestName] from QKTMC where ID=12", errc::ItemNotFound},
        {"commit fails", [](FakeWorld& w) { w.commit_fails = true; }, "Commit", 3026},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.arrange(*f.world);
        EXPECT_FALSE(PatchAccessoryTests(f.state, f.host));
        // Must hold before size() - 2 is used as an index below: the size is unsigned and would
        // wrap round.
        ASSERT_GE(f.world->log.size(), 2u);
        EXPECT_EQ(f.world->log.back(), "Rollback");
        // The failing call stands directly before the rollback, so no further step was tried. A
        // failed Commit is followed by a Rollback too.
        EXPECT_EQ(f.world->log[f.world->log.size() - 2], c.last_call);
        ASSERT_EQ(f.host.reports.size(), 1u);
        EXPECT_EQ(f.host.reports[0].number, c.number);
        // The context is the same for all five cases; the number is what tells one failure from
        // another.
        EXPECT_EQ(f.host.reports[0].context, "Patch Failed to update TAVO Accessory Test File");
    }
}

// The row itself is checked on real files; here, that a table with rows and
// an empty one each get one new row (MoveLast on an empty one would fail).
TEST(WriteUpdateRecord, AddsOneRowWhetherOrNotTheTableHasRows) {
    for (const int rows : {3, 0}) {
        SCOPED_TRACE(std::to_string(rows) + " rows before");
        Fixture f;
        f.world->rows["Select * from updates"] = rows;
        WriteUpdateRecord(f.state, f.host);
        // The streamed text is evaluated only if the check fails, and then there is a first report
        // to read.
        EXPECT_TRUE(f.host.reports.empty()) << f.host.reports[0].description;
        EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Getting Update information...."});
        const std::vector<std::string>& log = f.world->log;
        const auto added = std::find(log.begin(), log.end(), "AddNew");
        ASSERT_NE(added, log.end());
        EXPECT_EQ(std::count(log.begin(), log.end(), "AddNew"), 1);
        // Counted from AddNew onwards, so an Update that came before the new row would not satisfy
        // it.
        EXPECT_EQ(std::count(added, log.end(), "Update"), 1);
        EXPECT_EQ(log.back(), "Close");
    }
}

TEST(WriteUpdateRecord, FailuresAreReportedBeforeUpdate) {
    struct Case {
        const char* name;
        void (*arrange)(FakeWorld&);
        std::int32_t number;
    };
    // Both cases stop before Update, one on a missing field and the other on a recordset that was
    // never opened. Close is not reached either.
    const Case cases[] = {
        {"no Build column", [](FakeWorld& w) { w.missing_columns.insert("Build"); }, errc::ItemNotFound},
        {"no updates table", [](FakeWorld& w) { w.empty_queries.insert("Select * from updates"); }, errc::ObjectNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.arrange(*f.world);
        WriteUpdateRecord(f.state, f.host);
        EXPECT_EQ(std::count(f.world->log.begin(), f.world->log.end(), "Update"), 0);
        EXPECT_EQ(std::count(f.world->log.begin(), f.world->log.end(), "Close"), 0);
        ASSERT_EQ(f.host.reports.size(), 1u);
        EXPECT_EQ(f.host.reports[0].number, c.number);
        EXPECT_EQ(f.host.reports[0].context, "Write to Update");
        // The status is shown before the recordset is first used.
        EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Getting Update information...."});
    }
}

TEST(WriteUpdateRecord, ReasonIsTheFirstFiftyCharactersOfTheName) {
    Fixture f;
    // 51 characters but 54 bytes, as each "é" takes two. Fifty characters keep two of them, 52
    // bytes; a cut at fifty bytes would keep only one.
    f.state.sPatchName = std::string(48, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9";  // 48 + three "é"
    WriteUpdateRecord(f.state, f.host);
    // The whole entry is compared, closing quote included, so a third "é" left in the name would
    // fail the test.
    EXPECT_NE(std::find(f.world->log.begin(), f.world->log.end(),
                        "Set Reason=\"" + std::string(48, 'x') + "\xC3\xA9\xC3\xA9\""),
              f.world->log.end());
}

TEST(ApplyPatch, SuccessWritesHistoryClosesAndShowsApplied) {
    Fixture f;
    EXPECT_TRUE(ApplyPatch(f.state, f.host));
    // The query on the updates table is the sign in the log that the history step was reached.
    EXPECT_NE(std::find(f.world->log.begin(), f.world->log.end(), "Query Select * from updates"), f.world->log.end());
    EXPECT_EQ(f.world->log.back(), "CloseData");
    EXPECT_EQ(f.state.objData, nullptr);
    EXPECT_TRUE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "Patch successfully applied.");
    EXPECT_EQ(f.host.statuses.back(), "Done!");
}

TEST(ApplyPatch, FailedTablePatchSkipsHistoryAndSaysNotApplied) {
    Fixture f;
    // Makes PatchAccessoryTests fail inside its transaction, as in the first case of
    // FailureRollsBackAndReports.
    f.world->rows[kRow40Oxidase] = 0;
    EXPECT_FALSE(ApplyPatch(f.state, f.host));
    EXPECT_EQ(std::find(f.world->log.begin(), f.world->log.end(), "Query Select * from updates"), f.world->log.end());
    EXPECT_EQ(f.world->log.back(), "CloseData");
    EXPECT_EQ(f.state.objData, nullptr);
    EXPECT_FALSE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "The patch was not applied. The data file was not changed.");
    // Compared as a whole list: the status that WriteUpdateRecord shows must not appear. The data
    // file is still closed, as after a success.
    EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Patch not applied."});
    EXPECT_EQ(f.host.reports.size(), 1u);
}

TEST(ApplyPatch, DamagedTableIsReportedAndNothingIsWritten) {
    Fixture f;
    f.world->damaged_tables["QKTMC"] = {"row 3 of page 7 overlaps row 2", "the index counts 9 rows"};
    EXPECT_FALSE(ApplyPatch(f.state, f.host));
    // The complete log: the checks come before the transaction, so there is neither a Begin nor a
    // Rollback, and no query is run.
    EXPECT_EQ(f.world->log, (std::vector<std::string>{"Check QKINFO", "Check QKTMC", "CloseData"}));
    ASSERT_EQ(f.host.reports.size(), 1u);
    EXPECT_EQ(f.host.reports[0].number, 3049);
    // Only the first problem is quoted and the rest are counted: two were arranged, hence "1
    // more".
    EXPECT_EQ(f.host.reports[0].description,
              "The data file /data/TAVOData.mdb is damaged: table QKTMC: row 3 of page 7 overlaps row 2 "
              "(and 1 more problems)");
    EXPECT_EQ(f.host.reports[0].context, texts::kDamagedContext);
    EXPECT_FALSE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "The patch was not applied. The data file was not changed.");
}

TEST(ApplyPatch, FailedHistoryRowStillFinishesAsApplied) {
    Fixture f;
    // Breaks the history row only. The table patch is committed by then, so the result stays true
    // and the one report comes from WriteUpdateRecord.
    f.world->missing_columns.insert("Build");
    EXPECT_TRUE(ApplyPatch(f.state, f.host));
    ASSERT_EQ(f.host.reports.size(), 1u);
    EXPECT_EQ(f.host.reports[0].context, "Write to Update");
    EXPECT_TRUE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "Patch successfully applied.");
}

TEST(ApplyPatch, FinishPatchFailureIsRaised) {
    Fixture f;
    f.world->close_fails = true;
    // An error on closing is neither reported to the host nor turned into false: it leaves
    // ApplyPatch, and the caller has to catch it.
    EXPECT_THROW(ApplyPatch(f.state, f.host), Error);
}

}  // namespace
}  // namespace tavo::testing
