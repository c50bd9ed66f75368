#pragma once
// The seam: every call the program's logic makes to the world outside it.
// Each front-end has its real one; the logic's tests run through a fake.
// All texts and paths are UTF-8.

#include <string>
#include <vector>

#include "tavo/patch.h"

namespace tavo {

class FormView;

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Critical };
// Answer codes as the callers compare them.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

enum class WindowStyle { Normal, MinimizedFocus };

class Platform {
public:
    virtual ~Platform();

    // A modal message box over `owner` (null: no owner window); returns the answer code.
    // "\r\n" in the prompt breaks its line.
    virtual int MsgBox(const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
                       const std::string& title) = 0;
    // One line on standard error (no line end given); nothing where there is none.
    virtual void WriteStandardError(const std::string& line) = 0;

    // Starts a program in its own folder without waiting for it; false when it could not be started.
    virtual bool StartProgram(const std::string& path, WindowStyle style) = 0;
    // A file this platform can start as a program (on POSIX: executable).
    virtual bool IsProgram(const std::string& path) const = 0;

    // One value of an application's per-user settings, as written; empty when absent.
    virtual std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key) = 0;

    virtual std::string ExeFolder() const = 0;                // the running executable's folder, a full path
    virtual std::string ExeBaseName() const = 0;              // its file name without extension
    virtual std::vector<std::string> SearchPath() const = 0;  // the folders of PATH, in order

    virtual bool FileExists(const std::string& path) const = 0;
    // Whether new files can be made in the folder (the engine's journal goes beside the data file).
    virtual bool FolderIsWritable(const std::string& folder) const = 0;
    // True where the engine proves a lock file beside a data file left over (an
    // exclusive open succeeds) and opens past it: there a refusal for "in use"
    // always means a program has the file open.
    virtual bool EngineProvesLockFilesLeftOver() const = 0;

    // Windows' file virtualisation: a program it virtualises that writes below
    // one of these folders (full paths) writes instead to the same path below
    // VirtualStoreFolder(), the account's own copy. None elsewhere.
    virtual std::vector<std::string> VirtualisedFolders() const { return {}; }
    virtual std::string VirtualStoreFolder() const { return {}; }

    virtual ProgramVersion Version() const = 0;
    virtual Date Today() const = 0;
    virtual std::string ShortDateText(const Date& day) const = 0;  // the user's short date format

    // Ends the program with this exit status: no further window events.
    virtual void EndProgram(int exitCode) = 0;
};

}  // namespace tavo
