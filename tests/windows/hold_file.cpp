// Holds a data file open as Jet does while TAVO runs: the file for shared
// reading and writing, and its lock file (.ldb) beside it. Writes FILE.held
// once both are open, then waits until FILE.release exists (or a minute).
//   hold_file.exe FILE

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::wstring file = argv[1];
    HANDLE data = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE) return 3;
    const std::size_t dot = file.find_last_of(L'.');
    const std::wstring ldb = (dot == std::wstring::npos ? file : file.substr(0, dot)) + L".ldb";
    HANDLE lock = CreateFileW(ldb.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return 4;
    HANDLE held = CreateFileW((file + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    for (int i = 0; i < 600 && GetFileAttributesW((file + L".release").c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    CloseHandle(data);
    CloseHandle(lock);
    DeleteFileW(ldb.c_str());  // as Jet does when the last user closes the file
    return 0;
}
