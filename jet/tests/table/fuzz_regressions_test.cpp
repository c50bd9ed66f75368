// Every input the fuzzer once broke the reader with, kept in
// fuzz/regressions/open/: opening it and reading every schema, row and the
// integrity check may only end in a jet::Error.

#include <gtest/gtest.h>

#include <fstream>

#include "read_everything.h"
#include "support.h"
#include "write_path.h"

namespace {

using namespace tabletest;

fs::path regressions_dir(const char* target = "open") {
    return test_data_dir().parent_path().parent_path() / "fuzz" / "regressions" / target;
}

TEST(FuzzRegressions, EveryKeptInputEndsInAJetErrorOrReadsWhole) {
    const fs::path dir = regressions_dir();
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    std::size_t inputs = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
        ++inputs;
        SCOPED_TRACE(e.path().filename().string());
        try {
            read_everything(e.path());
        } catch (const jet::Error&) {
            // Refusing a damaged file is the expected outcome.
        }
    }
    RecordProperty("inputs", static_cast<int>(inputs));
}

// fuzz/regressions/write/: one write each, as the write fuzz target runs it.
TEST(FuzzRegressions, KeptWriteInputsNeverAddAProblem) {
    const fs::path dir = regressions_dir("write");
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    const fs::path scratch = jet::testsupport::scratch_dir() / "write_regression.mdb";
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
        SCOPED_TRACE(e.path().filename().string());
        const std::string bytes = read_file(e.path());
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const fuzzwrite::Input in = fuzzwrite::split_input(data, bytes.size());
        std::ofstream(scratch, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(in.file), static_cast<std::streamsize>(in.file_size));
        fs::remove(scratch.string() + "-journal");
        try {
            const fuzzwrite::Outcome o = fuzzwrite::write_once(scratch, in.recipe.data());
            EXPECT_TRUE(o.added.empty()) << o.sql << ": " << o.added.front();
        } catch (const jet::Error&) {
        }
    }
}

}  // namespace
