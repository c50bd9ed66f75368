#pragma once
// Page 0: format version, page size, the masked header block, code page, sort order,
// database password, encoding key.

#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "jet/options.h"

namespace jet {

struct HeaderInfo {
    Format format = Format::Jet4;
    std::uint32_t page_size = 4096;
    std::uint16_t code_page = 1252;
    std::uint16_t sort_order = 0x0409;
    std::uint8_t sort_version = 0;   // Jet 4 only
    std::uint32_t encoding_key = 0;  // non-zero: pages are RC4-encrypted
    std::string password;            // UTF-8, empty when the file has none
    double creation_date = 0;        // Jet 4 only
};

// raw = the first bytes of the file as stored (at least one page when the file
// has one); file_size = the file's length. Error(Corrupt) for a file that is not a
// Jet database or is truncated, Error(UnrecognizedFormat) for an unknown version
// or an ACE/MSISAM file.
HeaderInfo parse_header(ByteSpan raw, std::uint64_t file_size);

// XORs data with the RC4 keystream of key (encryption and decryption alike).
void rc4_xor(ByteSpan key, MutByteSpan data);

// Page 0 bytes 0x18 .. 0x18+length are XOR-masked on disk.
inline constexpr std::size_t header_mask_offset = 0x18;
std::size_t header_mask_length(Format format);  // 126 (Jet 3) or 128 (Jet 4)
// Masks or unmasks (the same XOR) the header region of a whole page 0 in place.
void apply_header_mask(MutByteSpan page0, Format format);

// Per-page RC4 of encrypted files (encoding key != 0); page 0 is never encrypted.
void crypt_page(std::uint32_t encoding_key, std::uint32_t number, MutByteSpan page);

}  // namespace jet
