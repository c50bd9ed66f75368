// The program's patch (PatchAccessoryTests, then WriteUpdateRecord, through
// the real data access component) on each sample layout; the result is read
// back with the engine, its index and map check, and mdbtools, cell by cell
// against the original. The shell runs the same statements as a script.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>

#include "engine_support.h"
#include "recording_host.h"
#include "table/e2e_util.h"
#include "tavo/cls_data_access.h"
#include "tavo/patch.h"

namespace tavo::testing {
namespace {

using namespace e2e;
using jet::Value;

// Serves as the patch name, the Reason expected in the history row, and part of the shell script,
// where it stands between single quotes; an apostrophe in it would end the SQL literal early.
const char kReason[] = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
// Pasted into the script between single quotes too, so this text and the next must stay free of
// apostrophes.
const char kComment28[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. paraphrophilus except H. aphrophilus does not require V-factor.";
const char kComment40[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. aphrophilus except H. paraphrophilus requires V-factor.";

// Pads to two digits for the date text compared with mdb-export: 7 gives "07", 12 gives "12".
// Meant for months and days, so never negative.
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// What the patch changes: QKINFO's columns and the rows of its three tables.
std::string patch_state(jet::Database& db) {
    // Column order, type and width go into the text along with the rows, so a column of the wrong
    // width shows up even when the data agree; the new column's entry ends in "/2".
    std::string out = "QKINFO:";
    for (const jet::ColumnInfo& c : db.table_info("QKINFO").columns)
        out += " " + c.name + "/" + std::to_string(int(c.type)) + "/" + std::to_string(c.max_chars);
    out += "\n";
    for (const char* t : {"QKINFO", "QKTMC", "updates"}) out += std::string("[") + t + "]\n" + table_text(db, t);
    return out;
}

// Apply's table patch and history row on f, dated `day`, as the program sends them.
void PatchFile(const fs::path& f, const Date& day) {
    RecordingHost host;
    host.today = day;
    PatchState state;
    state.sPatchName = kReason;
    auto data = std::make_unique<clsDataAccess>();
    data->SetDataFile(f.string());
    data->OpenData();
    // A throw ends the calling test, whereas a fatal assertion would merely return from this
    // helper and let the caller go on to examine an unpatched file.
    if (!data->IsOpen()) throw std::runtime_error("the data file did not open");
    state.objData = std::move(data);
    EXPECT_TRUE(PatchAccessoryTests(state, host));
    WriteUpdateRecord(state, host);
    FinishPatch(state, host, true);
    // The streamed message is evaluated on failure alone, so front() is never called on an empty
    // list.
    EXPECT_TRUE(host.reports.empty()) << host.reports.front().description;
}

struct Layout {
    const char* file;
    bool older;  // has V-Factor, so the probe succeeds and the columns are swapped
};
// Found by GoogleTest through argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.file; }

class E2ePatch : public ::testing::TestWithParam<Layout> {};

std::string stem(const char* file) { return fs::path(file).stem().string(); }

// Exports of the untouched fixture are taken first, then a scratch copy is patched and compared
// with them, once through the engine and once through mdbtools.
TEST_P(E2ePatch, LeavesTheIntendedDataAndNothingElseChanged) {
    const Layout layout = GetParam();
    const fs::path original = FixturePath(layout.file);
    // Read once and used for both the patch and the expected values, so a run that crosses
    // midnight still compares equal dates.
    const Date day = Today();
    const std::string day_text = std::to_string(day.year) + "-" + two(day.month) + "-" + two(day.day);
    // The column whose values must reappear under "V-Factor Required"; on the newer layout it is
    // that same column.
    const std::string former = layout.older ? "V-Factor" : "V-Factor Required";
    // Ties the layout's flag to the fixture itself, since the expected header and values below
    // depend on it.
    EXPECT_EQ(Column(original, "QKINFO", "V-Factor").present, layout.older);

    // These stay empty without mdbtools, so nothing may dereference them before the early return
    // further down.
    std::optional<Export> info0, tmc0, updates0;
    std::optional<std::string> biocode0, notes0;
    if (have_mdbtools()) {
        info0 = mdb_export(original, "QKINFO");
        tmc0 = mdb_export(original, "QKTMC");
        updates0 = mdb_export(original, "updates");
        biocode0 = run_command("mdb-export " + shell_quote(original.string()) + " QKBIOCODE").output();
        notes0 = run_command("mdb-export " + shell_quote(original.string()) + " QKNOTES").output();
        ASSERT_TRUE(info0 && tmc0 && updates0 && biocode0 && notes0);
    }

    ScratchDir dir;
    const fs::path f = scratch_copy(FixturePath(layout.file), dir / "TAVOData.mdb");
    PatchFile(f, day);
    EXPECT_FALSE(fs::exists(journal_of(f)));

    // The engine's view.
    {
        // The block closes the engine's handle before the file is opened again by the checks that
        // follow.
        auto db = jet::Database::open(f);
        EXPECT_EQ(db->check(), std::vector<std::string>{});
        const jet::TableInfo info = db->table_info("QKINFO");
        bool has_old = false;
        // Points into info.columns, so info must outlive it and stay unmodified.
        const jet::ColumnInfo* req = nullptr;
        for (const auto& c : info.columns) {
            if (c.name == "V-Factor") has_old = true;
            if (c.name == "V-Factor Required") req = &c;
        }
        EXPECT_FALSE(has_old);
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->type, jet::ColumnType::Text);
        EXPECT_EQ(req->max_chars, 2);
        EXPECT_EQ(info.columns.back().name, "V-Factor Required");
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "V-Factor Required"), Value::text("0"));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "40", "V-Factor Required"), Value::text("95"));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Oxidase"), Value::text("*"));
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "40", "Comment"), Value::text(kComment40));
        EXPECT_EQ(engine_value(*db, "QKTMC", "ID", "12", "TestName"), Value::text("V-Factor Required"));
        auto u = db->query("SELECT * FROM updates WHERE Build = 75");
        // Fatal, because the values below need a current row. Moving on once and finding the end
        // then proves that there is exactly one row for this build.
        ASSERT_FALSE(u->eof());
        EXPECT_EQ(u->value(*u->column_index("Date")),
                  Value::datetime(jet::make_datetime(day.year, day.month, day.day)));
        EXPECT_EQ(u->value(*u->column_index("Reason")), Value::text(kReason));
        u->move_next();
        EXPECT_TRUE(u->eof());
    }
    EXPECT_EQ(table_problems(f, "QKINFO"), std::vector<std::string>{});
    expect_mdbtools_reads(f, kTavoTables);
    if (!have_mdbtools()) return;

    // mdbtools' view.
    const std::string schema = run_command("mdb-schema -T QKINFO " + shell_quote(f.string())).output().value_or("");
    EXPECT_TRUE(std::regex_search(schema, std::regex(R"(\[V-Factor Required\]\s+Text \(2\))"))) << schema;
    // The closing bracket matters: "[V-Factor]" does not match inside "[V-Factor Required]".
    EXPECT_EQ(schema.find("[V-Factor]"), std::string::npos) << schema;

    auto info = mdb_export(f, "QKINFO");
    ASSERT_TRUE(info);
    // The former column leaves its place and the new one goes last: a header A, V-Factor, B
    // becomes A, B, V-Factor Required.
    std::vector<std::string> want_header;
    for (const std::string& h : info0->header)
        if (h != former) want_header.push_back(h);
    want_header.push_back("V-Factor Required");
    EXPECT_EQ(info->header, want_header);
    ASSERT_EQ(info->rows.size(), info0->rows.size());
    // Rows are matched by ID and cells by column name, as the swap shifts column positions. With
    // the row counts already equal, a lost row fails the lookup.
    for (const CsvRow& old : info0->rows) {
        const std::string id = *old.at(info0->column("ID"));
        const CsvRow* now = info->find("ID", id);
        ASSERT_NE(now, nullptr) << "row " << id;
        const bool patched = id == "28" || id == "40";
        for (std::size_t i = 0; i < info0->header.size(); ++i) {
            const std::string& col = info0->header[i];
            // Starts from the old cell, nulls included, and is overridden for rows 28 and 40
            // alone. Any other row must carry its V-Factor value over unchanged to the renamed
            // column.
            std::optional<std::string> want = old.at(i);
            if (patched && col == "Oxidase") want = "*";
            if (patched && col == "Comment") want = id == "28" ? kComment28 : kComment40;
            const std::string to = col == former ? "V-Factor Required" : col;
            if (patched && to == "V-Factor Required") want = id == "28" ? "0" : "95";
            EXPECT_EQ(now->at(info->column(to)), want) << "row " << id << " column " << to;
        }
    }

    auto tmc = mdb_export(f, "QKTMC");
    ASSERT_TRUE(tmc);
    ASSERT_EQ(tmc->rows.size(), tmc0->rows.size());
    for (std::size_t r = 0; r < tmc->rows.size(); ++r) {
        CsvRow want = tmc0->rows[r];
        // Compared as an optional, so a null ID simply differs from "12" instead of being
        // dereferenced.
        if (want.at(tmc0->column("ID")) == std::optional<std::string>("12"))
            want.at(tmc0->column("TestName")) = "V-Factor Required";
        EXPECT_EQ(tmc->rows[r], want);
    }

    auto updates = mdb_export(f, "updates");
    ASSERT_TRUE(updates);
    // Fatal, since it guarantees at least one row for the index below: an empty history gives 0 +
    // 1 rows and last = 0.
    ASSERT_EQ(updates->rows.size(), updates0->rows.size() + 1);
    for (std::size_t r = 0; r < updates0->rows.size(); ++r) EXPECT_EQ(updates->rows[r], updates0->rows[r]);
    const std::size_t last = updates->rows.size() - 1;
    EXPECT_EQ(updates->get(last, "Date"), day_text + " 00:00:00");
    // Null, not "0" or an empty string: the patch leaves Major unset.
    EXPECT_EQ(updates->get(last, "Major"), std::nullopt);
    EXPECT_EQ(updates->get(last, "Minor"), "0");
    EXPECT_EQ(updates->get(last, "Build"), "75");
    EXPECT_EQ(updates->get(last, "Reason"), kReason);

    // Tables the patch must not touch are compared as whole export text, so reordered rows would
    // fail as well.
    EXPECT_EQ(run_command("mdb-export " + shell_quote(f.string()) + " QKBIOCODE").output(), biocode0);
    EXPECT_EQ(run_command("mdb-export " + shell_quote(f.string()) + " QKNOTES").output(), notes0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, E2ePatch,
                         ::testing::Values(Layout{"tavo-old.mdb", true}, Layout{"tavo-new.mdb", false},
                                           Layout{"tavo-2003.mdb", true}, Layout{"tavo-full-pages.mdb", true},
                                           Layout{"tavo-updates-empty.mdb", true}),
                         [](const auto& p) {
                             std::string n = stem(p.param.file);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "tavo-full-pages" becomes "tavo_full_pages".
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// The shell runs the patch's statements as a script, one by one; the data
// they leave is the program's patch's.
TEST(E2ePatchShell, ScriptThenCheck) {
    ScratchDir dir;
    const fs::path f = scratch_copy(FixturePath("tavo-old.mdb"), dir / "script.mdb");
    const fs::path script = dir.path() / "patch.sql";
    {
        // The enclosing block closes the stream, so the script is fully on disk before the shell
        // reads it.
        std::ofstream out(script);
        // Order matters in the column swap: add, copy, then drop, or the old values are lost. The
        // values for 28 and 40 come after the copy, which would otherwise overwrite them.
        out << "UPDATE QKINFO SET Oxidase = '*' WHERE ID = 28;\n"
            << "UPDATE QKINFO SET Comment = '" << kComment28 << "' WHERE ID = 28;\n"
            << "UPDATE QKINFO SET Oxidase = '*' WHERE ID = 40;\n"
            << "UPDATE QKINFO SET Comment = '" << kComment40 << "' WHERE ID = 40;\n"
            << "alter table QKINFO add [V-Factor Required] varchar(2);\n"
            << "Update QKINFO set [V-Factor Required]=[V-Factor];\n"
            << "alter table QKINFO drop column [v-factor];\n"
            << "UPDATE QKINFO SET [v-factor required] = '0' WHERE ID = 28;\n"
            << "UPDATE QKINFO SET [v-factor required] = '95' WHERE ID = 40;\n"
            << "UPDATE QKTMC SET TestName = 'V-Factor Required' WHERE ID=12;\n"
            << "INSERT INTO updates ([Date], Minor, Build, Reason) VALUES (#01/02/2025#, 0, 75, '" << kReason
            << "');\n";
    }
    const std::string jetsql = shell_quote(JETSQL_PATH) + " " + shell_quote(f.string());
    ASSERT_EQ(run_command(jetsql + " exec --file " + shell_quote(script.string())).status, 0);
    EXPECT_EQ(run_command(jetsql + " check").output(), std::optional<std::string>("ok\n"));
    // The dropped column can no longer be selected, so the query has to fail.
    EXPECT_NE(run_command(jetsql + " query \"select [v-factor] from QKINFO where ID=28\"").status, 0);

    const fs::path g = scratch_copy(FixturePath("tavo-old.mdb"), dir / "program.mdb");
    // The same day as the script's #01/02/2025#, which is month first: 2 January. Another date
    // would make the history rows differ.
    PatchFile(g, {2025, 1, 2});
    auto a = jet::Database::open(f), b = jet::Database::open(g);
    EXPECT_EQ(patch_state(*a), patch_state(*b));
}

}  // namespace
}  // namespace tavo::testing
