#pragma once
// What the write fuzz target does with each input, shared with the test that
// replays kept inputs. The input is a database file, alone (the recipe is
// then a hash of it, so sample files seed it as they are) or after four
// recipe bytes: open it for writing, take the integrity check, run one UPDATE,
// INSERT, DELETE or ALTER that the recipe builds from the file's own tables
// and columns, and take the check again. Only jet::Error may come out, and a
// write that succeeds must not add a problem to the check.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/error.h"

namespace fuzzwrite {

inline constexpr std::size_t kRecipeBytes = 4;

struct Input {
    std::array<std::uint8_t, kRecipeBytes> recipe{};
    const std::uint8_t* file = nullptr;
    std::size_t file_size = 0;
};

// A file as it is starts with its name at offset 4; anything else carries a recipe first.
inline Input split_input(const std::uint8_t* data, std::size_t size) {
    static constexpr char kName[] = "Standard Jet DB";
    Input in;
    const bool bare = size >= 4 + sizeof kName - 1 && std::memcmp(data + 4, kName, sizeof kName - 1) == 0;
    if (bare) {
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
        for (std::size_t i = 0; i < kRecipeBytes; ++i) in.recipe[i] = std::uint8_t(h >> (8 * i));
        in.file = data;
        in.file_size = size;
    } else {
        std::copy(data, data + std::min(size, kRecipeBytes), in.recipe.begin());
        in.file = data + std::min(size, kRecipeBytes);
        in.file_size = size - std::min(size, kRecipeBytes);
    }
    return in;
}

inline std::string literal(jet::ColumnType type, std::uint8_t seed) {
    using T = jet::ColumnType;
    switch (type) {
        case T::Boolean: return seed & 1 ? "TRUE" : "FALSE";
        case T::Byte: return std::to_string(seed);
        case T::Integer:
        case T::Long:
        case T::Currency:
        case T::Single:
        case T::Double:
        case T::Numeric: return std::to_string(int(seed) - 100);
        case T::DateTime: return "#2001-02-" + std::to_string(1 + seed % 28) + "#";
        case T::Text:
        case T::Memo: return "'fz" + std::string(seed % 40, char('a' + seed % 26)) + "'";
        default: return "NULL";
    }
}

// The statement the recipe names for this file, or "" when it has no table.
inline std::string statement(jet::Database& db, const std::uint8_t* recipe) {
    std::vector<std::string> names = db.table_names();
    if (names.empty()) return "";
    const std::string table = names[recipe[1] % names.size()];
    const jet::TableInfo info = db.table_info(table);
    if (info.columns.empty()) return "";
    std::vector<const jet::ColumnInfo*> plain;  // columns a value can be written to
    for (const auto& c : info.columns)
        if (!c.autonumber && c.type != jet::ColumnType::OLE && c.type != jet::ColumnType::Binary &&
            c.type != jet::ColumnType::Guid)
            plain.push_back(&c);
    const jet::ColumnInfo& any = info.columns[recipe[2] % info.columns.size()];
    const std::string t = "[" + table + "]";
    const std::uint8_t seed = recipe[3];
    const jet::ColumnInfo* c = plain.empty() ? nullptr : plain[recipe[2] % plain.size()];
    const std::string where = " WHERE [" + any.name + "] " + (seed & 0x80 ? "IS NOT NULL" : "IS NULL");
    switch (recipe[0] % 6) {
        case 0:
            if (!c) return "";
            return "UPDATE " + t + " SET [" + c->name + "] = " + literal(c->type, seed) + (seed & 1 ? where : "");
        case 1:
            if (!c) return "";
            return "INSERT INTO " + t + " ([" + c->name + "]) VALUES (" + literal(c->type, seed) + ")";
        case 2: return "DELETE FROM " + t + (seed & 1 ? where : "");
        case 3: return "ALTER TABLE " + t + " ADD COLUMN [fz" + std::to_string(seed) + "] TEXT(20)";
        case 4: return "ALTER TABLE " + t + " DROP COLUMN [" + any.name + "]";
        default:
            if (!c) return "";
            return "UPDATE " + t + " SET [" + c->name + "] = NULL" + where;
    }
}

// A problem's text without the file's page count, which a write may change.
inline std::string without_page_count(std::string s) {
    const std::string tail = " pages)";
    for (std::size_t at = s.find(tail); at != std::string::npos; at = s.find(tail, at)) {
        const std::size_t open = s.rfind('(', at);
        if (open == std::string::npos) {
            at += tail.size();
            continue;
        }
        s.erase(open + 1, at - open - 1);
        at = open + 1 + tail.size();
    }
    return s;
}

// Problems after the write that were not there before.
inline std::vector<std::string> added_problems(std::vector<std::string> before, std::vector<std::string> after) {
    for (auto& p : before) p = without_page_count(p);
    for (auto& p : after) p = without_page_count(p);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

struct Outcome {
    std::string sql;
    bool written = false;
    std::vector<std::string> added;  // must stay empty
};

// file holds the database (the input without its recipe); recipe its first bytes.
inline Outcome write_once(const std::filesystem::path& file, const std::uint8_t* recipe) {
    Outcome out;
    jet::OpenOptions options;
    options.writable = true;
    options.cache_pages = 64;
    options.busy_timeout_ms = 0;
    std::vector<std::string> before;
    {
        auto db = jet::Database::open(file, options);
        before = db->check();
        out.sql = statement(*db, recipe);
        if (out.sql.empty()) return out;
        db->execute(out.sql);  // a jet::Error ends it here: nothing was written
        out.written = true;
    }
    options.writable = false;
    auto db = jet::Database::open(file, options);
    out.added = added_problems(before, db->check());
    return out;
}

}  // namespace fuzzwrite
