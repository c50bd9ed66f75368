// Every input a fuzz target once broke the engine with, kept in
// fuzz/regressions/<target>/, run once the way that target runs it (the
// sanitizer builds replay them too, see cmake/FuzzSmoke.cmake): only a
// jet::Error may come out, and a write that succeeds adds no problem to the
// integrity check.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <functional>

#include "parse_sql.h"
#include "read_everything.h"
#include "support.h"
#include "write_path.h"

namespace {

using namespace tabletest;

// The kept inputs of one target, sorted; files starting with '.' are not inputs.
std::vector<fs::path> kept_inputs(const char* target) {
    const fs::path dir = test_data_dir().parent_path().parent_path() / "fuzz" / "regressions" / target;
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) {
        ADD_FAILURE() << "no folder " << dir;
        return out;
    }
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string().front() != '.') out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Runs each input; anything but a jet::Error coming out fails the test, naming the input.
void replay(const char* target, const std::function<void(const fs::path&)>& run) {
    for (const fs::path& p : kept_inputs(target)) {
        SCOPED_TRACE(p.filename().string());
        try {
            run(p);
        } catch (const jet::Error&) {
            // Refusing a damaged input is the expected outcome.
        } catch (const std::exception& e) {
            ADD_FAILURE() << target << "/" << p.filename().string()
                          << " ended in an exception other than jet::Error: " << e.what();
        }
    }
}

TEST(FuzzRegressions, EveryKeptInputEndsInAJetErrorOrReadsWhole) {
    replay("open", [](const fs::path& p) { read_everything(p); });
}

TEST(FuzzRegressions, KeptWriteInputsNeverAddAProblem) {
    const fs::path scratch = jet::testsupport::scratch_dir() / "write_regression.mdb";
    replay("write", [&](const fs::path& p) {
        const std::string bytes = read_file(p);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const fuzzwrite::Input in = fuzzwrite::split_input(data, bytes.size());
        std::ofstream(scratch, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(in.file), static_cast<std::streamsize>(in.file_size));
        fs::remove(scratch.string() + "-journal");
        const fuzzwrite::Outcome o = fuzzwrite::write_once(scratch, in.recipe.data());
        EXPECT_TRUE(o.added.empty()) << o.sql << ": " << o.added.front();
    });
}

TEST(FuzzRegressions, KeptSqlInputsParseOrEndInAJetError) {
    replay("sql", [](const fs::path& p) { fuzzsql::parse_sql(read_file(p)); });
}

}  // namespace
