#pragma once
// Why the data file could not be opened at start-up, and what the user is told.

#include <string>

#include "platform.h"

namespace tavo {

enum class OpenRefusal {
    NoFile,    // nothing there (or no place named)
    InUse,     // another program has it open
    LockFile,  // a lock file beside it says a program may have it open
    ReadOnlyFile,
    ReadOnlyFolder,  // the file opens, but nothing can be written beside it
    Damaged,         // damaged, or not a data file at all
    CannotOpen,      // anything else the engine refused
};

struct OpenFailure {
    OpenRefusal reason = OpenRefusal::NoFile;
    std::string dataFile;  // the full path tried
    std::string lockFile;  // LockFile only
    ErrorRecord engine;    // the engine's own report, when it gave one
};

// Sorts the engine's refusal of `dataFile` (its number and description).
OpenFailure ClassifyOpenFailure(const Platform& platform, const std::string& dataFile, const ErrorRecord& engine);

// The message for a refusal; NoFile has the not-found text of old.
std::string StartupMessage(const OpenFailure& failure);

// Said after the not-found text: the places tried, the setting's value as read.
std::string WhereItLooked(const std::string& besideProgram, const std::string& dataPathSetting);
// That the file opened is the copy Windows keeps for the account.
std::string VirtualCopyNote(const std::string& named, const std::string& copy);

namespace texts {
inline constexpr char kNotFound[] =
    "TAVO Patch failed to locate the TAVOData.mdb data file... the patch cannot update TAVO.\r\n"
    "Please be sure that TAVO is installed on this computer and the patch EXE is copied to "
    "the folder that contains the TAVO.EXE file. If you continue to experience problems, contact Holvane "
    "Technical Service.";
}  // namespace texts

}  // namespace tavo
