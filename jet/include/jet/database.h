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
#include "jet/options.h"
#include "jet/table_info.h"
#include "jet/value.h"

namespace jet {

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
    bool has_table(std::string_view name) const;        // case-insensitive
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
    // The problems of one table and of the usage map its writes allocate from,
    // as the whole-file check finds them (once per open). A write refuses
    // with Corrupt on the ones it finds itself: its table's definition and
    // maps, and the table's pages (all of a small table's, a large table's as
    // the write changes them). Throws TableNotFound.
    std::vector<std::string> check_table(std::string_view name);

    IoStats io_stats() const;
    void close();

    struct Impl;

private:
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace jet
