// The file layer on Windows: share modes against another program's handles,
// the .ldb rule, long and non-ASCII paths. (The POSIX lock and crash tests
// fork; these stand in for them in the Windows build.)
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "file/file_test_util.h"
#include "file/pager.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using test::read_file_bytes;

Pager::Options writable() {
    Pager::Options o;
    o.writable = true;
    o.busy_wait = std::chrono::milliseconds(50);
    return o;
}

std::int32_t open_error(const fs::path& file, const Pager::Options& o) {
    try {
        Pager p(file, o);
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

// A handle as another program holds one; share modes belong to handles, not processes.
class OtherProgram {
public:
    OtherProgram(const fs::path& file, DWORD access, DWORD share)
        : h_(CreateFileW(file.c_str(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherProgram() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

void change_page(const fs::path& file, std::uint32_t n, std::uint8_t value) {
    Pager p(file, writable());
    p.begin();
    p.modify(n)[100] = value;
    p.commit();
}

class WindowsFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(test::test_data_dir() / "tavo-new.mdb", db_);
        original_ = read_file_bytes(db_);
    }
    test::TempDir dir_;
    fs::path db_ = dir_ / "db.mdb";
    fs::path ldb_ = dir_ / "db.ldb";
    Bytes original_;
};

TEST_F(WindowsFile, AFileAnotherProgramHasOpenIsRefusedAndLeftAlone) {
    struct Case {
        const char* who;
        DWORD access, share;
        bool with_ldb;
    };
    const Case cases[] = {
        {"Jet: read/write, shared, with its .ldb", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         true},
        {"a reader sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
        {"a writer sharing nothing", GENERIC_READ | GENERIC_WRITE, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        {
            OtherProgram other(db_, c.access, c.share);
            ASSERT_TRUE(other.ok());
            std::unique_ptr<OtherProgram> lock;
            if (c.with_ldb)
                lock = std::make_unique<OtherProgram>(ldb_, GENERIC_READ | GENERIC_WRITE,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE);
            EXPECT_EQ(open_error(db_, writable()), errc::FileInUse);
            EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
        }
        fs::remove(ldb_);
        EXPECT_EQ(read_file_bytes(db_), original_);
    }
}

TEST_F(WindowsFile, ALockFileBesideAFileNobodyHasOpenIsALeftOver) {
    { OtherProgram leftover(ldb_, GENERIC_WRITE, 0); }
    change_page(db_, 3, 0xA5);
    EXPECT_EQ(read_file_bytes(db_)[3 * 4096 + 100], 0xA5);
    EXPECT_TRUE(fs::exists(ldb_)) << "someone else's file: left where it was";
    EXPECT_FALSE(fs::exists(Pager::journal_path(db_)));
}

TEST_F(WindowsFile, LongAndNonAsciiPathsOpenAndCommit) {
    // Past MAX_PATH, through folders whose names are not in any one code page.
    fs::path folder = dir_.path();
    while (folder.native().size() < 300)
        folder /= L"\u0414\u0430\u043d\u043d\u044b\u0435 \u03a9 donn\u00e9es 0123456789";
    fs::create_directories(folder);
    const fs::path file = folder / L"TAVOData \u00e9\u03a9.mdb";
    fs::copy_file(db_, file);
    change_page(file, 5, 0x5A);
    Pager p(file, {});
    EXPECT_EQ((*p.page(5))[100], 0x5A);
    EXPECT_FALSE(fs::exists(Pager::journal_path(file)));
}

}  // namespace
}  // namespace jet

#endif  // _WIN32
