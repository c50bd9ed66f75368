// A write that fails at any point of its commit leaves the file at the old
// state or the new one, whole either way.

#include "write_util.h"

using namespace writetest;
using jet::Value;

TEST(WriteFault, AFailureAtEveryWriteLeavesTheOldOrTheNewState) {
    const fs::path original = data_file("tavo-full-pages.mdb");
    std::string note;
    for (int i = 0; i < 3000; ++i) note += "\u0436";  // a two-page chain
    const std::string sql = "UPDATE QKINFO SET Organism = Organism & ' (fault)', Genus = 'Faultia', Comment = '" +
                            note + "' WHERE ID = 28 OR ID = 40";
    bool completed = false;
    for (std::uint64_t at = 1; at < 200 && !completed; ++at) {
        SCOPED_TRACE("failing write " + std::to_string(at));
        const fs::path f = scratch_copy(original, "fault.mdb");
        jet::OpenOptions o;
        o.writable = true;
        o.fault = {jet::FaultPlan::Action::Fail, at};
        try {
            auto db = jet::Database::open(f, o);
            db->execute(sql);
            completed = true;
        } catch (const jet::Error&) {
        }
        auto db = jet::Database::open(f);
        const Value genus = engine_value(*db, "QKINFO", "ID", "40", "Genus");
        const bool applied = genus == Value::text("Faultia");
        EXPECT_EQ(applied, completed);
        EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Genus"),
                  applied ? Value::text("Faultia") : Value::text("Haemophilus"));
        if (applied) {
            EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Comment"), Value::text(note));
        }
        db->close();
        std::vector<std::string> p = table_problems(f, "QKINFO");
        EXPECT_TRUE(p.empty()) << (p.empty() ? "" : p.front());
    }
    EXPECT_TRUE(completed);
}
