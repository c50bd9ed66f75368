#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "common/commands.h"
#include "common/error_number.h"
#include "format/corpus.h"
#include "format/lval.h"
#include "format/properties.h"
#include "format/values.h"

namespace jet {
namespace {

using jet::testsupport::expect_error;
using jet::testsupport::run_command;
using jet::testsupport::shell_quote;

using testing::hex;

struct CatalogObject {
    std::string name;
    std::int16_t type = 0;
    Bytes props;  // LvProp, empty when NULL
};

// Every MSysObjects row with its LvProp value, read from the file's bytes.
std::vector<CatalogObject> catalog_objects(const testing::MdbFile& f) {
    const TableDef cat = parse_tdef(testing::read_tdef_chain(f, 2).stream, f.format);
    const ColumnDef* name = cat.find_column("Name");
    const ColumnDef* type = cat.find_column("Type");
    const ColumnDef* lvprop = cat.find_column("LvProp");
    if (!name || !type || !lvprop) throw_corrupt("MSysObjects lacks Name, Type or LvProp");
    LvalRowFetcher fetch = [&](RowPointer p) {
        ByteSpan r = testing::row_at(f, p);
        return Bytes(r.begin(), r.end());
    };
    std::vector<CatalogObject> out;
    for (ByteSpan row : testing::table_rows(f, 2, cat)) {
        RowView v(row, cat);
        auto n = v.column_bytes(*name);
        auto t = v.column_bytes(*type);
        if (!n || !t) continue;
        CatalogObject o;
        o.name = decode_value(*name, *n, f.format, 1252).as<std::string>();
        o.type = i16le(*t, 0);
        if (auto p = v.column_bytes(*lvprop)) o.props = read_long_value(*p, fetch);
        out.push_back(std::move(o));
    }
    return out;
}

PropertySet properties_of(const std::string& file, const std::string& object) {
    const testing::MdbFile f = testing::load_mdb(file);
    for (const CatalogObject& o : catalog_objects(f))
        if (o.name == object && (o.type & 0x7FFF) == 1) return parse_properties(o.props, f.format, 1252);
    ADD_FAILURE() << object << " not in " << file;
    return {};
}

// A value as the Debian catalog tool prints it.
std::string shown(const Value& v) {
    if (v.is<bool>()) return v.as<bool>() ? "yes" : "no";
    if (v.is<std::int64_t>()) return std::to_string(v.as<std::int64_t>());
    if (v.is<std::string>()) return v.as<std::string>();
    if (v.is<float>() || v.is<double>()) {
        char s[32];
        std::snprintf(s, sizeof s, "%g", v.is<float>() ? double(v.as<float>()) : v.as<double>());
        return s;
    }
    // The tool shows any 16-byte binary value (the GUID property) as a GUID.
    if (v.is<Bytes>() && v.as<Bytes>().size() != 16)
        return "(binary data of length " + std::to_string(v.as<Bytes>().size()) + ")";
    if (v.is<Bytes>() || v.is<Guid>()) {
        const Bytes b = v.is<Bytes>() ? v.as<Bytes>() : Bytes(v.as<Guid>().bytes.begin(), v.as<Guid>().bytes.end());
        char s[64];
        std::snprintf(s, sizeof s, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                      b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        return s;
    }
    return "(unrendered)";
}

// Blocks in order, each block's lines sorted (the tool prints them in hash order).
std::vector<std::string> normalized(const std::string& text) {
    std::vector<std::string> out, block;
    auto flush = [&] {
        std::sort(block.begin(), block.end());
        out.insert(out.end(), block.begin(), block.end());
        block.clear();
    };
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line.rfind("name: ", 0) == 0) {
            flush();
            out.push_back(line);
        } else {
            block.push_back(line);
        }
    }
    flush();
    return out;
}

std::string render(const PropertySet& set) {
    std::string s;
    for (const PropertyBlock& b : set.blocks) {
        s += "name: " + (b.name.empty() ? std::string("(none)") : b.name) + "\n";
        for (const Property& p : b.properties) s += "\t" + p.name + ": " + shown(p.value) + "\n";
    }
    return s;
}

// Every blob of every catalog row parses; the tables' blobs read as the tool reads them.
TEST(PropertyBlobs, MatchTheCatalogToolOnEverySample) {
#ifdef _WIN32
    const bool tool = false;  // a Linux program: under wine its path exists but it cannot run
#else
    const bool tool = std::filesystem::exists("/usr/bin/mdb-prop");
#endif
    std::size_t blobs = 0, compared = 0;
    for (const auto& path : testing::sample_files()) {
        SCOPED_TRACE(path.filename().string());
        const testing::MdbFile f = testing::load_mdb(path);
        for (const CatalogObject& o : catalog_objects(f)) {
            if (o.props.empty()) continue;
            SCOPED_TRACE(o.name);
            PropertySet set;
            ASSERT_NO_THROW(set = parse_properties(o.props, f.format, 1252));
            ++blobs;
            if (!tool || (o.type & 0x7FFF) != 1) continue;
            const std::string expected =
                run_command("/usr/bin/mdb-prop " + shell_quote(path.string()) + " " + shell_quote(o.name)).out;
            EXPECT_EQ(normalized(render(set)), normalized(expected));
            ++compared;
        }
    }
    EXPECT_GT(blobs, 20u);
    if (tool) {
        EXPECT_GT(compared, 10u);
    }
}

// Values, types and flags as stored, checked without the tool.
TEST(PropertyBlobs, TypedValuesOfAFixture) {
    const std::string data = TAVO_TEST_DATA_DIR;
    {
        const PropertySet s = properties_of(data + "/tavo-old.mdb", "QKINFO");
        ASSERT_EQ(s.blocks.size(), 1u);
        const PropertyBlock* organism = s.column("organism");
        ASSERT_NE(organism, nullptr);
        ASSERT_EQ(organism->properties.size(), 1u);
        const Property* required = organism->find("REQUIRED");
        ASSERT_NE(required, nullptr);
        EXPECT_EQ(required->type, std::uint8_t(ColumnType::Boolean));
        EXPECT_EQ(required->flags, 0x01);
        EXPECT_EQ(required->value, Value::boolean(true));
        EXPECT_EQ(s.column("ID"), nullptr);
    }
}

TEST(PropertyBlobs, TypedValuesOfBothVersions) {
    JET_REQUIRE_CORPUS();
    const std::string corpus = testing::corpus_dir().string();
    {
        const PropertySet s = properties_of(corpus + "/testV1997.mdb", "Table1");
        ASSERT_FALSE(s.blocks.empty());
        EXPECT_EQ(s.blocks.front().kind, propkind::Object);
        EXPECT_EQ(s.blocks.front().find("DefaultView")->value, Value::integer(2));
        EXPECT_EQ(s.blocks.front().find("DefaultView")->type, std::uint8_t(ColumnType::Byte));
        EXPECT_EQ(s.column("A")->find("AllowZeroLength")->value, Value::boolean(false));
        EXPECT_EQ(s.column("H")->find("Format")->value, Value::text("$#,##0.00;($#,##0.00)"));
        EXPECT_EQ(s.column("A")->find("ColumnWidth")->value, Value::integer(-1));
    }
    {
        const PropertySet s = properties_of(corpus + "/testV2003.mdb", "Table1");
        EXPECT_EQ(s.column("I")->find("Format")->value, Value::text("Yes/No"));
        EXPECT_EQ(s.column("B")->find("UnicodeCompression")->value, Value::boolean(false));
    }
}

// tavo-old.mdb QKINFO: the pool {"Required"}, one column block "Organism" with Required = yes.
const Bytes kSmall = hex(
    "4d523200 18000000 8000 1000 520065007100750069007200650064 00"
    "25000000 0100 16000000 1000 4f007200670061006e00690073006d00 0900 01 01 0000 0100 ff");

TEST(PropertyBlobs, DamageIsCorruptNeverARead) {
    ASSERT_EQ(parse_properties(kSmall, Format::Jet4, 1252).column("Organism")->find("Required")->value,
              Value::boolean(true));
    EXPECT_TRUE(parse_properties({}, Format::Jet4, 1252).blocks.empty());

    auto patched = [](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = kSmall;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    struct Case {
        const char* what;
        Bytes blob;
        Format format;
    };
    const Case cases[] = {
        {"Jet 3 magic in a Jet 4 file", kSmall, Format::Jet3},
        {"bad magic", patched(0, {'X'}), Format::Jet4},
        {"chunk longer than the blob", patched(4, {0xFF}), Format::Jet4},
        {"chunk shorter than its header", patched(4, {0x05}), Format::Jet4},
        {"pool name past its chunk", patched(10, {0x12}), Format::Jet4},
        {"odd UCS-2 name", patched(10, {0x0F}), Format::Jet4},
        {"block header past its chunk", patched(34, {0x30}), Format::Jet4},
        {"block name longer than its header", patched(38, {0x12}), Format::Jet4},
        {"entry longer than its block", patched(56, {0x0A}), Format::Jet4},
        {"entry shorter than its header", patched(56, {0x07}), Format::Jet4},
        {"value past its entry", patched(62, {0x02}), Format::Jet4},
        {"name index outside the pool", patched(60, {0x01}), Format::Jet4},
        {"Yes/No value of two bytes",
         [] {
             Bytes b = kSmall;
             b[28] = 0x26;  // chunk
             b[56] = 0x0A;  // entry
             b[62] = 0x02;  // value length
             b.push_back(0);
             return b;
         }(),
         Format::Jet4},
        {"Long value of one byte", patched(59, {0x04}), Format::Jet4},
        {"second name pool",
         [] {
             Bytes b = kSmall;
             append(b, ByteSpan(kSmall).subspan(4, 24));
             return b;
         }(),
         Format::Jet4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_error(errc::Corrupt, [&] { parse_properties(c.blob, c.format, 1252); });
    }
}

// Every cut of a blob Access wrote either parses (at a chunk boundary) or is Corrupt.
TEST(PropertyBlobs, EveryCutOfAnAccessBlobIsCorruptOrParses) {
    JET_REQUIRE_CORPUS();
    const testing::MdbFile f = testing::load_corpus("testV1997.mdb");
    for (const CatalogObject& o : catalog_objects(f)) {
        if (o.name != "Table1") continue;
        for (std::size_t n = 0; n < o.props.size(); ++n) {
            try {
                parse_properties(ByteSpan(o.props).first(n), Format::Jet3, 1252);
            } catch (const Error& e) {
                ASSERT_EQ(e.number(), errc::Corrupt) << n;
            }
        }
    }
}

// Removing a column's block cuts exactly its chunk: the rest (pool, object
// block, other columns) stays byte for byte, in both versions.
TEST(PropertyBlobs, RemovingAColumnKeepsEveryOtherByte) {
    EXPECT_EQ(remove_column_properties(kSmall, Format::Jet4, 1252, "ID"), std::nullopt);
    EXPECT_EQ(*remove_column_properties(kSmall, Format::Jet4, 1252, "ORGANISM"),
              Bytes(kSmall.begin(), kSmall.begin() + 28));
}

TEST(PropertyBlobs, RemovingAColumnFromAccessBlobsKeepsEveryOtherByte) {
    JET_REQUIRE_CORPUS();
    std::size_t removed = 0;
    for (const char* name : {"testV1997.mdb", "testV2000.mdb", "testV2003.mdb"}) {
        SCOPED_TRACE(name);
        const testing::MdbFile f = testing::load_corpus(name);
        for (const CatalogObject& o : catalog_objects(f)) {
            if (o.props.empty() || (o.type & 0x7FFF) != 1) continue;
            const PropertySet before = parse_properties(o.props, f.format, 1252);
            for (const PropertyBlock& b : before.blocks) {
                if (b.kind != propkind::Column) continue;
                SCOPED_TRACE(o.name + "." + b.name);
                const std::optional<Bytes> after = remove_column_properties(o.props, f.format, 1252, b.name);
                ASSERT_TRUE(after.has_value());
                // The result is the original with one whole chunk (a column block) cut out.
                const std::size_t cut = o.props.size() - after->size();
                bool one_chunk = false;
                for (std::size_t at = 4; at < o.props.size() && !one_chunk; at += u32le(o.props, at)) {
                    if (u32le(o.props, at) != cut || u16le(o.props, at + 4) != propkind::Column) continue;
                    Bytes expect(o.props.begin(), o.props.begin() + std::ptrdiff_t(at));
                    expect.insert(expect.end(), o.props.begin() + std::ptrdiff_t(at + cut), o.props.end());
                    one_chunk = expect == *after;
                }
                EXPECT_TRUE(one_chunk);
                const PropertySet left = parse_properties(*after, f.format, 1252);
                EXPECT_EQ(left.column(b.name), nullptr);
                EXPECT_EQ(left.blocks.size(), before.blocks.size() - 1);
                ++removed;
            }
        }
    }
    EXPECT_GT(removed, 20u);
}

}  // namespace
}  // namespace jet
