#pragma once
// frmUpdateMe drawn with plain Win32 controls from the control table, laid out
// at the window's DPI; the logic behind it hears the clicks and the closing
// through FormEvents.

#include <windows.h>
#undef SearchPath  // a Win32 macro, and the name of a Platform member

#include <array>
#include <string>

#include "form_view.h"

namespace tavo::win32 {

class UpdateMeWindow final : public FormView {
public:
    explicit UpdateMeWindow(FormEvents& events);
    ~UpdateMeWindow() override;
    UpdateMeWindow(const UpdateMeWindow&) = delete;
    UpdateMeWindow& operator=(const UpdateMeWindow&) = delete;

    void SetText(ControlId id, const std::string& text) override;
    void SetToolTip(ControlId id, const std::string& text) override;
    void SetChecked(ControlId id, bool checked) override;
    void SetEnabled(ControlId id, bool enabled) override;
    void SetBold(ControlId id, bool bold) override;
    void SetFocus(ControlId id) override;
    void SetPanelText(int panel, const std::string& text) override;
    void ShowModeless() override;
    void Hide() override;
    void Close() override;
    void Unload() override;

    HWND Handle() const { return dialog_; }
    HWND Hwnd(ControlId id) const;  // the dialog itself for Form; null for the line, which is painted

    // Gives the dialog its keys (Tab, Enter, Escape, access keys); true when msg was one.
    static bool DialogMessage(MSG& msg);

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void Layout(int dpi);  // places every control and makes the fonts for dpi
    void MakeFont(ControlId id);
    void PaintLine(HDC dc) const;
    void ShowPanel(std::size_t part);  // its text, cut with an ellipsis to fit
    int Px(int twips) const;

    FormEvents* events_;    // null once unloaded
    HWND owner_ = nullptr;  // hidden: an owned window has no taskbar button
    HWND dialog_ = nullptr;
    HWND toolTip_ = nullptr;
    std::array<HWND, 10> controls_{};  // by ControlId
    std::array<HFONT, 10> fonts_{};
    std::array<bool, 10> bold_{};
    std::array<std::wstring, 3> panelTexts_;  // whole, as set
    HBRUSH titleBrush_ = nullptr;
    HICON bigIcon_ = nullptr, smallIcon_ = nullptr;
    int dpi_ = 96;
    bool shown_ = false;
    int depth_ = 0;          // messages being handled, nested message boxes included
    bool unloaded_ = false;  // destroy when the outermost message returns
};

}  // namespace tavo::win32
