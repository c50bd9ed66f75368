#pragma once
// clsDataAccess: the data access component over the jet engine.

#include <memory>
#include <string>

#include "jet/database.h"
#include "tavo/data_access.h"

namespace tavo {

class clsDataAccess final : public DataAccess {
public:
    clsDataAccess();
    // Crash tests: the engine's fault hook on the file OpenData opens.
    explicit clsDataAccess(jet::FaultPlan fault);
    ~clsDataAccess() override;

    bool IsOpen() const override;
    std::string DataFile() const override;
    void SetDataFile(std::string path) override;
    void OpenData() override;
    ErrorRecord OpenError() const override;
    bool CloseData() override;
    std::uint64_t ExecuteSql(const std::string& sql) override;
    RecordsetRef OpenRecordset(const std::string& sql) override;
    std::vector<std::string> CheckTable(const std::string& table) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;

private:
    jet::Database& db() const;  // Error(NotOpen) when nothing is open

    std::string data_file_;
    jet::FaultPlan fault_;
    ErrorRecord open_error_;
    // Shared with the recordsets, so a recordset that outlives CloseData never
    // points at a freed engine.
    std::shared_ptr<jet::Database> db_;
};

}  // namespace tavo
