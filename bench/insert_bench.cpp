// Single-row INSERTs into QKBIOCODE (three indexes) inside one transaction,
// on a scratch copy of a TAVO file: the rate at the fixture's 20,000 rows and,
// with JET_BENCH_BIG_FILE naming a grown copy, at its size. The transaction
// is rolled back at the end, so every run starts from the same file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "jet/database.h"

namespace {

namespace fs = std::filesystem;

void insert_rows(benchmark::State& state, const fs::path& source) {
    const fs::path copy = fs::temp_directory_path() / ("jet_insert_bench_" + std::to_string(::getpid()) + ".mdb");
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    {
        jet::OpenOptions options;
        options.writable = true;
        auto db = jet::Database::open(copy, options);
        const std::int64_t start = db->table_info("QKBIOCODE").row_count;
        std::int64_t n = start;
        auto insert = [&] {
            db->execute("INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES ('" +
                        std::to_string(7000000 + n) + "', " + std::to_string(n % 97) + ", 0." +
                        std::to_string(1000 + n % 9000) + ", " + (n % 10 == 0 ? "'grown'" : "NULL") + ")");
            ++n;
        };
        db->begin();
        // The first write of an open checks the whole file once (seconds on
        // a large one); it is reported apart, not spread over the rows timed.
        const auto t0 = std::chrono::steady_clock::now();
        insert();
        state.counters["first_insert_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::int64_t timed_from = n;
        for (auto _ : state) insert();
        db->rollback();
        state.counters["table_rows"] = double(start);
        state.SetItemsProcessed(n - timed_from);
    }
    fs::remove(copy);
}

void BM_InsertFixture(benchmark::State& state) { insert_rows(state, fs::path(TAVO_TEST_DATA_DIR) / "tavo-old.mdb"); }
BENCHMARK(BM_InsertFixture)->Unit(benchmark::kMicrosecond);

void BM_InsertBigFile(benchmark::State& state) {
    const char* f = std::getenv("JET_BENCH_BIG_FILE");
    if (!f || !*f) {
        state.SkipWithError("set JET_BENCH_BIG_FILE to a grown copy (bench/README.md)");
        return;
    }
    insert_rows(state, f);
}
BENCHMARK(BM_InsertBigFile)->Unit(benchmark::kMicrosecond);

}  // namespace
