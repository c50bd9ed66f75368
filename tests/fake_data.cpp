/*
 * Test double whose results come from a FakeWorld shared between the test, the FakeData object and
 * the recordsets it hands out. A test fills the world first, runs the code, then compares the log,
 * which holds the calls in the order they arrived. OpenData must find the path in the world before
 * OpenRecordset will answer; a recordset then gives out fields whose values live only in memory.
 * ExecuteSql, CloseData and CommitTrans log before they throw, so a call that fails still appears
 * as the newest entry.
 */
#include "fake_data.h"

#include <algorithm>

namespace tavo::testing {
namespace {

// Fields refer back to their recordset, and the recordset holds its fields by value, so SetValue
// and Item are defined below, once both types are complete.
class FakeRecordset;

class FakeField final : public Field {
public:
    FakeField(FakeRecordset& rs, std::string name) : rs_(rs), name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    Variant Value() const override { return value_; }
    void SetValue(const Variant& v) override;

private:
    FakeRecordset& rs_;
    std::string name_;
    Variant value_;
};

class FakeFields final : public Fields {
public:
    explicit FakeFields(FakeRecordset& rs) : rs_(rs) {}
    // Counts the fields asked for through Item so far, not the columns of a table.
    int Count() const override { return static_cast<int>(fields_.size()); }
    Field& Item(std::string_view name) override;

private:
    FakeRecordset& rs_;
    // Item hands out references, so each field has its own allocation and stays in place when the
    // vector grows.
    std::vector<std::unique_ptr<FakeField>> fields_;
};

class FakeRecordset final : public Recordset {
public:
    FakeRecordset(std::shared_ptr<FakeWorld> w, int row_count) : world(std::move(w)), rows(row_count), fields(*this) {}

    int State() const override { return open ? adStateOpen : adStateClosed; }
    void Close() override {
        Check();
        open = false;
        world->log.push_back("Close");
    }
    // There is no cursor: Bof and Eof give the same answer, true just when the query has zero
    // rows.
    bool Bof() const override {
        Check();
        return rows == 0;
    }
    bool Eof() const override {
        Check();
        return rows == 0;
    }
    void MoveLast() override {
        Check();
        world->log.push_back("MoveLast");
        if (rows == 0) throw Error(errc::NoCurrentRecord, "No current record");
    }
    void AddNew() override {
        Check();
        world->log.push_back("AddNew");
        // Lets SetValue work on a recordset with zero rows until Update clears it; rows itself
        // stays as it was.
        adding = true;
    }
    void Update() override {
        Check();
        world->log.push_back("Update");
        adding = false;
    }
    tavo::Fields& Fields() override {
        Check();
        return fields;
    }
    void Check() const {
        if (!open) throw Error(errc::ObjectClosed, "The recordset is closed");
    }

    std::shared_ptr<FakeWorld> world;
    int rows;
    bool open = true, adding = false;
    FakeFields fields;
};

void FakeField::SetValue(const Variant& v) {
    // Thrown before logging, so a write to a row that does not exist leaves the query as the
    // newest entry.
    if (!rs_.adding && rs_.rows == 0) throw Error(errc::NoCurrentRecord, "No current record");
    rs_.world->log.push_back("Set " + name_ + "=" + Describe(v));
    value_ = v;
}

Field& FakeFields::Item(std::string_view name) {
    rs_.Check();
    // A missing column is found whatever its case, so listing "testname" also refuses [TestName].
    for (const auto& missing : rs_.world->missing_columns)
        if (NamesEqual(missing, name))
            throw Error(errc::ItemNotFound,
                        "Item not found in the collection: no column named '" + std::string(name) + "'");
    for (auto& f : fields_)
        if (f->Name() == name) return *f;
    fields_.push_back(std::make_unique<FakeField>(rs_, std::string(name)));
    return *fields_.back();
}

}  // namespace

std::string Describe(const Variant& v) {
    // Quotes and prefixes keep types apart in the log: the text 0 becomes "0" in quotes, the
    // 16-bit 0 becomes int16:0.
    if (std::holds_alternative<std::string>(v)) return "\"" + std::get<std::string>(v) + "\"";
    if (std::holds_alternative<std::int16_t>(v)) return "int16:" + VariantText(v);
    if (std::holds_alternative<Date>(v)) return "date:" + VariantText(v);
    return VariantText(v);
}

void FakeData::OpenData() {
    open_ = world_->files.count(file_) != 0;
    open_error_ = {};
    // With no path set, the file stays closed and the error record stays at its default.
    if (!open_ && !file_.empty()) {
        const auto refused = world_->refusals.find(file_);
        open_error_ = refused != world_->refusals.end()
                          ? refused->second
                          : ErrorRecord{3024, "The database file " + file_ + " was not found."};
    }
    world_->log.push_back("OpenData " + file_ + (open_ ? " -> open" : " -> closed"));
}

bool FakeData::CloseData() {
    world_->log.push_back("CloseData");
    // Thrown before open_ changes, so the file still counts as open after a failed close.
    if (world_->close_fails) throw Error(3040, "Disk I/O error during close");
    const bool was = open_;
    open_ = false;
    return was;
}

std::uint64_t FakeData::ExecuteSql(const std::string& sql) {
    world_->log.push_back("Execute " + sql);
    if (world_->failing_statements.count(sql)) throw Error(3075, "Syntax error in: " + sql);
    return 70;
}

RecordsetRef FakeData::OpenRecordset(const std::string& sql) {
    if (!open_) throw Error(errc::NotOpen, "The data file is not open");
    // An empty reference differs from a recordset with zero rows: here the caller gets no object,
    // there it gets one whose fields refuse writes until AddNew.
    if (world_->empty_queries.count(sql)) {
        world_->log.push_back("Query " + sql + " -> empty");
        return nullptr;
    }
    world_->log.push_back("Query " + sql);
    const auto it = world_->rows.find(sql);
    return std::make_unique<FakeRecordset>(world_, it == world_->rows.end() ? 1 : it->second);
}

std::vector<std::string> FakeData::CheckTable(const std::string& table) {
    world_->log.push_back("Check " + table);
    const auto it = world_->damaged_tables.find(table);
    return it == world_->damaged_tables.end() ? std::vector<std::string>{} : it->second;
}

void FakeData::BeginTrans() { world_->log.push_back("Begin"); }

void FakeData::CommitTrans() {
    world_->log.push_back("Commit");
    if (world_->commit_fails) throw Error(3026, "Disk full");
}

void FakeData::RollbackTrans() { world_->log.push_back("Rollback"); }

}  // namespace tavo::testing
