#pragma once
// Paths as Windows itself resolves them: what a program's CreateFileW makes of
// a name, and the \\?\ form that reaches the same file at any length. The rules
// are plain text rules, so they build and are tested on every platform.

#include <functional>
#include <string>
#include <string_view>

namespace winpath {

enum class Form {
    Empty,
    DriveAbsolute,  // C:\dir\file
    DriveRelative,  // C:file, against that drive's current folder
    Rooted,         // \dir\file, against the current drive or share
    Relative,       // dir\file
    Unc,            // \\server\share\dir\file
    Device,         // \\.\name (also //?/name: only backslashes make \\?\)
    Verbatim,       // \\?\..., which Windows passes on untouched
};

Form form_of(std::wstring_view path);

// Whether the path names the same file whatever the current folder.
bool is_absolute(std::wstring_view path);

// Where relative forms are resolved.
struct Context {
    std::wstring current_folder;  // a full path: C:\Users\lab or \\server\share\dir
    // The current folder of another drive (the "=X:" environment value), empty
    // when that drive has none: its root is used then.
    std::function<std::wstring(wchar_t drive)> drive_folder;
};

// The full path, as Windows makes it before opening: '/' read as '\', runs of
// separators as one, "." and ".." resolved (never above the drive or share),
// one trailing '.' of a folder name dropped, and trailing blanks and dots of the
// last name dropped. A verbatim path is returned as it is.
std::wstring full_path(std::wstring_view path, const Context& context);

// The full path in the form that works past MAX_PATH: \\?\C:\..., or
// \\?\UNC\server\share\... for a share. Verbatim paths as they are; empty stays empty.
std::wstring long_path(std::wstring_view path, const Context& context);

#ifdef _WIN32
// The running process's current folder and drive folders.
Context process_context();
std::wstring full_path(std::wstring_view path);
std::wstring long_path(std::wstring_view path);
#endif

}  // namespace winpath
