#pragma once
// Fakes of the program's two seams: a window that keeps what it was told, and
// a platform with scripted answers, files and folders.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "form_view.h"
#include "platform.h"

namespace tavo::testing {

class FakeView final : public FormView {
public:
    explicit FakeView(FormEvents& e) : events(&e) {}

    void SetText(ControlId id, const std::string& t) override { texts[id] = t; }
    void SetToolTip(ControlId id, const std::string& t) override { tips[id] = t; }
    void SetChecked(ControlId id, bool c) override { checked[id] = c; }
    void SetEnabled(ControlId id, bool e) override { disabled[id] = !e; }
    void SetBold(ControlId id, bool b) override { bold[id] = b; }
    void SetFocus(ControlId id) override { focus = id; }
    void SetPanelText(int panel, const std::string& t) override { panels[panel] = t; }
    void ShowModeless() override { visible = true; }
    void Hide() override { visible = false; }
    void Close() override {
        visible = false;
        events->Form_Unload();
    }
    void Unload() override { unloaded = true; }

    // What a key does: Enter presses the default or focused button, Escape the cancel button.
    void PressEnter() {
        if (focus == ControlId::cmdOK && !disabled[ControlId::cmdOK]) events->cmdOK_Click();
        else if (focus == ControlId::Command1) events->Command1_Click();
    }
    void PressEscape() { events->Command1_Click(); }

    FormEvents* events;
    std::map<ControlId, std::string> texts, tips;
    std::map<ControlId, bool> checked, disabled, bold;
    std::map<int, std::string> panels;
    ControlId focus = ControlId::Form;
    bool visible = false;
    bool unloaded = false;
};

struct BoxCall {
    std::string prompt;
    MsgButtons buttons;
    MsgIcon icon;
    std::string title;
    bool owned;
};

class FakePlatform final : public Platform {
public:
    int MsgBox(const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
               const std::string& title) override {
        boxes.push_back({prompt, buttons, icon, title, owner != nullptr});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == MsgButtons::YesNo ? kAnswerNo : kAnswerOk;
    }
    void WriteStandardError(const std::string& line) override { errorLines.push_back(line); }
    bool StartProgram(const std::string& path, WindowStyle style) override {
        started.push_back(path);
        startStyle = style;
        return true;
    }
    bool IsProgram(const std::string& path) const override { return programs.count(path) != 0; }
    std::string GetSetting(const std::string& app, const std::string& section, const std::string& key) override {
        const auto it = settings.find(app + '/' + section + '/' + key);
        return it == settings.end() ? std::string() : it->second;
    }
    std::string ExeFolder() const override { return exeFolder; }
    std::string ExeBaseName() const override { return "TAVOQKPatch"; }
    std::vector<std::string> SearchPath() const override { return searchPath; }
    bool FileExists(const std::string& path) const override { return files.count(path) != 0; }
    bool FolderIsWritable(const std::string& folder) const override { return readOnlyFolders.count(folder) == 0; }
    bool EngineProvesLockFilesLeftOver() const override { return provesLockFiles; }
    std::vector<std::string> VirtualisedFolders() const override { return virtualised; }
    std::string VirtualStoreFolder() const override { return virtualStore; }
    ProgramVersion Version() const override { return {1, 0, 75}; }
    Date Today() const override { return {2024, 11, 5}; }
    std::string ShortDateText(const Date& d) const override {
        return std::to_string(d.month) + '/' + std::to_string(d.day) + '/' + std::to_string(d.year);
    }
    void EndProgram(int exitCode) override { endCodes.push_back(exitCode); }

    std::vector<BoxCall> boxes;
    std::deque<int> answers;
    std::vector<std::string> errorLines;
    std::vector<std::string> started;
    WindowStyle startStyle = WindowStyle::Normal;
    std::map<std::string, std::string> settings;
    std::string exeFolder = "/opt/tavo";
    std::vector<std::string> searchPath;
    std::set<std::string> programs, files, readOnlyFolders;
    std::vector<std::string> virtualised;
    std::string virtualStore;
    bool provesLockFiles = false;
    std::vector<int> endCodes;
};

}  // namespace tavo::testing
