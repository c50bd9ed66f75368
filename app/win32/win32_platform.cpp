#include "win32_platform.h"

#include <windows.h>
#undef SearchPath  // a Win32 macro, and the name of a Platform member

#include "paths.h"
#include "tavo_version.h"
#include "update_me_window.h"
#include "wide.h"

namespace tavo::win32 {
namespace {

// The full path of the running program; GetModuleFileNameW truncates silently, so grow until it fits.
std::wstring ModulePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A truncated path returns the full buffer size, so only n below the size proves a fit.
        // Otherwise the buffer doubles, 260 to 520 and so on; 0 means failure and gives an empty
        // path.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return buffer.substr(0, n);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    // "C:\a\b.exe" gives "C:\a"; a bare "b.exe" gives an empty string, which StartProgram turns
    // into a null folder.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The form of a name that works at any length, for the calls that take one.
std::wstring LongWide(const std::string& path) { return Wide(LongPath(path)); }

std::wstring Environment(const wchar_t* name) {
    std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
    if (value.empty()) return value;
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return value;
}

}  // namespace

int Win32Platform::MsgBox(const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
                          const std::string& title) {
    // A null owner, or a view of another class, gives null here, and the box then has no parent.
    const auto* window = dynamic_cast<const UpdateMeWindow*>(owner);
    HWND parent = window ? window->Handle() : nullptr;
    UINT type = buttons == MsgButtons::YesNo ? MB_YESNO : MB_OK;
    if (icon == MsgIcon::Critical) type |= MB_ICONERROR;
    // Without an owner the box must still come up in front: it is the only window.
    if (!parent) type |= MB_SETFOREGROUND | MB_TASKMODAL;
    switch (MessageBoxW(parent, Wide(prompt).c_str(), Wide(title).c_str(), type)) {
        case IDYES: return kAnswerYes;
        case IDNO: return kAnswerNo;
        default: return kAnswerOk;
    }
}

void Win32Platform::WriteStandardError(const std::string& line) {
    // A GUI program has a standard error only when its starter gave it one.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool Win32Platform::StartProgram(const std::string& path, WindowStyle style) {
    // The plain name while it is short enough (a command line and a working
    // folder are limited to it), else the long form.
    std::wstring program = Wide(FullPath(path));
    std::wstring folder = FolderOf(program);
    if (program.size() >= MAX_PATH) program = LongWide(path);
    if (folder.size() >= MAX_PATH - 1) folder.clear();
    std::wstring commandLine = L"\"" + program + L"\"";  // CreateProcessW may write to it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = style == WindowStyle::MinimizedFocus ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    // The program by its full path, never a search: the current folder is not looked in.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool Win32Platform::IsProgram(const std::string& path) const {
    const DWORD a = GetFileAttributesW(LongWide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring Win32Platform::SettingsKey(const std::string& appName, const std::string& section) {
    // The branch of the user's registry where Visual Basic's own GetSetting and SaveSetting keep
    // their values.
    return L"Software\\VB and VBA Program Settings\\" + Wide(appName) + L"\\" + Wide(section);
}

std::string Win32Platform::GetSetting(const std::string& appName, const std::string& section, const std::string& key) {
    const std::wstring subKey = SettingsKey(appName, section);
    const std::wstring name = Wide(key);
    for (int attempt = 0; attempt < 3; ++attempt) {  // the value may grow between the two calls
        DWORD bytes = 0;
        // With no buffer the call only reports the size in bytes. A missing value or one that
        // isn't a string ends as an empty result.
        if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS)
            return {};
        // Bytes become characters, plus one spare: "abcd" with its terminator is 10 bytes, so 6
        // characters are reserved.
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr,
                                            value.data(), &bytes);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return {};
        // Cuts the terminator and the spare characters, which would otherwise stay in the string
        // as nulls.
        value.resize(wcsnlen(value.c_str(), value.size()));
        return Utf8(value);
    }
    return {};
}

std::string Win32Platform::ExeFolder() const { return Utf8(FolderOf(ModulePath())); }

std::string Win32Platform::ExeBaseName() const {
    const std::wstring path = ModulePath();
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    const std::size_t dot = name.find_last_of(L'.');
    // Only the last extension goes: "a.b.exe" becomes "a.b". A leading dot is kept, so ".exe"
    // doesn't become empty.
    if (dot != std::wstring::npos && dot > 0) name.resize(dot);
    return Utf8(name);
}

std::vector<std::string> Win32Platform::SearchPath() const {
    const std::wstring path = Environment(L"PATH");
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) folders.push_back(Utf8(folder));
        start = end + 1;
    }
    return folders;
}

bool Win32Platform::FileExists(const std::string& path) const {
    return GetFileAttributesW(LongWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::FolderIsWritable(const std::string& folder) const {
    // A folder's read-only attribute says nothing about its rights: try to make a file there.
    const std::wstring probe = LongWide(folder) + L"\\~tavo-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
    CloseHandle(h);
    return true;
}

std::vector<std::string> Win32Platform::VirtualisedFolders() const {
    // Both Program Files folders on 64-bit Windows, whichever this process sees as its own.
    std::vector<std::string> folders;
    for (const wchar_t* name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"}) {
        const std::wstring value = Environment(name);
        if (!value.empty()) folders.push_back(Utf8(value));
    }
    return folders;
}

std::string Win32Platform::VirtualStoreFolder() const {
    const std::wstring local = Environment(L"LOCALAPPDATA");
    return local.empty() ? std::string() : Utf8(local + L"\\VirtualStore");
}

// The engine opens a file with a lock file beside it when an exclusive share-mode open succeeds.
bool Win32Platform::EngineProvesLockFilesLeftOver() const { return true; }

ProgramVersion Win32Platform::Version() const {
    return {TAVO_VERSION_MAJOR, TAVO_VERSION_MINOR, TAVO_VERSION_REVISION};
}

Date Win32Platform::Today() const {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
}

std::string Win32Platform::ShortDateText(const Date& day) const {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(day.year);
    st.wMonth = static_cast<WORD>(day.month);
    st.wDay = static_cast<WORD>(day.day);
    wchar_t text[128];
    // The count includes the terminator, hence n - 1; 0 means failure, such as for an impossible
    // date, and gives an empty text.
    const int n = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, text, 128, nullptr);
    return n > 0 ? Utf8(std::wstring(text, static_cast<std::size_t>(n - 1))) : std::string();
}

void Win32Platform::EndProgram(int exitCode) {
    // Returns to its caller: the quit message only takes effect once a message loop fetches it.
    ended_ = true;
    exit_code_ = exitCode;
    PostQuitMessage(exitCode);  // when the loop runs; wWinMain checks Ended() before it
}

}  // namespace tavo::win32
