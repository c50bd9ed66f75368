// A cursor's field views against its values: exports read the first, every
// other caller the second, so the two must agree for every column type,
// every stored form of text, NULL, rows written before a column existed, a
// query's chosen columns and a row being edited.
#include "write_util.h"

namespace {

using namespace writetest;

jet::Value as_value(const jet::FieldView& f) {
    using K = jet::FieldView::Kind;
    switch (f.kind) {
        case K::Null: return jet::Value::null();
        case K::Boolean: return jet::Value::boolean(f.boolean);
        case K::Integer: return jet::Value::integer(f.integer);
        case K::Single: return jet::Value::single(f.single);
        case K::Double: return jet::Value::real(f.real);
        case K::Text: return jet::Value::text(std::string(f.text));
        case K::Other: break;
    }
    return *f.value;
}

// Every row through fields(), field(i) and value(i); returns the rows seen.
std::size_t expect_views_match(jet::Cursor& c) {
    std::size_t rows = 0;
    for (c.move_first(); !c.eof(); c.move_next(), ++rows) {
        const std::vector<jet::FieldView>& all = c.fields();
        EXPECT_EQ(all.size(), c.columns().size());
        for (std::size_t i = 0; i < c.columns().size() && i < all.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(rows) + ", column " + c.columns()[i].name);
            const jet::Value expected = c.value(i);
            EXPECT_EQ(as_value(all[i]), expected) << "fields() gives '" << jet::to_display_text(as_value(all[i]))
                                                  << "' for '" << jet::to_display_text(expected) << "'";
            EXPECT_EQ(as_value(c.field(i)), expected) << "for '" << jet::to_display_text(expected) << "'";
        }
    }
    return rows;
}

std::string sql_text(const char* s) { return s ? "'" + std::string(s) + "'" : "NULL"; }

struct RowCase {
    const char* text;    // goes to every text column
    const char* number;  // to every number column, as a literal
    const char* flag;    // Yes/No
};

// Text the page holds as compressed ASCII (read in place), compressed with
// bytes above 0x7F, as two-byte characters, empty, with quotes; numbers at
// their types' edges; and NULL.
const std::vector<RowCase>& row_cases() {
    static const std::vector<RowCase> c{
        {"abc", "1", "true"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "-1", "false"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "127", "true"},
        {"", "0", "false"},
        {"say \"\"hi\"\", then, go", "255", "true"},
        {"0123456789", "100", "false"},
        {nullptr, nullptr, nullptr},
    };
    return c;
}

TEST(FieldView, EveryKindAgreesWithTheCursorsValues) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "field-views.mdb");
    {
        auto db = open_rw(f);
        for (const char* add :
             {"c_text varchar(10)", "c_ctext text(40) with compression", "c_long_text text(255)", "c_short short",
              "c_long long", "c_byte byte", "c_bit bit", "c_double double", "c_single single", "c_currency currency",
              "c_date datetime", "c_memo memo", "c_dec decimal(10,2)"})
            db->execute(std::string("ALTER TABLE QKINFO ADD COLUMN ") + add);
        int id = 9000;
        for (const RowCase& r : row_cases()) {
            const std::string t = sql_text(r.text), n = r.number ? r.number : "NULL";
            const std::string byte = r.number && r.number[0] == '-' ? "1" : n;
            db->execute(
                "INSERT INTO QKINFO (ID, Organism, c_text, c_ctext, c_long_text, c_short, c_long, c_byte, c_bit, "
                "c_double, c_single, c_currency, c_date, c_memo, c_dec) VALUES (" +
                std::to_string(id++) + ", 'o', " + (r.text && std::string(r.text).size() > 10 ? "NULL" : t) + ", " + t +
                ", " + t + ", " + n + ", " + n + ", " + byte + ", " + (r.flag ? r.flag : "false") + ", " +
                (r.number ? n + ".25" : n) + ", " + (r.number ? n + ".5" : n) + ", " + n + ", " +
                (r.number ? "#2021-12-02 10:11:12#" : "NULL") + ", " + t + ", " + n + ")");
        }
        db->execute(
            "INSERT INTO QKINFO (ID, Organism, c_double, c_single, c_long, c_short) VALUES "
            "(9100, 'o', 1e300, -3.4e38, -2147483648, -32768)");
        db->close();
    }
    jet::OpenOptions ro;
    auto db = jet::Database::open(f, ro);
    {
        SCOPED_TRACE("the whole table, old rows without the new columns");
        auto c = db->open_table("QKINFO");
        EXPECT_GT(expect_views_match(*c), row_cases().size());
    }
    {
        SCOPED_TRACE("a query's columns, reordered, with a WHERE");
        auto c = db->query("SELECT c_memo, c_text, ID, c_ctext, c_bit, c_double FROM QKINFO WHERE ID >= 9000");
        EXPECT_EQ(expect_views_match(*c), row_cases().size() + 1);
    }
    for (const char* table : {"QKBIOCODE", "QKNOTES"}) {
        SCOPED_TRACE(table);
        auto c = db->open_table(table);
        EXPECT_GT(expect_views_match(*c), 0u);
    }
}

TEST(FieldView, ARowBeingEditedShowsItsStagedValues) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "field-views-edit.mdb");
    auto db = open_rw(f);
    auto c = db->open_table("QKBIOCODE");
    const std::size_t biocode = *c->column_index("Biocode");
    c->set_value(biocode, jet::Value::text("staged"));
    EXPECT_EQ(as_value(c->field(biocode)), jet::Value::text("staged"));
    EXPECT_EQ(as_value(c->fields()[biocode]), jet::Value::text("staged"));
    EXPECT_EQ(as_value(c->fields()[0]), c->value(0));
    c->cancel_update();
    EXPECT_EQ(as_value(c->field(biocode)), c->value(biocode));
    EXPECT_NE(c->value(biocode), jet::Value::text("staged"));

    c->add_new();
    EXPECT_EQ(as_value(c->field(biocode)), jet::Value::null());
    c->cancel_update();

    for (c->move_first(); !c->eof(); c->move_next()) {
    }
    EXPECT_EQ(jet::testsupport::error_number([&] { c->field(0); }), jet::errc::NoCurrentRecord);
    EXPECT_EQ(jet::testsupport::error_number([&] { c->fields(); }), jet::errc::NoCurrentRecord);
}

// Jet 3 text is code-page bytes: ASCII is read in place, the rest decoded.
TEST(FieldView, Jet3TextAgreesWithTheCursorsValues) {
    JET_REQUIRE_CORPUS_FILE("delColTestV1997.mdb");
    const fs::path f = scratch_copy(corpus_file("delColTestV1997.mdb"), "field-views-jet3.mdb");
    {
        auto db = open_rw(f);
        db->execute("ALTER TABLE Table1 ADD COLUMN c_text text(40)");
        db->execute("ALTER TABLE Table1 ADD COLUMN c_long long");
        for (const char* t : {"plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", ""})
            db->execute(std::string("INSERT INTO Table1 (c_text, c_long) VALUES ('") + t + "', 7)");
        db->close();
    }
    auto db = jet::Database::open(f, jet::OpenOptions{});
    auto c = db->open_table("Table1");
    EXPECT_GE(expect_views_match(*c), 4u);
}

}  // namespace
