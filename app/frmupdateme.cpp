#include "frmupdateme.h"

#include "find_program.h"
#include "modpatch.h"

namespace tavo {
namespace {

std::size_t Slot(ControlId id) { return static_cast<std::size_t>(id); }

// Starts a program by its bare file name, found as FindProgram finds it.
void Shell(Platform& platform, const std::string& fileName, WindowStyle style) {
    const std::string path = FindProgram(platform, fileName);
    if (path.empty()) throw Error(53, "File not found: " + fileName);
    if (!platform.StartProgram(path, style)) throw Error(75, "Could not start " + path);
}

}  // namespace

frmUpdateMe::frmUpdateMe(modPatch& program, const FormViewFactory& createView)
    : program_(program), view_(createView(*this)) {
    if (!view_) throw Error(429, "The window could not be created");
    texts_[Slot(ControlId::Form)] = std::string(UpdateMeDesign().caption);
    for (const ControlSpec& c : UpdateMeDesign().controls) texts_[Slot(c.id)] = std::string(c.text);
    Form_Load();
}

frmUpdateMe::~frmUpdateMe() { view_->Unload(); }

void frmUpdateMe::Form_Load() {
    const PatchState& state = program_.State();
    SetText(ControlId::lblreason, state.sPatchReason);
    SetText(ControlId::lblTitle, ' ' + state.sPatchTitle);
    SetText(ControlId::Form, "TAVO(tm) - Pellomar ");
    // The date panel shows today in the user's format.
    Platform& platform = program_.platform();
    SetPanelText(3, platform.ShortDateText(platform.Today()));
}

void frmUpdateMe::ShowModeless() {
    view_->ShowModeless();
    view_->SetFocus(ControlId::cmdOK);
}

void frmUpdateMe::Hide() { view_->Hide(); }

void frmUpdateMe::SetText(ControlId id, const std::string& text) {
    texts_[Slot(id)] = text;
    view_->SetText(id, text);
}

void frmUpdateMe::SetToolTip(ControlId id, const std::string& text) { view_->SetToolTip(id, text); }
void frmUpdateMe::SetChecked(ControlId id, bool checked) { view_->SetChecked(id, checked); }
void frmUpdateMe::SetEnabled(ControlId id, bool enabled) { view_->SetEnabled(id, enabled); }
void frmUpdateMe::SetBold(ControlId id, bool bold) { view_->SetBold(id, bold); }
void frmUpdateMe::SetFocus(ControlId id) { view_->SetFocus(id); }
void frmUpdateMe::SetPanelText(int panel, const std::string& text) { view_->SetPanelText(panel, text); }

const std::string& frmUpdateMe::Text(ControlId id) const { return texts_[Slot(id)]; }

void frmUpdateMe::cmdOK_Click() {
    try {
        program_.SetApplied(ApplyPatch(program_.State(), program_));
        SetEnabled(ControlId::cmdOK, false);
        // The disabled default button takes no keys: Exit gets the focus, so Enter and Escape still answer.
        SetFocus(ControlId::Command1);
        SetToolTip(ControlId::Command1, "Exit Patch");
        SetText(ControlId::Command1, "&Exit");
    } catch (...) {
        program_.UnhandledError(ErrorFromCurrentException());
    }
}

void frmUpdateMe::Command1_Click() {
    Platform& platform = program_.platform();
    try {
        if (Text(ControlId::Command1) == "&Exit") {
            if (program_.Tell("Would you like to start TAVO now?", MsgButtons::YesNo, MsgIcon::None, "TAVO Update") ==
                kAnswerYes) {
                Shell(platform, "TAVO.exe", WindowStyle::MinimizedFocus);
            }
        }
        view_->Close();
    } catch (...) {
        program_.Tell("Could not find TAVO... please select from your Program Files menu", MsgButtons::Ok,
                      MsgIcon::None, kAppTitle);
        view_->Close();
    }
}

void frmUpdateMe::Form_Unload() { program_.FormClosed(); }

}  // namespace tavo
