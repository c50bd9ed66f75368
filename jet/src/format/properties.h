#pragma once
// Design properties of a catalog object: the LvProp blob of its MSysObjects
// row, decoded into one property list per block (the object, each named
// column, each named index).
//
// Layout: a 4-byte magic ("KKD\0" Jet 3, "MR2\0" Jet 4), then chunks of
// u32 length (whole chunk) + u16 kind. Kind 0x80 is the name pool (u16 byte
// length + name, repeated); the others hold one block: u32 header length
// (counted from itself) + u16 name byte length + name, then entries of
// u16 length (whole entry), u8 flags, u8 data type, u16 name-pool index,
// u16 value length, value. Text is code-page bytes in Jet 3, UCS-2 in Jet 4.
// Yes/No values are 1 or 4 bytes, Integer values 2 or 4.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "format/tdef.h"
#include "jet/value.h"

namespace jet {

namespace propkind {
inline constexpr std::uint16_t Object = 0x0000;
inline constexpr std::uint16_t Column = 0x0001;
inline constexpr std::uint16_t Index = 0x0002;
}  // namespace propkind

struct Property {
    std::string name;
    std::uint8_t type = 0;   // data type code as stored (ColumnType numbering)
    std::uint8_t flags = 0;  // kept as stored
    Value value;             // Boolean, integers, text, ...; Value::raw for a type not known
};

struct PropertyBlock {
    std::uint16_t kind = propkind::Object;
    std::string name;  // column or index name; usually empty for the object
    std::vector<Property> properties;

    const Property* find(std::string_view property) const;  // case-insensitive
};

struct PropertySet {
    std::vector<PropertyBlock> blocks;  // in stored order

    // The block of a column by name (case-insensitive), or nullptr.
    const PropertyBlock* column(std::string_view name) const;
};

// Error(Corrupt) for a wrong magic, a length that leaves its chunk, block or
// entry, a name index outside the pool, or a value whose size does not fit
// its type. An empty blob is an empty set.
PropertySet parse_properties(ByteSpan blob, Format format, std::uint16_t code_page);

// The blob without the blocks of column `column` (case-insensitive): their
// chunks are cut out, every other byte stays as stored (the name pool too,
// whose names the remaining blocks index). nullopt when the blob has no such
// block. Error(Corrupt) as parse_properties.
std::optional<Bytes> remove_column_properties(ByteSpan blob, Format format, std::uint16_t code_page,
                                              std::string_view column);

}  // namespace jet
