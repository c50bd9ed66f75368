// Writes that must fail: each gives a jet::Error with the right number and
// leaves every byte of the file as it was, with no journal beside it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "common/child_process.h"
#include "e2e_util.h"

using namespace e2e;

namespace {

struct Unchanged {
    fs::path file;
    std::string bytes;
    explicit Unchanged(const std::string& name, const char* src = "tavo-old.mdb")
        : file(scratch_copy(data_file(src), name)), bytes(file_bytes(file)) {}
    void restore() const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        fs::remove(journal_of(file));
    }
    void expect_unchanged() const {
        EXPECT_TRUE(file_bytes(file) == bytes) << "the file's bytes changed";
        EXPECT_FALSE(fs::exists(journal_of(file))) << "a journal was left behind";
    }
};

// The number of the jet::Error fn throws, or 0.
int error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const jet::Error& e) {
        EXPECT_FALSE(e.description().empty());
        return e.number();
    }
    return 0;
}

// Another writer: opens the file, says so through one pipe and holds it until
// told through the other to let go. Its arguments: the file and the two pipe
// ends, descriptors a forked child shares with its parent.
const jet::testsupport::ChildWork hold_open("hold_open", [](const jet::testsupport::ChildArgs& a) {
    auto db = open_rw(a.path(0));
    char b = 'r';
    if (write(int(a.number(1)), &b, 1) != 1) return 2;
    if (read(int(a.number(2)), &b, 1) != 1) return 3;
    return 0;
});

struct BadStatement {
    const char* sql;
    std::vector<int> numbers;  // any of these
};

TEST(E2eBadInput, StatementsThatFailChangeNoByte) {
    using namespace jet::errc;
    const std::vector<BadStatement> cases = {
        {"UPDATE QKINFO SET Oxidase = 'abc' WHERE ID = 28", {FieldTooSmall}},
        {"UPDATE QKINFO SET Oxidase = '*', Comment = 'x', Catalase = 'abc' WHERE ID = 28", {FieldTooSmall}},
        {"UPDATE NoSuchTable SET Oxidase = '*' WHERE ID = 28", {TableNotFound}},
        {"INSERT INTO NoSuchTable (ID) VALUES (1)", {TableNotFound}},
        {"DELETE FROM NoSuchTable", {TableNotFound}},
        {"alter table NoSuchTable add X text(2)", {TableNotFound}},
        {"UPDATE QKINFO SET NoSuchColumn = '*' WHERE ID = 28", {TooFewParameters, ItemNotFound}},
        {"UPDATE QKINFO SET Oxidase = '*' WHERE NoSuchColumn = 28", {TooFewParameters, ItemNotFound}},
        {"INSERT INTO QKINFO (ID, NoSuchColumn) VALUES (5000, 'x')", {TooFewParameters, ItemNotFound}},
        {"alter table QKINFO drop column NoSuchColumn", {ItemNotFound}},
        {"alter table QKINFO drop column Genus", {IndexedFieldDrop}},
        {"alter table QKINFO drop column ID", {IndexedFieldDrop}},
        {"alter table QKINFO add Genus text(5)", {FieldExists}},
        {"INSERT INTO QKINFO (ID, Organism) VALUES (28, 'again')", {DuplicateKey}},
        // Rows before ID 28 take the new value, then one overflows: the statement is undone whole.
        {"UPDATE QKINFO SET Frequency = 30000 + ID * 100", {NumericOverflow}},
        {"UPDATE QKINFO SET", {SyntaxError}},
    };
    Unchanged u("e2e_bad_statements.mdb");
    for (const BadStatement& c : cases) {
        SCOPED_TRACE(c.sql);
        {
            auto db = open_rw(u.file);
            const int n = error_of([&] { db->execute(c.sql); });
            EXPECT_NE(std::find(c.numbers.begin(), c.numbers.end(), n), c.numbers.end()) << "error " << n;
            // The open database still works after the failure.
            EXPECT_EQ(engine_value(*db, "QKINFO", "ID", "28", "Oxidase"), jet::Value::text("-"));
        }
        u.expect_unchanged();
    }
}

TEST(E2eBadInput, CursorWriteTooLongAndRolledBackPatchChangeNoByte) {
    Unchanged u("e2e_bad_cursor.mdb");
    {
        auto db = open_rw(u.file);
        auto c = db->query("Select ID,[Oxidase] from QKINFO where ID = 28");
        EXPECT_EQ(error_of([&] {
                      c->set_value(*c->column_index("Oxidase"), jet::Value::text("abc"));
                      c->update();
                  }),
                  jet::errc::FieldTooSmall);
        // A one-row write to a row that is not there.
        auto none = db->query("Select ID,[Oxidase] from QKINFO where ID = 4000");
        EXPECT_EQ(error_of([&] {
                      none->set_value(*none->column_index("Oxidase"), jet::Value::text("*"));
                      none->update();
                  }),
                  jet::errc::NoCurrentRecord);
    }
    u.expect_unchanged();
    {
        // As the program does on an error: the patch so far is rolled back.
        auto db = open_rw(u.file);
        db->begin();
        db->execute("UPDATE QKINFO SET Oxidase = '*' WHERE ID = 28");
        db->execute("alter table QKINFO add [V-Factor Required] varchar(2)");
        db->execute("Update QKINFO set [V-Factor Required]=[V-Factor]");
        EXPECT_EQ(error_of([&] { db->execute("alter table QKINFO drop column Genus"); }), jet::errc::IndexedFieldDrop);
        db->rollback();
        EXPECT_FALSE(db->in_transaction());
        // The open database forgets the rolled-back columns too.
        std::vector<std::string> names;
        for (const auto& col : db->table_info("QKINFO").columns) names.push_back(col.name);
        EXPECT_NE(std::find(names.begin(), names.end(), "V-Factor"), names.end());
        EXPECT_EQ(std::find(names.begin(), names.end(), "V-Factor Required"), names.end());
        EXPECT_EQ(error_of([&] { db->query("select [V-Factor Required] from QKINFO where ID = 28"); }),
                  jet::errc::TooFewParameters);
    }
    u.expect_unchanged();
}

// Inside a transaction a failed statement is undone alone; the rest commits.
TEST(E2eBadInput, AFailedStatementInsideATransactionIsUndoneAlone) {
    const std::vector<std::string> good = {"UPDATE QKINFO SET Oxidase = '*' WHERE ID = 28",
                                           "UPDATE QKINFO SET Oxidase = '*' WHERE ID = 40"};
    const fs::path expected = scratch_copy(data_file("tavo-old.mdb"), "e2e_bad_savepoint_expected.mdb");
    {
        auto db = open_rw(expected);
        for (const std::string& sql : good) db->execute(sql);
    }
    const fs::path f = scratch_copy(data_file("tavo-old.mdb"), "e2e_bad_savepoint.mdb");
    {
        auto db = open_rw(f);
        db->begin();
        db->execute(good[0]);
        // Grows comments onto new long-value pages, then overflows Frequency at ID 28.
        EXPECT_EQ(error_of([&] {
                      db->execute("UPDATE QKINFO SET Comment = Comment & '" + std::string(2500, 'g') +
                                  "', Frequency = 30000 + ID * 100");
                  }),
                  jet::errc::NumericOverflow);
        EXPECT_EQ(error_of([&] { db->execute("alter table QKINFO drop column Genus"); }), jet::errc::IndexedFieldDrop);
        db->execute(good[1]);
        db->commit();
    }
    EXPECT_TRUE(file_bytes(f) == file_bytes(expected)) << "the failed statement left bytes behind";
    EXPECT_EQ(table_text(*jet::Database::open(f), "QKINFO"), table_text(*jet::Database::open(expected), "QKINFO"));
    EXPECT_EQ(jet::Database::open(f)->check(), std::vector<std::string>{});
}

TEST(E2eBadInput, ReadOnlyFileIsNotOpenedForWriting) {
    Unchanged u("e2e_bad_read_only.mdb");
    fs::permissions(u.file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(error_of([&] { open_rw(u.file); }), jet::errc::ReadOnly);
    // Reading still works.
    EXPECT_EQ(engine_value(*jet::Database::open(u.file), "QKINFO", "ID", "28", "Oxidase"), jet::Value::text("-"));
    u.expect_unchanged();
    fs::permissions(u.file, fs::perms::owner_write, fs::perm_options::add);
}

TEST(E2eBadInput, FileInUseIsNotOpenedForWriting) {
    Unchanged u("e2e_bad_in_use.mdb");
    // Another writer: a child holds the file open until told to let go.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    jet::testsupport::Child holder = hold_open.start(u.file, ready[1], release[0]);
    // The child's ends only: a child that fails ends the parent's read.
    close(ready[1]);
    close(release[0]);
    char b = 0;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    EXPECT_EQ(error_of([&] { open_rw(u.file); }), jet::errc::FileInUse);
    b = 'g';
    ASSERT_EQ(write(release[1], &b, 1), 1);
    EXPECT_EQ(holder.wait(), 0);
    close(ready[0]);
    close(release[1]);
    EXPECT_NO_THROW(open_rw(u.file));  // the lock went with the writer

    // The lock file another engine keeps beside a file it has open, in either letter case.
    for (const char* ext : {".ldb", ".LDB"}) {
        SCOPED_TRACE(ext);
        const fs::path ldb = fs::path(u.file).replace_extension(ext);
        std::ofstream(ldb) << "";
        EXPECT_EQ(error_of([&] { open_rw(u.file); }), jet::errc::FileInUse);
        fs::remove(ldb);
    }
    u.expect_unchanged();
}

// A write or flush that fails at every point of a statement, for a full disk
// and for an I/O error: the statement fails with that error and the file,
// once reopened, is exactly as before. After a one-off I/O error the same
// open database runs the statement again as a clean run would.
struct FaultedStatement {
    const char* file;
    const char* table;  // what the statement changes
    std::string sql;
};

TEST(E2eBadInput, DiskFullOrIoErrorAtEveryPointOfAStatement) {
    const std::vector<FaultedStatement> cases = {
        {"tavo-old.mdb", "QKINFO",
         "UPDATE QKINFO SET Comment = '" + std::string(3000, 'L') + "', Oxidase = '*' WHERE ID = 28 OR ID = 40"},
        {"tavo-full-pages.mdb", "QKINFO", "UPDATE QKINFO SET Comment = Comment & ' (checked)' WHERE ID < 60"},
        {"tavo-old.mdb", "QKNOTES",
         "INSERT INTO QKNOTES (OrganismID, Note) VALUES (1, '" + std::string(9000, 'n') + "')"},
        {"tavo-old.mdb", "QKINFO", "alter table QKINFO add [V-Factor Required] varchar(2)"},
        {"tavo-old.mdb", "QKINFO", "alter table QKINFO drop column Comment"},
    };
    for (const FaultedStatement& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 60));
        std::string clean;
        {
            const fs::path g = scratch_copy(data_file(c.file), "e2e_bad_fault_clean.mdb");
            open_rw(g)->execute(c.sql);
            clean = table_text(*jet::Database::open(g), c.table);
        }
        for (auto [action, number] : {std::pair{jet::FaultPlan::Action::DiskFull, jet::errc::DiskFull},
                                      std::pair{jet::FaultPlan::Action::Fail, jet::errc::DiskIo}}) {
            SCOPED_TRACE(number);
            Unchanged u("e2e_bad_fault.mdb", c.file);
            std::set<std::string> verified;  // images of the retried statement already read and checked
            std::uint64_t n = 1;
            for (;; ++n) {
                SCOPED_TRACE("fault at " + std::to_string(n));
                {
                    auto db = jet::Database::open(u.file, writable_with({action, n}));
                    const int got = error_of([&] { db->execute(c.sql); });
                    if (got == 0) break;  // the statement needed fewer than n writes
                    EXPECT_EQ(got, number);
                    if (action == jet::FaultPlan::Action::Fail) {
                        u.expect_unchanged();  // the rollback could write, so it is complete
                        EXPECT_NO_THROW(db->execute(c.sql));
                        db->close();
                        if (verified.insert(file_bytes(u.file)).second) {
                            EXPECT_EQ(table_text(*jet::Database::open(u.file), c.table), clean);
                            EXPECT_EQ(jet::Database::open(u.file)->check(), std::vector<std::string>{});
                        }
                        u.restore();
                        continue;
                    }
                }
                open_rw(u.file)->close();  // plays back the journal the failed rollback left
                u.expect_unchanged();
                if (::testing::Test::HasFailure()) break;
            }
            EXPECT_GT(n, 3u) << "the fault never hit the statement";
            std::printf("[ faults   ] error %d: failed cleanly at each of %llu points of %.40s\n", number,
                        static_cast<unsigned long long>(n - 1), c.sql.c_str());
        }
    }
}

}  // namespace
