#pragma once
// An in-memory stand-in for the data access component: every call is logged,
// and a test says which files open, which queries come back empty or without
// rows, which columns are missing and which statements fail.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tavo/data_access.h"

namespace tavo::testing {

struct FakeWorld {
    std::vector<std::string> log;
    std::set<std::string> files;                  // paths OpenData opens
    std::map<std::string, ErrorRecord> refusals;  // paths OpenData refuses, and why; others are not found
    std::map<std::string, int> rows;              // rows a query returns; 1 when not listed
    std::set<std::string> empty_queries;          // OpenRecordset returns an empty reference
    std::set<std::string> missing_columns;        // Item raises ItemNotFound (names without case)
    std::set<std::string> failing_statements;     // ExecuteSql raises
    std::map<std::string, std::vector<std::string>> damaged_tables;  // CheckTable's problems
    bool commit_fails = false;
    bool close_fails = false;
};

// "text" for text, int16:N for 16-bit integers, date:YYYY-MM-DD for dates.
std::string Describe(const Variant& v);

class FakeData final : public DataAccess {
public:
    explicit FakeData(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    bool IsOpen() const override { return open_; }
    std::string DataFile() const override { return file_; }
    void SetDataFile(std::string path) override { file_ = std::move(path); }
    void OpenData() override;
    ErrorRecord OpenError() const override { return open_error_; }
    bool CloseData() override;
    std::uint64_t ExecuteSql(const std::string& sql) override;
    RecordsetRef OpenRecordset(const std::string& sql) override;
    std::vector<std::string> CheckTable(const std::string& table) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;

private:
    std::shared_ptr<FakeWorld> world_;
    std::string file_;
    bool open_ = false;
    ErrorRecord open_error_;
};

}  // namespace tavo::testing
