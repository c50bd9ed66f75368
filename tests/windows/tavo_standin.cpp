// A stand-in TAVO.exe for the end-to-end runs: writes TAVO.ran beside itself
// with the folder it was started in and the window state it was asked for.

#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    std::wstring folder(self, n);
    folder.resize(folder.find_last_of(L'\\'));
    wchar_t cwd[32768];
    const DWORD c = GetCurrentDirectoryW(32768, cwd);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : -1;

    std::wstring text = L"cwd=" + std::wstring(cwd, c) + L"\r\nshow=" + std::to_wstring(show) + L"\r\n";
    char utf8[70000];
    const int len = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8, sizeof utf8,
                                        nullptr, nullptr);
    HANDLE f = CreateFileW((folder + L"\\TAVO.ran").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(f, utf8, static_cast<DWORD>(len), &written, nullptr);
    CloseHandle(f);
    return 0;
}
