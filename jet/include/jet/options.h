#pragma once
// How a database file is opened and what its I/O cost: the options every
// layer of the engine shares, apart from the Database API that takes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace jet {

enum class Format : std::uint8_t { Jet3, Jet4 };

// Test hook: act at the N-th write or flush (1-based) of the data file or journal.
struct FaultPlan {
    enum class Action { None, Fail, Stop, DiskFull };
    Action action = Action::None;
    std::uint64_t at = 0;
};

struct OpenOptions {
    bool writable = false;
    std::optional<std::string> password;  // UTF-8; required when the file has one
    std::size_t cache_pages = 256;        // page cache size: memory stays bounded by it
    unsigned busy_timeout_ms = 2000;      // wait for another program's lock, then FileInUse
    FaultPlan fault;
};

struct IoStats {
    std::uint64_t page_reads = 0;  // pages read from the file (cache misses)
    std::uint64_t cache_hits = 0;
    std::uint64_t page_writes = 0;  // pages written to the data file
    std::uint64_t flushes = 0;
};

}  // namespace jet
