#pragma once
// Files for the tests: where the sample files are, whole-file reads, writable
// scratch copies and temporary folders of the test process's own.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace jet::testsupport {

namespace fs = std::filesystem;

#ifdef TAVO_CORPUS_DIR
// Files made by Access: $TAVO_CORPUS_DIR when set, else the folder chosen when
// the build was configured (../shared/corpus beside the checkout by default).
inline fs::path corpus_dir() {
    if (const char* dir = std::getenv("TAVO_CORPUS_DIR"); dir && *dir) return fs::path(dir);
    return fs::path(TAVO_CORPUS_DIR);
}

// Why a test of the corpus cannot run: empty when the folder (or the file, a
// name in it or a full path) is there.
inline std::string corpus_absent(const fs::path& file = {}) {
    std::error_code ec;
    if (!fs::is_directory(corpus_dir(), ec))
        return "corpus test: no Access-made files at " + corpus_dir().string() +
               "; set TAVO_CORPUS_DIR to their folder to run it";
    const fs::path p = file.is_absolute() ? file : corpus_dir() / file;
    if (!file.empty() && !fs::exists(p, ec)) return "corpus test: " + p.string() + " is not there";
    return {};
}

// For gtest bodies: skips the test, saying why, when the corpus (or one of its
// files) is not there.
#define JET_REQUIRE_CORPUS_FILE(file)                                                                              \
    do {                                                                                                           \
        if (const std::string why_ = ::jet::testsupport::corpus_absent(file); !why_.empty()) GTEST_SKIP() << why_; \
    } while (0)
#define JET_REQUIRE_CORPUS() JET_REQUIRE_CORPUS_FILE(::std::filesystem::path())
#endif
#ifdef TAVO_TEST_DATA_DIR
inline fs::path test_data_dir() { return fs::path(TAVO_TEST_DATA_DIR); }  // our fixtures, tests/data
#endif

// Sorted .mdb files of a folder; none when the folder is missing.
inline std::vector<fs::path> mdb_files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".mdb") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

#if defined(TAVO_CORPUS_DIR) && defined(TAVO_TEST_DATA_DIR)
// Every sample file, the Access-made corpus and our fixtures, sorted by path.
inline std::vector<fs::path> sample_files() {
    std::vector<fs::path> out = mdb_files(corpus_dir());
    for (const fs::path& p : mdb_files(test_data_dir())) out.push_back(p);
    std::sort(out.begin(), out.end());
    return out;
}
#endif

// The whole file, byte for byte (empty when it cannot be read).
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::uint8_t> read_file_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Why the tests that read a file with plain reads while the engine's writer
// has it open skip under Windows.
inline constexpr char kReadsBesideItsWriter[] =
    "reads the file with plain reads while the engine's writer has it open, which Windows' share modes refuse";

inline int process_id() {
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// Where the folders of the write and crash tests go: a memory file system
// when the machine has one, as a crash test syncs the file and its journal at
// every one of hundreds of stop points and a disk makes each sync wait; else
// the temporary folder. TMPDIR, when set, is the caller's choice and wins.
// Tests that race a writer against readers keep to the temporary folder,
// where commits take the time their timing expects.
inline fs::path scratch_root() {
#ifndef _WIN32
    std::error_code ec;
    if (!std::getenv("TMPDIR") && fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
#endif
    return fs::temp_directory_path();
}

// A new folder under root, removed with its contents
// by the destructor. Only the process that made it removes it, so a forked
// child that exits normally leaves it to its parent.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "jet-test", const fs::path& root = fs::temp_directory_path()) {
        std::random_device rd;
        do path_ = root / (prefix + "-" + std::to_string(owner_) + "-" + std::to_string(rd()));
        while (!fs::create_directory(path_));  // false: the name was taken
    }
    ~TempDir() {
        if (process_id() != owner_) return;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);  // a test may have locked it
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    int owner_ = process_id();
    fs::path path_;
};

// One folder for the whole test process (test programs of several build
// folders may run at once), removed when the process ends.
inline const fs::path& scratch_dir() {
    static const TempDir dir("jet-tests", scratch_root());
    return dir.path();
}

// A writable copy of src with no journal beside it, replacing what was there:
// at dst when that is a full path, else under that name in scratch_dir().
inline fs::path scratch_copy(const fs::path& src, const fs::path& dst) {
    const fs::path to = dst.is_absolute() ? dst : scratch_dir() / dst;
    fs::remove(to);
    fs::remove(fs::path(to.string() + "-journal"));
    fs::copy_file(src, to);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return to;
}

}  // namespace jet::testsupport
