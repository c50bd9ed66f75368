#pragma once
// Shared helpers of the table tests: where the sample files are, and the
// text form of values the sidecar documents use.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/commands.h"
#include "common/csv.h"
#include "common/test_files.h"
#include "jet/database.h"
#include "jet/error.h"
#include "json_lite.h"

namespace tabletest {

namespace fs = std::filesystem;

using jet::testsupport::CommandResult;
using jet::testsupport::corpus_dir;
using jet::testsupport::parse_csv_text;
using jet::testsupport::read_file;
using jet::testsupport::run_command;
using jet::testsupport::scratch_copy;
using jet::testsupport::shell_quote;
using jet::testsupport::test_data_dir;

// Sorted .mdb files of a folder that have a ".json" sidecar.
inline std::vector<fs::path> files_with_sidecars(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const fs::path& p : jet::testsupport::mdb_files(dir))
        if (fs::exists(p.string() + ".json")) out.push_back(p);
    return out;
}

// A copy of src whose header holds password, stored as Access stores it
// (Jet 4: UCS-2 masked with the creation date; Jet 3: code-page bytes).
fs::path with_password(const fs::path& src, const std::string& name, const std::string& password);

// Plain decimal text without trailing zeros ("-0" becomes "0").
std::string normalize_decimal(std::string s);

// The sidecar form of an engine value: integers decimal, floats plain
// shortest decimals, dates YYYY-MM-DDTHH:MM:SS, booleans true/false, binary
// lower-case hex; nullopt for NULL.
std::optional<std::string> sidecar_text(const jet::Value& v);

// A sidecar's text brought to the same canonical form for a column of the
// sidecar type name given (numbers re-read and re-printed).
std::string canonical_sidecar_text(const std::string& text, const std::string& sidecar_type);

}  // namespace tabletest
