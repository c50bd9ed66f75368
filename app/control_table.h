#pragma once
// frmUpdateMe as designed: every control, its place in twips, its texts, font,
// colours and keyboard role, and the status-bar panels. Both front-ends draw
// the window from this one table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavo {

// The window and its controls; the two progress marks are Check1(0) and Check1(1).
enum class ControlId { Form, lblTitle, cmdOK, Command1, Frame1, Check1_0, Check1_1, Line1, lblreason, StatusBar };

enum class ControlKind { Form, Label, CommandButton, Frame, CheckBox, Line, StatusBar };

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

struct FontSpec {
    std::string_view face;
    double points = 8.25;
    bool bold = false;
    bool italic = false;
};

// Twips, relative to the container's client area; 15 twips make one pixel at 96 dpi.
struct TwipsRect {
    int left = 0, top = 0, width = 0, height = 0;
};

struct ControlSpec {
    ControlId id;
    ControlKind kind;
    std::string_view name;         // the design name; controls of an array share it
    int index;                     // place in its control array, -1 when not in one
    ControlId container;           // Form, or Frame1 for the marks
    std::string_view text;         // design-time caption; empty when set at load
    TwipsRect rect;                // a line: from (left, top) to (left + width, top + height)
    std::optional<FontSpec> font;  // none: the front-end's standard dialog font
    std::optional<Rgb> foreColor;  // none: the system's colour
    std::optional<Rgb> backColor;
    int tabIndex;    // design tab order, -1 for controls that have none (the line)
    bool tabStop;    // takes the focus from the keyboard
    bool isDefault;  // pressed by Enter
    bool isCancel;   // pressed by Escape
    std::string_view toolTip;
    bool wordWrap;       // a label whose text wraps at word boundaries within its box
    bool userCanToggle;  // a check box the user may click; the marks are set only by the program
};

struct StatusPanelSpec {
    int number;         // from 1
    int widthTwips;     // at design size
    int minWidthTwips;  // the first panel gives up room down to this; 0 for fixed panels
    bool spring;        // takes the room the others leave
};

struct FormSpec {
    std::string_view name;     // "frmUpdateMe"
    std::string_view caption;  // design-time caption, replaced at load
    int clientWidthTwips;
    int clientHeightTwips;
    bool fixedDialogBorder;  // no resizing, no minimise or maximise box; a close box
    bool centredOnScreen;
    bool taskbarButton;
    std::span<const ControlSpec> controls;    // in design order; Form itself is not listed
    std::span<const StatusPanelSpec> panels;  // numbered from 1
};

const FormSpec& UpdateMeDesign();

// A control's row; every ControlId but Form has one.
const ControlSpec& Control(ControlId id);

constexpr int TwipsToPixels(int twips) { return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15); }
// At another resolution: twips * dpi / 1440, rounded to the nearest pixel.
constexpr int TwipsToPixels(int twips, int dpi) {
    const long long scaled = static_cast<long long>(twips) * dpi;
    return static_cast<int>(scaled >= 0 ? (scaled + 720) / 1440 : -((-scaled + 720) / 1440));
}

}  // namespace tavo
