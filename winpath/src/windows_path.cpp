#include "winpath/windows_path.h"

#include <algorithm>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace winpath {
namespace {

// Both slashes count while form_of reads raw text. After full_path has converted them, split and
// resolve look for backslashes alone.
bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";

bool starts_with_nocase(std::wstring_view s, std::wstring_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upper(s[i]) != upper(prefix[i])) return false;
    return true;
}

// The parts are views into the caller's text, which must outlive them. Runs of separators give no
// empty parts, and resolve relies on that when it calls back() on a name.
std::vector<std::wstring_view> split(std::wstring_view s) {
    std::vector<std::wstring_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == L'\\') ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != L'\\') ++i;
        if (i > start) parts.push_back(s.substr(start, i - start));
    }
    return parts;
}

// "..", "." and the trimming of names, below a root that ".." never leaves.
std::wstring resolve(std::wstring root, std::wstring_view rest) {
    // Noted before split drops it. A closing separator also makes the last name a folder name,
    // which is trimmed differently.
    const bool trailing = !rest.empty() && rest.back() == L'\\';
    const std::vector<std::wstring_view> parts = split(rest);
    std::vector<std::wstring> names;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::wstring name(parts[i]);
        if (name == L".") continue;
        if (name == L"..") {
            // At the root the ".." is simply dropped: C:\a\..\..\b becomes C:\b.
            if (!names.empty()) names.pop_back();
            continue;
        }
        // The last name loses all closing dots and blanks: "file.txt. ." becomes "file.txt", and
        // "..." vanishes.
        if (i + 1 == parts.size() && !trailing) {
            while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
            if (name.empty()) continue;
        } else if (name.back() == L'.' && (name.size() == 1 || name[name.size() - 2] != L'.')) {
            // A folder name loses one lone dot: "a.\b" becomes "a\b", but "a..\b" keeps both.
            name.pop_back();
        }
        names.push_back(std::move(name));
    }
    std::wstring out = std::move(root);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A drive root comes with its separator (C:\), a share root without (\\server\share).
        if (out.empty() || out.back() != L'\\') out += L'\\';
        out += names[i];
    }
    if (trailing && !names.empty()) out += L'\\';
    return out;
}

// A current folder given in the \\?\ form, as an ordinary full path.
std::wstring plain(std::wstring_view folder) {
    if (starts_with_nocase(folder, kVerbatimUnc)) return L"\\\\" + std::wstring(folder.substr(kVerbatimUnc.size()));
    if (folder.substr(0, kVerbatim.size()) == kVerbatim) return std::wstring(folder.substr(kVerbatim.size()));
    return std::wstring(folder);
}

// "C:" or "\\server\share" of a full path; empty for anything else.
std::wstring root_of(const std::wstring& full) {
    // Neither root ends in a separator, so a rooted path can follow directly: "C:" and "\x" give
    // "C:\x".
    switch (form_of(full)) {
        case Form::DriveAbsolute: return full.substr(0, 2);
        case Form::Unc: {
            const std::vector<std::wstring_view> parts = split(std::wstring_view(full).substr(2));
            std::wstring root = L"\\\\";
            if (!parts.empty()) root += parts[0];
            if (parts.size() > 1) root += L"\\" + std::wstring(parts[1]);
            return root;
        }
        default: return {};
    }
}

}  // namespace

Form form_of(std::wstring_view p) {
    if (p.empty()) return Form::Empty;
    if (p.substr(0, kVerbatim.size()) == kVerbatim) return Form::Verbatim;
    if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
        if (p.size() >= 3 && (p[2] == L'.' || p[2] == L'?') && (p.size() == 3 || is_separator(p[3])))
            return Form::Device;
        return Form::Unc;
    }
    if (is_separator(p[0])) return Form::Rooted;
    if (p.size() >= 2 && is_letter(p[0]) && p[1] == L':')
        return p.size() >= 3 && is_separator(p[2]) ? Form::DriveAbsolute : Form::DriveRelative;
    return Form::Relative;
}

bool is_absolute(std::wstring_view p) {
    const Form f = form_of(p);
    return f == Form::DriveAbsolute || f == Form::Unc || f == Form::Device || f == Form::Verbatim;
}

std::wstring full_path(std::wstring_view path, const Context& context) {
    const Form form = form_of(path);
    if (form == Form::Verbatim || form == Form::Empty) return std::wstring(path);
    std::wstring s(path);
    for (wchar_t& c : s)
        if (c == L'/') c = L'\\';

    switch (form) {
        case Form::DriveAbsolute: return resolve(s.substr(0, 3), std::wstring_view(s).substr(3));
        case Form::Unc: {
            const std::wstring root = root_of(s);
            return resolve(root, std::wstring_view(s).substr(std::min(s.size(), root.size())));
        }
        case Form::Device: {
            // The name after \\.\ belongs to the root: "..\" never removes it.
            const std::vector<std::wstring_view> parts = split(std::wstring_view(s).substr(4));
            std::wstring root = s.substr(0, 4);
            if (parts.empty()) return root;
            root += parts[0];
            // parts[0] points into s, so the pointer difference is the offset just past that name.
            // For \\?\C:\a\..\b written with slashes it is 6, and the result is \\?\C:\b.
            const std::size_t after = static_cast<std::size_t>(parts[0].data() + parts[0].size() - s.data());
            return resolve(root, std::wstring_view(s).substr(after));
        }
        default: break;
    }

    const std::wstring current = plain(context.current_folder);
    if (!is_absolute(current)) return resolve(L"", s);  // nothing to resolve against
    // An absolute path never reads its context, so an empty one will do and the recursion ends.
    const std::wstring base_full = full_path(current, {});
    std::wstring combined;
    if (form == Form::Relative) {
        combined = base_full + L"\\" + s;
    } else if (form == Form::Rooted) {
        combined = root_of(base_full) + s;
    } else {  // DriveRelative
        const wchar_t drive = upper(s[0]);
        std::wstring base;
        // The current folder serves only its own drive: with C:\Users\lab, "c:x" becomes
        // C:\Users\lab\x.
        if (form_of(base_full) == Form::DriveAbsolute && upper(base_full[0]) == drive) {
            base = base_full;
        } else if (context.drive_folder) {
            const std::wstring other = plain(context.drive_folder(drive));
            // A folder that is not on the drive asked for is ignored, and the drive's root is used
            // instead.
            if (form_of(other) == Form::DriveAbsolute && upper(other[0]) == drive) base = full_path(other, {});
        }
        if (base.empty()) base = std::wstring{s[0], L':', L'\\'};
        combined = base + L"\\" + s.substr(2);
    }
    return full_path(combined, {});
}

std::wstring long_path(std::wstring_view path, const Context& context) {
    const std::wstring full = full_path(path, context);
    switch (form_of(full)) {
        case Form::DriveAbsolute: return std::wstring(kVerbatim) + full;
        // The two leading backslashes give way to the prefix: \\server\share\f becomes
        // \\?\UNC\server\share\f.
        case Form::Unc: return std::wstring(kVerbatimUnc) + full.substr(2);
        case Form::Device: return std::wstring(kVerbatim) + full.substr(4);
        // Empty and verbatim paths, and a relative one that had no current folder to go by, get no
        // prefix.
        default: return full;
    }
}

#ifdef _WIN32
Context process_context() {
    Context c;
    // The first call returns the size with the closing null, the second the length without it, so
    // resize cuts the null off.
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    c.current_folder = std::move(folder);
    c.drive_folder = [](wchar_t drive) {
        const wchar_t name[] = {L'=', drive, L':', L'\0'};
        std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
        // Size 0 means that the drive has no such value; full_path then takes its root.
        if (value.empty()) return value;
        value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
        return value;
    };
    return c;
}

// The current folder is read only for the forms that need it.
std::wstring full_path(std::wstring_view path) {
    // Read afresh on each call, so a later change of the current folder is followed.
    return full_path(path, is_absolute(path) ? Context{} : process_context());
}
std::wstring long_path(std::wstring_view path) {
    return long_path(path, is_absolute(path) ? Context{} : process_context());
}
#endif

}  // namespace winpath
