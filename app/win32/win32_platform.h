/*
 * Queries ask Windows afresh on each call, with UTF-8 text converted at the boundary; the only
 * state kept is the request to end, which EndProgram records for Ended and ExitCode.
 */
#pragma once
// The real seam on Windows: message boxes, the registry, starting TAVO.

#include "platform.h"

namespace tavo::win32 {

class Win32Platform : public Platform {
public:
    // With a null owner the box is task-modal and brought to the front.
    int MsgBox(const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
               const std::string& title) override;
    void WriteStandardError(const std::string& line) override;
    bool StartProgram(const std::string& path, WindowStyle style) override;
    bool IsProgram(const std::string& path) const override;
    // An absent value and an empty one both give an empty string.
    std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key) override;
    std::string ExeFolder() const override;
    std::string ExeBaseName() const override;
    std::vector<std::string> SearchPath() const override;
    // True for a folder as well, unlike IsProgram.
    bool FileExists(const std::string& path) const override;
    // Creates a probe file that is deleted as its handle closes; a leftover of the same name
    // counts as writable.
    bool FolderIsWritable(const std::string& folder) const override;
    bool EngineProvesLockFilesLeftOver() const override;
    std::vector<std::string> VirtualisedFolders() const override;
    std::string VirtualStoreFolder() const override;
    ProgramVersion Version() const override;
    Date Today() const override;
    std::string ShortDateText(const Date& day) const override;
    void EndProgram(int exitCode) override;

    bool Ended() const { return ended_; }
    int ExitCode() const { return exit_code_; }

    // The key GetSetting reads, below HKEY_CURRENT_USER, as VB's SaveSetting writes it.
    static std::wstring SettingsKey(const std::string& appName, const std::string& section);

private:
    // Kept beside the quit message so that an end requested before the message loop starts is
    // still seen.
    bool ended_ = false;
    int exit_code_ = 0;
};

}  // namespace tavo::win32
