#pragma once
// A statement the engine must refuse without touching the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/error_number.h"
#include "common/test_files.h"
#include "jet/database.h"

namespace jet::testsupport {

// sql, run on file opened for writing, is refused with `number`, and the
// file keeps every byte, with no journal left beside it. Returns the error's
// text for checks of the message.
inline std::string expect_refused(const fs::path& file, std::int32_t number, const std::string& sql) {
    const std::string before = read_file(file);
    std::string text;
    {
        OpenOptions o;
        o.writable = true;
        auto db = Database::open(file, o);
        text = expect_error(number, [&] { db->execute(sql); });
        db->close();
    }
    EXPECT_TRUE(read_file(file) == before) << "the file changed";
    EXPECT_FALSE(fs::exists(fs::path(file.string() + "-journal"))) << "a journal was left behind";
    return text;
}

}  // namespace jet::testsupport
