// Children on Windows: the test program started again with CreateProcessW as
// `PROGRAM --child NAME ARGS...`, its standard handles shared with the parent.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "common/child_process.h"

namespace jet::testsupport {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + " failed: system error " + std::to_string(GetLastError()));
}

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) fail("MultiByteToWideChar");
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) fail("WideCharToMultiByte");
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating NUL
    return out;
}

// This program's own path, however long.
std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) fail("GetModuleFileNameW");
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: try a larger buffer
    }
}

// One argument quoted so that CommandLineToArgvW (and the C runtime) reads it
// back as it was: backslashes count only before a quote.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

Child::Child(const std::string& work, const std::vector<std::string>& args) {
    std::fflush(nullptr);  // the parent's output before the child's
    const std::wstring self = own_path();
    std::wstring line = quoted(self) + L" --child " + quoted(widen(work));
    for (const std::string& a : args) line += L" " + quoted(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Inheritance passes the standard handles; the engine opens no handle inheritable.
    if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        fail("CreateProcessW");
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
}

Child::~Child() {
    if (!done_) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
}

bool Child::running() {
    if (done_) return false;
    const DWORD r = WaitForSingleObject(process_, 0);
    if (r == WAIT_TIMEOUT) return true;
    if (r != WAIT_OBJECT_0) fail("WaitForSingleObject");
    wait();
    return false;
}

int Child::wait() {
    if (!done_) {
        if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) fail("WaitForSingleObject");
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) fail("GetExitCodeProcess");
        done_ = true;
        code_ = int(code);
    }
    return code_;
}

// argv is in the ANSI code page; the arguments are read again from the wide command line.
std::optional<ChildRequest> child_request(int, char**) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) fail("CommandLineToArgvW");
    std::optional<ChildRequest> out;
    if (argc >= 3 && std::wstring(argv[1]) == L"--child") {
        out.emplace();
        out->work = narrow(argv[2]);
        for (int i = 3; i < argc; ++i) out->args.push_back(narrow(argv[i]));
    }
    LocalFree(argv);
    return out;
}

}  // namespace jet::testsupport
