#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <set>
#include <thread>

#include "common/child_process.h"
#include "common/error_number.h"
#include "file/file_test_util.h"
#include "file/pager.h"

namespace jet {
namespace {

using jet::testsupport::error_number;
using jet::testsupport::expect_error;

namespace fs = std::filesystem;
using test::read_file_bytes;

Pager::Options writable() {
    Pager::Options o;
    o.writable = true;
    return o;
}

Bytes page_of(ByteSpan file, std::uint32_t n, std::uint32_t size = 4096) {
    return Bytes(file.begin() + std::size_t(n) * size, file.begin() + std::size_t(n + 1) * size);
}

void fill(MutByteSpan page, std::uint8_t seed) {
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = std::uint8_t(seed + i * 31);
}

class PagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(test::test_data_dir() / "tavo-new.mdb", db_);
        original_ = read_file_bytes(db_);
        pages_ = static_cast<std::uint32_t>(original_.size() / 4096);
    }
    test::TempDir dir_;
    fs::path db_ = dir_ / "db.mdb";
    Bytes original_;
    std::uint32_t pages_ = 0;
};

TEST_F(PagerTest, ReadsPagesAndRefusesPagesBeyondTheEnd) {
    Pager p(db_, {});
    EXPECT_EQ(p.header().format, Format::Jet4);
    EXPECT_EQ(p.page_size(), 4096u);
    EXPECT_EQ(p.page_count(), pages_);
    EXPECT_FALSE(p.writable());
    for (std::uint32_t n : {0u, 1u, 2u, pages_ - 1}) EXPECT_EQ(*p.page(n), page_of(original_, n)) << n;
    EXPECT_EQ(error_number([&] { p.page(pages_); }), errc::Corrupt);
    EXPECT_EQ(error_number([&] { p.begin(); }), errc::ReadOnly);
    p.close();
    EXPECT_NE(error_number([&] { p.page(1); }), 0);
}

TEST_F(PagerTest, CacheIsBoundedLeastRecentlyUsed) {
    Pager::Options o;
    o.cache_pages = 3;
    Pager p(db_, o);
    IoStats s0 = p.stats();  // page 0 was read at open
    for (std::uint32_t n = 1; n <= 3; ++n) p.page(n);
    p.page(1);  // hit; 2 becomes the oldest
    p.page(4);  // evicts 2
    p.page(3);
    p.page(1);
    p.page(2);  // miss
    IoStats s = p.stats();
    EXPECT_EQ(s.page_reads - s0.page_reads, 5u);
    EXPECT_EQ(s.cache_hits - s0.cache_hits, 3u);

    // Memory stays bounded: a scan of the whole file re-reads evicted pages.
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t n = 5; n < pages_; ++n) p.page(n);
    EXPECT_EQ(p.stats().page_reads - s.page_reads, 2u * (pages_ - 5));
}

TEST_F(PagerTest, CommitWritesDirtyAndAppendedPages) {
    Bytes expected = original_;
    {
        Pager p(db_, writable());
        EXPECT_EQ(error_number([&] { p.modify(5); }), errc::InvalidArgument);
        EXPECT_EQ(error_number([&] { p.commit(); }), errc::NoTransaction);
        PageRef before = p.page(5);
        p.begin();
        EXPECT_EQ(error_number([&] { p.begin(); }), errc::InvalidArgument);
        fill(p.modify(5), 1);
        p.modify(5)[0] = 0xEE;  // the same dirty copy
        EXPECT_EQ(*before, page_of(original_, 5)) << "copy on write";
        EXPECT_EQ((*p.page(5))[0], 0xEE);
        std::uint32_t added = p.append_page();
        EXPECT_EQ(added, pages_);
        EXPECT_EQ(p.page_count(), pages_ + 1);
        EXPECT_EQ(*p.page(added), Bytes(4096, 0));
        fill(p.modify(added), 2);
        EXPECT_EQ(error_number([&] { p.modify(pages_ + 1); }), errc::Corrupt);
        EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
        p.commit();
        EXPECT_FALSE(p.in_transaction());
        EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
        EXPECT_EQ(p.stats().page_writes, 2u);
#ifndef _WIN32  // there the writer's open shares the file with nobody
        EXPECT_EQ(*p.page(5), page_of(read_file_bytes(db_), 5));
#endif

        // Nothing changed: nothing is written.
        std::uint64_t ops = p.write_ops();
        p.begin();
        p.modify(7);
        p.modify(5)[0] = 0xEE;
        p.commit();
        EXPECT_EQ(p.write_ops(), ops);
    }
    fill(MutByteSpan(expected).subspan(5 * 4096, 4096), 1);
    expected[5 * 4096] = 0xEE;
    Bytes extra(4096);
    fill(extra, 2);
    append(expected, extra);
    EXPECT_EQ(read_file_bytes(db_), expected);

    Pager again(db_, {});
    EXPECT_EQ(again.page_count(), pages_ + 1);
    EXPECT_EQ(*again.page(pages_), extra);
}

TEST_F(PagerTest, RollbackAndCloseDiscardChanges) {
    {
        Pager p(db_, writable());
        p.begin();
        fill(p.modify(3), 9);
        p.append_page();
        p.rollback();
        EXPECT_EQ(p.page_count(), pages_);
        EXPECT_EQ(*p.page(3), page_of(original_, 3));
        EXPECT_EQ(error_number([&] { p.rollback(); }), errc::NoTransaction);

        p.begin();
        fill(p.modify(4), 9);
        p.append_page();
        p.close();  // an open transaction is rolled back
    }
    EXPECT_EQ(read_file_bytes(db_), original_);
    EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
}

TEST_F(PagerTest, SavepointUndoesOnlyTheLaterChanges) {
    Bytes kept(4096), later(4096);
    fill(kept, 4);
    fill(later, 5);
    {
        Pager p(db_, writable());
        p.begin();
        std::copy(kept.begin(), kept.end(), p.modify(3).begin());
        std::uint32_t first = p.append_page();
        p.modify(first)[0] = 2;
        p.savepoint();
        std::copy(later.begin(), later.end(), p.modify(3).begin());  // already dirty
        std::copy(later.begin(), later.end(), p.modify(6).begin());  // clean until now
        p.modify(first)[0] = 1;                                      // appended before the savepoint, changed after it
        p.append_page();
        p.rollback_to_savepoint();
        EXPECT_EQ(p.page_count(), pages_ + 1);
        EXPECT_EQ(*p.page(3), kept);
        EXPECT_EQ(*p.page(6), page_of(original_, 6));
        p.savepoint();
        p.modify(7)[0] ^= 0xFF;
        p.release_savepoint();  // keeps it
        p.commit();
    }
    Bytes disk = read_file_bytes(db_);
    ASSERT_EQ(disk.size(), original_.size() + 4096);
    EXPECT_EQ(page_of(disk, 3), kept);
    EXPECT_EQ(page_of(disk, 6), page_of(original_, 6));
    EXPECT_EQ(disk[7 * 4096], original_[7 * 4096] ^ 0xFF);
    EXPECT_EQ(disk[pages_ * 4096], 2);
}

// What the index view cache trusts instead of comparing bytes: a page's
// version moves whenever its bytes may have changed, and only then.
TEST_F(PagerTest, PageVersionsMoveWithEveryChangeAndRollback) {
    Pager p(db_, writable());
    const std::uint64_t v3 = p.page_version(3), v4 = p.page_version(4);
    EXPECT_NE(v3, 0u);
    p.page(3);
    EXPECT_EQ(p.page_version(3), v3);  // reads change nothing
    p.begin();
    p.modify(3)[0] ^= 1;
    const std::uint64_t changed = p.page_version(3);
    EXPECT_NE(changed, v3);
    EXPECT_EQ(p.page_version(4), v4);  // other pages keep theirs
    p.modify(3)[1] ^= 1;               // a dirty page changed again
    EXPECT_NE(p.page_version(3), changed);
    const std::uint64_t before_savepoint = p.page_version(3);
    p.savepoint();
    p.modify(4)[0] ^= 1;
    const std::uint32_t appended = p.append_page();
    const std::uint64_t fresh = p.page_version(appended);
    p.rollback_to_savepoint();
    EXPECT_NE(p.page_version(3), before_savepoint);  // bytes were put back
    EXPECT_NE(p.page_version(4), v4);
    const std::uint64_t committed = p.page_version(3);
    p.commit();
    EXPECT_EQ(p.page_version(3), committed);  // a commit keeps the bytes
    p.begin();
    EXPECT_EQ(p.append_page(), appended);  // the same number again, other bytes
    EXPECT_NE(p.page_version(appended), fresh);
    p.modify(3)[0] ^= 1;
    const std::uint64_t dirty = p.page_version(3);
    p.rollback();
    EXPECT_NE(p.page_version(3), dirty);
}

// A transaction larger than the cache writes its pages out at statement ends
// (after journaling their originals): it reads its own changes back, keeps
// readers out, and ends as a commit of every change or the file untouched.
TEST_F(PagerTest, ATransactionLargerThanTheCacheSpillsAndEndsWhole) {
    enum class End { Commit, Rollback, Close };
    for (End end : {End::Commit, End::Rollback, End::Close}) {
        SCOPED_TRACE(int(end));
        test::write_all(db_, original_);
        Bytes expected = original_;
        Pager::Options o = writable();
        o.cache_pages = 4;  // spills past 16 dirty pages
        {
            Pager p(db_, o);
            p.begin();
            for (std::uint32_t k = 0; k < 60; ++k) {
                p.savepoint();
                const std::uint32_t n = 1 + (k * 7) % (pages_ - 1);
                auto page = p.modify(n);
                page[100 + k] ^= 0x5A;
                std::copy(page.begin(), page.end(), expected.begin() + std::ptrdiff_t(n) * 4096);
                const std::uint32_t added = p.append_page();
                fill(p.modify(added), std::uint8_t(k));
                Bytes image(4096);
                fill(image, std::uint8_t(k));
                append(expected, image);
                if (k == 40) {
                    // A statement undone after earlier ones spilled: the spilled bytes stay.
                    p.release_savepoint();
                    p.savepoint();
                    p.modify(n)[0] ^= 0xFF;
                    p.modify(p.append_page())[9] = 9;
                    p.rollback_to_savepoint();
                    continue;
                }
                p.release_savepoint();
            }
            EXPECT_GT(p.stats().page_writes, 0u) << "nothing spilled";
            EXPECT_TRUE(fs::exists(Pager::journal_path(db_)));
            EXPECT_EQ(p.page_count(), pages_ + 60);
            for (std::uint32_t n = 0; n < p.page_count(); ++n) ASSERT_EQ(*p.page(n), page_of(expected, n)) << n;
            Pager::Options reader;
            reader.busy_wait = std::chrono::milliseconds(20);
            EXPECT_EQ(error_number([&] { Pager r(db_, reader); }), errc::FileInUse);
            if (end == End::Commit) p.commit();
            if (end == End::Rollback) {
                p.rollback();
                EXPECT_EQ(p.page_count(), pages_);
                for (std::uint32_t n : {1u, 8u, 15u}) EXPECT_EQ(*p.page(n), page_of(original_, n)) << n;
            }
            if (end == End::Close) p.close();
        }
        EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
        EXPECT_TRUE(read_file_bytes(db_) == (end == End::Commit ? expected : original_));
    }
}

TEST_F(PagerTest, OpenRefusesWhatItCannotUse) {
    EXPECT_EQ(error_number([&] { Pager(dir_ / "missing.mdb", {}); }), errc::FileNotFound);
    EXPECT_EQ(error_number([&] { Pager(dir_ / "missing.mdb", writable()); }), errc::FileNotFound);

    fs::path cut = dir_ / "cut.mdb";
    test::write_all(cut, ByteSpan(original_).first(4096 * 3 + 512));
    EXPECT_EQ(error_number([&] { Pager(cut, {}); }), errc::Corrupt);

    fs::path ace = dir_ / "ace.accdb";
    Bytes raw = original_;
    raw[0x14] = 0x02;
    test::write_all(ace, raw);
    EXPECT_EQ(error_number([&] { Pager(ace, writable()); }), errc::UnrecognizedFormat);

    // A name that is no file says what it is, for reading and for writing.
    std::vector<std::pair<fs::path, std::string>> not_files = {{dir_.path(), "a folder"}};
#ifndef _WIN32
    const fs::path fifo = dir_ / "fifo.mdb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    not_files.push_back({fifo, "a FIFO (named pipe)"});
    not_files.push_back({"/dev/null", "a device"});
#endif
    for (const auto& entry : not_files)
        for (const Pager::Options& o : {Pager::Options{}, writable()}) {
            const std::string text = expect_error(errc::CannotOpen, [&] { Pager p(entry.first, o); });
            EXPECT_NE(text.find("' is " + entry.second + ", not a database file."), std::string::npos) << text;
        }
}

TEST_F(PagerTest, ReadOnlyFileIsRefusedForWriting) {
    fs::permissions(db_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string text = expect_error(errc::ReadOnly, [&] { Pager p(db_, writable()); });
    EXPECT_NE(text.find("read-only"), std::string::npos) << text;
    Pager reader(db_, {});
    EXPECT_EQ(*reader.page(1), page_of(original_, 1));
}

// What another process gets: 0 opened (and committed, for a writer), 1
// FileInUse, 2 another error. Its arguments: the file, and 1 for a writer.
const testsupport::ChildWork open_beside("open_beside", [](const testsupport::ChildArgs& a) {
    const bool write = a.number(1) == 1;
    Pager::Options o;
    o.writable = write;
    o.busy_wait = std::chrono::milliseconds(50);
    try {
        Pager p(a.path(0), o);
        if (write) {
            p.begin();
            p.modify(5)[100] ^= 1;
            p.commit();
        }
        return 0;
    } catch (const Error& e) {
        return e.number() == errc::FileInUse ? 1 : 2;
    }
});
int child_outcome(const fs::path& db, bool write) { return open_beside.run(db, write ? 1 : 0); }

TEST_F(PagerTest, LocksKeepWritersApartAndReadersFromCommits) {
#ifdef _WIN32
    const int reader_beside_writer = 1;  // a writer's open shares the file with nobody
#else
    const int reader_beside_writer = 0;  // readers read between commits
#endif
    {
        Pager writer(db_, writable());
        EXPECT_EQ(child_outcome(db_, true), 1) << "one writer at a time";
        EXPECT_EQ(error_number([&] { Pager(db_, writable()); }), errc::FileInUse) << "same process";
        EXPECT_EQ(child_outcome(db_, false), reader_beside_writer) << "a reader beside the writer";
    }
    {
        Pager reader(db_, {});
        EXPECT_EQ(child_outcome(db_, true), 1) << "no commit while a reader reads";
        EXPECT_EQ(child_outcome(db_, false), 0) << "readers beside readers";
    }
    EXPECT_EQ(read_file_bytes(db_), original_);
    EXPECT_EQ(child_outcome(db_, true), 0);
    EXPECT_EQ(child_outcome(db_, false), 0);
}

// Unix only: the .ldb rule and fcntl/flock locks, and readers beside a
// writer. Windows' share modes and its .ldb rule are tested in
// windows_file_test.cpp.
#ifndef _WIN32
TEST_F(PagerTest, LdbLockFileBesideItRefusesWriting) {
    for (const char* name : {"db.ldb", "db.LDB", "db.lDb"}) {
        SCOPED_TRACE(name);
        fs::path ldb = dir_ / name;
        test::write_all(ldb, Bytes(64, 'x'));
        const std::string text = expect_error(errc::FileInUse, [&] { Pager p(db_, writable()); });
        EXPECT_NE(text.find("another program"), std::string::npos) << text;
        EXPECT_NE(text.find("deleted"), std::string::npos) << text;
        Pager reader(db_, {});  // reading is fine
        reader.close();
        fs::remove(ldb);
    }
    test::write_all(dir_ / "other.ldb", Bytes(64, 'x'));
    test::write_all(dir_ / "db.mdb.ldb", Bytes(64, 'x'));
    EXPECT_NO_THROW(Pager(db_, writable()));
}

TEST_F(PagerTest, LocksOfOtherProgramsAreHonoured) {
    struct Case {
        const char* what;
        std::function<bool(int fd)> lock;
        int reader, writer;  // child outcomes while it is held
    };
    auto fcntl_lock = [](short type) {
        return [type](int fd) {
            struct flock fl {};
            fl.l_type = type;
            fl.l_whence = SEEK_SET;
            return ::fcntl(fd, F_SETLK, &fl) == 0;  // the whole file, as most programs lock
        };
    };
    auto flock_lock = [](int op) { return [op](int fd) { return ::flock(fd, op | LOCK_NB) == 0; }; };
    const Case cases[] = {
        {"fcntl shared", fcntl_lock(F_RDLCK), 0, 1},
        {"fcntl exclusive", fcntl_lock(F_WRLCK), 1, 1},
        {"flock shared", flock_lock(LOCK_SH), 0, 1},
        {"flock exclusive", flock_lock(LOCK_EX), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = ::open(db_.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(c.lock(fd));
        EXPECT_EQ(child_outcome(db_, false), c.reader);
        EXPECT_EQ(child_outcome(db_, true), c.writer);
        ::close(fd);
        EXPECT_EQ(read_file_bytes(db_), original_);
    }
}

constexpr int kStampCommits = 60;
std::vector<std::uint32_t> stamped_pages(std::uint32_t pages) { return {3, 40, pages / 2, pages - 1}; }

// Commits stamps 1 to kStampCommits to pages far apart, each again while a
// reader is in the way.
const testsupport::ChildWork stamping_writer("stamping_writer", [](const testsupport::ChildArgs& a) {
    try {
        Pager p(a.path(0), writable());
        const std::vector<std::uint32_t> stamped = stamped_pages(p.page_count());
        for (int k = 1; k <= kStampCommits; ++k) {
            for (;;) {
                p.begin();
                for (std::uint32_t n : stamped) std::fill_n(p.modify(n).begin() + 2048, 1024, std::uint8_t(k));
                try {
                    p.commit();
                    // Room for readers between commits, however fast the disk
                    // and however loaded the machine.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    break;
                } catch (const Error& e) {
                    if (e.number() != errc::FileInUse) throw;  // a reader in the way: again
                }
            }
        }
    } catch (...) {
        return 3;
    }
    return 0;
});

// A writer process commits stamps while readers open, read them and close:
// every read sees one commit's stamps, never a mix.
TEST_F(PagerTest, ReadersNeverSeeACommitHalfDone) {
    const std::vector<std::uint32_t> stamped = stamped_pages(pages_);
    {
        Pager p(db_, writable());
        p.begin();
        for (std::uint32_t n : stamped) std::fill_n(p.modify(n).begin() + 2048, 1024, std::uint8_t(0));
        p.commit();
    }
    testsupport::Child writer = stamping_writer.start(db_);
    int reads = 0, torn = 0, busy = 0, last = 0;
    for (;;) {
        if (!writer.running()) {
            ASSERT_EQ(writer.wait(), 0);
            break;
        }
        try {
            Pager::Options o;
            o.busy_wait = std::chrono::milliseconds(20);
            Pager p(db_, o);
            std::set<int> seen;
            for (std::uint32_t n : stamped) seen.insert((*p.page(n))[2048 + 512]);
            ++reads;
            if (seen.size() != 1) {
                ++torn;
            }
            last = *seen.begin();
        } catch (const Error& e) {
            ASSERT_EQ(e.number(), errc::FileInUse) << e.what();
            ++busy;
        }
    }
    RecordProperty("reads", reads);
    RecordProperty("busy", busy);
    std::printf("reader trials: %d reads, %d torn, %d in use; last stamp %d\n", reads, torn, busy, last);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 5);
    Pager p(db_, {});
    for (std::uint32_t n : stamped) EXPECT_EQ((*p.page(n))[2048], kStampCommits);
}

#endif  // _WIN32

TEST_F(PagerTest, EncryptedPagesAreDecryptedAndReEncrypted) {
    const std::uint32_t key = 0x5A17C3E9;
    Bytes enc = original_;
    apply_header_mask(enc, Format::Jet4);
    put_u32le(enc, 0x3E, key);
    apply_header_mask(enc, Format::Jet4);
    for (std::uint32_t n = 1; n < pages_; ++n) {
        std::uint32_t k = key ^ n;
        const std::uint8_t kb[] = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16), std::uint8_t(k >> 24)};
        rc4_xor(kb, MutByteSpan(enc).subspan(std::size_t(n) * 4096, 4096));
    }
    test::write_all(db_, enc);
    Bytes page7(4096);
    fill(page7, 3);
    {
        Pager p(db_, writable());
        EXPECT_EQ(p.header().encoding_key, key);
        EXPECT_EQ(*p.page(0), page_of(enc, 0)) << "page 0 is read as stored";
        for (std::uint32_t n : {1u, 2u, 50u, pages_ - 1}) EXPECT_EQ(*p.page(n), page_of(original_, n)) << n;
        p.begin();
        std::copy(page7.begin(), page7.end(), p.modify(7).begin());
        p.commit();
    }
    Bytes disk = read_file_bytes(db_);
    Bytes stored7 = page_of(disk, 7);
    std::uint32_t k = key ^ 7;
    const std::uint8_t kb[] = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16), std::uint8_t(k >> 24)};
    rc4_xor(kb, stored7);
    EXPECT_EQ(stored7, page7);
    EXPECT_EQ(page_of(disk, 8), page_of(enc, 8));
}

}  // namespace
}  // namespace jet
