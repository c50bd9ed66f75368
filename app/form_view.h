#pragma once
// What the program's logic does to frmUpdateMe, and what the window tells it
// back. A front-end implements FormView over its toolkit; the logic
// (frmUpdateMe in frmupdateme.h) implements FormEvents.

#include <functional>
#include <string>

#include "control_table.h"

namespace tavo {

class FormView {
public:
    virtual ~FormView();

    // The caption of a control (label, button, frame, check box); for Form, the window's title.
    // Texts are UTF-8; "&" marks the access key of buttons, "\r\n" breaks a label's line.
    virtual void SetText(ControlId id, const std::string& text) = 0;
    virtual void SetToolTip(ControlId id, const std::string& text) = 0;
    virtual void SetChecked(ControlId id, bool checked) = 0;  // Check1_0, Check1_1
    virtual void SetEnabled(ControlId id, bool enabled) = 0;
    virtual void SetBold(ControlId id, bool bold) = 0;  // keeps the control's face and size
    virtual void SetFocus(ControlId id) = 0;
    virtual void SetPanelText(int panel, const std::string& text) = 0;  // status-bar panel, from 1

    // Shows the window without waiting: centred on the screen the first time.
    virtual void ShowModeless() = 0;
    virtual void Hide() = 0;
    // Closes the window as its title-bar close box does; the events hear Form_Unload.
    virtual void Close() = 0;
    // The logic is done with this window: the front-end destroys it as soon as
    // that is safe (at once, or when the event being handled returns). The
    // logic never touches the view again; Form_Unload is not sent for it.
    virtual void Unload() = 0;
};

class FormEvents {
public:
    virtual ~FormEvents();

    virtual void cmdOK_Click() = 0;
    // Also what Escape does: Command1 is the cancel button whatever its caption.
    virtual void Command1_Click() = 0;
    // The window closed by any means (Close, the title-bar close box, Alt+F4).
    virtual void Form_Unload() = 0;
};

// Creates the one window, drawn from UpdateMeDesign() (control_table.h), hidden,
// wired to `events`. It lives until FormView::Unload.
using FormViewFactory = std::function<FormView*(FormEvents& events)>;

}  // namespace tavo
