#include "tavo/cls_data_access.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "jet/cursor.h"
#include "jet/database.h"
#include "jet/value.h"

namespace tavo {
namespace {

jet::Value ToEngine(const Variant& v) {
    struct Visitor {
        jet::Value operator()(std::monostate) const { return jet::Value::null(); }
        jet::Value operator()(const std::string& s) const { return jet::Value::text(s); }
        jet::Value operator()(std::int16_t i) const { return jet::Value::integer(i); }
        jet::Value operator()(std::int32_t i) const { return jet::Value::integer(i); }
        jet::Value operator()(double d) const { return jet::Value::real(d); }
        jet::Value operator()(bool b) const { return jet::Value::boolean(b); }
        jet::Value operator()(const Date& d) const {
            return jet::Value::datetime(jet::make_datetime(d.year, d.month, d.day));
        }
    };
    return std::visit(Visitor{}, v);
}

Variant FromEngine(const jet::Value& v, jet::ColumnType type) {
    if (v.is_null()) return std::monostate{};
    using T = jet::ColumnType;
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<bool>()) return v.as<bool>();
    if (v.is<std::int64_t>()) {
        const auto i = v.as<std::int64_t>();
        if (type == T::Integer || type == T::Byte) return static_cast<std::int16_t>(i);
        return static_cast<std::int32_t>(i);
    }
    if (v.is<float>()) return static_cast<double>(v.as<float>());
    if (v.is<double>()) return v.as<double>();
    if (v.is<jet::Currency>()) return static_cast<double>(v.as<jet::Currency>().scaled) / 10000.0;
    if (v.is<jet::DateTime>()) {
        // Negative dates count their fraction forwards too: the day is the integer part.
        const jet::CivilTime c = jet::to_civil(jet::DateTime{std::trunc(v.as<jet::DateTime>().days)});
        return Date{c.year, c.month, c.day};
    }
    return jet::to_display_text(v);
}

std::filesystem::path PathFromUtf8(const std::string& s) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

class JetRecordset;

class JetField final : public Field {
public:
    JetField(JetRecordset& rs, std::size_t column, std::string name)
        : rs_(rs), column_(column), name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    Variant Value() const override;
    void SetValue(const Variant& v) override;

private:
    JetRecordset& rs_;
    std::size_t column_;
    std::string name_;
};

class JetFields final : public Fields {
public:
    explicit JetFields(JetRecordset& rs);
    int Count() const override;
    Field& Item(std::string_view name) override;

private:
    JetRecordset& rs_;
    std::vector<std::unique_ptr<JetField>> fields_;
};

class JetRecordset final : public Recordset {
public:
    JetRecordset(std::shared_ptr<jet::Database> db, std::unique_ptr<jet::Cursor> cursor)
        : db_(std::move(db)), cursor_(std::move(cursor)), fields_(*this) {}

    ~JetRecordset() override {
        // Released without Update: whatever was staged is dropped, never written.
        try {
            if (cursor_ && cursor_->editing()) cursor_->cancel_update();
        } catch (...) {
        }
    }

    int State() const override { return cursor_ ? adStateOpen : adStateClosed; }

    void Close() override {
        jet::Cursor& c = cursor();
        if (c.editing()) c.cancel_update();
        staged_ = adding_ = false;
        cursor_.reset();
    }

    bool Bof() const override { return cursor().bof(); }
    bool Eof() const override { return cursor().eof(); }

    void MoveLast() override {
        jet::Cursor& c = cursor();
        FlushEdit();
        c.move_last();
    }

    void AddNew() override {
        jet::Cursor& c = cursor();
        FlushEdit();
        c.add_new();
        adding_ = true;
    }

    void Update() override {
        jet::Cursor& c = cursor();
        if (!staged_ && !adding_) return;
        c.update();
        staged_ = adding_ = false;
    }

    tavo::Fields& Fields() override {
        cursor();
        return fields_;
    }

    jet::Cursor& cursor() const {
        if (!cursor_) throw Error(errc::ObjectClosed, "The recordset is closed");
        return *cursor_;
    }

    void Stage(std::size_t column, const Variant& v) {
        jet::Cursor& c = cursor();
        if (!adding_ && (c.bof() || c.eof())) throw Error(errc::NoCurrentRecord, "No current record");
        c.set_value(column, ToEngine(v));
        staged_ = true;
    }

private:
    // Moving off an edited row, or starting a new one, keeps the edit (as the
    // automation recordset does) rather than dropping it silently.
    void FlushEdit() {
        if (staged_ || adding_) Update();
    }

    std::shared_ptr<jet::Database> db_;  // declared first: outlives the cursor
    std::unique_ptr<jet::Cursor> cursor_;
    JetFields fields_;
    bool staged_ = false, adding_ = false;
};

Variant JetField::Value() const {
    const jet::Cursor& c = rs_.cursor();
    return FromEngine(c.value(column_), c.columns()[column_].type);
}

void JetField::SetValue(const Variant& v) { rs_.Stage(column_, v); }

JetFields::JetFields(JetRecordset& rs) : rs_(rs) {}

int JetFields::Count() const { return static_cast<int>(rs_.cursor().columns().size()); }

Field& JetFields::Item(std::string_view name) {
    const jet::Cursor& c = rs_.cursor();
    const auto index = c.column_index(name);
    if (!index)
        throw Error(errc::ItemNotFound,
                    "Item not found in the collection: no column named '" + std::string(name) + "'");
    if (fields_.size() < c.columns().size()) fields_.resize(c.columns().size());
    auto& slot = fields_[*index];
    if (!slot) slot = std::make_unique<JetField>(rs_, *index, c.columns()[*index].name);
    return *slot;
}

}  // namespace

clsDataAccess::clsDataAccess() = default;
clsDataAccess::clsDataAccess(jet::FaultPlan fault) : fault_(fault) {}

clsDataAccess::~clsDataAccess() {
    try {
        CloseData();
    } catch (...) {
    }
}

bool clsDataAccess::IsOpen() const { return db_ != nullptr; }
std::string clsDataAccess::DataFile() const { return data_file_; }
void clsDataAccess::SetDataFile(std::string path) { data_file_ = std::move(path); }

void clsDataAccess::OpenData() {
    CloseData();
    open_error_ = {};
    if (data_file_.empty()) return;
    try {
        jet::OpenOptions options;
        options.writable = true;
        options.fault = fault_;
        db_ = std::shared_ptr<jet::Database>(jet::Database::open(PathFromUtf8(data_file_), options));
    } catch (const std::exception&) {
        // Not there, not a database, locked or read-only: the caller sees IsOpen false and may ask why.
        open_error_ = ErrorFromCurrentException();
        db_.reset();
    }
}

ErrorRecord clsDataAccess::OpenError() const { return open_error_; }

bool clsDataAccess::CloseData() {
    if (!db_) return false;
    auto db = std::move(db_);
    db_.reset();
    if (db->in_transaction()) db->rollback();  // never leave half a patch behind
    db->close();
    return true;
}

jet::Database& clsDataAccess::db() const {
    if (!db_) throw Error(errc::NotOpen, "The data file is not open");
    return *db_;
}

std::uint64_t clsDataAccess::ExecuteSql(const std::string& sql) { return db().execute(sql); }

RecordsetRef clsDataAccess::OpenRecordset(const std::string& sql) {
    jet::Database& d = db();
    std::unique_ptr<jet::Cursor> cursor;
    try {
        cursor = d.query(sql);
        if (cursor->bof() && !cursor->eof()) cursor->move_first();
    } catch (const jet::Error&) {
        return nullptr;  // the query cannot run here: callers test for the empty reference
    }
    return std::make_unique<JetRecordset>(db_, std::move(cursor));
}

void clsDataAccess::BeginTrans() { db().begin(); }
void clsDataAccess::CommitTrans() { db().commit(); }
void clsDataAccess::RollbackTrans() { db().rollback(); }

std::vector<std::string> clsDataAccess::CheckTable(const std::string& table) { return db().check_table(table); }

}  // namespace tavo
