#pragma once
// Helpers for the tests that patch real data files: scratch copies, byte
// comparisons, whole-table dumps through the engine, and mdbtools' view.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "tavo/data_access.h"

namespace tavo::testing {

using jet::testsupport::scratch_copy;

std::filesystem::path FixturePath(const std::string& name);  // tests/data/<name>

// A fresh folder under the scratch root (jet::testsupport::scratch_root()),
// removed by the destructor.
class ScratchDir : public jet::testsupport::TempDir {
public:
    ScratchDir() : TempDir("tavo-test", jet::testsupport::scratch_root()) {}
};

std::string ReadBytes(const std::filesystem::path& file);

// Rows by ID, columns by lower-cased name, values as the engine's display text ("<null>" for null).
using Row = std::map<std::string, std::string>;
using TableDump = std::map<std::string, Row>;
TableDump DumpTable(const std::filesystem::path& file, const std::string& table);
std::vector<std::string> TableNames(const std::filesystem::path& file);
std::vector<std::string> CheckFile(const std::filesystem::path& file);  // the engine's integrity check

struct ColumnShape {
    bool present = false;
    bool text = false;
    int max_chars = 0;
};
ColumnShape Column(const std::filesystem::path& file, const std::string& table, const std::string& column);

// mdbtools, an independent reader: rows of `mdb-export` (header names as given), and `mdb-schema`.
std::vector<std::map<std::string, std::string>> MdbExport(const std::filesystem::path& file, const std::string& table);
std::string MdbSchema(const std::filesystem::path& file);

// Wraps a data access component and logs the calls that matter ("MoveLast",
// "AddNew", and the changes "Update", "Execute", "Commit") while passing
// everything on. With fail_at > 0 the fail_at-th change (from 1) raises
// instead of reaching the file, as a failing write would.
std::unique_ptr<DataAccess> Recording(std::unique_ptr<DataAccess> inner, std::shared_ptr<std::vector<std::string>> log,
                                      int fail_at = 0);

// Today, as the program's clock gives it.
Date Today();

}  // namespace tavo::testing
