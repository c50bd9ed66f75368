// The data access component and the patch on real data files (copies of
// tests/data), read back with the engine and with mdbtools.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "common/commands.h"
#include "common/error_number.h"
#include "engine_support.h"
#include "jet/database.h"
#include "recording_host.h"
#include "tavo/cls_data_access.h"
#include "tavo/patch.h"

namespace fs = std::filesystem;

namespace tavo::testing {
namespace {

using jet::testsupport::expect_error;

const std::string kPatchName = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
const std::string kComment28 =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. paraphrophilus except H. aphrophilus does not require V-factor.";
const std::string kComment40 =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. aphrophilus except H. paraphrophilus requires V-factor.";

std::unique_ptr<DataAccess> OpenFile(const fs::path& file) {
    auto data = std::make_unique<clsDataAccess>();
    data->SetDataFile(file.string());
    data->OpenData();
    EXPECT_TRUE(data->IsOpen()) << file;
    return data;
}

struct PatchRun {
    RecordingHost host;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    bool patched = false;
};

// What Apply does, on one file: the table patch, then (when it held) the history row, then close.
PatchRun Apply(const fs::path& file) {
    PatchRun run;
    run.host.today = Today();
    PatchState state;
    state.sPatchName = kPatchName;
    state.objData = Recording(OpenFile(file), run.calls);
    run.patched = ApplyPatch(state, run.host);
    return run;
}

// QKINFO as the patch must leave it: every row as before, V-Factor moved into
// "V-Factor Required", and rows 28 and 40 corrected.
TableDump ExpectedQkinfo(TableDump before) {
    for (auto& [id, row] : before) {
        if (row.count("v-factor")) {
            row["v-factor required"] = row["v-factor"];
            row.erase("v-factor");
        }
    }
    before.at("28")["oxidase"] = "*";
    before.at("40")["oxidase"] = "*";
    before.at("28")["comment"] = kComment28;
    before.at("40")["comment"] = kComment40;
    before.at("28")["v-factor required"] = "0";
    before.at("40")["v-factor required"] = "95";
    return before;
}

// The engine's view of the table patch: QKINFO and QKTMC corrected, every
// other row and column of them, and every table but `updates`, as before.
void ExpectTablesPatched(const fs::path& file, const fs::path& original) {
    EXPECT_EQ(DumpTable(file, "QKINFO"), ExpectedQkinfo(DumpTable(original, "QKINFO")));
    TableDump qktmc = DumpTable(original, "QKTMC");
    qktmc.at("12")["testname"] = "V-Factor Required";
    EXPECT_EQ(DumpTable(file, "QKTMC"), qktmc);
    EXPECT_FALSE(Column(file, "QKINFO", "V-Factor").present);
    const ColumnShape required = Column(file, "QKINFO", "V-Factor Required");
    EXPECT_TRUE(required.present && required.text);
    EXPECT_EQ(required.max_chars, 2);
    const std::vector<std::string> tables = TableNames(original);
    EXPECT_EQ(TableNames(file), tables);
    for (const std::string& t : tables) {
        if (t != "QKINFO" && t != "QKTMC" && t != "updates") {
            EXPECT_EQ(DumpTable(file, t), DumpTable(original, t)) << t;
        }
    }
    EXPECT_EQ(CheckFile(file), std::vector<std::string>{});
}

void ExpectPatched(const fs::path& file, const fs::path& original) {
    ExpectTablesPatched(file, original);

    // The independent reader sees the same.
    const std::string schema = MdbSchema(file);
    EXPECT_NE(schema.find("[V-Factor Required]\t\t\tText (2)"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("[V-Factor]"), std::string::npos);
    for (const auto& row : MdbExport(file, "QKINFO")) {
        if (row.at("ID") == "28") {
            EXPECT_EQ(row.at("V-Factor Required"), "0");
        }
        if (row.at("ID") == "40") {
            EXPECT_EQ(row.at("V-Factor Required"), "95");
            EXPECT_EQ(row.at("Oxidase"), "*");
            EXPECT_EQ(row.at("Comment"), kComment40);
        }
    }
}

// The history row this run added, as the last of `updates`; the rows
// `original` had are as they were.
void ExpectHistoryRow(const fs::path& file, const fs::path& original, const Date& today) {
    TableDump updates = DumpTable(file, "updates");
    const TableDump before = DumpTable(original, "updates");
    const std::size_t rows_before = before.size();
    ASSERT_EQ(updates.size(), rows_before + 1);
    const auto newest = std::max_element(updates.begin(), updates.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.first) < std::stoi(b.first);
    });
    const Row row = newest->second;
    updates.erase(newest);
    EXPECT_EQ(updates, before);
    char day[32];
    std::snprintf(day, sizeof day, "%04d-%02d-%02dT00:00:00", today.year, today.month, today.day);
    EXPECT_EQ(row.at("date"), day);
    EXPECT_EQ(row.at("minor"), "0");
    EXPECT_EQ(row.at("build"), "75");
    EXPECT_EQ(row.at("reason"), kPatchName);
    EXPECT_EQ(row.at("major"), "<null>");
    const auto exported = MdbExport(file, "updates");
    ASSERT_EQ(exported.size(), rows_before + 1);
    EXPECT_EQ(exported.back().at("Reason"), kPatchName);
    EXPECT_EQ(exported.back().at("Build"), "75");
}

class FullPatch : public ::testing::TestWithParam<const char*> {};

TEST_P(FullPatch, LeavesTheCorrectedTablesAndOneHistoryRow) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kNeedsPosixShell;
#endif
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath(GetParam()), dir / "TAVOData.mdb");
    const PatchRun run = Apply(file);
    ASSERT_TRUE(run.patched) << run.host.reports[0].description;
    EXPECT_TRUE(run.host.reports.empty()) << run.host.reports[0].description;
    ExpectPatched(file, FixturePath(GetParam()));
    ExpectHistoryRow(file, FixturePath(GetParam()), run.host.today);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(DataFiles, FullPatch,
                         ::testing::Values("tavo-old.mdb", "tavo-new.mdb", "tavo-2003.mdb", "tavo-full-pages.mdb"),
                         [](const auto& p) {
                             std::string n = p.param;
                             n = n.substr(0, n.find('.'));
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(PatchTwice, SecondRunChangesOnlyTheHistory) {
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-new.mdb"), dir / "TAVOData.mdb");
    ASSERT_TRUE(Apply(file).patched);
    const TableDump qkinfo = DumpTable(file, "QKINFO"), qktmc = DumpTable(file, "QKTMC");
    const PatchRun second = Apply(file);
    EXPECT_TRUE(second.patched);
    EXPECT_TRUE(second.host.reports.empty());
    EXPECT_EQ(DumpTable(file, "QKINFO"), qkinfo);
    EXPECT_EQ(DumpTable(file, "QKTMC"), qktmc);
    const TableDump updates = DumpTable(file, "updates");
    ASSERT_EQ(updates.size(), 5u);
    EXPECT_EQ(std::count_if(updates.begin(), updates.end(),
                            [](const auto& r) { return r.second.at("reason") == kPatchName; }),
              2);
    EXPECT_EQ(CheckFile(file), std::vector<std::string>{});
}

TEST(NoRow40, ReportsAndLeavesTheFileByteForByte) {
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-no-row40.mdb"), dir / "TAVOData.mdb");
    const std::string before = ReadBytes(file);
    const PatchRun run = Apply(file);
    EXPECT_FALSE(run.patched);
    ASSERT_EQ(run.host.reports.size(), 1u);
    EXPECT_EQ(run.host.reports[0].number, 3021);
    EXPECT_EQ(run.host.reports[0].context, "Patch Failed to update TAVO Accessory Test File");
    EXPECT_EQ(run.host.outcome, "The patch was not applied. The data file was not changed.");
    // Row 28 had been written before the failure; none of it stays.
    EXPECT_NE(std::count(run.calls->begin(), run.calls->end(), "Update"), 0);
    EXPECT_TRUE(ReadBytes(file) == before);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

// The table patch on both layouts, each time with one change failing (a
// row's Update, a statement, the commit), one after another until none
// fails: every failure is reported once and leaves the file byte for byte as
// it was; the run that completes patches it.
class TablePatchFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(TablePatchFailure, AnyFailingChangeLeavesTheFileAsItWas) {
    ScratchDir dir;
    const fs::path original = FixturePath(GetParam());
    const std::string before = ReadBytes(original);
    int failures = 0;
    bool statements_ran = false;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 100) << "the table patch never completed";
        SCOPED_TRACE("change " + std::to_string(n) + " fails");
        const fs::path file = scratch_copy(original, dir / "TAVOData.mdb");
        RecordingHost host;
        auto calls = std::make_shared<std::vector<std::string>>();
        PatchState state;
        state.objData = Recording(OpenFile(file), calls, n);
        const bool patched = PatchAccessoryTests(state, host);
        EXPECT_TRUE(state.objData->CloseData());
        if (std::count(calls->begin(), calls->end(), "Execute") != 0) statements_ran = true;
        if (patched) {
            EXPECT_TRUE(host.reports.empty()) << host.reports[0].description;
            ExpectTablesPatched(file, original);
            break;
        }
        ++failures;
        ASSERT_EQ(host.reports.size(), 1u);
        EXPECT_EQ(host.reports[0].number, 3040) << host.reports[0].description;  // the injected failure
        EXPECT_EQ(host.reports[0].context, texts::kPatchFailedContext);
        EXPECT_TRUE(ReadBytes(file) == before) << "after " << (calls->empty() ? "nothing" : calls->back()) << " failed";
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    }
    EXPECT_GT(failures, 0);
    // Only the older layout needs the column moved.
    EXPECT_EQ(statements_ran, Column(original, "QKINFO", "V-Factor").present);
}

// A write or flush of the file or its journal that fails, once or from then
// on (a full disk), at each point in turn until none is left: the patch
// fails as a whole, and the file, reopened, is byte for byte as it was.
TEST_P(TablePatchFailure, AnyFailingWriteLeavesTheFileAsItWas) {
    ScratchDir dir;
    const fs::path original = FixturePath(GetParam());
    const std::string before = ReadBytes(original);
    for (const jet::FaultPlan::Action action : {jet::FaultPlan::Action::Fail, jet::FaultPlan::Action::DiskFull}) {
        int failures = 0;
        for (std::uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 1000u) << "the table patch never completed";
            SCOPED_TRACE((action == jet::FaultPlan::Action::Fail ? "write " : "full disk from write ") +
                         std::to_string(n));
            const fs::path file = scratch_copy(original, dir / "TAVOData.mdb");
            RecordingHost host;
            PatchState state;
            auto data = std::make_unique<clsDataAccess>(jet::FaultPlan{action, n});
            data->SetDataFile(file.string());
            data->OpenData();
            state.objData = std::move(data);
            const bool patched = PatchAccessoryTests(state, host);
            state.objData.reset();  // closes; with the disk full the close may fail, and its journal stays
            {
                jet::OpenOptions o;
                o.writable = true;
                jet::Database::open(file, o)->close();  // plays back a journal left behind
            }
            if (patched) {
                ExpectTablesPatched(file, original);
                break;
            }
            ++failures;
            ASSERT_EQ(host.reports.size(), 1u);
            EXPECT_EQ(host.reports[0].context, texts::kPatchFailedContext);
            EXPECT_TRUE(ReadBytes(file) == before);
            EXPECT_FALSE(fs::exists(file.string() + "-journal"));
        }
        EXPECT_GT(failures, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TablePatchFailure, ::testing::Values("tavo-old.mdb", "tavo-new.mdb"),
                         [](const auto& p) {
                             std::string n = fs::path(p.param).stem().string();
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// A table the patch would change is damaged (QKINFO's definition counts rows
// it does not have): one report that says so, and not a byte written.
TEST(DamagedTable, IsReportedBeforeAnyWriteAndTheFileStays) {
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-old.mdb"), dir / "TAVOData.mdb");
    std::string bytes = ReadBytes(file);
    const std::size_t page_size = bytes[0x14] == 0 ? 2048 : 4096;
    std::size_t tdef = 0;
    {
        auto db = jet::Database::open(file);
        auto id = db->query("SELECT Id FROM MSysObjects WHERE Name = 'QKINFO'");
        tdef = static_cast<std::size_t>(id->value(0).as<std::int64_t>()) & 0xFFFFFF;
    }
    bytes[tdef * page_size + 16] = static_cast<char>(bytes[tdef * page_size + 16] + 5);  // the row count
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    const PatchRun run = Apply(file);
    EXPECT_FALSE(run.patched);
    ASSERT_EQ(run.host.reports.size(), 1u);
    EXPECT_EQ(run.host.reports[0].number, 3049);
    EXPECT_EQ(run.host.reports[0].context, texts::kDamagedContext);
    EXPECT_NE(run.host.reports[0].description.find("table QKINFO"), std::string::npos)
        << run.host.reports[0].description;
    EXPECT_EQ(run.host.outcome, "The patch was not applied. The data file was not changed.");
    EXPECT_TRUE(run.calls->empty());
    EXPECT_TRUE(ReadBytes(file) == bytes);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

TEST(UpdatesEmpty, GetsItsFirstRowWithoutMoveLast) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kNeedsPosixShell;
#endif
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-updates-empty.mdb"), dir / "TAVOData.mdb");
    const PatchRun run = Apply(file);
    EXPECT_TRUE(run.host.reports.empty()) << run.host.reports[0].description;
    EXPECT_EQ(std::count(run.calls->begin(), run.calls->end(), "MoveLast"), 0);
    ExpectHistoryRow(file, FixturePath("tavo-updates-empty.mdb"), run.host.today);
}

TEST(UpdatesNoBuild, ReportsBeforeUpdateAndKeepsTheTablePatch) {
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-updates-no-build.mdb"), dir / "TAVOData.mdb");
    const PatchRun run = Apply(file);
    EXPECT_TRUE(run.patched);
    ASSERT_EQ(run.host.reports.size(), 1u);
    EXPECT_EQ(run.host.reports[0].number, 3265);
    EXPECT_EQ(run.host.reports[0].context, "Write to Update");
    EXPECT_EQ(run.calls->back(), "AddNew");  // no Update after it
    EXPECT_EQ(DumpTable(file, "updates"), DumpTable(FixturePath("tavo-updates-no-build.mdb"), "updates"));
    EXPECT_EQ(DumpTable(file, "QKINFO"), ExpectedQkinfo(DumpTable(FixturePath("tavo-updates-no-build.mdb"), "QKINFO")));
    EXPECT_EQ(CheckFile(file), std::vector<std::string>{});
}

// clsDataAccess's own contract.

TEST(OpenData, MissingOrUnopenableFilesLeaveItClosedSilently) {
    ScratchDir dir;
    std::ofstream(dir.path() / "garbage.mdb") << std::string(4096, 'x');
    std::ofstream(dir.path() / "empty.mdb");
    fs::create_directories(dir.path() / "folder.mdb");
    for (const fs::path& p : {dir.path() / "missing.mdb", dir.path() / "garbage.mdb", dir.path() / "empty.mdb",
                              dir.path() / "folder.mdb", fs::path()}) {
        clsDataAccess data;
        data.SetDataFile(p.string());
        EXPECT_NO_THROW(data.OpenData()) << p;
        EXPECT_FALSE(data.IsOpen()) << p;
    }
}

TEST(OpenRecordset, QueriesThatCannotRunGiveAnEmptyReference) {
    ScratchDir dir;
    auto data = OpenFile(scratch_copy(FixturePath("tavo-new.mdb"), dir / "TAVOData.mdb"));
    EXPECT_EQ(data->OpenRecordset("select [v-factor] from QKINFO where ID=28"), nullptr);
    EXPECT_EQ(data->OpenRecordset("Select * from nosuchtable"), nullptr);
    EXPECT_EQ(data->OpenRecordset("this is not sql"), nullptr);
    EXPECT_NE(data->OpenRecordset("select [v-factor required] from QKINFO where ID=28"), nullptr);
}

TEST(Recordset, MembersTheProgramUses) {
    ScratchDir dir;
    auto data = OpenFile(scratch_copy(FixturePath("tavo-old.mdb"), dir / "TAVOData.mdb"));

    RecordsetRef rs = data->OpenRecordset("Select ID,Comment from QKINFO where ID=28");
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->State(), adStateOpen);
    EXPECT_FALSE(rs->Bof());
    EXPECT_FALSE(rs->Eof());
    EXPECT_EQ(rs->Fields().Item("comment").Value(), Variant(std::string("Oral flora.")));  // any case
    EXPECT_EQ(rs->Fields().Item("id").Value(), Variant(std::int32_t{28}));
    expect_error(3265, [&] { rs->Fields().Item("Oxidase"); });
    rs->Close();
    EXPECT_EQ(rs->State(), adStateClosed);
    EXPECT_THROW(rs->Bof(), Error);

    rs = data->OpenRecordset("Select ID,[Oxidase] from QKINFO where ID = 999");
    ASSERT_NE(rs, nullptr);
    EXPECT_TRUE(rs->Bof() && rs->Eof());
    expect_error(3021, [&] { rs->Fields().Item("Oxidase").SetValue(std::string("*")); });

    rs = data->OpenRecordset("Select * from updates");
    rs->MoveLast();
    EXPECT_EQ(rs->Fields().Item("Date").Value(), Variant(Date{2004, 5, 19}));
    EXPECT_EQ(rs->Fields().Item("Build").Value(), Variant(std::int16_t{68}));
}

// A day written through a field reads back as that day, from the field and
// from the engine: leap days, the days around the file's day 0 and dates
// before it, whose time of day counts forwards.
TEST(Recordset, DatesRoundTripAsTheirDay) {
    struct Case {
        Date date;
        std::string stored;
    };
    const Case cases[] = {
        {{2004, 2, 29}, "2004-02-29T00:00:00"},  {{2000, 2, 29}, "2000-02-29T00:00:00"},
        {{1900, 3, 1}, "1900-03-01T00:00:00"},   {{1899, 12, 30}, "1899-12-30T00:00:00"},
        {{1899, 12, 29}, "1899-12-29T00:00:00"}, {{1600, 2, 29}, "1600-02-29T00:00:00"},
        {{100, 1, 1}, "0100-01-01T00:00:00"},    {{9999, 12, 31}, "9999-12-31T00:00:00"},
    };
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-old.mdb"), dir / "TAVOData.mdb");
    std::string last_id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            auto data = OpenFile(file);
            RecordsetRef rs = data->OpenRecordset("Select * from updates");
            rs->MoveLast();
            rs->Fields().Item("Date").SetValue(c.date);
            rs->Update();
            rs = data->OpenRecordset("Select * from updates");
            rs->MoveLast();
            EXPECT_EQ(rs->Fields().Item("Date").Value(), Variant(c.date));
            rs.reset();
            EXPECT_TRUE(data->CloseData());
        }
        const TableDump updates = DumpTable(file, "updates");
        ASSERT_FALSE(updates.empty());
        if (last_id.empty())
            last_id = std::max_element(updates.begin(), updates.end(), [](const auto& a, const auto& b) {
                          return std::stoi(a.first) < std::stoi(b.first);
                      })->first;
        EXPECT_EQ(updates.at(last_id).at("date"), c.stored);
    }
}

TEST(Transaction, RollbackLeavesTheFileByteForByte) {
    ScratchDir dir;
    const fs::path file = scratch_copy(FixturePath("tavo-old.mdb"), dir / "TAVOData.mdb");
    const std::string before = ReadBytes(file);
    {
        auto data = OpenFile(file);
        data->BeginTrans();
        RecordsetRef rs = data->OpenRecordset("Select ID,[Oxidase] from QKINFO where ID = 28");
        rs->Fields().Item("Oxidase").SetValue(std::string("*"));
        rs->Update();
        rs.reset();
        data->ExecuteSql("alter table QKINFO add [V-Factor Required] varchar(2)");
        data->ExecuteSql("Update QKINFO set [V-Factor Required]=[V-Factor]");
        data->RollbackTrans();
        EXPECT_TRUE(data->CloseData());
    }
    EXPECT_TRUE(ReadBytes(file) == before);
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

}  // namespace
}  // namespace tavo::testing
