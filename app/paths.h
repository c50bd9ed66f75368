#pragma once
// UTF-8 paths: joining, splitting, and the names of the files beside a data file.

#include <string>
#include <vector>

namespace tavo {

std::string JoinPath(const std::string& folder, const std::string& name);  // with the platform's separator
std::string ParentFolder(const std::string& path);
// Whether the path names one file whatever the current folder (on Windows: a
// drive path, a share or a \\?\ path).
bool IsAbsolutePath(const std::string& path);
// The name the system opens: on Windows the full path as Windows resolves it
// (relative values against the current folder, trailing blanks and dots
// dropped); elsewhere the path as given.
std::string FullPath(const std::string& path);
// On Windows the form that works at any length (\\?\C:\..., \\?\UNC\...); elsewhere the path.
std::string LongPath(const std::string& path);
// "<folder>/<stem>.ldb" in each letter case of the extension, as another program may have made it.
std::vector<std::string> LockFileNames(const std::string& dataFile);

}  // namespace tavo
