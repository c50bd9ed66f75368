#include "engine_support.h"

#include <chrono>
#include <stdexcept>

#include "common/commands.h"
#include "common/csv.h"
#include "jet/database.h"

#ifndef TAVO_TEST_DATA_DIR
#error "TAVO_TEST_DATA_DIR must name tests/data"
#endif

namespace fs = std::filesystem;

namespace tavo::testing {
namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// stdout of a command that has to succeed.
std::string OutputOf(const std::string& command) {
    const jet::testsupport::CommandResult r = jet::testsupport::run_command(command);
    if (r.status != 0) throw std::runtime_error("failed: " + command + ": " + r.err);
    return r.out;
}

using jet::testsupport::shell_quote;

// The log and the count of changes that a recording component and its
// recordsets share; the fail_at-th change raises instead of passing on.
struct Calls {
    std::shared_ptr<std::vector<std::string>> log;
    int fail_at = 0;
    int changes = 0;
    void Change(const char* what) {
        log->push_back(what);
        if (++changes == fail_at)
            throw Error(3040, std::string("Injected failure of change ") + std::to_string(changes) + " (" + what + ")");
    }
};

class RecordingRecordset final : public Recordset {
public:
    RecordingRecordset(RecordsetRef inner, std::shared_ptr<Calls> calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    int State() const override { return inner_->State(); }
    void Close() override { inner_->Close(); }
    bool Bof() const override { return inner_->Bof(); }
    bool Eof() const override { return inner_->Eof(); }
    void MoveLast() override {
        calls_->log->push_back("MoveLast");
        inner_->MoveLast();
    }
    void AddNew() override {
        calls_->log->push_back("AddNew");
        inner_->AddNew();
    }
    void Update() override {
        calls_->Change("Update");
        inner_->Update();
    }
    tavo::Fields& Fields() override { return inner_->Fields(); }

private:
    RecordsetRef inner_;
    std::shared_ptr<Calls> calls_;
};

class RecordingData final : public DataAccess {
public:
    RecordingData(std::unique_ptr<DataAccess> inner, std::shared_ptr<Calls> calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    bool IsOpen() const override { return inner_->IsOpen(); }
    std::string DataFile() const override { return inner_->DataFile(); }
    void SetDataFile(std::string path) override { inner_->SetDataFile(std::move(path)); }
    void OpenData() override { inner_->OpenData(); }
    ErrorRecord OpenError() const override { return inner_->OpenError(); }
    bool CloseData() override { return inner_->CloseData(); }
    std::uint64_t ExecuteSql(const std::string& sql) override {
        calls_->Change("Execute");
        return inner_->ExecuteSql(sql);
    }
    RecordsetRef OpenRecordset(const std::string& sql) override {
        RecordsetRef rs = inner_->OpenRecordset(sql);
        if (!rs) return nullptr;
        return std::make_unique<RecordingRecordset>(std::move(rs), calls_);
    }
    std::vector<std::string> CheckTable(const std::string& table) override { return inner_->CheckTable(table); }
    void BeginTrans() override { inner_->BeginTrans(); }
    void CommitTrans() override {
        calls_->Change("Commit");
        inner_->CommitTrans();
    }
    void RollbackTrans() override { inner_->RollbackTrans(); }

private:
    std::unique_ptr<DataAccess> inner_;
    std::shared_ptr<Calls> calls_;
};

}  // namespace

fs::path FixturePath(const std::string& name) { return jet::testsupport::test_data_dir() / name; }

std::string ReadBytes(const fs::path& file) { return jet::testsupport::read_file(file); }

TableDump DumpTable(const fs::path& file, const std::string& table) {
    auto db = jet::Database::open(file);
    auto cursor = db->query("SELECT * FROM [" + table + "]");
    const auto& columns = cursor->columns();
    const auto id = cursor->column_index("ID");
    if (!id) throw std::runtime_error(table + " has no ID column");
    TableDump dump;
    for (; !cursor->eof(); cursor->move_next()) {
        Row row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const jet::Value& v = cursor->value(i);
            // Dates keep their time of day, so a day-only write shows as T00:00:00.
            row[Lower(columns[i].name)] = v.is_null()             ? "<null>"
                                          : v.is<jet::DateTime>() ? jet::format_datetime(v.as<jet::DateTime>())
                                                                  : jet::to_display_text(v);
        }
        dump[row.at("id")] = row;
    }
    return dump;
}

std::vector<std::string> TableNames(const fs::path& file) { return jet::Database::open(file)->table_names(); }

std::vector<std::string> CheckFile(const fs::path& file) { return jet::Database::open(file)->check(); }

ColumnShape Column(const fs::path& file, const std::string& table, const std::string& column) {
    const jet::TableInfo info = jet::Database::open(file)->table_info(table);
    for (const jet::ColumnInfo& c : info.columns)
        if (Lower(c.name) == Lower(column)) return {true, c.type == jet::ColumnType::Text, c.max_chars};
    return {};
}

std::vector<std::map<std::string, std::string>> MdbExport(const fs::path& file, const std::string& table) {
    const auto records = jet::testsupport::parse_csv_text(
        OutputOf("mdb-export " + shell_quote(file.string()) + " " + shell_quote(table)));
    std::vector<std::map<std::string, std::string>> rows;
    if (records.empty()) return rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < records[0].size() && i < records[r].size(); ++i) row[records[0][i]] = records[r][i];
        rows.push_back(row);
    }
    return rows;
}

std::string MdbSchema(const fs::path& file) {
    return OutputOf("mdb-schema " + shell_quote(file.string()) + " 2>/dev/null");
}

std::unique_ptr<DataAccess> Recording(std::unique_ptr<DataAccess> inner, std::shared_ptr<std::vector<std::string>> log,
                                      int fail_at) {
    return std::make_unique<RecordingData>(std::move(inner), std::make_shared<Calls>(Calls{std::move(log), fail_at}));
}

Date Today() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace tavo::testing
