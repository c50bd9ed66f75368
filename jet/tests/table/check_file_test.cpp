// The integrity check: every Access-made and fixture file comes out clean,
// and each kind of damage a writer could leave is named.

#include <functional>
#include <optional>

#include "write_util.h"

namespace {

using namespace writetest;

using jet::testsupport::sample_files;

// Puts a line break and two spaces before each problem so the list reads as a block under a
// failure message; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

// Skips when there are no sample files, so a checkout without them does not fail. The file name in
// the message is needed because one loop covers the whole set.
TEST(Check, AccessMadeAndFixtureFilesAreClean) {
    const std::vector<fs::path> files = sample_files();
    if (files.empty()) GTEST_SKIP() << "no sample files";
    for (const fs::path& f : files) {
        auto db = jet::Database::open(f);
        const std::vector<std::string> problems = db->check();
        EXPECT_TRUE(problems.empty()) << f.filename() << ":" << joined(problems);
    }
}

// ---- damage --------------------------------------------------------------------

struct Image {
    // The bytes of the whole file, edited in memory; a change reaches the disk when a test writes
    // this string back over its scratch copy.
    std::string b;
    // Must be set before the offset helpers are used, since they all scale by it or choose the
    // header size from it.
    std::size_t ps;
    std::size_t page(std::uint32_t n) const { return n * ps; }
    // Little-endian read. The casts to uint8_t matter where char is signed: a byte such as 0xFC
    // would otherwise widen to a negative number and spoil the high half.
    std::uint16_t u16(std::size_t at) const {
        return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
    }
    void put16(std::size_t at, std::uint16_t v) {
        b[at] = char(v & 0xFF);
        b[at + 1] = char(v >> 8);
    }
    // The slot table starts right after this header, so with 4096-byte pages the slot of row 1 is
    // at 14 + 2 * 1 = 16 within its page.
    std::size_t header() const { return ps == 4096 ? 14 : 10; }
    // Slot table entry of a row page.
    std::size_t slot(std::uint32_t page_no, unsigned row) const { return page(page_no) + header() + 2 * row; }
    // The mask drops the top three bits of the slot, which carry flags and not position. A slot of
    // 0x4FCF therefore still gives 0x0FCF, which is 4047.
    std::size_t row_start(std::uint32_t page_no, unsigned row) const {
        return page(page_no) + (u16(slot(page_no, row)) & 0x1FFF);
    }
    // Sets or clears page p's bit in the inline map row at (map_page, map_row).
    void map_bit(std::uint32_t map_page, unsigned map_row, std::uint32_t p, bool on) {
        // The map row gives its first page number from byte 1 and its bitmap from byte 5. With a
        // start of 0, page 29 is bit 5 of the fourth bitmap byte, at row + 8. Page p must not be
        // below the start, because the unsigned subtraction would wrap.
        const std::size_t row = row_start(map_page, map_row);
        const std::uint32_t start = std::uint8_t(b[row + 1]) | (std::uint8_t(b[row + 2]) << 8);
        char& byte = b[row + 5 + (p - start) / 8];
        const char m = char(1 << ((p - start) % 8));
        // Rewrites one bit and keeps the other seven, so the neighbouring pages stay mapped as
        // they were and the damage is confined to p.
        byte = on ? char(byte | m) : char(byte & ~m);
    }
};

// The place of a memo value's 12-byte header in the file: the first row of
// table whose column holds a value on a long-value page.
std::optional<std::size_t> long_value_header_offset(const fs::path& file, const std::string& table,
                                                    const std::string& column) {
    // The file is read through the engine here, so the path must still hold a readable database.
    // The result is a plain number and stays usable after this handle closes.
    Opened o = open_internal(file);
    std::unique_ptr<jet::Table> t = o.table(table);
    const jet::ColumnDef* c = t->find_column(column);
    jet::TableScan scan(*o.pager, *t);
    while (auto row = scan.next()) {
        auto slot = t->view(*row).column_bytes(*c);
        // Passes over nulls, values too short to hold the header, and values whose length field
        // has its top bit set, which marks text stored in the row itself.
        if (!slot || slot->size() < 12 || (std::uint8_t((*slot)[3]) & 0x80)) continue;
        // The column bytes point into the page's buffer, so the pointer difference is the offset
        // within the page; adding page number times page size turns it into a file offset.
        return std::size_t(row->data.page) * o.pager->page_size() + std::size_t(slot->data() - row->page->data());
    }
    return std::nullopt;
}

// Offsets of the first two rows of a table's first data page, and that page.
struct TwoRows {
    std::uint32_t page;
    std::size_t first, second;  // file offsets of the rows
};
// Needs a table with at least two rows, as both results are dereferenced. Each offset is worked
// out from its own row's page, while the page returned is that of the first row.
TwoRows first_two_rows(const fs::path& file, const std::string& table) {
    Opened o = open_internal(file);
    std::unique_ptr<jet::Table> t = o.table(table);
    jet::TableScan scan(*o.pager, *t);
    auto a = scan.next(), b = scan.next();
    const std::size_t ps = o.pager->page_size();
    auto at = [&](const jet::StoredRow& r) { return r.data.page * ps + std::size_t(r.bytes.data() - r.page->data()); };
    return {a->data.page, at(*a), at(*b)};
}

struct Damage {
    const char* what;
    const char* file;  // corpus or fixture file
    // Runs before the edited image is written, so the path it receives still names an undamaged
    // copy that the lookup helpers can open.
    std::function<void(Image&, const fs::path&)> apply;
    // Matched as a substring. Unless table is set, the damaged table's name is also cut out of
    // this text, so it must then contain a quoted name after the word table.
    const char* expect;           // text of one reported problem
    const char* table = nullptr;  // the damaged table, when expect does not name it
};

// delColTestV2000.mdb: Table1 has its definition on page 24, its usage maps on
// page 25 (owned, free-space, index maps in rows 2 and 4), its rows on page 29
// (row 0 at 4047, row 1 at 3998) and index roots on pages 26 and 28.
const std::vector<Damage>& damages() {
    // The expected numbers follow from the layout described above. On page 29 the header and two
    // slots take 14 + 2 * 2 = 18 bytes and the lowest row starts at 3998, which leaves 3980;
    // adding one to the field gives the reported 3981. Row 1 moved to 4090 would start beyond
    // 4047, where row 0 begins and row 1 has to end. If a fixture changes, these texts must change
    // with it.
    static const std::vector<Damage> d{
        {"a wrong free-space field", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.put16(b.page(29) + 2, std::uint16_t(b.u16(b.page(29) + 2) + 1)); },
         "page 29 (data of table 'Table1'): free-space field 3981, the rows leave 3980"},
        {"a row count the rows do not have", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.b[b.page(24) + 16] = 3; },
         "table 'Table1': its definition counts 3 rows, the table has 2"},
        {"a data page marked free", "delColTestV2000.mdb", [](Image& b, const fs::path&) { b.map_bit(1, 0, 29, true); },
         "table 'Table1': page 29 (a data page of table 'Table1') is marked free in the global usage map"},
        {"a data page missing from the table's map", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.map_bit(25, 0, 29, false); },
         "table 'Table1': page 29 holds its rows but is not in its usage map"},
        {"a key value changed behind the index", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.b[b.row_start(29, 0) + 2] = 7; },
         "table 'Table1': index 'id': the entry for the row at page 29 row 0 has a key that does not match"},
        {"a row deleted without its index entries", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.put16(b.slot(29, 1), std::uint16_t(b.u16(b.slot(29, 1)) | 0xC000)); },
         "table 'Table1': index 'id2': an entry for page 29 row 1, which is not a live row of the table"},
        {"an index page missing from the index's map", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.map_bit(25, 2, 26, false); },
         "table 'Table1': index 'id': tree page 26 is not in the index's usage map"},
        {"a moved-row pointer to nowhere", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.put16(b.slot(29, 0), std::uint16_t(b.u16(b.slot(29, 0)) | 0x4000)); },
         "table 'Table1': moved row at page 29 row 0: points at page 0, not a data page of the table"},
        {"rows out of order", "delColTestV2000.mdb", [](Image& b, const fs::path&) { b.put16(b.slot(29, 1), 4090); },
         "page 29 (data of table 'Table1'): row 1 starts at 4090, after the end of the row before it (4047)"},
        {"a definition length that does not fit", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.put16(b.page(24) + 8, std::uint16_t(b.u16(b.page(24) + 8) + 2)); },
         "table 'Table1': its definition at page 24 cannot be read"},
        {"a wrong free-space field on an index page", "delColTestV2000.mdb",
         [](Image& b, const fs::path&) { b.put16(b.page(26) + 2, std::uint16_t(b.u16(b.page(26) + 2) + 1)); },
         "table 'Table1': index 'id': index page 26: free space 3599, entries leave 3598"},
        {"a Jet 3 row page with a wrong free-space field", "delColTestV1997.mdb",
         [](Image& b, const fs::path&) { b.put16(b.page(31) + 2, std::uint16_t(b.u16(b.page(31) + 2) + 1)); },
         "page 31 (data of table 'Table1'): free-space field 1993, the rows leave 1992"},
        {"a memo pointing at a row that does not exist", "tavo-old.mdb",
         [](Image& b, const fs::path& f) { b.b[*long_value_header_offset(f, "QKINFO", "Comment") + 4] = char(0xEE); },
         "column 'Comment': its value points at page", "QKINFO"},
        {"two rows with one key in a unique index", "tavo-old.mdb",
         [](Image& b, const fs::path& f) {
             const TwoRows r = first_two_rows(f, "QKTMC");  // ID, a Long at fixed offset 0
             // The two bytes skipped come before the fixed columns in the row. Copying the four
             // bytes of ID gives both rows the same key while the index pages stay as they were.
             for (int k = 0; k < 4; ++k) b.b[r.second + 2 + k] = b.b[r.first + 2 + k];
         },
         "table 'QKTMC': index 'PrimaryKey': unique, but the rows at"},
    };
    return d;
}

// Each case goes through the same steps: copy, damage, check the whole file, check the one table,
// then try to write. The last comparison shows that the refused write left the damaged image byte
// for byte.
TEST(Check, NamesEachKindOfDamage) {
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what);
        // The corpus is tried before the fixtures, and a case whose file is in neither place is
        // passed over without failing.
        fs::path src = corpus_file(d.file);
        if (!fs::exists(src)) src = data_file(d.file);
        if (!fs::exists(src)) continue;
        const fs::path f = scratch_copy(src, std::string("damaged-") + d.file);
        Image b{file_bytes(f), 0};
        // The version byte at 0x14 is 0 for Jet 3, which uses 2048-byte pages; later versions use
        // 4096. It has to be read before apply, whose offsets depend on the page size.
        b.ps = std::uint8_t(b.b[0x14]) >= 1 ? 4096 : 2048;
        d.apply(b, f);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the engine opens it.
        std::ofstream(f, std::ios::binary | std::ios::trunc) << b.b;

        std::vector<std::string> problems;
        {
            // The inner scope closes this database before the same file is opened for writing
            // below.
            auto db = jet::Database::open(f);
            problems = db->check();
        }
        // One damaged byte may lead to several reports, so it is enough that one of them contains
        // the expected text.
        const bool named = std::any_of(problems.begin(), problems.end(),
                                       [&](const std::string& p) { return p.find(d.expect) != std::string::npos; });
        EXPECT_TRUE(named) << "expected: " << d.expect << "\ngot:" << joined(problems);

        // No write builds on it: the damaged table refuses every change and the file stays as it was.
        const std::string text = d.expect;
        // The 7 is the length of the searched text, quote included, so "page 29 (data of table
        // 'Table1')" yields Table1. When d.table is set, the conditional below does not evaluate
        // the substr, so a text without a table name is no problem.
        const std::size_t at = text.find("table '") + 7;
        const std::string table = d.table ? d.table : text.substr(at, text.find('\'', at) - at);
        jet::OpenOptions w;
        w.writable = true;
        auto db = jet::Database::open(f, w);
        const std::vector<std::string> mine = db->check_table(table);
        EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                                [&](const std::string& p) { return p.find(d.expect) != std::string::npos; }))
            << table << ":" << joined(mine);
        try {
            db->execute("DELETE FROM [" + table + "]");
            // Reached when the DELETE returns normally; without it, a write that was let through
            // would pass unnoticed here.
            ADD_FAILURE() << "a write to the damaged table " << table << " went ahead";
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.number(), jet::errc::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        // Closing first means that bytes written on close would count in the comparison too.
        db->close();
        EXPECT_EQ(file_bytes(f), b.b);
    }
}

// Damage in QKINFO must stop neither the check nor the update of QKTMC, through one and the same
// open database.
TEST(Check, ATableFoundWholeIsWrittenAndOthersDamageDoesNotStopIt) {
    const fs::path src = data_file("tavo-old.mdb");
    const fs::path f = scratch_copy(src, "damaged-elsewhere.mdb");
    Image b{file_bytes(f), 4096};
    b.b[*long_value_header_offset(f, "QKINFO", "Comment") + 4] = char(0xEE);
    std::ofstream(f, std::ios::binary | std::ios::trunc) << b.b;
    jet::OpenOptions w;
    w.writable = true;
    auto db = jet::Database::open(f, w);
    EXPECT_TRUE(db->check_table("QKTMC").empty()) << joined(db->check_table("QKTMC"));
    EXPECT_FALSE(db->check_table("QKINFO").empty());
    EXPECT_EQ(db->execute("UPDATE QKTMC SET TestName = 'V' WHERE ID = 12"), 1u);
    // An unknown name has to throw, because an empty list would read as a table without problems.
    EXPECT_THROW(db->check_table("NoSuchTable"), jet::Error);
    db->close();
    auto again = jet::Database::open(f);
    const std::vector<std::string> problems = again->check();
    EXPECT_FALSE(problems.empty());
    // rfind with position 0 matches at the start alone, so this is a prefix test. It shows that
    // the update of QKTMC added no problem outside QKINFO.
    for (const std::string& p : problems) EXPECT_EQ(p.rfind("table 'QKINFO': ", 0), 0u) << p;
}

// The data page holding the row of table whose column ID is id.
std::uint32_t page_of_id(const fs::path& file, const std::string& table, std::int64_t id) {
    Opened o = open_internal(file);
    std::unique_ptr<jet::Table> t = o.table(table);
    const jet::ColumnDef* c = t->find_column("ID");
    jet::TableScan scan(*o.pager, *t);
    while (auto row = scan.next()) {
        jet::RowView v = t->view(*row);
        // Compares decoded values during a plain scan, so the page found does not depend on an
        // index.
        if (t->decode_column(*o.pager, v, *c) == jet::Value::integer(id)) return row->data.page;
    }
    ADD_FAILURE() << "no row " << id << " in " << table;
    // ADD_FAILURE does not leave the function, so a value is still needed; the failure is already
    // recorded.
    return 0;
}

// A table too large to read before a write (QKBIOCODE, 20,000 rows) is
// checked page by page where the write changes it: damage there refuses the
// statement and every later write to the table; damage on a page it does not
// change does not stop it (the whole-file check still names it).
TEST(Check, ALargeTableIsCheckedWhereAWriteChangesIt) {
    const fs::path src = data_file("tavo-old.mdb");
    const std::uint32_t changed = page_of_id(src, "QKBIOCODE", 12345), other = page_of_id(src, "QKBIOCODE", 10);
    // If both rows shared a page, the second case would damage the very page the update changes
    // and its expected result would be wrong.
    ASSERT_NE(changed, other);
    struct Case {
        const char* what;
        std::uint32_t page;  // its free-space field is one too large
        bool refused;
    };
    for (const Case& c : {Case{"the page the update changes", changed, true}, Case{"another page", other, false}}) {
        SCOPED_TRACE(c.what);
        // Stops before the numbers, which depend on how full the page is.
        const std::string expect = "page " + std::to_string(c.page) + " (data of table 'QKBIOCODE'): free-space field";
        const fs::path f = scratch_copy(src, "damaged-large.mdb");
        Image b{file_bytes(f), 4096};
        b.put16(b.page(c.page) + 2, std::uint16_t(b.u16(b.page(c.page) + 2) + 1));
        std::ofstream(f, std::ios::binary | std::ios::trunc) << b.b;
        jet::OpenOptions w;
        w.writable = true;
        auto db = jet::Database::open(f, w);
        // Both outcomes are checked in one block: a refused case must end in the catch, the other
        // must update exactly one row and pass through.
        try {
            EXPECT_EQ(db->execute("UPDATE QKBIOCODE SET Note = 'x' WHERE ID = 12345"), 1u);
            EXPECT_FALSE(c.refused) << "a write to a damaged table went ahead";
        } catch (const jet::Error& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.number(), jet::errc::Corrupt) << e.what();
            EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
            // ID 10 lies on the undamaged page, so this shows that the refusal now covers the
            // whole table and not just the bad page.
            EXPECT_THROW(db->execute("UPDATE QKBIOCODE SET Note = 'y' WHERE ID = 10"), jet::Error);
        }
        const std::vector<std::string> mine = db->check_table("QKBIOCODE");
        EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [&](const std::string& p) {
            return p.find(expect) != std::string::npos;
        })) << joined(mine);
        db->close();
        if (c.refused) {
            // Compared for the refused case alone, since the other case has stored a real change.
            EXPECT_EQ(file_bytes(f), b.b);
        }
    }
}

// ---- the shell --------------------------------------------------------------------

jet::testsupport::CommandResult shell(const std::string& args) {
    // Error output is merged into the captured text, so tests see both streams in out.
    return run_command(shell_quote(JETSQL_PATH) + " " + args + " 2>&1");
}

// A catalog definition whose LvProp column claims another type (as the write
// fuzz target made it): reading a table's rules and writing to it give
// jet::Error, never a failed variant access.
TEST(Check, ACatalogLvPropOfAnotherTypeIsAnErrorNotACrash) {
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "lvprop-type.mdb");
    Image b{file_bytes(f), 4096};
    const std::size_t tdef = b.page(2);  // MSysObjects
    const std::size_t columns = b.u16(tdef + 45);
    // Two 16-bit reads make up one 32-bit little-endian count. Each of these entries takes 12
    // bytes ahead of the column descriptors, so a wrong count would shift every later offset.
    const std::size_t real = std::size_t(b.u16(tdef + 51)) | (std::size_t(b.u16(tdef + 53)) << 16);
    const std::size_t descriptors = tdef + 63 + 12 * real;
    // The names follow the 25-byte descriptors in the same order, so the position of a name is
    // also the index of its descriptor.
    std::size_t name = descriptors + 25 * columns;
    std::optional<std::size_t> lvprop;
    for (std::size_t i = 0; i < columns; ++i) {
        const std::size_t len = b.u16(name);
        std::string text;
        // Keeps the low byte of each two-byte character, which is enough to recognise an ASCII
        // name. LvProp has a length of 12, so the next name starts 14 bytes on.
        for (std::size_t k = 0; k < len; k += 2) text += b.b[name + 2 + k];
        if (text == "LvProp") lvprop = i;
        name += 2 + len;
    }
    ASSERT_TRUE(lvprop);
    b.b[descriptors + 25 * *lvprop] = 0x0C;  // Memo: the blob decodes as text
    std::ofstream(f, std::ios::binary | std::ios::trunc) << b.b;

    jet::OpenOptions w;
    w.writable = true;
    auto db = jet::Database::open(f, w);
    // Returning normally is accepted as well as jet::Error; an exception of another type is not
    // caught here and fails the test. The separate blocks let the update run even if the first
    // call throws.
    try {
        db->table_info("QKINFO");
    } catch (const jet::Error&) {
    }
    try {
        db->execute("UPDATE QKTMC SET TestName = 'V' WHERE ID = 12");
    } catch (const jet::Error&) {
    }
}

TEST(Check, ShellPrintsOkOrEachProblem) {
#ifdef _WIN32
    GTEST_SKIP() << jet::testsupport::kNeedsPosixShell;
#endif
    const fs::path src = data_file("tavo-old.mdb");
    const auto clean = shell(shell_quote(src.string()) + " check");
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.out, "ok\n");

    const fs::path f = scratch_copy(src, "check-shell.mdb");
    Image b{file_bytes(f), 4096};
    const TwoRows r = first_two_rows(f, "QKTMC");
    // Flipping this bit shifts the field by 16 up or down, whatever its value, so it is sure to
    // disagree with the rows.
    b.b[b.page(r.page) + 2] ^= 0x10;  // the free-space field of QKTMC's first data page
    std::ofstream(f, std::ios::binary | std::ios::trunc) << b.b;
    const auto bad = shell(shell_quote(f.string()) + " check");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("page " + std::to_string(r.page) + " (data of table 'QKTMC'): free-space field"),
              std::string::npos)
        << bad.out;
    // A failed check must not print the success line in addition to its problems.
    EXPECT_EQ(bad.out.find("ok\n"), std::string::npos);
}

}  // namespace
