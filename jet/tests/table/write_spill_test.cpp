// A transaction larger than the page cache: its pages spill to the data file
// at statement ends (originals journaled first), so the whole of it never sits
// in memory. Rolled back, the file is byte for byte as it was; committed, it
// reads whole for the engine and for mdbtools; stopped anywhere, it recovers
// to one or the other.

#include "common/crash_sweep.h"
#include "write_util.h"

using namespace writetest;

namespace {

// Keys spread over the index, so that each statement dirties other leaves.
std::string spread_key(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "S%05u", (unsigned(i) * 7919u) % 100000u);
    return buf;
}

void grow(jet::Database& db, int rows) {
    db.begin();
    for (int i = 0; i < rows; ++i)
        db.execute("INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES ('" + spread_key(i) + "', " +
                   std::to_string(i % 97) + ", 0.25, 'spill " + std::to_string(i) + "')");
}

jet::OpenOptions small_cache(jet::FaultPlan plan = {}) {
    jet::OpenOptions o;
    o.writable = true;
    o.cache_pages = 8;  // the pager spills past 16 dirty pages
    o.fault = plan;
    return o;
}

constexpr int kStoppedRows = 50;

// The spilling transaction the stop test interrupts, committed.
const jet::testsupport::ChildWork grow_and_commit("grow_and_commit", [](const jet::testsupport::ChildArgs& a) {
    auto db = jet::Database::open(a.path(0), small_cache(a.fault(1)));
    grow(*db, kStoppedRows);
    db->commit();
    db->close();
});

}  // namespace

TEST(WriteSpill, ALargeTransactionRollsBackToTheSameBytesAndCommitsWhole) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "spill_large.mdb");
    const std::string original = file_bytes(f);
    {
        auto db = jet::Database::open(f, small_cache());
        grow(*db, 3000);
        EXPECT_TRUE(fs::exists(fs::path(f.string() + "-journal"))) << "nothing spilled";
        EXPECT_NE(file_bytes(f), original) << "nothing spilled";
        db->rollback();
        EXPECT_EQ(db->table_info("QKBIOCODE").row_count, 20000u);
    }
    EXPECT_EQ(file_bytes(f), original);
    EXPECT_FALSE(fs::exists(fs::path(f.string() + "-journal")));

    {
        auto db = jet::Database::open(f, small_cache());
        grow(*db, 3000);
        db->commit();
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(db->table_info("QKBIOCODE").row_count, 23000u);
    for (int i : {0, 1499, 2999}) {
        auto c = db->query("SELECT Note FROM QKBIOCODE WHERE Biocode = '" + spread_key(i) + "'");
        ASSERT_FALSE(c->eof()) << i;
        EXPECT_EQ(c->value(0), jet::Value::text("spill " + std::to_string(i)));
    }
    db->close();
    expect_consistent(f, {"QKBIOCODE"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "QKBIOCODE");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), 23000u);
        const CsvRow* r = e->find("Biocode", spread_key(2000));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Note")), std::optional<std::string>("spill 2000"));
    }
}

TEST(WriteSpill, AStopAnywhereInASpillingTransactionLeavesTheOriginalOrTheCommit) {
    const fs::path original = data_file("tavo-old.mdb");
    const fs::path f = scratch_copy(original, "spill_crash.mdb");
    std::string after;
    {
        auto db = jet::Database::open(f, small_cache());
        grow(*db, kStoppedRows);
        ASSERT_TRUE(fs::exists(fs::path(f.string() + "-journal"))) << "nothing spilled";
        db->commit();
        db->close();
        after = file_bytes(f);
    }
    const jet::testsupport::CrashSweep sweep = jet::testsupport::sweep_stops(original, f, {file_bytes(original), after},
                                                                             grow_and_commit);
    std::printf("[ stops    ] %llu stop points tried; %zu left the original, %zu the commit\n",
                static_cast<unsigned long long>(sweep.stops - 1), sweep.landed[0], sweep.landed[1]);
    EXPECT_GT(sweep.landed[0], 0u);
    EXPECT_GT(sweep.landed[1], 0u);
}
