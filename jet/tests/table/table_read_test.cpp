// Reading structures Access leaves behind: moved rows, deleted rows, dropped
// columns, Jet 3 files, long values of every storage kind, damaged files and
// passwords.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "common/error_number.h"
#include "file/header.h"
#include "file/pager.h"
#include "format/lval.h"
#include "format/row_page.h"
#include "support.h"
#include "table/catalog.h"
#include "table/table.h"

namespace {

using jet::testsupport::expect_error;

using namespace tabletest;

// Opens a file's table through the internal layers, to look at slots.
struct Opened {
    std::unique_ptr<jet::Pager> pager;
    std::unique_ptr<jet::Table> table;

    Opened(const fs::path& file, const std::string& name) {
        pager = std::make_unique<jet::Pager>(file, jet::Pager::Options{});
        const auto& h = pager->header();
        jet::Table msys(*pager, jet::kCatalogTdefPage, "MSysObjects", h.format, h.code_page);
        jet::Catalog cat = jet::Catalog::load(*pager, msys);
        const jet::CatalogEntry* e = cat.find(name);
        if (!e) throw std::runtime_error("no table " + name);
        table = std::make_unique<jet::Table>(*pager, e->tdef_page(), e->name, h.format, h.code_page);
    }

    // Slot flags over the table's own data pages.
    std::map<std::uint16_t, int> slot_flag_census() {
        std::map<std::uint16_t, int> census;
        for (std::uint32_t n : table->owned_pages(*pager)) {
            jet::PageRef page = pager->page(n);
            jet::RowPage p{jet::ByteSpan(*page), table->format()};
            if (p.type() != jet::kPageTypeData || p.owner() != table->tdef_page()) continue;
            for (unsigned s = 0; s < p.row_count(); ++s) ++census[p.slot_flags(s)];
        }
        return census;
    }
};

std::size_t sidecar_row_count(const fs::path& file, const std::string& table) {
    jsonlite::Value doc = jsonlite::parse(read_file(file.string() + ".json"));
    return std::stoul(doc["tables"][table]["rowCount"].text);
}

struct Sample {
    const char* file;
    const char* table;
    bool user;  // the sidecar documents it
};

// Jet 3 samples hold moved and deleted rows only in system tables.
TEST(TableRead, MovedRowsAreReadAtTheirTargetOnceUnderTheirHeaderSlot) {
    const Sample samples[] = {{"overflowTestV2000.mdb", "Table1", true},
                              {"overflowTestV2003.mdb", "Table1", true},
                              {"queryTestV1997.mdb", "MSysObjects", false}};
    for (const Sample& s : samples) {
        fs::path f = corpus_dir() / s.file;
        JET_REQUIRE_CORPUS_FILE(f);
        SCOPED_TRACE(s.file);
        Opened o(f, s.table);
        auto census = o.slot_flag_census();
        ASSERT_GT(census[jet::slotflag::Pointer], 0) << "the sample should hold moved rows";
        jet::TableScan scan(*o.pager, *o.table);
        std::set<jet::RowId> ids;
        int moved = 0;
        while (auto r = scan.next()) {
            EXPECT_TRUE(ids.insert(r->id).second) << "a row came twice";
            if (!(r->data == r->id)) {
                ++moved;
                EXPECT_EQ(o.table->read_row(*o.pager, r->data), std::nullopt) << "a target is not a row of its own";
            }
            o.table->decode(*o.pager, *r);
        }
        EXPECT_EQ(moved, census[jet::slotflag::Pointer]);
        EXPECT_EQ(ids.size(), std::size_t(census[0] + census[jet::slotflag::Pointer]));
        if (s.user) {
            EXPECT_EQ(ids.size(), sidecar_row_count(f, s.table));
        }
    }
}

TEST(TableRead, DeletedRowsAreSkipped) {
    const Sample samples[] = {{"delTestV2000.mdb", "Table", true},
                              {"delTestV2003.mdb", "Table", true},
                              {"indexTestV1997.mdb", "MSysACEs", false}};
    for (const Sample& s : samples) {
        fs::path f = corpus_dir() / s.file;
        JET_REQUIRE_CORPUS_FILE(f);
        SCOPED_TRACE(s.file);
        Opened o(f, s.table);
        auto census = o.slot_flag_census();
        ASSERT_GT(census[0xC000], 0) << "the sample should hold deleted rows";
        std::size_t rows = 0;
        jet::TableScan scan(*o.pager, *o.table);
        while (scan.next()) ++rows;
        EXPECT_EQ(rows, std::size_t(census[0]));
        if (s.user) {
            EXPECT_EQ(rows, sidecar_row_count(f, s.table));
        }
    }
}

TEST(TableRead, DroppedColumnsLeaveGapsThatRowsSkip) {
    fs::path f = corpus_dir() / "delColTestV2000.mdb";
    JET_REQUIRE_CORPUS_FILE(f);
    auto db = jet::Database::open(f);
    jet::TableInfo info = db->table_info("table1");
    std::vector<std::uint16_t> numbers;
    for (const auto& c : info.columns) numbers.push_back(c.number);
    EXPECT_EQ(numbers, (std::vector<std::uint16_t>{0, 2, 3, 5}));
    // The first row still carries the dropped columns' bytes (1 and "foo_deleted").
    auto c = db->query("SELECT * FROM Table1 WHERE id = 0");
    ASSERT_FALSE(c->eof());
    EXPECT_EQ(c->value(*c->column_index("id2")), jet::Value::integer(2));
    EXPECT_EQ(c->value(*c->column_index("data")), jet::Value::text("foo"));
    EXPECT_EQ(c->value(*c->column_index("DATA2")), jet::Value::text("foo2"));
}

TEST(TableRead, Jet3FilesReadWithTheirCodePage) {
    fs::path f = corpus_dir() / "testV1997.mdb";
    JET_REQUIRE_CORPUS_FILE(f);
    auto db = jet::Database::open(f);
    EXPECT_EQ(db->format(), jet::Format::Jet3);
    EXPECT_EQ(db->code_page(), 1252);
    auto c = db->query("SELECT A, D, F, G, H, I FROM Table1 WHERE A = 'abcdefg'");
    ASSERT_FALSE(c->eof());
    EXPECT_EQ(c->value(1), jet::Value::integer(222));
    EXPECT_EQ(c->value(2), jet::Value::real(444.555));
    EXPECT_EQ(jet::format_datetime(c->value(3).as<jet::DateTime>()), "1974-09-21T00:00:00");
    EXPECT_EQ(c->value(4), jet::Value::currency({35000}));
    EXPECT_EQ(c->value(5), jet::Value::boolean(true));
    c->move_next();
    EXPECT_TRUE(c->eof());
}

// Memo values stored in the row, in one LVAL row and as a chain of LVAL rows
// all read back as the sidecar has them.
TEST(TableRead, MemoValuesOfEveryStorageKind) {
    fs::path f = test_data_dir() / "tavo-old.mdb";
    jsonlite::Value doc = jsonlite::parse(read_file(f.string() + ".json"));
    std::map<jet::LongValueHeader::Kind, int> kinds;
    for (auto [table, column] : {std::pair{"QKINFO", "Comment"}, std::pair{"QKNOTES", "Note"}}) {
        std::map<std::string, std::string> expected;  // by ID
        for (const auto& r : doc["tables"][table]["rows"].items)
            if (!r[column].is_null()) expected[r["ID"].text] = r[column].text;

        Opened o(f, table);
        const jet::ColumnDef* memo = o.table->find_column(column);
        const jet::ColumnDef* id = o.table->find_column("ID");
        jet::TableScan scan(*o.pager, *o.table);
        std::size_t seen = 0;
        while (auto r = scan.next()) {
            jet::RowView v = o.table->view(*r);
            auto slot = v.column_bytes(*memo);
            if (!slot) continue;
            ++kinds[jet::parse_long_value_header(*slot).kind];
            std::string key = std::to_string(o.table->decode_column(*o.pager, v, *id).as<std::int64_t>());
            EXPECT_EQ(o.table->decode_column(*o.pager, v, *memo).as<std::string>(), expected[key])
                << table << " ID " << key;
            ++seen;
        }
        EXPECT_EQ(seen, expected.size()) << table;
    }
    EXPECT_GT(kinds[jet::LongValueHeader::Kind::Inline], 0);
    EXPECT_GT(kinds[jet::LongValueHeader::Kind::SingleRow], 0);
    EXPECT_GT(kinds[jet::LongValueHeader::Kind::Chain], 0);
}

TEST(TableRead, DamagedOrForeignFilesGiveAClearError) {
    fs::path good = test_data_dir() / "tavo-old.mdb";
    std::string bytes = read_file(good);
    const fs::path& dir = jet::testsupport::scratch_dir();
    struct Case {
        const char* name;
        std::string content;
        std::int32_t error;
    };
    std::string no_catalog = bytes.substr(0, 2 * 4096);  // header and global map, no page 2
    std::string zero_catalog = bytes;
    std::fill(zero_catalog.begin() + 2 * 4096, zero_catalog.begin() + 3 * 4096, '\0');
    const Case cases[] = {
        {"empty.mdb", "", jet::errc::Corrupt},
        {"text.mdb", std::string(5000, 'x'), jet::errc::Corrupt},
        {"half-header.mdb", bytes.substr(0, 1000), jet::errc::Corrupt},
        {"no-catalog.mdb", no_catalog, jet::errc::Corrupt},
        {"zero-catalog.mdb", zero_catalog, jet::errc::Corrupt},
    };
    for (const Case& c : cases) {
        fs::path p = dir / c.name;
        std::ofstream(p, std::ios::binary | std::ios::trunc) << c.content;
        try {
            auto db = jet::Database::open(p);
            for (const auto& t : db->table_names()) db->open_table(t);
            ADD_FAILURE() << c.name << " opened";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), c.error) << c.name << ": " << e.what();
            EXPECT_GT(std::string(e.what()).size(), 10u) << c.name;
        }
    }
    expect_error(jet::errc::FileNotFound, [&] { jet::Database::open(dir / "does-not-exist.mdb"); });
    // A folder keeps the not-found number (callers sort on it) and says what it is.
    const std::string text = expect_error(jet::errc::FileNotFound, [&] { jet::Database::open(dir); });
    EXPECT_NE(text.find("' is a folder, not a database file."), std::string::npos) << text;
}

// Data pages cut off after the catalog: reads fail with Corrupt, never crash.
TEST(TableRead, TruncatedDataPagesGiveCorrupt) {
    fs::path good = test_data_dir() / "tavo-old.mdb";
    std::string bytes = read_file(good);
    fs::path p = jet::testsupport::scratch_dir() / "truncated.mdb";
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 3 / 4096 * 4096);
    try {
        auto db = jet::Database::open(p);
        for (const auto& t : db->table_names())
            for (auto c = db->open_table(t); !c->eof(); c->move_next())
                for (std::size_t i = 0; i < c->columns().size(); ++i) c->value(i);
        ADD_FAILURE() << "every table read in full";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.number(), jet::errc::Corrupt) << e.what();
    }
}

TEST(TableRead, PasswordMustMatchExactly) {
    std::vector<fs::path> sources{test_data_dir() / "tavo-old.mdb"};
    if (fs::exists(corpus_dir() / "testV1997.mdb")) sources.push_back(corpus_dir() / "testV1997.mdb");
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.filename().string());
        fs::path f = with_password(src, "pw-" + src.filename().string(), "Secret7");
        for (std::optional<std::string> given : {std::optional<std::string>{}, std::optional<std::string>{"secret7"},
                                                 std::optional<std::string>{"Secret"}}) {
            jet::OpenOptions o;
            o.password = given;
            const std::string text = expect_error(jet::errc::WrongPassword, [&] { jet::Database::open(f, o); });
            EXPECT_EQ(text.find("Secret7"), std::string::npos) << "the message shows the password";
        }
        jet::OpenOptions o;
        o.password = "Secret7";
        auto db = jet::Database::open(f, o);
        EXPECT_FALSE(db->table_names().empty());
    }
}

}  // namespace

namespace {

// A copy with per-page RC4 encryption (key = encoding key XOR page number).
fs::path encrypted_copy(const fs::path& src, const std::string& name, std::uint32_t enc_key) {
    fs::path dst = scratch_copy(src, name);
    std::string b = read_file(dst);
    const std::uint8_t mask_key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::size_t n = b.at(0x14) == 1 ? 128 : 126, page = b.at(0x14) == 1 ? 4096 : 2048;
    jet::Bytes region(b.begin() + 0x18, b.begin() + 0x18 + long(n));
    jet::rc4_xor(jet::ByteSpan(mask_key, 4), region);
    jet::put_u32le(region, 0x3E - 0x18, enc_key);
    jet::rc4_xor(jet::ByteSpan(mask_key, 4), region);
    std::copy(region.begin(), region.end(), b.begin() + 0x18);
    for (std::size_t p = 1; p * page < b.size(); ++p) {
        std::uint32_t k = enc_key ^ std::uint32_t(p);
        const std::uint8_t key[4] = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16),
                                     std::uint8_t(k >> 24)};
        jet::MutByteSpan pg(reinterpret_cast<std::uint8_t*>(b.data()) + p * page, page);
        jet::rc4_xor(jet::ByteSpan(key, 4), pg);
    }
    std::ofstream(dst, std::ios::binary | std::ios::trunc) << b;
    return dst;
}

TEST(TableRead, EncryptedPagesReadLikeThePlainFile) {
    std::vector<fs::path> sources{test_data_dir() / "tavo-updates-empty.mdb"};
    if (fs::exists(corpus_dir() / "testV1997.mdb")) sources.push_back(corpus_dir() / "testV1997.mdb");
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.filename().string());
        fs::path enc = encrypted_copy(src, "enc-" + src.filename().string(), 0x5A17C0DE);
        auto plain = jet::Database::open(src);
        auto coded = jet::Database::open(enc);
        ASSERT_EQ(coded->table_names(), plain->table_names());
        for (const std::string& t : plain->table_names()) {
            auto a = plain->open_table(t);
            auto b = coded->open_table(t);
            std::size_t rows = 0;
            for (; !a->eof(); a->move_next(), b->move_next(), ++rows) {
                ASSERT_FALSE(b->eof()) << t;
                for (std::size_t i = 0; i < a->columns().size(); ++i) EXPECT_EQ(a->value(i), b->value(i)) << t;
            }
            EXPECT_TRUE(b->eof()) << t;
        }
    }
}

}  // namespace
