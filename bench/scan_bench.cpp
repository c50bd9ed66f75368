// Full scan of the largest fixture table, and index seeks, through the
// public API. bench/compare-mdbtools.sh runs mdb-export on the same table.
// JET_BENCH_FILE names another TAVO file (e.g. one grown by jet_grow_table).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "jet/database.h"

namespace {

std::string bench_file() {
    const char* f = std::getenv("JET_BENCH_FILE");
    return f && *f ? f : std::string(TAVO_TEST_DATA_DIR) + "/tavo-old.mdb";
}

const std::string kFile = bench_file();
const char* const kTable = "QKBIOCODE";

std::int64_t table_rows() { return jet::Database::open(kFile)->table_info(kTable).row_count; }

void BM_FullScan(benchmark::State& state) {
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto db = jet::Database::open(kFile);
        auto cursor = db->open_table(kTable);
        std::size_t width = 0;
        for (; !cursor->eof(); cursor->move_next()) {
            for (std::size_t i = 0; i < cursor->columns().size(); ++i)
                width += jet::to_display_text(cursor->value(i)).size();
            ++rows;
        }
        benchmark::DoNotOptimize(width);
    }
    state.counters["rows_per_second"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullScan)->Unit(benchmark::kMillisecond);

// Seeks on one open database: the pages stay cached, so this is the cost of
// the query and the index walk.
void BM_SeekById(benchmark::State& state) {
    auto db = jet::Database::open(kFile);
    const std::int64_t rows = table_rows();
    std::int64_t id = 1;
    for (auto _ : state) {
        auto cursor = db->query("SELECT * FROM QKBIOCODE WHERE ID = " + std::to_string(id));
        benchmark::DoNotOptimize(cursor->eof());
        id = id % rows + 1;
    }
}
BENCHMARK(BM_SeekById)->Unit(benchmark::kMicrosecond);

// Open the file and fetch one row by ID, as a patch program does: pages read
// per open and seek, which should not grow with the table.
void BM_OpenAndSeekById(benchmark::State& state) {
    const std::int64_t rows = table_rows();
    std::int64_t id = 1;
    std::uint64_t pages = 0;
    for (auto _ : state) {
        auto db = jet::Database::open(kFile);
        auto cursor = db->query("SELECT * FROM QKBIOCODE WHERE ID = " + std::to_string(id));
        if (!cursor->eof()) benchmark::DoNotOptimize(jet::to_display_text(cursor->value(1)));
        pages += db->io_stats().page_reads;
        id = (id * 7919) % rows + 1;
    }
    state.counters["pages_per_open_and_seek"] = benchmark::Counter(static_cast<double>(pages),
                                                                   benchmark::Counter::kAvgIterations);
    state.counters["table_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenAndSeekById)->Unit(benchmark::kMicrosecond);

}  // namespace
