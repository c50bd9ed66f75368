#pragma once
// UTF-8 paths: joining, splitting, and the names of the files beside a data file.

#include <string>
#include <vector>

namespace tavo {

std::string JoinPath(const std::string& folder, const std::string& name);  // with the platform's separator
std::string ParentFolder(const std::string& path);
bool IsAbsolutePath(const std::string& path);
// "<folder>/<stem>.ldb" in each letter case of the extension, as another program may have made it.
std::vector<std::string> LockFileNames(const std::string& dataFile);

}  // namespace tavo
