// Tables with several indexes under many inserts (index pages split) and
// under column changes, in Jet 4 and Jet 3 files, read back with the engine,
// the shell and mdbtools.

#include "e2e_util.h"

#include <set>

using namespace e2e;
using jet::Value;

namespace {

// Keys in an order that lands all over the key range, not only at its end.
std::vector<int> scattered(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) v[i] = int((std::int64_t(i) * 389) % n);
    return v;
}

std::string key_text(const char* prefix, int k) {
    std::string digits = std::to_string(k);
    return prefix + std::string(5 - digits.size(), '0') + digits;
}

struct InsertCase {
    const char* name;
    bool corpus;
    const char* file;
    const char* table;
    const char* key_column;  // a text column with an index, unique among the new rows
    std::function<std::vector<std::pair<std::string, Value>>(int)> row;  // new row k
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class E2eInserts : public ::testing::TestWithParam<InsertCase> {};

TEST_P(E2eInserts, AThousandRowsSplitEveryIndexAndAreFoundBySeeks) {
    const InsertCase c = GetParam();
    const fs::path src = c.corpus ? corpus_file(c.file) : data_file(c.file);
    if (c.corpus) JET_REQUIRE_CORPUS_FILE(src);
    if (!fs::exists(src)) GTEST_SKIP() << src << " is absent";
    const fs::path f = scratch_copy(src, std::string("e2e_inserts_") + c.name + ".mdb");
    constexpr int kRows = 1000;
    const std::vector<std::size_t> pages_before = index_page_counts(f, c.table);
    std::uint32_t rows_before = 0;
    {
        auto db = open_rw(f);
        rows_before = db->table_info(c.table).row_count;
        const std::vector<int> keys = scattered(kRows);
        // Batches of 100 in a transaction; every other row through a table cursor.
        auto cursor = db->open_table(c.table);
        for (int b = 0; b < kRows; b += 100) {
            db->begin();
            for (int i = b; i < b + 100; ++i) {
                const auto row = c.row(keys[i]);
                if (i % 2 == 0) {
                    std::string cols, values;
                    for (const auto& [name, v] : row) {
                        cols += (cols.empty() ? "[" : ", [") + name + "]";
                        values += (values.empty() ? "" : ", ") +
                                  (v.is<std::string>() ? "'" + v.as<std::string>() + "'" : jet::to_display_text(v));
                    }
                    db->execute(std::string("INSERT INTO [") + c.table + "] (" + cols + ") VALUES (" + values + ")");
                } else {
                    cursor->add_new();
                    for (const auto& [name, v] : row) cursor->set_value(*cursor->column_index(name), v);
                    cursor->update();
                }
            }
            db->commit();
        }
        EXPECT_EQ(db->table_info(c.table).row_count, rows_before + kRows);
    }
    EXPECT_FALSE(fs::exists(journal_of(f)));

    const std::vector<std::size_t> pages_after = index_page_counts(f, c.table);
    ASSERT_EQ(pages_after.size(), pages_before.size());
    for (std::size_t i = 0; i < pages_after.size(); ++i)
        EXPECT_GT(pages_after[i], pages_before[i]) << "index " << i << " did not split";

    expect_consistent(f, {c.table});
    {
        auto db = jet::Database::open(f);
        for (int k = 0; k < kRows; ++k) {
            const std::string key = key_text("n", k);
            auto r = db->query(std::string("SELECT * FROM [") + c.table + "] WHERE " + c.key_column + " = '" + key +
                               "'");
            ASSERT_FALSE(r->eof()) << key << " not found by its index";
            EXPECT_EQ(r->value(*r->column_index(c.key_column)), Value::text(key));
            r->move_next();
            EXPECT_TRUE(r->eof()) << key << " found twice";
        }
    }
    if (have_mdbtools()) {
        auto e = mdb_export(f, c.table);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->rows.size(), rows_before + kRows);
        for (int k = 0; k < kRows; ++k) EXPECT_NE(e->find(c.key_column, key_text("n", k)), nullptr) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, E2eInserts,
    ::testing::Values(
        // Jet 4: 20,000 rows, indexes on the AutoNumber ID, the text Biocode and OrganismID.
        InsertCase{"jet4_biocode", false, "tavo-old.mdb", "QKBIOCODE", "Biocode",
                   [](int k) {
                       return std::vector<std::pair<std::string, Value>>{{"Biocode", Value::text(key_text("n", k))},
                                                                         {"OrganismID", Value::integer(k % 70)},
                                                                         {"Note",
                                                                          Value::text("note " + std::to_string(k))}};
                   }},
        // Jet 3: a text primary key and a second text index.
        InsertCase{"jet3_text_keys", true, "testV1997.mdb", "Table1", "A",
                   [](int k) {
                       return std::vector<std::pair<std::string, Value>>{{"A", Value::text(key_text("n", k))},
                                                                         {"B",
                                                                          Value::text("b " + std::to_string(k % 37))},
                                                                         {"D", Value::integer(k % 300)},
                                                                         {"E", Value::integer(k * 7)}};
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

// QKBIOCODE's new rows also come back by their AutoNumber through the primary key.
TEST(E2eInserts, NewAutoNumbersAreFoundThroughThePrimaryKey) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "e2e_inserts_autonumber.mdb");
    std::vector<std::pair<std::int64_t, std::string>> added;
    {
        auto db = open_rw(f);
        db->begin();
        for (int k = 0; k < 300; ++k)
            db->execute("INSERT INTO QKBIOCODE (Biocode, OrganismID) VALUES ('" + key_text("a", k) + "', 1)");
        db->commit();
        auto c = db->query("SELECT ID, Biocode FROM QKBIOCODE WHERE OrganismID = 1");
        for (; !c->eof(); c->move_next())
            if (c->value(1).as<std::string>().front() == 'a')
                added.emplace_back(c->value(0).as<std::int64_t>(), c->value(1).as<std::string>());
    }
    ASSERT_EQ(added.size(), 300u);
    auto db = jet::Database::open(f);
    std::set<std::int64_t> ids;
    for (const auto& [id, code] : added) {
        EXPECT_GT(id, 20000);
        ids.insert(id);
        auto r = db->query("SELECT Biocode FROM QKBIOCODE WHERE ID = " + std::to_string(id));
        ASSERT_FALSE(r->eof()) << id;
        EXPECT_EQ(r->value(0), Value::text(code));
    }
    EXPECT_EQ(ids.size(), added.size()) << "AutoNumbers repeat";
    EXPECT_EQ(db->check(), std::vector<std::string>{});
}

// ---- add and drop columns on indexed tables, through the shell ----------------

struct AlterCase {
    const char* name;
    bool corpus;
    const char* file;
    const char* table;
    const char* id;           // unique: finds a row again after it moved
    const char* drop;         // an original, unindexed column in the middle of the row
    const char* key_column;   // indexed; where the UPDATE and a seek look
    const char* key_value;    // SQL literal of an existing row
    const char* insert_cols;  // a new row, with the added column
    const char* insert_values;
};
void PrintTo(const AlterCase& c, std::ostream* os) { *os << c.name; }

class E2eAlter : public ::testing::TestWithParam<AlterCase> {};

TEST_P(E2eAlter, AddAndDropColumnsKeepRowsAndIndexes) {
    const AlterCase c = GetParam();
    const fs::path src = c.corpus ? corpus_file(c.file) : data_file(c.file);
    if (c.corpus) JET_REQUIRE_CORPUS_FILE(src);
    if (!fs::exists(src)) GTEST_SKIP() << src << " is absent";
    if (!have_mdbtools()) GTEST_SKIP() << "mdbtools is absent";
    const fs::path f = scratch_copy(src, std::string("e2e_alter_") + c.name + ".mdb");
    const std::string t = c.table;
    auto before = mdb_export(f, t);
    ASSERT_TRUE(before);

    const std::string jetsql = shell_quote(JETSQL_PATH) + " " + shell_quote(f.string());
    auto exec = [&](const std::string& sql) {
        EXPECT_EQ(run_command(jetsql + " exec " + shell_quote(sql)).status, 0) << sql;
    };
    exec("alter table [" + t + "] add [Extra] text(20)");
    exec("alter table [" + t + "] add [Scratch] long");
    exec("UPDATE [" + t + "] SET Extra = 'marked', Scratch = 7 WHERE " + c.key_column + " = " + c.key_value);
    exec("INSERT INTO [" + t + "] (" + c.insert_cols + ", Extra) VALUES (" + c.insert_values + ", 'new row')");
    exec("alter table [" + t + "] drop column [Scratch]");
    exec(std::string("alter table [") + t + "] drop column [" + c.drop + "]");
    EXPECT_EQ(run_command(jetsql + " check").output(), std::optional<std::string>("ok\n"));
    expect_consistent(f, {t});

    const std::string schema =
        run_command("mdb-schema -T " + shell_quote(t) + " " + shell_quote(f.string())).output().value_or("");
    EXPECT_NE(schema.find("[Extra]"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("[Scratch]"), std::string::npos) << schema;
    EXPECT_EQ(schema.find(std::string("[") + c.drop + "]"), std::string::npos) << schema;

    auto after = mdb_export(f, t);
    ASSERT_TRUE(after);
    std::vector<std::string> want_header;
    for (const std::string& h : before->header)
        if (h != c.drop) want_header.push_back(h);
    want_header.push_back("Extra");
    EXPECT_EQ(after->header, want_header);
    ASSERT_EQ(after->rows.size(), before->rows.size() + 1);
    // Every old row keeps every kept value (rows that grew may have moved); only the marked ones have Extra.
    std::size_t marked = 0;
    for (const CsvRow& old : before->rows) {
        const std::string id = *old.at(before->column(c.id));
        const CsvRow* now = after->find(c.id, id);
        ASSERT_NE(now, nullptr) << id;
        for (std::size_t i = 0; i < before->header.size(); ++i)
            if (before->header[i] != c.drop) {
                EXPECT_EQ(now->at(after->column(before->header[i])), old.at(i)) << id << " " << before->header[i];
            }
        const auto& extra = now->at(after->column("Extra"));
        if (extra) {
            EXPECT_EQ(*extra, "marked");
            ++marked;
        }
    }
    EXPECT_GE(marked, 1u);
    EXPECT_NE(after->find("Extra", "new row"), nullptr);

    // The indexes still find rows by key.
    auto db = jet::Database::open(f);
    auto r = db->query("SELECT Extra FROM [" + t + "] WHERE " + c.key_column + " = " + c.key_value);
    ASSERT_FALSE(r->eof());
    EXPECT_EQ(r->value(0), Value::text("marked"));
}

INSTANTIATE_TEST_SUITE_P(Tables, E2eAlter,
                         ::testing::Values(AlterCase{"jet4_biocode", false, "tavo-old.mdb", "QKBIOCODE", "ID",
                                                     "Probability", "OrganismID", "14", "Biocode, OrganismID",
                                                     "'n1', 3"},
                                           AlterCase{"jet4_notes", false, "tavo-2003.mdb", "QKNOTES", "ID", "Note",
                                                     "OrganismID", "5", "OrganismID", "71"},
                                           AlterCase{"jet3_all_types", true, "testV1997.mdb", "Table1", "A", "F", "B",
                                                     "'hijklmnop'", "A, B, I", "'k1', 'b1', true"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
