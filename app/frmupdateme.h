#pragma once
// frmUpdateMe's logic: form load, the two buttons, closing. What it shows goes
// to a FormView; it keeps what it set, so it reads its own captions back.

#include <array>
#include <string>

#include "form_view.h"

namespace tavo {

class modPatch;

class frmUpdateMe final : public FormEvents {
public:
    // Creates the window through the factory and loads it.
    frmUpdateMe(modPatch& program, const FormViewFactory& createView);
    ~frmUpdateMe() override;  // unloads the window
    frmUpdateMe(const frmUpdateMe&) = delete;
    frmUpdateMe& operator=(const frmUpdateMe&) = delete;

    FormView* View() const { return view_; }

    void ShowModeless();  // shown centred on the screen, focus on Apply; the caller goes on at once
    void Hide();

    void SetText(ControlId id, const std::string& text);
    void SetToolTip(ControlId id, const std::string& text);
    void SetChecked(ControlId id, bool checked);
    void SetEnabled(ControlId id, bool enabled);
    void SetBold(ControlId id, bool bold);
    void SetFocus(ControlId id);
    void SetPanelText(int panel, const std::string& text);

    const std::string& Text(ControlId id) const;

    void cmdOK_Click() override;
    void Command1_Click() override;
    void Form_Unload() override;

private:
    void Form_Load();

    modPatch& program_;
    FormView* view_;
    std::array<std::string, 10> texts_{};  // by ControlId
};

}  // namespace tavo
