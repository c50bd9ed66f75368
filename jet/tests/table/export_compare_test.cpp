// Our CSV export of every fixture table against Debian mdbtools' mdb-export.
// The two differ only in formatting, normalised here explicitly:
//   dates     mdb-export "MM/DD/YY HH:MM:SS", ours "YYYY-MM-DDTHH:MM:SS"
//   booleans  mdb-export 1/0, ours true/false
//   currency  mdb-export four decimals ("3.5000"), ours trimmed ("3.5")
//   floats    both decimal; compared as numbers (mdb-export may print fewer digits)
//   binary    mdb-export -b hex prints upper-case hex, ours lower case

#include <gtest/gtest.h>

#include <cmath>

#include "support.h"

namespace {

using namespace tabletest;

const char* kMdbExport = "/usr/bin/mdb-export";

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Our text for a value of type t, in mdb-export's form.
std::string to_mdb_form(const std::string& ours, jet::ColumnType t) {
    if (ours.empty()) return ours;
    switch (t) {
        case jet::ColumnType::Boolean: return ours == "true" ? "1" : "0";
        case jet::ColumnType::DateTime:  // YYYY-MM-DDTHH:MM:SS -> MM/DD/YY HH:MM:SS
            return ours.substr(5, 2) + "/" + ours.substr(8, 2) + "/" + ours.substr(2, 2) + " " + ours.substr(11);
        case jet::ColumnType::Currency:
        case jet::ColumnType::Numeric: return normalize_decimal(ours);
        case jet::ColumnType::Binary:
        case jet::ColumnType::OLE: return upper(ours);
        default: return ours;
    }
}

std::string normalize_theirs(const std::string& theirs, jet::ColumnType t) {
    if (t == jet::ColumnType::Currency || t == jet::ColumnType::Numeric) return normalize_decimal(theirs);
    if (t == jet::ColumnType::Binary || t == jet::ColumnType::OLE) return upper(theirs);
    return theirs;
}

bool same_number(const std::string& a, const std::string& b, jet::ColumnType t) {
    if (a.empty() || b.empty()) return a == b;
    double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
    double tol = t == jet::ColumnType::Single ? 1e-6 : 1e-12;
    return std::fabs(x - y) <= tol * std::max(1.0, std::fabs(x));
}

TEST(ExportCompare, FixtureTablesMatchMdbExport) {
    if (!fs::exists(kMdbExport)) GTEST_SKIP() << "mdb-export is not installed";
    auto files = files_with_sidecars(test_data_dir());
    ASSERT_FALSE(files.empty());
    for (const fs::path& f : files) {
        auto db = jet::Database::open(f);
        for (const std::string& table : db->table_names()) {
            std::string where = f.filename().string() + " " + table;
            std::vector<jet::ColumnType> types;
            for (const auto& c : db->table_info(table).columns) types.push_back(c.type);

            auto ours = run_command(shell_quote(JETSQL_PATH) + " " + shell_quote(f.string()) + " export " +
                                    shell_quote(table));
            ASSERT_EQ(ours.status, 0) << where << ": " << ours.err;
            auto theirs = run_command(std::string(kMdbExport) + " -b hex " + shell_quote(f.string()) + " " +
                                      shell_quote(table));
            ASSERT_EQ(theirs.status, 0) << where << ": " << theirs.err;

            auto a = parse_csv_text(ours.out), b = parse_csv_text(theirs.out);
            ASSERT_FALSE(a.empty());
            ASSERT_EQ(a.size(), b.size()) << where;
            EXPECT_EQ(a[0], b[0]) << where << ": header";
            for (std::size_t r = 1; r < a.size(); ++r) {
                ASSERT_EQ(a[r].size(), types.size()) << where << " row " << r;
                for (std::size_t i = 0; i < types.size(); ++i) a[r][i] = to_mdb_form(a[r][i], types[i]);
                for (std::size_t i = 0; i < b[r].size() && i < types.size(); ++i)
                    b[r][i] = normalize_theirs(b[r][i], types[i]);
            }
            // Both read pages in the same order, but compare as multisets to be independent of it.
            std::sort(a.begin() + 1, a.end());
            std::sort(b.begin() + 1, b.end());
            int reported = 0;
            for (std::size_t r = 1; r < a.size() && reported < 5; ++r) {
                ASSERT_EQ(a[r].size(), b[r].size()) << where << " row " << r;
                for (std::size_t i = 0; i < types.size(); ++i) {
                    bool ok = types[i] == jet::ColumnType::Single || types[i] == jet::ColumnType::Double
                                  ? same_number(a[r][i], b[r][i], types[i])
                                  : a[r][i] == b[r][i];
                    if (!ok) {
                        ADD_FAILURE() << where << " column " << a[0][i] << ": ours '" << a[r][i] << "', mdb-export '"
                                      << b[r][i] << "'";
                        ++reported;
                    }
                }
            }
            std::printf("compared %s: %s (%zu rows)\n", f.filename().string().c_str(), table.c_str(), a.size() - 1);
        }
    }
}

}  // namespace
