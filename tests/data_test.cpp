// Parts of the data layer that need no data file.

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/error_number.h"
#include "fake_data.h"
#include "tavo/data_access.h"

namespace tavo::testing {
namespace {

using jet::testsupport::expect_error;

// Checks helpers of the data layer one at a time: closing a recordset, using a reference, cutting
// text to a length and turning a caught exception into an error record. The recordset cases run
// against an in-memory world whose log is compared as text, so both the calls and their order
// count. The other cases share no state and pass plain values in.
TEST(CloseRecordset, ClosesOnlyAnOpenRecordsetAndAlwaysEmptiesTheReference) {
    auto world = std::make_shared<FakeWorld>();
    world->files.insert("f");
    FakeData data(world);
    data.SetDataFile("f");
    data.OpenData();

    RecordsetRef none;
    CloseRecordset(none);
    EXPECT_EQ(none, nullptr);

    // Drops what opening the data logged, so the comparison below sees just one query and one
    // Close.
    world->log.clear();
    RecordsetRef open = data.OpenRecordset("Select * from updates");
    CloseRecordset(open);
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(world->log, (std::vector<std::string>{"Query Select * from updates", "Close"}));

    world->log.clear();
    RecordsetRef closed = data.OpenRecordset("Select * from updates");
    closed->Close();
    CloseRecordset(closed);  // a second Close would raise
    EXPECT_EQ(closed, nullptr);
    EXPECT_EQ(world->log, (std::vector<std::string>{"Query Select * from updates", "Close"}));
}

TEST(Use, EmptyReferenceRaisesObjectNotSet) {
    RecordsetRef none;
    expect_error(errc::ObjectNotSet, [&] { Use(none); });
}

TEST(LeftChars, CountsUtf16UnitsAndNeverSplitsACharacter) {
    struct Case {
        std::string in;
        std::size_t n;
        std::string out;
    };
    // A \x escape takes in every hex digit after it, so the literals are split before b and d.
    const Case cases[] = {
        {"short", 50, "short"},
        {"abcdef", 3, "abc"},
        {"ab\xC3\xA9"
         "d",
         3, "ab\xC3\xA9"},  // é is one unit
        {"a\xE2\x82\xAC"
         "b",
         2, "a\xE2\x82\xAC"},  // € is one unit
        {"a\xF0\x9F\x98\x80"
         "b",
         2, "a"},  // a pair does not fit in one unit
        {"a\xF0\x9F\x98\x80"
         "b",
         3, "a\xF0\x9F\x98\x80"},
        {"", 5, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LeftChars(c.in, c.n), c.out) << c.in << " / " << c.n;
}

TEST(ErrorFromCurrentException, KeepsNumberAndDescription) {
    try {
        throw Error(errc::NoCurrentRecord, "No current record");
    } catch (...) {
        // ErrorFromCurrentException takes no argument and works on the exception being handled, so
        // it must be called inside the catch block.
        const ErrorRecord r = ErrorFromCurrentException();
        EXPECT_EQ(r.Number, 3021);
        EXPECT_EQ(r.Description, "No current record");
    }
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        const ErrorRecord r = ErrorFromCurrentException();
        EXPECT_EQ(r.Number, errc::InternalError);
        EXPECT_NE(r.Description.find("boom"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavo::testing
