/*
 * Decodes a property blob into blocks of named, typed values, and cuts one column's blocks out of
 * a blob. Both walks step from chunk to chunk by the stored length. Entries hold only an index
 * into the name pool, so the pool chunk has to come before any block that has entries. Removal
 * parses the whole blob first and relies on those checks when it walks the raw bytes again.
 */
#include "format/properties.h"

#include <algorithm>

#include "core/text_util.h"
#include "format/text.h"
#include "format/values.h"

namespace jet {

namespace {

constexpr std::uint16_t kNamePool = 0x0080;
constexpr std::size_t kChunkHeader = 6;  // u32 length, u16 kind
constexpr std::size_t kBlockHeader = 6;  // u32 header length, u16 name length
constexpr std::size_t kEntryHeader = 8;  // u16 length, u8 flags, u8 type, u16 name, u16 value length

std::string text_of(ByteSpan b, Format format, std::uint16_t code_page) {
    if (format == Format::Jet4) {
        if (b.size() % 2) throw_corrupt("a property text has an odd number of bytes");
        return decode_jet4_text(b);
    }
    return decode_jet3_text(b, code_page);
}

// Types with special widths or plain bytes are handled here; the others go to the column codec
// through a made-up column definition that carries just the type, a name and the value's own size.
Value value_of(std::uint8_t type, ByteSpan b, Format format, std::uint16_t code_page) {
    switch (ColumnType(type)) {
        // Access stores some Yes/No and Integer properties four bytes wide;
        // only the widths seen in its files are read.
        case ColumnType::Boolean:
            if (b.size() != 1 && b.size() != 4) throw_corrupt("a Yes/No property value is neither 1 nor 4 bytes");
            // Any nonzero byte means true, so the 4-byte value 00 00 01 00 is true as well.
            return Value::boolean(std::any_of(b.begin(), b.end(), [](std::uint8_t x) { return x != 0; }));
        case ColumnType::Integer:
            if (b.size() == 4) return Value::integer(i32le(b, 0));
            if (b.size() != 2) throw_corrupt("an Integer property value is neither 2 nor 4 bytes");
            return Value::integer(i16le(b, 0));
        case ColumnType::Text:
        case ColumnType::Memo: return Value::text(text_of(b, format, code_page));
        case ColumnType::OLE:
        case ColumnType::Binary: return Value::binary(Bytes(b.begin(), b.end()));
        default: {
            ColumnDef c;
            c.type = ColumnType(type);
            c.name = "property";
            c.length = std::uint16_t(std::min<std::size_t>(b.size(), 0xFFFF));
            try {
                return decode_value(c, b, format, code_page);
            } catch (const Error& e) {
                // A wrong size for the type is damage, whatever the codec calls it.
                throw_corrupt(std::string("a property value does not fit its type: ") + e.what());
            }
        }
    }
}

// Decodes one chunk other than the name pool. Offsets count from the body, which starts after the
// chunk's length and kind. The pool is the one gathered so far, and names are copied out of it, so
// the block does not depend on it afterwards.
PropertyBlock parse_block(ByteSpan chunk, std::uint16_t kind, const std::vector<std::string>& pool, Format format,
                          std::uint16_t code_page) {
    PropertyBlock block;
    block.kind = kind;
    ByteSpan body = chunk.subspan(kChunkHeader);
    const std::uint32_t header = u32le(body, 0);
    const std::uint16_t name_len = u16le(body, 4);
    // With an 8-byte name the header must be at least 6 + 8 = 14 bytes. A longer header is
    // accepted: entries start where it ends, and the bytes after the name are skipped.
    if (header < kBlockHeader + name_len || header > body.size())
        throw_corrupt("a property block header leaves its chunk");
    block.name = text_of(body.subspan(kBlockHeader, name_len), format, code_page);
    std::size_t at = header;
    while (at < body.size()) {
        const std::uint16_t len = u16le(body, at);
        // The minimum length keeps the fixed fields inside the entry and makes each round advance;
        // a zero length would loop forever. Comparing with the bytes left avoids adding an
        // unchecked length to the position.
        if (len < kEntryHeader || len > body.size() - at) throw_corrupt("a property entry leaves its block");
        ByteSpan entry = body.subspan(at, len);
        Property p;
        p.flags = entry[2];
        p.type = entry[3];
        const std::uint16_t name_index = u16le(entry, 4);
        const std::uint16_t value_len = u16le(entry, 6);
        if (name_index >= pool.size()) throw_corrupt("a property names an entry outside the name pool");
        // A value may be shorter than its entry: with an entry of 12 bytes and a value of 1, the
        // last 3 bytes are ignored.
        if (value_len > len - kEntryHeader) throw_corrupt("a property value leaves its entry");
        p.name = pool[name_index];
        p.value = value_of(p.type, entry.subspan(kEntryHeader, value_len), format, code_page);
        block.properties.push_back(std::move(p));
        at += len;
    }
    return block;
}

}  // namespace

// The first match in stored order wins. The pointer leads into the properties vector, so it lasts
// only as long as that vector is left unchanged.
const Property* PropertyBlock::find(std::string_view property) const {
    for (const Property& p : properties)
        if (iequals(p.name, property)) return &p;
    return nullptr;
}

// The kind is compared too, so an index block with the same name is not taken for the column. The
// pointer leads into blocks and ends with them.
const PropertyBlock* PropertySet::column(std::string_view name) const {
    for (const PropertyBlock& b : blocks)
        if (b.kind == propkind::Column && iequals(b.name, name)) return &b;
    return nullptr;
}

PropertySet parse_properties(ByteSpan blob, Format format, std::uint16_t code_page) {
    PropertySet set;
    if (blob.empty()) return set;
    static constexpr std::uint8_t kJet3[] = {'K', 'K', 'D', 0}, kJet4[] = {'M', 'R', '2', 0};
    const std::uint8_t* magic = format == Format::Jet4 ? kJet4 : kJet3;
    // Makes sure the four magic bytes exist before std::equal reads them.
    need(blob, 0, 4);
    if (!std::equal(magic, magic + 4, blob.begin())) throw_corrupt("a property blob does not start with its magic");

    std::vector<std::string> pool;
    // A flag rather than a test for an empty pool, so that a pool chunk without names still counts
    // as the one allowed.
    bool have_pool = false;
    std::size_t at = 4;
    while (at < blob.size()) {
        const std::uint32_t len = u32le(blob, at);
        // At least 6 bytes, so the kind can be read and the walk moves on; at most what is left of
        // the blob.
        if (len < kChunkHeader || len > blob.size() - at) throw_corrupt("a property chunk leaves its blob");
        ByteSpan chunk = blob.subspan(at, len);
        const std::uint16_t kind = u16le(chunk, 4);
        if (kind == kNamePool) {
            // One pool per blob: a second would make the indexes ambiguous.
            if (have_pool) throw_corrupt("a property blob has two name pools");
            have_pool = true;
            std::size_t n = kChunkHeader;
            while (n < chunk.size()) {
                const std::uint16_t name_len = u16le(chunk, n);
                need(chunk, n + 2, name_len);
                // A name's position in the pool is the index entries use, so empty and repeated
                // names must be kept as well.
                pool.push_back(text_of(chunk.subspan(n + 2, name_len), format, code_page));
                n += 2 + std::size_t(name_len);
            }
        } else {
            // Any kind but the pool is parsed as a block, with its kind stored as found.
            set.blocks.push_back(parse_block(chunk, kind, pool, format, code_page));
        }
        at += len;
    }
    return set;
}

std::optional<Bytes> remove_column_properties(ByteSpan blob, Format format, std::uint16_t code_page,
                                              std::string_view column) {
    const PropertySet set = parse_properties(blob, format, code_page);  // checks every length used below
    if (!set.column(column)) return std::nullopt;
    // The magic is copied first, then each chunk that stays, whole and in its old order.
    Bytes out(blob.begin(), blob.begin() + 4);
    std::size_t at = 4;
    while (at < blob.size()) {
        const std::uint32_t len = u32le(blob, at);
        ByteSpan chunk = blob.subspan(at, len);
        bool drop = false;
        if (const std::uint16_t kind = u16le(chunk, 4); kind == propkind::Column) {
            // Counted from the chunk's start, the name length sits at 6 + 4 = 10 and the name at 6
            // + 6 = 12.
            const std::uint16_t name_len = u16le(chunk, kChunkHeader + 4);
            drop = iequals(text_of(chunk.subspan(kChunkHeader + kBlockHeader, name_len), format, code_page), column);
        }
        // Every matching block is dropped, not just the first one that column() finds. The pool
        // chunk is always copied, so the name indexes in the remaining blocks still hold.
        if (!drop) append(out, chunk);
        at += len;
    }
    return out;
}

}  // namespace jet
