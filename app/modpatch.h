#pragma once
// modPatch: start-up, the connection to the data file, and the module state the
// dialog and the patch share. It is also the patch's host: status line, error
// report, clock and version all reach the user through the dialog and the seam.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "form_view.h"
#include "frmupdateme.h"
#include "platform.h"
#include "startup_reasons.h"
#include "tavo/patch.h"

namespace tavo {

using DataAccessFactory = std::function<std::unique_ptr<DataAccess>()>;

inline constexpr char kAppTitle[] = "TAVO Patch";

// Exit status of the program.
inline constexpr int kExitApplied = 0;
inline constexpr int kExitNotApplied = 1;      // cancelled, the table patch failed, or a run-time error
inline constexpr int kExitStartupRefused = 2;  // no data file could be opened

class modPatch final : public PatchHost {
public:
    modPatch(Platform& platform, FormViewFactory createView, DataAccessFactory createDataAccess);
    ~modPatch() override;
    modPatch(const modPatch&) = delete;
    modPatch& operator=(const modPatch&) = delete;

    void Main();
    void ReadDataPath();
    bool OpenDataFile();

    frmUpdateMe& Form();              // the one dialog, created on first reference
    frmUpdateMe* LoadedForm() const;  // null when not created or unloaded
    PatchState& State() { return state_; }
    Platform& platform() { return platform_; }

    // What the patch did: kExitApplied once Apply has applied it.
    int ExitCode() const { return applied_ ? kExitApplied : kExitNotApplied; }
    void SetApplied(bool applied) { applied_ = applied; }

    // The run ends on an error nobody handled: report it as the platform does, then end.
    void UnhandledError(const ErrorRecord& err);
    // The window was closed: the program ends.
    void FormClosed();

    // A message box with its line on standard error, over the window when there is one.
    int Tell(const std::string& prompt, MsgButtons buttons, MsgIcon icon, const std::string& title);

    void ShowStatus(const std::string& text) override;
    void ReportError(const ErrorRecord& err, const std::string& context) override;
    Date Today() override;
    ProgramVersion Version() override;
    void MarkApplied() override;
    void ShowOutcome(const std::string& text) override;

private:
    // A place the data file may be: the name, and the account's copy Windows
    // keeps of it when there is one (then the copy is the file TAVO uses).
    struct DataPlace {
        std::string named;
        std::string copy;
        const std::string& Opened() const { return copy.empty() ? named : copy; }
    };
    DataPlace Place(const std::string& named) const;
    // Opens the file named, refusing a folder nothing can be written to; the refusal otherwise.
    std::optional<OpenFailure> TryOpen(DataAccess& data, const std::string& path);
    void EndProgram(int exitCode);
    const FormView* Owner() const;

    Platform& platform_;
    FormViewFactory create_view_;
    DataAccessFactory create_data_access_;
    PatchState state_;
    bool applied_ = false;
    std::optional<DataPlace> virtual_copy_;  // the open file, when it is such a copy
    std::unique_ptr<frmUpdateMe> form_;
    // An unloaded form whose own event may still be running; it goes with the next one.
    std::unique_ptr<frmUpdateMe> unloaded_;
};

}  // namespace tavo
