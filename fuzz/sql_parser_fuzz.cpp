// Random bytes as one statement and as a script (fuzz/parse_sql.h): the
// parser may only answer with a statement or jet::Error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse_sql.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsql::parse_sql(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
