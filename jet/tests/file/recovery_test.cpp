// A commit interrupted at any write or flush leaves the file at the old or the
// new state, exactly.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/child_process.h"
#include "common/error_number.h"
#include "file/file_test_util.h"
#include "file/journal.h"
#include "file/pager.h"

namespace jet {
namespace {

using jet::testsupport::ChildArgs;
using jet::testsupport::ChildWork;
using jet::testsupport::error_number;
using jet::testsupport::expect_error;

namespace fs = std::filesystem;
using test::read_file_bytes;

constexpr FaultPlan stop_at_write(std::uint64_t n) { return {FaultPlan::Action::Stop, n}; }

Pager::Options options(FaultPlan fault) {
    Pager::Options o;
    o.writable = true;
    o.fault = fault;
    return o;
}

// The reference change: page 0, two pages in the middle, the last page, and
// two new pages.
void change(Pager& p) {
    p.begin();
    const std::uint32_t pages = p.page_count();
    for (std::uint32_t n : {0u, 9u, 200u, pages - 1}) {
        auto page = p.modify(n);
        for (std::size_t i = 0x200; i < 0x300; ++i) page[i] ^= std::uint8_t(n + i);
    }
    for (int k = 0; k < 2; ++k) {
        auto page = p.modify(p.append_page());
        std::fill(page.begin(), page.end(), std::uint8_t(0xA0 + k));
    }
}

// A transaction larger than the cache (4 pages: it spills past 16 dirty
// pages), spilling at statement ends: page 0, pages changed again after they
// spilled, appended pages.
Pager::Options small_cache(FaultPlan fault) {
    Pager::Options o = options(fault);
    o.cache_pages = 4;
    return o;
}
void big_change(Pager& p) {
    const std::uint32_t pages = p.page_count();
    p.begin();
    for (std::uint32_t k = 0; k < 5; ++k) {
        p.savepoint();
        for (std::uint32_t i = 0; i < 7; ++i) p.modify((k * 13 + i * 29) % pages)[0x300 + k] ^= 0x3C;
        for (int a = 0; a < 2; ++a) std::fill_n(p.modify(p.append_page()).begin(), 64, std::uint8_t(k));
        p.release_savepoint();
    }
}

// The works the children run, on a file and a fault plan.
const ChildWork commit_change("commit_change", [](const ChildArgs& a) {
    Pager p(a.path(0), options(a.fault(1)));
    change(p);
    p.commit();
});
const ChildWork commit_big_change("commit_big_change", [](const ChildArgs& a) {
    Pager p(a.path(0), small_cache(a.fault(1)));
    big_change(p);
    p.commit();
});
const ChildWork open_writable("open_writable", [](const ChildArgs& a) { Pager p(a.path(0), options(a.fault(1))); });
const ChildWork commit_two_pages("commit_two_pages", [](const ChildArgs& a) {
    Pager p(a.path(0), options(a.fault(1)));
    p.begin();
    p.modify(5)[100] ^= 1;
    p.modify(0)[0x200] ^= 1;
    p.commit();
});

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = read_file_bytes(test::test_data_dir() / "tavo-new.mdb");
        // The reference run: how many writes a commit makes and what it leaves.
        reset();
        Pager p(db_, options({}));
        change(p);
        std::uint64_t before = p.write_ops();
        p.commit();
        writes_ = p.write_ops() - before;
        p.close();
        new_ = read_file_bytes(db_);
        ASSERT_NE(new_, old_);
        ASSERT_GE(writes_, 10u);
    }

    void reset() {
        test::write_all(db_, old_);
        fs::remove(journal_);
    }

    // The content a reader sees, page by page.
    Bytes read_through(const Pager::Options& o) {
        Pager p(db_, o);
        Bytes all;
        for (std::uint32_t n = 0; n < p.page_count(); ++n) append(all, *p.page(n));
        return all;
    }

    const char* which(const Bytes& b) const { return b == old_ ? "old" : b == new_ ? "new" : "neither"; }

    test::TempDir dir_;
    fs::path db_ = dir_ / "db.mdb";
    fs::path journal_ = Pager::journal_path(db_);
    Bytes old_, new_;
    std::uint64_t writes_ = 0;
};

TEST_F(RecoveryTest, CrashAtEveryWriteLeavesOldOrNew) {
    int saw_old = 0, saw_new = 0;
    // One past the commit: the folder flush when the pager closes.
    for (std::uint64_t n = 1; n <= writes_ + 1; ++n) {
        SCOPED_TRACE("stop at write " + std::to_string(n));
        reset();
        ASSERT_EQ(commit_change.run(db_, stop_at_write(n)), 86);

        // A reader must not write, yet must see one whole state.
        Bytes disk = read_file_bytes(db_);
        bool hot = fs::exists(journal_);
        Bytes seen = read_through({});
        EXPECT_EQ(read_file_bytes(db_), disk);
        EXPECT_EQ(fs::exists(journal_), hot);
        ASSERT_TRUE(seen == old_ || seen == new_) << which(seen);

        // A writer recovers the file to that same state.
        Pager(db_, options({})).close();
        Bytes recovered = read_file_bytes(db_);
        EXPECT_EQ(recovered, seen) << which(recovered);
        EXPECT_FALSE(fs::exists(journal_));
        (recovered == old_ ? saw_old : saw_new)++;
    }
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);
}

TEST_F(RecoveryTest, CrashDuringRecoveryIsRecoveredAgain) {
    // Stop just before the journal is deleted: the data file holds the new pages
    // and the journal is hot, so recovery has real work.
    std::uint64_t at = writes_ - 1;
    std::uint64_t recovery_writes = 0;
    for (std::uint64_t m = 1;; ++m) {
        SCOPED_TRACE("recovery stopped at write " + std::to_string(m));
        reset();
        ASSERT_EQ(commit_change.run(db_, stop_at_write(at)), 86);
        ASSERT_TRUE(fs::exists(journal_));
        ASSERT_NE(read_file_bytes(db_), old_);
        const int status = open_writable.run(db_, stop_at_write(m));
        Pager(db_, options({})).close();
        EXPECT_EQ(read_file_bytes(db_), old_);
        EXPECT_FALSE(fs::exists(journal_));
        if (status == 0) break;  // recovery finished before write m
        ASSERT_EQ(status, 86);
        recovery_writes = m;
    }
    EXPECT_GE(recovery_writes, 6u);  // four originals, truncate, flush, ...
}

TEST_F(RecoveryTest, FailedWriteLeavesTheFileUnchanged) {
    for (auto action : {FaultPlan::Action::Fail, FaultPlan::Action::DiskFull}) {
        const bool full = action == FaultPlan::Action::DiskFull;
        for (std::uint64_t n = 1; n <= writes_; ++n) {
            SCOPED_TRACE(std::string(full ? "disk full" : "failure") + " at write " + std::to_string(n));
            reset();
            Pager p(db_, options({action, n}));
            change(p);
            try {
                p.commit();
                ADD_FAILURE() << "the commit went on past a failed write";  // its last step is the commit point
                continue;
            } catch (const Error& e) {
                EXPECT_EQ(e.number(), full ? errc::DiskFull : errc::DiskIo);
            }
            EXPECT_FALSE(p.in_transaction());
            if (!full) {
                // Restored at once; the pager stays usable and a retry succeeds.
                EXPECT_FALSE(fs::exists(journal_));
                EXPECT_EQ(*p.page(9), Bytes(old_.begin() + 9 * 4096, old_.begin() + 10 * 4096));
                change(p);
                p.commit();
                p.close();
                EXPECT_EQ(read_file_bytes(db_), new_);
                // The file's bytes right after the failure, read once its pager
                // is closed (Windows lets nobody read it beside its writer):
                // closing a pager with no transaction writes nothing.
                reset();
                {
                    Pager q(db_, options({action, n}));
                    change(q);
                    EXPECT_THROW(q.commit(), Error);
                }
                EXPECT_EQ(read_file_bytes(db_), old_);
                EXPECT_FALSE(fs::exists(journal_));
                continue;
            }
            p.close();
            Pager(db_, options({})).close();  // plays back what could not be restored
            EXPECT_EQ(read_file_bytes(db_), old_);
            EXPECT_FALSE(fs::exists(journal_));
        }
    }
}

// A spilling transaction (big_change) committed: stopped or failed at any
// write or flush, the file is the old or the new one.
TEST_F(RecoveryTest, ASpillingTransactionStoppedOrFailedAnywhereIsOldOrNew) {
    reset();
    std::uint64_t ops = 0;
    {
        Pager p(db_, small_cache({}));
        big_change(p);
        EXPECT_GT(p.stats().page_writes, 0u) << "nothing spilled";
        p.commit();
        ops = p.write_ops();
    }
    const Bytes after = read_file_bytes(db_);
    ASSERT_EQ(after.size(), old_.size() + 10 * 4096);
    auto which_big = [&](const Bytes& b) { return b == old_ ? "old" : b == after ? "new" : "neither"; };

    int saw_old = 0, saw_new = 0;
    for (std::uint64_t n = 1; n <= ops + 1; ++n) {
        SCOPED_TRACE("stop at write " + std::to_string(n));
        reset();
        ASSERT_EQ(commit_big_change.run(db_, stop_at_write(n)), 86);
        const Bytes seen = read_through({});
        ASSERT_TRUE(seen == old_ || seen == after) << which_big(seen);
        Pager(db_, options({})).close();
        const Bytes recovered = read_file_bytes(db_);
        ASSERT_EQ(recovered, seen) << which_big(recovered);
        EXPECT_FALSE(fs::exists(journal_));
        (recovered == old_ ? saw_old : saw_new)++;
    }
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);

    for (std::uint64_t n = 1; n <= ops; ++n) {
        SCOPED_TRACE("failure at write " + std::to_string(n));
        reset();
        int error = 0;
        {
            Pager p(db_, small_cache({FaultPlan::Action::Fail, n}));
            error = error_number([&] {
                big_change(p);
                p.commit();
            });
        }
        Pager(db_, options({})).close();
        // A failed spill that wrote nothing leaves the transaction in memory, to commit whole.
        ASSERT_STREQ(which_big(read_file_bytes(db_)), error == 0 ? "new" : "old");
        EXPECT_TRUE(error == 0 || error == errc::DiskIo) << error;
        EXPECT_FALSE(fs::exists(journal_));
    }
}

// Where a commit stopped: its journal and what the data file then holds.
struct Stopped {
    Bytes journal, data;
};

class JournalDamageTest : public RecoveryTest {
protected:
    // Stops the reference commit at write n of its sequence.
    Stopped stop_at(std::uint64_t n) {
        reset();
        EXPECT_EQ(commit_change.run(db_, stop_at_write(n)), 86);
        return {read_file_bytes(journal_), read_file_bytes(db_)};
    }
    // The first data-file write: the journal is sealed and flushed by then.
    std::uint64_t first_data_write() const { return writes_ - 8; }
};

TEST_F(JournalDamageTest, AJournalThatCannotBeTrustedRefusesEveryOpenAndKeepsBothFiles) {
    // Stopped after two of the six data-file writes: the file is half-written.
    const Stopped s = stop_at(first_data_write() + 2);
    ASSERT_NE(s.data, old_);
    ASSERT_NE(s.data, new_);
    ASSERT_EQ(read_through({}), old_) << "the intact journal is read through";
    const std::size_t rec = 8 + 4096, first = 512, mark = s.journal.size() - 16;
    ASSERT_EQ(s.journal.size(), first + 4 * rec + 16);

    // Another file's journal, stopped at the same point.
    const Bytes foreign = [&] {
        Bytes other = read_file_bytes(test::test_data_dir() / "tavo-old.mdb");
        test::write_all(db_, other);
        fs::remove(journal_);
        EXPECT_EQ(commit_two_pages.run(db_, stop_at_write(4)), 86);  // its header and one record
        return read_file_bytes(journal_);
    }();

    struct Case {
        std::string what;
        std::function<void(Bytes&)> damage;
    };
    std::vector<Case> cases;
    for (std::size_t n : {std::size_t(1), std::size_t(8), std::size_t(51), std::size_t(52), first, first + 4,
                          first + 2000, first + rec, mark, s.journal.size() - 1})
        cases.push_back({"cut to " + std::to_string(n) + " bytes", [n](Bytes& j) { j.resize(n); }});
    auto flip = [](std::size_t at) { return [at](Bytes& j) { j[at] ^= 0x10; }; };
    cases.push_back({"one byte appended", [](Bytes& j) { j.push_back(0); }});
    cases.push_back({"header magic byte flipped", flip(2)});
    cases.push_back({"header page count flipped", flip(20)});
    cases.push_back({"header state flipped", flip(12)});
    cases.push_back({"page number flipped", flip(first + rec)});
    cases.push_back({"page image byte flipped", flip(first + rec + 4 + 1000)});
    cases.push_back({"record checksum flipped", flip(first + 2 * rec - 2)});
    cases.push_back({"end marker flipped", flip(mark + 3)});
    cases.push_back({"end chain flipped", flip(mark + 13)});
    cases.push_back({"last 4 KB zeroed", [](Bytes& j) { std::fill(j.end() - 4096, j.end(), std::uint8_t(0)); }});
    cases.push_back({"another file's journal", [&](Bytes& j) { j = foreign; }});
    cases.push_back({"not a journal", [](Bytes& j) { j.assign(5000, 'x'); }});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes j = s.journal;
        c.damage(j);
        test::write_all(db_, s.data);
        test::write_all(journal_, j);
        for (bool write : {false, true}) {
            Pager::Options o = options({});
            o.writable = write;
            try {
                Pager p(db_, o);
                ADD_FAILURE() << (write ? "writer" : "reader") << " opened beside an untrustworthy journal";
            } catch (const Error& e) {
                EXPECT_EQ(e.number(), errc::Corrupt);
                const std::string text = e.what();
                EXPECT_NE(text.find(db_.string()), std::string::npos) << text;
                EXPECT_NE(text.find(journal_.string()), std::string::npos) << text;
                EXPECT_NE(text.find("keep both files"), std::string::npos) << text;
            }
            EXPECT_EQ(read_file_bytes(db_), s.data);
            ASSERT_TRUE(fs::exists(journal_));
            EXPECT_EQ(read_file_bytes(journal_), j);
        }
    }
}

TEST_F(JournalDamageTest, AJournalProvedHarmlessOrWholeIsDealtWith) {
    struct Case {
        const char* what;
        std::uint64_t stop;    // where the commit stopped
        std::size_t keep;      // journal bytes kept (0: all)
        const char* expected;  // what the file is afterwards
    };
    const std::uint64_t data = first_data_write();
    const Case cases[] = {
        {"created, stopped before its header was written", 2, 0, "old"},
        {"open journal cut in a record", data - 5, 2000, "old"},
        {"open journal with every record, not sealed", data - 3, 0, "old"},
        {"open journal, header only", data - 5, 512, "old"},
        {"sealed, stopped before the data file", data, 0, "old"},
        {"sealed, data file half written", data + 3, 0, "old"},
        {"sealed, stopped just before the journal is deleted", writes_ - 1, 0, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stopped s = stop_at(c.stop);
        ASSERT_TRUE(fs::exists(journal_)) << "the stop left no journal";
        if (c.keep) {
            ASSERT_GT(s.journal.size(), c.keep);
            s.journal.resize(c.keep);
            test::write_all(journal_, s.journal);
        }
        EXPECT_EQ(read_through({}), old_);
        EXPECT_EQ(read_file_bytes(db_), s.data) << "a reader never writes";
        EXPECT_EQ(read_file_bytes(journal_), s.journal);
        Pager(db_, options({})).close();
        EXPECT_STREQ(which(read_file_bytes(db_)), c.expected);
        EXPECT_FALSE(fs::exists(journal_));
    }
}

// A journal left by the engine before spilling existed (version 2: its chain
// starts from every header field) is still played back.
TEST_F(JournalDamageTest, AJournalOfTheVersionBeforeSpillingIsPlayedBack) {
    Stopped s = stop_at(first_data_write() + 3);
    ASSERT_NE(s.data, old_);
    Bytes& j = s.journal;
    const std::size_t rec = 8 + 4096, records = (j.size() - 512 - 16) / rec, mark = j.size() - 16;
    put_u32le(j, 8, 2);
    std::uint32_t chain = crc32(ByteSpan(j).subspan(16, 28));
    for (std::size_t i = 0; i < records; ++i) chain = crc32(ByteSpan(j).subspan(512 + (i + 1) * rec - 4, 4), chain);
    put_u32le(j, 44, chain);
    put_u32le(j, 48, crc32(ByteSpan(j).first(48)));
    put_u32le(j, mark + 12, chain);
    test::write_all(journal_, j);
    EXPECT_EQ(read_through({}), old_);
    Pager(db_, options({})).close();
    EXPECT_STREQ(which(read_file_bytes(db_)), "old");
    EXPECT_FALSE(fs::exists(journal_));
}

TEST_F(JournalDamageTest, NamesTakenByOthersAreNeverFollowed) {
    const fs::path target = dir_ / "elsewhere.bin";
    const Bytes target_bytes(100, 'T');
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::int32_t error;
    };
    std::vector<Case> cases = {
        {"folder", [&] { fs::create_directory(journal_); }, errc::CannotOpen},
        {"foreign regular file", [&] { test::write_all(journal_, target_bytes); }, errc::Corrupt},
    };
#ifndef _WIN32  // where making a link takes a privilege and there are no FIFOs
    cases.push_back({"dangling link", [&] { fs::create_symlink(dir_ / "nowhere", journal_); }, errc::CannotOpen});
    cases.push_back({"link to a file", [&] { fs::create_symlink(target, journal_); }, errc::CannotOpen});
    cases.push_back({"FIFO", [&] { ASSERT_EQ(::mkfifo(journal_.c_str(), 0600), 0); }, errc::CannotOpen});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        test::write_all(target, target_bytes);
        c.plant();
        for (bool write : {false, true}) {
            Pager::Options o = options({});
            o.writable = write;
            expect_error(c.error, [&] { Pager p(db_, o); });
        }
        EXPECT_EQ(read_file_bytes(db_), old_);
        EXPECT_EQ(read_file_bytes(target), target_bytes);
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
        fs::remove_all(journal_);
    }

    // Planted while a writer is open (a link, or a folder on Windows): its
    // commit refuses and changes nothing.
    reset();
    Pager p(db_, options({}));
#ifdef _WIN32
    fs::create_directory(journal_);
#else
    fs::create_symlink(target, journal_);
#endif
    change(p);
    EXPECT_THROW(p.commit(), Error);
    EXPECT_FALSE(p.in_transaction());
    p.close();
    EXPECT_EQ(read_file_bytes(db_), old_);
    EXPECT_EQ(read_file_bytes(target), target_bytes);
#ifdef _WIN32
    EXPECT_TRUE(fs::is_directory(journal_));
#else
    EXPECT_TRUE(fs::is_symlink(journal_));
#endif
}

#ifndef _WIN32  // POSIX permission bits
TEST_F(JournalDamageTest, JournalPermissionsAndUnreadableJournals) {
    fs::permissions(db_, fs::perms::owner_read | fs::perms::owner_write);
    old_ = read_file_bytes(db_);
    const Stopped s = stop_at(first_data_write() + 1);
    struct stat st {};
    ASSERT_EQ(::stat(journal_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "no more access than the data file";
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    fs::permissions(journal_, fs::perms::none);
    for (bool write : {false, true}) {
        Pager::Options o = options({});
        o.writable = write;
        expect_error(errc::CannotOpen, [&] { Pager p(db_, o); });
    }
    EXPECT_EQ(read_file_bytes(db_), s.data);
    fs::permissions(journal_, fs::perms::owner_read);
    Pager(db_, options({})).close();
    EXPECT_EQ(read_file_bytes(db_), old_);
}
#endif

}  // namespace
}  // namespace jet
