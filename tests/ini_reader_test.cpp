// TAVO.ini as written: the value is the rest of its line, byte for byte.

#include <gtest/gtest.h>

#include "ini_reader.h"

using tavo::IniValue;

// Each case asks for DataPath in section ZUDData. A key with nothing after the equals sign gives
// an empty string, while a key that is absent or stands in another section gives no value, so the
// two must stay distinct.
TEST(IniValue, TheRestOfTheLineAsWritten) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> value;
    };
    // Blanks are dropped around section and key names but kept in the value: "\tdatapath ="
    // matches DataPath, yet the two spaces after "DataPath=" belong to the result. Only the first
    // equals sign splits the line, so "/a=b/TAVOData.mdb" survives whole. A semicolon makes a
    // comment only at the start of a line.
    const std::vector<Case> cases = {
        {"plain", "[ZUDData]\nDataPath=/srv/tavo/TAVOData.mdb\n", "/srv/tavo/TAVOData.mdb"},
        {"comma and semicolon", "[ZUDData]\nDataPath=/srv/a, b; c/TAVOData.mdb\n", "/srv/a, b; c/TAVOData.mdb"},
        {"quotes and backslashes", "[ZUDData]\nDataPath=\"C:\\TAVO\\x\" 'y'\\\n", "\"C:\\TAVO\\x\" 'y'\\"},
        {"spaces kept", "[ZUDData]\nDataPath=  /srv/t a v o/  \n", "  /srv/t a v o/  "},
        {"non-ASCII", "[ZUDData]\nDataPath=/srv/Ünïcødé ✓/TAVOData.mdb\n", "/srv/Ünïcødé ✓/TAVOData.mdb"},
        {"equals sign in the value", "[ZUDData]\nDataPath=/a=b/TAVOData.mdb", "/a=b/TAVOData.mdb"},
        {"CR LF and no last line end", "[ZUDData]\r\nDataPath=/srv/x.mdb\r\n", "/srv/x.mdb"},
        {"empty value", "[ZUDData]\nDataPath=\n", ""},
        {"BOM, blanks and case of names", "\xEF\xBB\xBF [zuddata] \n\tdatapath =/srv/x.mdb\n", "/srv/x.mdb"},
        {"other section first", "[Other]\nDataPath=/wrong\n[ZUDData]\nDataPath=/right\n", "/right"},
        {"first line wins", "[ZUDData]\nDataPath=/first\nDataPath=/second\n", "/first"},
        {"comments", "[ZUDData]\n; DataPath=/no\n# DataPath=/no\nDataPath=/yes ; not a comment\n",
         "/yes ; not a comment"},
        {"key outside the section", "DataPath=/none\n[ZUDData]\nOther=1\n", std::nullopt},
        {"no key", "[ZUDData]\nDataPathX=/no\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; the loop goes on to the remaining cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniValue(c.text, "ZUDData", "DataPath"), c.value);
    }
}
