// Every table of every sample file read by the engine equals its sidecar
// document: schema, indexes, row count and every value of every row.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support.h"

namespace {

using namespace tabletest;
using jsonlite::Value;

// Sidecar type names and the engine's column types. The map is built on the first call and then
// shared. A name not listed here fails the schema check, so a new type needs an entry.
const std::map<std::string, jet::ColumnType>& sidecar_types() {
    static const std::map<std::string, jet::ColumnType> m{
        {"BOOLEAN", jet::ColumnType::Boolean}, {"BYTE", jet::ColumnType::Byte},
        {"INT", jet::ColumnType::Integer},     {"LONG", jet::ColumnType::Long},
        {"MONEY", jet::ColumnType::Currency},  {"FLOAT", jet::ColumnType::Single},
        {"DOUBLE", jet::ColumnType::Double},   {"SHORT_DATE_TIME", jet::ColumnType::DateTime},
        {"BINARY", jet::ColumnType::Binary},   {"TEXT", jet::ColumnType::Text},
        {"OLE", jet::ColumnType::OLE},         {"MEMO", jet::ColumnType::Memo},
        {"GUID", jet::ColumnType::Guid},       {"NUMERIC", jet::ColumnType::Numeric}};
    return m;
}

// The flags list is optional in a sidecar; without it the column counts as having none.
bool has_flag(const Value& col, const char* flag) {
    if (const Value* f = col.find("flags"))
        for (const Value& x : f->items)
            if (x.text == flag) return true;
    return false;
}

using Row = std::vector<std::optional<std::string>>;

// Formats a row for failure messages. A null prints as NULL, which looks the same as a text with
// those letters.
std::string show(const Row& r) {
    std::string s = "(";
    for (std::size_t i = 0; i < r.size(); ++i) s += (i ? ", " : "") + (r[i] ? *r[i] : std::string("NULL"));
    return s + ")";
}

// Totals for one folder. The tests demand at least one file, since a folder without any would
// otherwise pass unchecked.
struct Counts {
    int files = 0, tables = 0;
    long rows = 0;
};

// A failed ASSERT leaves only this function, so check_folder still goes on to check the rows. That
// is also why it returns void, as these macros require.
void check_schema(const jet::TableInfo& info, const Value& t, const std::string& where) {
    const Value& cols = t["columns"];
    ASSERT_EQ(info.columns.size(), cols.items.size()) << where;
    // Columns are compared by position, so their order has to match; the size check above keeps
    // the index in range.
    for (std::size_t i = 0; i < cols.items.size(); ++i) {
        const Value& c = cols.items[i];
        const jet::ColumnInfo& ci = info.columns[i];
        std::string w = where + " column " + c["name"].text;
        EXPECT_EQ(ci.name, c["name"].text) << w;
        auto ty = sidecar_types().find(c["type"].text);
        ASSERT_NE(ty, sidecar_types().end()) << w << " type " << c["type"].text;
        // Compared as int so that a failure prints a number.
        EXPECT_EQ(int(ci.type), int(ty->second)) << w;
        // The length is optional and compared for Text only. The reader keeps numbers as text, so
        // max_chars is turned into text too.
        if (const Value* len = c.find("length"); len && ci.type == jet::ColumnType::Text) {
            EXPECT_EQ(std::to_string(ci.max_chars), len->text) << w;
        }
        EXPECT_EQ(ci.fixed, has_flag(c, "fixedLength")) << w;
        EXPECT_EQ(ci.autonumber, has_flag(c, "autoNumber")) << w;
        EXPECT_EQ(ci.compressed_unicode, has_flag(c, "compressedUnicode")) << w;
    }
    const Value& idx = t["indexes"];
    ASSERT_EQ(info.indexes.size(), idx.items.size()) << where;
    for (const Value& x : idx.items) {
        std::string w = where + " index " + x["name"].text;
        // Indexes are looked up by name, so the two sides may list them in different orders.
        // Within an index the order of the columns does matter and is compared by position.
        auto it = std::find_if(info.indexes.begin(), info.indexes.end(),
                               [&](const jet::IndexInfo& ii) { return ii.name == x["name"].text; });
        ASSERT_NE(it, info.indexes.end()) << w;
        ASSERT_EQ(it->columns.size(), x["columns"].items.size()) << w;
        for (std::size_t k = 0; k < it->columns.size(); ++k) {
            EXPECT_EQ(it->columns[k].column, x["columns"].items[k]["name"].text) << w;
            EXPECT_EQ(it->columns[k].ascending, x["columns"].items[k]["order"].text == "ASC") << w;
        }
        // operator[] throws on a missing key, so a sidecar has to state these five properties for
        // each index.
        EXPECT_EQ(it->primary, x["primary"].boolean) << w;
        EXPECT_EQ(it->unique, x["unique"].boolean) << w;
        EXPECT_EQ(it->ignore_nulls, x["ignoreNulls"].boolean) << w;
        EXPECT_EQ(it->required, x["required"].boolean) << w;
        EXPECT_EQ(it->foreign_key, x["foreignKey"].boolean) << w;
    }
}

void check_rows(jet::Database& db, const jet::TableInfo& info, const Value& t, const std::string& where,
                Counts& counts) {
    const Value& cols = t["columns"];
    std::vector<std::string> types;
    for (const Value& c : cols.items) types.push_back(c["type"].text);

    // Primary-key positions, if the sidecar names a primary key.
    std::vector<std::size_t> key;
    for (const Value& x : t["indexes"].items)
        if (x["primary"].boolean)
            for (const Value& kc : x["columns"].items)
                for (std::size_t i = 0; i < cols.items.size(); ++i)
                    if (cols.items[i]["name"].text == kc["name"].text) key.push_back(i);

    std::vector<Row> expected;
    for (const Value& r : t["rows"].items) {
        Row row;
        for (std::size_t i = 0; i < cols.items.size(); ++i) {
            // A sidecar row may leave a column out, and that counts as null.
            const Value* v = r.find(cols.items[i]["name"].text);
            if (!v || v->is_null()) row.emplace_back();
            else row.emplace_back(canonical_sidecar_text(v->text, types[i]));
        }
        expected.push_back(std::move(row));
    }

    std::vector<Row> actual;
    auto c = db.open_table(info.name);
    // Guards the reads below, which take as many values as the sidecar has columns.
    ASSERT_EQ(c->columns().size(), cols.items.size()) << where;
    for (; !c->eof(); c->move_next()) {
        Row row;
        for (std::size_t i = 0; i < cols.items.size(); ++i) row.push_back(sidecar_text(c->value(i)));
        actual.push_back(std::move(row));
    }
    // The rows actually scanned are held against two separate counts: the sidecar's and the one
    // the table stores about itself.
    EXPECT_EQ(actual.size(), std::stoul(t["rowCount"].text)) << where << ": rows scanned vs sidecar rowCount";
    EXPECT_EQ(std::size_t(info.row_count), actual.size()) << where << ": TDEF row count vs rows scanned";

    // Cuts a row down to its key columns. Keys compare as text, so 10 sorts before 9; that does no
    // harm, because both sides are sorted the same way.
    auto key_of = [&](const Row& r) {
        Row k;
        for (std::size_t i : key) k.push_back(r[i]);
        return k;
    };
    // Row order is not part of the comparison, so both sides are sorted before pairing. A key
    // keeps a row with one wrong value next to its counterpart; without a key whole rows are
    // sorted, and one difference may pair it with another row.
    if (key.empty()) {
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
    } else {
        auto by_key = [&](const Row& a, const Row& b) { return key_of(a) < key_of(b); };
        std::sort(expected.begin(), expected.end(), by_key);
        std::sort(actual.begin(), actual.end(), by_key);
    }
    int reported = 0;
    // Stops starting new rows after five reports, so one broken table does not flood the log; a
    // single row may still push past five. Surplus rows on either side are left to the count
    // checks above.
    for (std::size_t r = 0; r < std::min(expected.size(), actual.size()) && reported < 5; ++r) {
        // Different keys mean different rows, so comparing their columns would only add noise. If
        // the engine lacks row 2 of 1, 2, 3, the second pair is 3 against 2, and later pairs are
        // shifted as well.
        if (!key.empty() && key_of(expected[r]) != key_of(actual[r])) {
            ADD_FAILURE() << where << ": row key " << show(key_of(actual[r])) << " where the sidecar has "
                          << show(key_of(expected[r]));
            ++reported;
            continue;
        }
        for (std::size_t i = 0; i < cols.items.size(); ++i) {
            if (expected[r][i] == actual[r][i]) continue;
            ADD_FAILURE() << where << " row " << (key.empty() ? show(actual[r]) : show(key_of(actual[r]))) << " column "
                          << cols.items[i]["name"].text << ": engine " << (actual[r][i] ? *actual[r][i] : "NULL")
                          << ", sidecar " << (expected[r][i] ? *expected[r][i] : "NULL");
            ++reported;
        }
    }
    counts.rows += long(actual.size());
}

// Checks each file that has a sidecar: first the table names and the format, then the schema and
// rows of each table. Results are added to counts, which the caller owns.
void check_folder(const fs::path& dir, Counts& counts) {
    for (const fs::path& file : files_with_sidecars(dir)) {
        SCOPED_TRACE(file.string());
        Value doc = jsonlite::parse(read_file(file.string() + ".json"));
        auto db = jet::Database::open(file);
        const Value& tables = doc["tables"];
        // Sets, so only the names are compared here and not their order.
        std::set<std::string> want, got;
        for (const auto& [name, t] : tables.members) want.insert(name);
        for (const std::string& n : db->table_names()) got.insert(n);
        EXPECT_EQ(got, want) << file << ": user tables";
        // V1997 means Jet3; any other format name is expected to be Jet4.
        EXPECT_EQ(db->format(), doc["fileFormat"].text == "V1997" ? jet::Format::Jet3 : jet::Format::Jet4) << file;
        for (const auto& [name, t] : tables.members) {
            std::string where = file.filename().string() + " " + name;
            // Throws if the engine does not know the table, which ends the test at this file.
            jet::TableInfo info = db->table_info(name);
            check_schema(info, t, where);
            check_rows(*db, info, t, where, counts);
            std::printf("checked %s: %s (%s rows)\n", file.filename().string().c_str(), name.c_str(),
                        t["rowCount"].text.c_str());
            ++counts.tables;
        }
        ++counts.files;
    }
}

TEST(Sidecars, CorpusFilesReadExactlyAsDocumented) {
    JET_REQUIRE_CORPUS();
    Counts counts;
    check_folder(corpus_dir(), counts);
    EXPECT_GT(counts.files, 0);
    std::printf("corpus: %d files, %d tables, %ld rows\n", counts.files, counts.tables, counts.rows);
}

TEST(Sidecars, FixtureFilesReadExactlyAsDocumented) {
    // Checked before the folder is walked, so missing test data skips the test and does not fail
    // it.
    if (!fs::is_directory(test_data_dir())) GTEST_SKIP() << "no test data at " << test_data_dir();
    Counts counts;
    check_folder(test_data_dir(), counts);
    EXPECT_GT(counts.files, 0);
    std::printf("fixtures: %d files, %d tables, %ld rows\n", counts.files, counts.tables, counts.rows);
}

}  // namespace
