// An exe that breaks every rule check_imports.cmake enforces but the format:
// it imports a Windows 8 function and a DLL of its own, it is linked for
// Windows 5.2, and its manifest (imports_fixture.rc) is for amd64.
// windows_imports_rejects expects each to be named.

#include <windows.h>

// Hidden by _WIN32_WINNT 0x0601, which is the point.
extern "C" __declspec(dllimport) void WINAPI GetSystemTimePreciseAsFileTime(FILETIME*);
extern "C" __declspec(dllimport) int imports_fixture_value();

int main() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return imports_fixture_value() + static_cast<int>(now.dwLowDateTime & 1);
}
