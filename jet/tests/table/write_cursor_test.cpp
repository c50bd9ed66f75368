// The updatable cursor: staged edits, new rows with their AutoNumber, cancel.

#include "write_util.h"

using namespace writetest;
using jet::Value;

TEST(WriteCursor, AddNewEditAndCancel) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "cursor_edits.mdb");
    {
        auto db = open_rw(f);
        auto c = db->open_table("updates");
        const std::size_t id = *c->column_index("ID"), build = *c->column_index("Build"),
                          reason = *c->column_index("reason"), date = *c->column_index("Date");
        ASSERT_TRUE(c->updatable());

        c->add_new();
        EXPECT_TRUE(c->editing());
        EXPECT_TRUE(c->value(id).is_null());
        c->set_value(build, Value::integer(75));
        c->set_value(reason, Value::text("QK1004 patch"));
        c->set_value(date, Value::text("2024-06-01"));  // converted to the column's type
        EXPECT_EQ(c->value(reason), Value::text("QK1004 patch"));
        c->update();
        EXPECT_FALSE(c->editing());
        EXPECT_EQ(c->value(id), Value::integer(4));
        EXPECT_EQ(c->value(date), Value::datetime(jet::make_datetime(2024, 6, 1)));

        c->move_first();
        const Value first_id = c->value(id);
        const Value old_reason = c->value(reason);
        c->set_value(reason, Value::text("not kept"));
        EXPECT_EQ(c->value(reason), Value::text("not kept"));
        c->cancel_update();
        EXPECT_FALSE(c->editing());
        EXPECT_EQ(c->value(reason), old_reason);

        c->set_value(reason, Value::text("edited"));
        c->set_value(build, Value::null());
        c->update();
        EXPECT_EQ(c->value(reason), Value::text("edited"));
        EXPECT_TRUE(c->value(build).is_null());
        EXPECT_EQ(c->value(id), first_id);

        EXPECT_THROW(c->update(), jet::Error);  // nothing staged
        expect_error(jet::errc::ItemNotFound, [&] { c->set_value(99, Value::integer(1)); });

        // A cursor over a query writes to its table too.
        auto q = db->query("SELECT Reason FROM updates WHERE Build = 61");
        ASSERT_FALSE(q->eof());
        q->set_value(0, Value::text("via query"));
        q->update();
        EXPECT_EQ(q->value(0), Value::text("via query"));
    }
    auto db = jet::Database::open(f);
    EXPECT_EQ(engine_value(*db, "updates", "Build", "61", "Reason"), Value::text("via query"));
    EXPECT_EQ(db->table_info("updates").row_count, 4u);
    db->close();
    expect_consistent(f, {"updates"});
    if (have_mdbtools()) {
        auto e = mdb_export(f, "updates");
        ASSERT_TRUE(e);
        ASSERT_EQ(e->rows.size(), 4u);
        const CsvRow* r = e->find("ID", "4");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->at(e->column("Reason")), std::optional<std::string>("QK1004 patch"));
        EXPECT_EQ(r->at(e->column("Build")), std::optional<std::string>("75"));
        EXPECT_NE(e->find("Reason", "edited"), nullptr);
    }
}

TEST(WriteCursor, ReadOnlyDatabaseRefusesWrites) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "cursor_read_only.mdb");
    auto db = jet::Database::open(f);
    auto c = db->open_table("updates");
    c->set_value(*c->column_index("Reason"), Value::text("x"));
    expect_error(jet::errc::ReadOnly, [&] { c->update(); });
    EXPECT_THROW(db->execute("DELETE FROM updates"), jet::Error);
}
