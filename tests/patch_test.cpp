// The patch procedures against the in-memory data access: what they send, in
// which order, and what they do when a step fails.

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_data.h"
#include "recording_host.h"
#include "tavo/patch.h"

namespace tavo::testing {
namespace {

// A std::string rather than an array, so TableWrites can join it to literals.
const std::string kComment28 =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. paraphrophilus except H. aphrophilus does not require V-factor.";
const std::string kComment40 =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. aphrophilus except H. paraphrophilus requires V-factor.";
// Its outcome selects the layout: a recordset means the old column is there, an empty reference
// means it is gone. The fake looks queries up by exact text, so this must match the patch's
// statement character for character.
const std::string kProbe = "select [v-factor] from QKINFO where ID=28";
const std::string kRow40Oxidase = "Select ID,[Oxidase] from QKINFO where ID = 40";

// Builds the complete log expected from PatchAccessoryTests, up to and including the commit.
// Spacing and case follow the statements as sent, such as the two blanks before "from" in row 40's
// last query, because the logs are compared as plain strings.
std::vector<std::string> TableWrites(bool older_layout) {
    std::vector<std::string> log = {
        "Begin",  "Query Select ID,[Oxidase] from QKINFO where ID = 28", "Set Oxidase=\"*\"",
        "Update", "Query Select ID,Comment from QKINFO where ID=28",     "Set comment=\"" + kComment28 + "\"",
        "Update", "Query Select ID,[Oxidase] from QKINFO where ID = 40", "Set Oxidase=\"*\"",
        "Update", "Query Select ID,Comment from QKINFO where ID=40",     "Set comment=\"" + kComment40 + "\"",
        "Update",
    };
    if (older_layout) {
        // With the column present, the new one is added, filled and only then is the old one
        // dropped.
        log.push_back("Query " + kProbe);
        log.push_back("Execute alter table QKINFO add [V-Factor Required] varchar(2)");
        log.push_back("Execute Update QKINFO set [V-Factor Required]=[V-Factor]");
        log.push_back("Execute alter table QKINFO drop column [v-factor]");
    } else {
        log.push_back("Query " + kProbe + " -> empty");
    }
    // Both layouts share these steps, since by now V-Factor Required exists either way. The only
    // Close comes after the last Update and before the commit.
    for (const char* s :
         {"Query Select ID,[v-factor required] from QKINFO where ID = 28", "Set v-factor required=\"0\"", "Update",
          "Query Select ID, [v-factor required]  from QKINFO where ID =40", "Set v-factor required=\"95\"", "Update",
          "Query Select ID,[TestName] from QKTMC where ID=12", "Set TestName=\"V-Factor Required\"", "Update", "Close",
          "Commit"})
        log.push_back(s);
    return log;
}

// Gives each test an open fake data file, a fresh host and an empty log.
struct Fixture {
    Fixture() {
        world->files.insert("/data/TAVOData.mdb");
        state.sPatchName = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
        state.objData = std::make_unique<FakeData>(world);
        state.objData->SetDataFile("/data/TAVOData.mdb");
        state.objData->OpenData();
        // Drops the entry made by OpenData, so the expected logs begin with the patch's own first
        // call.
        world->log.clear();
    }
    // Shared with the fake, so the log can still be read after ApplyPatch has released
    // state.objData.
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    PatchState state;
    RecordingHost host;
};

TEST(PatchAccessoryTests, OlderLayoutMovesVFactorInOneTransaction) {
    Fixture f;
    EXPECT_TRUE(PatchAccessoryTests(f.state, f.host));
    EXPECT_EQ(f.world->log, TableWrites(true));
    EXPECT_TRUE(f.host.reports.empty());
}

TEST(PatchAccessoryTests, NewerLayoutSkipsTheThreeStatements) {
    Fixture f;
    // The probe now returns an empty reference. Without this line a query not listed gets one row,
    // which is why the older layout needs no setup.
    f.world->empty_queries.insert(kProbe);
    EXPECT_TRUE(PatchAccessoryTests(f.state, f.host));
    EXPECT_EQ(f.world->log, TableWrites(false));
}

// Any failure stops the steps, rolls everything back and is reported once.
TEST(PatchAccessoryTests, FailureRollsBackAndReports) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing and reach
        // kRow40Oxidase at namespace scope.
        void (*arrange)(FakeWorld&);
        std::string last_call;  // the call that failed
        std::int32_t number;
    };
    // The failure can come after the last logged call. With zero rows for row 40 the query itself
    // succeeds and setting the field throws, so the query is the newest entry before Rollback; a
    // missing TestName behaves the same way. A failed commit is logged first and still followed by
    // a rollback.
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
        // Must stop the test here: with fewer than two entries, size() - 2 below would wrap round
        // or back() would have nothing to read.
        ASSERT_GE(f.world->log.size(), 2u);
        EXPECT_EQ(f.world->log.back(), "Rollback");
        EXPECT_EQ(f.world->log[f.world->log.size() - 2], c.last_call);
        ASSERT_EQ(f.host.reports.size(), 1u);
        EXPECT_EQ(f.host.reports[0].number, c.number);
        EXPECT_EQ(f.host.reports[0].context, "Patch Failed to update TAVO Accessory Test File");
    }
}

TEST(PatchAccessoryTests, Row40MissingStopsAfterRow28) {
    Fixture f;
    f.world->rows[kRow40Oxidase] = 0;
    PatchAccessoryTests(f.state, f.host);
    const std::vector<std::string> all = TableWrites(true);
    // Begin is one entry, row 28's two edits take three each (query, set, update), and row 40's
    // first query makes 1 + 3 + 3 + 1 = 8.
    const std::vector<std::string> expected(all.begin(), all.begin() + 8);  // up to row 40's first query
    // Leaves out the final Rollback, which TableWrites does not contain.
    std::vector<std::string> before_rollback(f.world->log.begin(), f.world->log.end() - 1);
    EXPECT_EQ(before_rollback, expected);
}

// Expected log for one history row. MoveLast appears only when the table already has rows. The
// date is the recording host's default day, and int16 shows that Minor and Build are sent as
// 16-bit numbers rather than text.
std::vector<std::string> HistoryRow(bool move_last) {
    std::vector<std::string> log = {"Query Select * from updates"};
    if (move_last) log.push_back("MoveLast");
    for (const char* s : {"AddNew", "Set Date=date:2024-11-05", "Set Minor=int16:0", "Set Build=int16:75",
                          "Set Reason=\"Patch QK1004-QK Haemophilus V-Factor/Oxidase\"", "Update", "Close"})
        log.push_back(s);
    return log;
}

TEST(WriteUpdateRecord, AppendsAfterTheLastRow) {
    Fixture f;
    f.world->rows["Select * from updates"] = 3;
    WriteUpdateRecord(f.state, f.host);
    EXPECT_EQ(f.world->log, HistoryRow(true));
    EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Getting Update information...."});
    EXPECT_TRUE(f.host.reports.empty());
}

TEST(WriteUpdateRecord, EmptyTableGetsItsFirstRowWithoutMoveLast) {
    Fixture f;
    // Zero rows makes the fake's MoveLast throw, so the step must be skipped; AddNew then allows
    // the fields to be set although there is no current row.
    f.world->rows["Select * from updates"] = 0;
    WriteUpdateRecord(f.state, f.host);
    EXPECT_EQ(f.world->log, HistoryRow(false));
}

TEST(WriteUpdateRecord, FailuresAreReportedBeforeUpdate) {
    struct Case {
        const char* name;
        void (*arrange)(FakeWorld&);
        std::int32_t number;
    };
    const Case cases[] = {
        {"no Build column", [](FakeWorld& w) { w.missing_columns.insert("Build"); }, errc::ItemNotFound},
        {"no updates table", [](FakeWorld& w) { w.empty_queries.insert("Select * from updates"); }, errc::ObjectNotSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.arrange(*f.world);
        WriteUpdateRecord(f.state, f.host);
        // With Build missing, AddNew, Date and Minor are already logged when the error comes, yet
        // no Update follows, so the half-filled row is not stored. With no recordset at all, not
        // even AddNew is reached.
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
    // These are 51 characters in 54 bytes. Keeping fifty characters leaves 48 x's and two é, 52
    // bytes; a cut at fifty bytes would leave just one é.
    f.state.sPatchName = std::string(48, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9";  // 48 + three "é"
    WriteUpdateRecord(f.state, f.host);
    EXPECT_NE(std::find(f.world->log.begin(), f.world->log.end(),
                        "Set Reason=\"" + std::string(48, 'x') + "\xC3\xA9\xC3\xA9\""),
              f.world->log.end());
}

TEST(ApplyPatch, SuccessWritesHistoryClosesAndShowsApplied) {
    Fixture f;
    EXPECT_TRUE(ApplyPatch(f.state, f.host));
    // Searches instead of comparing the whole log, because ApplyPatch also checks the tables and
    // closes the file around the steps tested above.
    EXPECT_NE(std::find(f.world->log.begin(), f.world->log.end(), "Query Select * from updates"), f.world->log.end());
    EXPECT_EQ(f.world->log.back(), "CloseData");
    EXPECT_EQ(f.state.objData, nullptr);
    EXPECT_TRUE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "Patch successfully applied.");
    EXPECT_EQ(f.host.statuses.back(), "Done!");
}

TEST(ApplyPatch, FailedTablePatchSkipsHistoryAndSaysNotApplied) {
    Fixture f;
    f.world->rows[kRow40Oxidase] = 0;
    EXPECT_FALSE(ApplyPatch(f.state, f.host));
    EXPECT_EQ(std::find(f.world->log.begin(), f.world->log.end(), "Query Select * from updates"), f.world->log.end());
    EXPECT_EQ(f.world->log.back(), "CloseData");
    EXPECT_EQ(f.state.objData, nullptr);
    EXPECT_FALSE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "The patch was not applied. The data file was not changed.");
    // The missing "Getting Update information...." shows that WriteUpdateRecord was not entered,
    // while the finishing step still ran.
    EXPECT_EQ(f.host.statuses, std::vector<std::string>{"Done!"});
    EXPECT_EQ(f.host.reports.size(), 1u);
}

TEST(ApplyPatch, DamagedTableIsReportedAndNothingIsWritten) {
    Fixture f;
    // Two problems, so the report quotes the first and counts the other as "1 more".
    f.world->damaged_tables["QKTMC"] = {"row 3 of page 7 overlaps row 2", "the index counts 9 rows"};
    EXPECT_FALSE(ApplyPatch(f.state, f.host));
    // Both checks come before any transaction: there is no Begin, hence no Rollback, and the file
    // is still closed.
    EXPECT_EQ(f.world->log, (std::vector<std::string>{"Check QKINFO", "Check QKTMC", "CloseData"}));
    ASSERT_EQ(f.host.reports.size(), 1u);
    EXPECT_EQ(f.host.reports[0].number, 3049);
    EXPECT_EQ(f.host.reports[0].description,
              "The data file /data/TAVOData.mdb is damaged: table QKTMC: row 3 of page 7 overlaps row 2 "
              "(and 1 more problems)");
    EXPECT_EQ(f.host.reports[0].context, texts::kDamagedContext);
    EXPECT_FALSE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "The patch was not applied. The data file was not changed.");
}

TEST(ApplyPatch, FailedHistoryRowStillFinishesAsApplied) {
    Fixture f;
    // The table changes are already committed when the history row fails, so this error is
    // reported but does not turn the result into a failure.
    f.world->missing_columns.insert("Build");
    EXPECT_TRUE(ApplyPatch(f.state, f.host));
    ASSERT_EQ(f.host.reports.size(), 1u);
    EXPECT_EQ(f.host.reports[0].context, "Write to Update");
    EXPECT_TRUE(f.host.applied_mark);
    EXPECT_EQ(f.host.outcome, "Patch successfully applied.");
}

TEST(ApplyPatch, FinishPatchFailureIsRaised) {
    Fixture f;
    // Closing happens outside the steps that turn errors into reports, so the error reaches
    // ApplyPatch's caller.
    f.world->close_fails = true;
    EXPECT_THROW(ApplyPatch(f.state, f.host), Error);
}

}  // namespace
}  // namespace tavo::testing
