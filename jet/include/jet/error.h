#pragma once
// The single error type of the engine: a signed 32-bit number and a description.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace jet {

class Error : public std::runtime_error {
public:
    Error(std::int32_t number, const std::string& description) : std::runtime_error(description), number_(number) {}

    std::int32_t number() const noexcept { return number_; }
    std::string description() const { return what(); }

private:
    std::int32_t number_;
};

// A statement of a script failed: its number and description, and the line
// the statement starts on.
class ScriptError : public Error {
public:
    ScriptError(const Error& cause, int line) : Error(cause.number(), cause.what()), line_(line) {}
    int line() const noexcept { return line_; }

private:
    int line_;
};

// Numbers. Where the platform has a well-known number it is used; the
// descriptions are ours.
namespace errc {
inline constexpr std::int32_t DivisionByZero = 11;
inline constexpr std::int32_t ObjectNotSet = 91;  // object variable not set
inline constexpr std::int32_t InvalidArgument = 3001;
inline constexpr std::int32_t NoCurrentRecord = 3021;
inline constexpr std::int32_t DuplicateKey = 3022;  // unique index violated
inline constexpr std::int32_t FileNotFound = 3024;
inline constexpr std::int32_t DiskFull = 3026;
inline constexpr std::int32_t ReadOnly = 3027;       // database or file is read-only
inline constexpr std::int32_t NoTransaction = 3034;  // commit/rollback without begin
inline constexpr std::int32_t DiskIo = 3040;
inline constexpr std::int32_t FileInUse = 3045;  // locked by another program
inline constexpr std::int32_t RecordTooLarge = 3047;
inline constexpr std::int32_t Corrupt = 3049;           // not a database or damaged
inline constexpr std::int32_t CannotOpen = 3051;        // permissions and similar
inline constexpr std::int32_t TooFewParameters = 3061;  // unknown name in an expression
inline constexpr std::int32_t SyntaxError = 3075;       // statement outside the subset
inline constexpr std::int32_t TableNotFound = 3078;
inline constexpr std::int32_t FieldTooSmall = 3163;     // text too long for its field
inline constexpr std::int32_t FieldExists = 3191;       // column defined twice
inline constexpr std::int32_t NotSupported = 3251;      // structure the engine cannot maintain
inline constexpr std::int32_t ItemNotFound = 3265;      // column not found
inline constexpr std::int32_t IndexedFieldDrop = 3280;  // drop of a column used by an index
inline constexpr std::int32_t WrongPassword = 3031;
inline constexpr std::int32_t UnrecognizedFormat = 3343;
inline constexpr std::int32_t NumericOverflow = 3349;
inline constexpr std::int32_t TypeMismatch = 3464;
inline constexpr std::int32_t RelatedRecordsExist = 3200;    // a referenced key still has referencing rows
inline constexpr std::int32_t RelatedRecordRequired = 3201;  // a foreign key with no referenced row
inline constexpr std::int32_t RequiredNull = 3314;           // a required column is empty
inline constexpr std::int32_t ZeroLengthNotAllowed = 3315;   // "" in a column that does not allow it
inline constexpr std::int32_t InjectedFault = 3040;          // the fault hook, seen as an I/O error
}  // namespace errc

}  // namespace jet
