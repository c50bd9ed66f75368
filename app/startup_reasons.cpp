#include "startup_reasons.h"

#include "paths.h"

namespace tavo {
namespace {

constexpr std::int32_t kFileNotFound = 3024;
constexpr std::int32_t kReadOnly = 3027;
constexpr std::int32_t kFileInUse = 3045;
constexpr std::int32_t kCorrupt = 3049;
constexpr std::int32_t kUnrecognizedFormat = 3343;

// The engine's own words, ended as a sentence.
std::string Sentence(const std::string& text) {
    if (text.empty() || text.back() == '.') return text;
    return text + '.';
}

const char kCloseAndRetry[] = "Close TAVO and any other program that uses TAVOData.mdb, then run the patch again.";

}  // namespace

OpenFailure ClassifyOpenFailure(const Platform& platform, const std::string& dataFile, const ErrorRecord& engine) {
    OpenFailure f{OpenRefusal::CannotOpen, dataFile, {}, engine};
    if (dataFile.empty() || engine.Number == kFileNotFound) {
        f.reason = OpenRefusal::NoFile;
    } else if (engine.Number == kFileInUse) {
        f.reason = OpenRefusal::InUse;
        if (!platform.EngineProvesLockFilesLeftOver()) {
            for (const std::string& name : LockFileNames(dataFile)) {
                if (!platform.FileExists(name)) continue;
                f.reason = OpenRefusal::LockFile;
                f.lockFile = name;
                break;
            }
        }
    } else if (engine.Number == kReadOnly) {
        f.reason = OpenRefusal::ReadOnlyFile;
    } else if (engine.Number == kCorrupt || engine.Number == kUnrecognizedFormat) {
        f.reason = OpenRefusal::Damaged;
    }
    return f;
}

std::string StartupMessage(const OpenFailure& f) {
    const std::string& file = f.dataFile;
    switch (f.reason) {
        case OpenRefusal::NoFile: return texts::kNotFound;
        case OpenRefusal::InUse:
            return "The data file " + file + " is in use by another program, so the patch cannot update it.\r\n" +
                   kCloseAndRetry;
        case OpenRefusal::LockFile:
            return "The data file " + file + " may be in use by another program: its lock file " + f.lockFile +
                   " exists.\r\n" + kCloseAndRetry + " If no program uses the data file, the lock file " + f.lockFile +
                   " is left over and may be deleted.";
        case OpenRefusal::ReadOnlyFile:
            return "The data file " + file +
                   " is read-only, so the patch cannot update it.\r\n"
                   "Make the file writable for your user, then run the patch again.";
        case OpenRefusal::ReadOnlyFolder:
            return "The folder " + ParentFolder(file) + " that holds the data file " + file +
                   " is read-only, so the patch cannot update the file: it keeps a journal beside the file while "
                   "it writes.\r\nMake the folder writable for your user, then run the patch again.";
        case OpenRefusal::Damaged:
            return "The data file " + file +
                   " is damaged or is not a TAVO data file, so the patch cannot update it.\r\n" +
                   Sentence(f.engine.Description) +
                   "\r\nRestore the file from a backup or contact Holvane Technical Service.";
        case OpenRefusal::CannotOpen: break;
    }
    return "The data file " + file + " cannot be opened, so the patch cannot update it.\r\n" +
           Sentence(f.engine.Description) + " (error " + std::to_string(f.engine.Number) + ")";
}

std::string WhereItLooked(const std::string& besideProgram, const std::string& dataPathSetting) {
    return "\r\n\r\nThe patch looked for it:\r\n- beside the patch: " + besideProgram +
           "\r\n- at TAVO's DataPath setting: " +
           (dataPathSetting.empty() ? std::string("the setting is not there (or is empty)")
                                    : "\"" + dataPathSetting + "\"");
}

std::string VirtualCopyNote(const std::string& named, const std::string& copy) {
    return "The data file patched is " + copy + ", the copy Windows keeps for your account of " + named +
           " (TAVO uses that copy).";
}

}  // namespace tavo
