#include "control_table.h"

#include <array>
#include <stdexcept>

namespace tavo {
namespace {

constexpr Rgb kTitleBlue{0, 0, 192};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kLineGrey{128, 128, 128};

using K = ControlKind;
using C = ControlId;

// Design order; tab indexes as designed (the status bar's 1 sits between the buttons' 0 and 2).
// clang-format off
const std::array<ControlSpec, 9> kControls{{
    {C::lblTitle, K::Label, "lblTitle", -1, C::Form, "", {0, 30, 6135, 465}, FontSpec{"Arial", 12, true, true},
     kTitleBlue, kWhite, 3, false, false, false, "", false, false},
    {C::cmdOK, K::CommandButton, "cmdOK", -1, C::Form, "&Apply", {4920, 600, 1095, 405}, std::nullopt, std::nullopt,
     std::nullopt, 0, true, true, false, "Click to apply the patch", false, false},
    {C::Command1, K::CommandButton, "Command1", -1, C::Form, "&Cancel", {4920, 1080, 1095, 405}, std::nullopt,
     std::nullopt, std::nullopt, 2, true, false, true, "Click to cancel and abort the patch", false, false},
    {C::Frame1, K::Frame, "Frame1", -1, C::Form, "Progress.. ", {120, 600, 4275, 1035}, std::nullopt, std::nullopt,
     std::nullopt, 4, false, false, false, "", false, false},
    {C::Check1_0, K::CheckBox, "Check1", 0, C::Frame1, "Connected to TAVO", {240, 360, 1935, 225}, std::nullopt,
     std::nullopt, std::nullopt, 5, false, false, false, "", false, false},
    {C::Check1_1, K::CheckBox, "Check1", 1, C::Frame1, "Applied the Patch", {240, 660, 1935, 225}, std::nullopt,
     std::nullopt, std::nullopt, 6, false, false, false, "", false, false},
    {C::Line1, K::Line, "Line1", -1, C::Form, "", {60, 1890, 6060, 0}, std::nullopt, kLineGrey, std::nullopt, -1,
     false, false, false, "", false, false},
    {C::lblreason, K::Label, "lblreason", -1, C::Form, "", {150, 1980, 5925, 1065}, FontSpec{"Arial", 8.25, false, false},
     std::nullopt, std::nullopt, 7, false, false, false, "", true, false},
    {C::StatusBar, K::StatusBar, "StatusBar", -1, C::Form, "", {0, 3075, 6150, 345}, std::nullopt, std::nullopt,
     std::nullopt, 1, false, false, false, "", false, false},
}};

const std::array<StatusPanelSpec, 3> kPanels{{
    {1, 4295, 800, true},   // the current step
    {2, 800, 0, false},     // the program's version
    {3, 1000, 0, false},    // today's date
}};
// clang-format on

const FormSpec kForm{"frmUpdateMe", "TAVO Patch", 6150, 3420, true, true, false, kControls, kPanels};

}  // namespace

const FormSpec& UpdateMeDesign() { return kForm; }

const ControlSpec& Control(ControlId id) {
    for (const ControlSpec& c : kControls)
        if (c.id == id) return c;
    throw std::out_of_range("frmUpdateMe has no such control");
}

}  // namespace tavo
