#include "update_me_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tavo/data_access.h"
#include "wide.h"

namespace tavo::win32 {
namespace {

constexpr wchar_t kWindowProperty[] = L"TAVO.frmUpdateMe";
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME;

// The standard dialog font; the table names a font only where the design differs from it.
constexpr FontSpec kDialogFont{"MS Shell Dlg 2", 8, false, false};

std::size_t Slot(ControlId id) { return static_cast<std::size_t>(id); }

// Enter and Escape reach the buttons through the dialog's standard identifiers.
int ControlIdNumber(ControlId id) {
    switch (id) {
        case ControlId::cmdOK: return IDOK;
        case ControlId::Command1: return IDCANCEL;
        default: return 100 + static_cast<int>(id);
    }
}

COLORREF Colour(const Rgb& c) { return RGB(c.red, c.green, c.blue); }

// Per-monitor DPI calls exist from Windows 10; older systems have one DPI for all.
template <typename F>
F UserCall(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int WindowDpi(HWND window) {
    if (auto getDpi = UserCall<UINT(WINAPI*)(HWND)>("GetDpiForWindow"))
        if (UINT dpi = getDpi(window)) return static_cast<int>(dpi);
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

RECT OuterRect(int clientWidth, int clientHeight, int dpi) {
    RECT r{0, 0, clientWidth, clientHeight};
    if (auto adjust = UserCall<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi"))
        adjust(&r, kDialogStyle, FALSE, kDialogExStyle, static_cast<UINT>(dpi));
    else AdjustWindowRectEx(&r, kDialogStyle, FALSE, kDialogExStyle);
    return r;
}

HWND MakeChild(const wchar_t* className, DWORD style, HWND parent, ControlId id) {
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlIdNumber(id))),
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

UpdateMeWindow::UpdateMeWindow(FormEvents& events) : events_(&events) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    owner_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    // An empty template: the controls are made in WM_INITDIALOG, in pixels at the window's DPI.
    struct alignas(4) Template {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } blank{};
    blank.dialog.style = kDialogStyle;
    blank.dialog.dwExtendedStyle = kDialogExStyle;
    CreateDialogIndirectParamW(instance, &blank.dialog, owner_, DialogProc, reinterpret_cast<LPARAM>(this));
    if (!dialog_) {
        DestroyWindow(owner_);
        throw Error(429, "The window could not be created");
    }
}

UpdateMeWindow::~UpdateMeWindow() {
    if (dialog_) {
        SetWindowLongPtrW(dialog_, DWLP_USER, 0);  // no more messages reach this object
        RemovePropW(dialog_, kWindowProperty);
        DestroyWindow(dialog_);
    }
    if (owner_) DestroyWindow(owner_);
    for (HFONT f : fonts_)
        if (f) DeleteObject(f);
    if (titleBrush_) DeleteObject(titleBrush_);
    if (bigIcon_) DestroyIcon(bigIcon_);
    if (smallIcon_) DestroyIcon(smallIcon_);
}

HWND UpdateMeWindow::Hwnd(ControlId id) const { return id == ControlId::Form ? dialog_ : controls_[Slot(id)]; }

int UpdateMeWindow::Px(int twips) const { return TwipsToPixels(twips, dpi_); }

bool UpdateMeWindow::DialogMessage(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    return root && GetPropW(root, kWindowProperty) && IsDialogMessageW(root, &msg);
}

INT_PTR CALLBACK UpdateMeWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UpdateMeWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<UpdateMeWindow*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->dialog_ = dialog;
    }
    if (!self) return FALSE;
    ++self->depth_;
    INT_PTR result = FALSE;
    try {
        result = self->OnMessage(message, wParam, lParam);
    } catch (...) {
        // The logic reports its own errors; nothing may unwind through the system's frames.
        PostQuitMessage(1);
    }
    if (--self->depth_ == 0 && self->unloaded_) delete self;
    return result;
}

void UpdateMeWindow::CreateControls() {
    const FormSpec& design = UpdateMeDesign();
    // Creation order is the tab order, and the frame comes before the marks it holds.
    std::vector<const ControlSpec*> order;
    for (const ControlSpec& c : design.controls) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const ControlSpec* a, const ControlSpec* b) { return a->tabIndex < b->tabIndex; });
    for (const ControlSpec* c : order) {
        HWND w = nullptr;
        switch (c->kind) {
            case ControlKind::Form:
            case ControlKind::Line: continue;  // the line is painted
            case ControlKind::Label:
                w = MakeChild(L"STATIC", SS_NOPREFIX | (c->wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP), dialog_, c->id);
                break;
            case ControlKind::CommandButton:
                w = MakeChild(L"BUTTON", WS_TABSTOP | (c->isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), dialog_,
                              c->id);
                break;
            case ControlKind::Frame: w = MakeChild(L"BUTTON", BS_GROUPBOX, dialog_, c->id); break;
            case ControlKind::CheckBox:
                // Only the program sets the marks: a plain check box does not toggle itself.
                w = MakeChild(L"BUTTON", (c->userCanToggle ? BS_AUTOCHECKBOX | WS_TABSTOP : BS_CHECKBOX), dialog_,
                              c->id);
                break;
            case ControlKind::StatusBar:
                w = MakeChild(STATUSCLASSNAMEW, CCS_NOPARENTALIGN | CCS_NORESIZE, dialog_, c->id);
                break;
        }
        controls_[Slot(c->id)] = w;
        bold_[Slot(c->id)] = c->font && c->font->bold;
        if (!c->text.empty()) SetWindowTextW(w, Wide(std::string(c->text)).c_str());
    }
    if (const ControlSpec& title = Control(ControlId::lblTitle); title.backColor)
        titleBrush_ = CreateSolidBrush(Colour(*title.backColor));

    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    for (const ControlSpec& c : design.controls)
        if (!c.toolTip.empty()) SetToolTip(c.id, std::string(c.toolTip));

    HINSTANCE instance = GetModuleHandleW(nullptr);
    bigIcon_ = static_cast<HICON>(LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    smallIcon_ = static_cast<HICON>(LoadImageW(instance, L"IDI_ICON1", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
    SetWindowTextW(dialog_, Wide(std::string(design.caption)).c_str());
}

void UpdateMeWindow::MakeFont(ControlId id) {
    const std::size_t slot = Slot(id);
    FontSpec wanted = kDialogFont;
    if (id != ControlId::Form && Control(id).font) wanted = *Control(id).font;
    LOGFONTW lf{};
    lf.lfHeight = -static_cast<LONG>(std::lround(wanted.points * dpi_ / 72.0));
    lf.lfWeight = bold_[slot] ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = wanted.italic ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    const std::wstring face = Wide(std::string(wanted.face));
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    if (HWND w = Hwnd(id); w && id != ControlId::Form)
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (fonts_[slot]) DeleteObject(fonts_[slot]);
    fonts_[slot] = font;
}

void UpdateMeWindow::Layout(int dpi) {
    dpi_ = dpi;
    const FormSpec& design = UpdateMeDesign();
    const int clientWidth = Px(design.clientWidthTwips);
    const RECT outer = OuterRect(clientWidth, Px(design.clientHeightTwips), dpi);
    SetWindowPos(dialog_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    MakeFont(ControlId::Form);
    for (const ControlSpec& c : design.controls) {
        if (c.kind == ControlKind::Line) continue;
        // A control the table names no font for shares the dialog font, unless made bold.
        if (c.font || bold_[Slot(c.id)]) MakeFont(c.id);
        else SendMessageW(Hwnd(c.id), WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[Slot(ControlId::Form)]), TRUE);
        TwipsRect r = c.rect;
        if (c.container != ControlId::Form) {
            const TwipsRect& box = Control(c.container).rect;
            r.left += box.left;
            r.top += box.top;
        }
        const int left = Px(r.left), top = Px(r.top);
        SetWindowPos(Hwnd(c.id), nullptr, left, top, Px(r.left + r.width) - left, Px(r.top + r.height) - top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The first panel springs: it takes what the fixed ones leave.
    std::vector<int> edges;
    int fixed = 0;
    for (const StatusPanelSpec& p : design.panels)
        if (!p.spring) fixed += Px(p.widthTwips);
    int right = 0;
    for (const StatusPanelSpec& p : design.panels) {
        right += p.spring ? std::max(Px(p.minWidthTwips), clientWidth - fixed) : Px(p.widthTwips);
        edges.push_back(right);
    }
    edges.back() = -1;  // the last one runs to the window's edge
    SendMessageW(Hwnd(ControlId::StatusBar), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    for (std::size_t part = 0; part < panelTexts_.size(); ++part) ShowPanel(part);
    InvalidateRect(dialog_, nullptr, TRUE);
}

void UpdateMeWindow::PaintLine(HDC dc) const {
    const ControlSpec& line = Control(ControlId::Line1);
    HPEN pen = CreatePen(PS_SOLID, std::max(1, MulDiv(1, dpi_, 96)), line.foreColor ? Colour(*line.foreColor) : 0);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, Px(line.rect.left), Px(line.rect.top), nullptr);
    LineTo(dc, Px(line.rect.left + line.rect.width), Px(line.rect.top + line.rect.height));
    SelectObject(dc, old);
    DeleteObject(pen);
}

INT_PTR UpdateMeWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetPropW(dialog_, kWindowProperty, reinterpret_cast<HANDLE>(1));
            // This window lays itself out again on a DPI change; the dialog manager must not scale it as well.
            if (auto behaviour = UserCall<BOOL(WINAPI*)(HWND, int, int)>("SetDialogDpiChangeBehavior"))
                behaviour(dialog_, 3, 3);  // DDC_DISABLE_ALL
            CreateControls();
            Layout(WindowDpi(dialog_));
            return FALSE;  // the logic sets the focus
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            Layout(HIWORD(wParam));
            SetWindowPos(dialog_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(dialog_, &ps);
            PaintLine(dc);
            EndPaint(dialog_, &ps);
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
            if (reinterpret_cast<HWND>(lParam) == Hwnd(ControlId::lblTitle)) {
                const ControlSpec& title = Control(ControlId::lblTitle);
                HDC dc = reinterpret_cast<HDC>(wParam);
                if (title.foreColor) SetTextColor(dc, Colour(*title.foreColor));
                if (title.backColor) SetBkColor(dc, Colour(*title.backColor));
                if (titleBrush_) return reinterpret_cast<INT_PTR>(titleBrush_);
            }
            return FALSE;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED || !events_) return FALSE;
            // Enter and Escape arrive here too: a disabled button does not answer them.
            if (LOWORD(wParam) == IDOK && IsWindowEnabled(Hwnd(ControlId::cmdOK))) {
                events_->cmdOK_Click();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL && IsWindowEnabled(Hwnd(ControlId::Command1))) {
                events_->Command1_Click();
                return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            // The close box and Alt+F4: the window goes, the logic hears it.
            ShowWindow(dialog_, SW_HIDE);
            if (events_) events_->Form_Unload();
            return TRUE;
        default: return FALSE;
    }
}

void UpdateMeWindow::SetText(ControlId id, const std::string& text) {
    if (HWND w = Hwnd(id)) SetWindowTextW(w, Wide(text).c_str());
}

void UpdateMeWindow::SetToolTip(ControlId id, const std::string& text) {
    HWND w = Hwnd(id);
    if (!w || !toolTip_) return;
    std::wstring tip = Wide(text);
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = dialog_;
    info.uId = reinterpret_cast<UINT_PTR>(w);
    info.lpszText = tip.data();
    TTTOOLINFOW known = info;
    known.lpszText = nullptr;
    const bool exists = SendMessageW(toolTip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&known)) != 0;
    SendMessageW(toolTip_, exists ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void UpdateMeWindow::SetChecked(ControlId id, bool checked) {
    if (HWND w = Hwnd(id)) SendMessageW(w, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void UpdateMeWindow::SetEnabled(ControlId id, bool enabled) {
    HWND w = Hwnd(id);
    if (!w) return;
    const bool hadFocus = GetFocus() == w;
    EnableWindow(w, enabled ? TRUE : FALSE);
    // The default button disabled: Enter goes to the cancel button, and so does the focus it had.
    if (id == ControlId::cmdOK) {
        SendMessageW(dialog_, DM_SETDEFID, enabled ? IDOK : IDCANCEL, 0);
        if (!enabled && hadFocus) SetFocus(ControlId::Command1);
    }
}

void UpdateMeWindow::SetBold(ControlId id, bool bold) {
    if (!Hwnd(id) || id == ControlId::Form) return;
    bold_[Slot(id)] = bold;
    MakeFont(id);
}

void UpdateMeWindow::SetFocus(ControlId id) {
    // Through the dialog manager, so the default-button frame follows the focus.
    if (HWND w = Hwnd(id); w && id != ControlId::Form)
        SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(w), TRUE);
}

void UpdateMeWindow::SetPanelText(int panel, const std::string& text) {
    panelTexts_.at(static_cast<std::size_t>(panel - 1)) = Wide(text);
    ShowPanel(static_cast<std::size_t>(panel - 1));
}

void UpdateMeWindow::ShowPanel(std::size_t part) {
    // The control cuts a long text (a long custom short-date format) without a
    // sign that it did: it gets the text already cut, with an ellipsis.
    HWND bar = Hwnd(ControlId::StatusBar);
    const std::wstring& whole = panelTexts_[part];
    std::wstring shown = whole;
    RECT r{};
    if (!whole.empty() && SendMessageW(bar, SB_GETRECT, part, reinterpret_cast<LPARAM>(&r))) {
        const int room = r.right - r.left - 2 * GetSystemMetrics(SM_CXEDGE) - MulDiv(6, dpi_, 96);
        HDC dc = GetDC(bar);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(bar, WM_GETFONT, 0, 0)));
        auto width = [&](const std::wstring& t) {
            SIZE size{};
            GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
            return size.cx;
        };
        if (width(whole) > room) {
            std::size_t keep = whole.size();
            do shown = whole.substr(0, --keep) + L"\u2026";
            while (keep > 0 && width(shown) > room);
        }
        SelectObject(dc, old);
        ReleaseDC(bar, dc);
    }
    SendMessageW(bar, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(shown.c_str()));
}

void UpdateMeWindow::ShowModeless() {
    if (!shown_) {
        // Centred on the screen the first time, as designed.
        RECT r;
        GetWindowRect(dialog_, &r);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(dialog_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        const int width = r.right - r.left, height = r.bottom - r.top;
        SetWindowPos(dialog_, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        shown_ = true;
    }
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
}

void UpdateMeWindow::Hide() { ShowWindow(dialog_, SW_HIDE); }

void UpdateMeWindow::Close() { SendMessageW(dialog_, WM_CLOSE, 0, 0); }

void UpdateMeWindow::Unload() {
    events_ = nullptr;
    if (depth_ > 0) unloaded_ = true;  // DialogProc deletes it when the message being handled returns
    else delete this;
}

}  // namespace tavo::win32
