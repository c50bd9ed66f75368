#pragma once
// UTF-8 (the core's texts and paths) to and from UTF-16 (every Win32 call).

#include <string>

namespace tavo::win32 {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);

}  // namespace tavo::win32
