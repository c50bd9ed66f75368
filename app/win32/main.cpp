// TAVOQKPatch: applies patch QK1004 to TAVO's data file.

#include <windows.h>
#undef SearchPath  // a Win32 macro, and the name of a Platform member

#include <commctrl.h>

#include <memory>

#include "modpatch.h"
#include "tavo/cls_data_access.h"
#include "update_me_window.h"
#include "win32_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {  // arguments are ignored
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    tavo::win32::Win32Platform platform;
    tavo::modPatch program(
        platform, [](tavo::FormEvents& events) { return new tavo::win32::UpdateMeWindow(events); },
        [] { return std::make_unique<tavo::clsDataAccess>(); });
    program.Main();
    if (platform.Ended()) return platform.ExitCode();
    if (!program.LoadedForm()) return program.ExitCode();

    // Closing the window ends the program with its exit status.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (tavo::win32::UpdateMeWindow::DialogMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return platform.Ended() ? platform.ExitCode() : program.ExitCode();
}
