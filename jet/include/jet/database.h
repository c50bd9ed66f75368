#pragma once
// Opening a Jet 3 / Jet 4 database file, its tables and statements.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/cursor.h"
#include "jet/value.h"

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
    std::uint64_t page_reads = 0;   // pages read from the file (cache misses)
    std::uint64_t cache_hits = 0;
    std::uint64_t page_writes = 0;  // pages written to the data file
    std::uint64_t flushes = 0;
};

struct IndexColumnInfo {
    std::string column;
    bool ascending = true;
};

struct IndexInfo {
    std::string name;
    std::vector<IndexColumnInfo> columns;
    bool primary = false, unique = false, ignore_nulls = false, required = false, foreign_key = false;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;  // in column-number order
    std::vector<IndexInfo> indexes;   // logical indexes
    std::uint32_t row_count = 0;
    bool system = false;
};

// One statement of a script, told after it ran.
struct ScriptStep {
    enum class Kind : std::uint8_t { Change, Begin, Commit, Rollback };
    Kind kind = Kind::Change;
    int line = 1;            // line the statement starts on
    std::uint64_t rows = 0;  // rows changed (Change)
};

class Database {
public:
    // Throws Error: FileNotFound, Corrupt, UnrecognizedFormat, WrongPassword,
    // FileInUse, ReadOnly, NotSupported (encrypted pages, ACE files).
    static std::unique_ptr<Database> open(const std::filesystem::path& file, const OpenOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Format format() const;
    std::uint16_t code_page() const;
    bool writable() const;

    // User tables (not system or linked), in catalog order.
    std::vector<std::string> table_names() const;
    bool has_table(std::string_view name) const;  // case-insensitive
    TableInfo table_info(std::string_view name) const;  // throws TableNotFound

    // A SELECT of the supported subset; the cursor is updatable when it reads one table.
    std::unique_ptr<Cursor> query(std::string_view select_sql);
    // Every column of one table, updatable.
    std::unique_ptr<Cursor> open_table(std::string_view name);

    // UPDATE, INSERT, DELETE, ALTER TABLE; returns rows changed. Outside an
    // explicit transaction every statement is its own transaction.
    std::uint64_t execute(std::string_view sql);

    // Statements separated by ';' (outside 'strings', [names] and #dates#; "--"
    // starts a comment to the line's end). BEGIN [TRANSACTION] opens a
    // transaction, COMMIT [TRANSACTION] and ROLLBACK [TRANSACTION] end it;
    // the other statements run as execute() runs them. The first failure
    // throws ScriptError with that statement's line: the failed statement is
    // undone, and a transaction still open stays open (the caller commits or
    // rolls it back), as it does when the script ends inside one.
    void execute_script(std::string_view script, const std::function<void(const ScriptStep&)>& on_step = {});

    void begin();
    void commit();
    void rollback();
    bool in_transaction() const;

    // Integrity problems found, one text each; empty when the file is whole.
    std::vector<std::string> check();
    // The problems of one table and of the usage map its writes allocate from:
    // what a change to it relies on (every write refuses with Corrupt when
    // there is one). Throws TableNotFound.
    std::vector<std::string> check_table(std::string_view name);

    IoStats io_stats() const;
    void close();

    struct Impl;
private:
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace jet
