#pragma once
// The data access component as the patch program sees it: a connection to one
// data file and the recordsets it hands out. The members mirror the automation
// recordset the patch was written against, so the procedures above read the
// same; clsDataAccess (cls_data_access.h) is the implementation over jet/.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jet/error.h"

namespace tavo {

// Raised failures carry a number and a description; the engine's type is ours too.
using Error = jet::Error;

namespace errc {
inline constexpr std::int32_t ObjectNotSet = 91;       // member used on an empty reference
inline constexpr std::int32_t NoCurrentRecord = 3021;  // value written with no current row
inline constexpr std::int32_t ItemNotFound = 3265;     // no such column in Fields
inline constexpr std::int32_t ObjectClosed = 3704;     // recordset used after Close
inline constexpr std::int32_t NotOpen = 3709;          // connection used before OpenData
inline constexpr std::int32_t InternalError = 51;      // a failure that carried no number
inline constexpr std::int32_t OutOfMemory = 7;
}  // namespace errc

// The error record a trap sees: number and description of the failure being handled.
struct ErrorRecord {
    std::int32_t Number = 0;
    std::string Description;
};
// Call only inside a catch block: turns the exception in flight into a record.
ErrorRecord ErrorFromCurrentException();

// A calendar day; the program writes dates without a time of day.
struct Date {
    int year = 1899, month = 12, day = 30;
    auto operator<=>(const Date&) const = default;
};

// What a field's Value holds. Text is UTF-8. Integer columns read back as int16
// (Integer, Byte) or int32 (Long); Date/Time reads back as its day.
using Variant = std::variant<std::monostate, std::string, std::int16_t, std::int32_t, double, bool, Date>;
std::string VariantText(const Variant& v);  // for messages and test logs

class Field {
public:
    virtual ~Field();
    virtual std::string Name() const = 0;
    virtual Variant Value() const = 0;
    virtual void SetValue(const Variant& v) = 0;
};

class Fields {
public:
    virtual ~Fields();
    virtual int Count() const = 0;
    // Case-insensitive; Error(ItemNotFound) when the recordset has no such column.
    virtual Field& Item(std::string_view name) = 0;
};

inline constexpr int adStateClosed = 0;
inline constexpr int adStateOpen = 1;

class Recordset {
public:
    virtual ~Recordset();
    virtual int State() const = 0;  // adStateOpen until Close
    virtual void Close() = 0;
    // Named Bof/Eof: EOF is a macro of the C library.
    virtual bool Bof() const = 0;
    virtual bool Eof() const = 0;
    virtual void MoveLast() = 0;
    virtual void AddNew() = 0;
    virtual void Update() = 0;  // writes the edited or added row; nothing staged -> nothing written
    virtual tavo::Fields& Fields() = 0;
};

// An empty reference stands for "no recordset", as the callers branch on it.
using RecordsetRef = std::unique_ptr<Recordset>;

class DataAccess {
public:
    virtual ~DataAccess();
    virtual bool IsOpen() const = 0;
    virtual std::string DataFile() const = 0;
    virtual void SetDataFile(std::string path) = 0;  // UTF-8 full path
    // Opens DataFile for writing. A missing or unopenable file leaves IsOpen false, silently.
    virtual void OpenData() = 0;
    // Why the last OpenData left IsOpen false, as the engine said it; Number 0
    // when it opened or no file was named.
    virtual ErrorRecord OpenError() const = 0;
    virtual bool CloseData() = 0;  // false when nothing was open
    // A statement that returns no rows; failures are raised. Returns rows changed.
    virtual std::uint64_t ExecuteSql(const std::string& sql) = 0;
    // An open, updatable recordset on the first row; empty (no error) when the query cannot run.
    virtual RecordsetRef OpenRecordset(const std::string& sql) = 0;
    // The integrity problems of one table and what a change to it relies on;
    // empty when it is whole. Failures (no such table) are raised.
    virtual std::vector<std::string> CheckTable(const std::string& table) = 0;
    // One transaction around several statements and recordset updates.
    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    virtual void RollbackTrans() = 0;
};

// Empty reference: leave it. Open recordset: Close it. Either way the reference ends empty.
void CloseRecordset(RecordsetRef& rs);

// The reference a procedure holds, dereferenced the way the callers expect:
// Error(ObjectNotSet) when it is empty.
Recordset& Use(const RecordsetRef& rs);

// First n characters (UTF-16 units, as the file counts them) of a UTF-8 text;
// a surrogate pair is never split.
std::string LeftChars(std::string_view utf8, std::size_t n);

// Case-insensitive name comparison used for column lookups (ASCII letters fold).
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace tavo
