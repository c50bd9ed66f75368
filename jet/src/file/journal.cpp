#include "file/journal.h"

#include <array>
#include <cstring>

namespace jet {
namespace {

constexpr char kMagic[9] = "jet-jrnl";
constexpr char kMark[9] = "jet-done";
constexpr std::uint32_t kVersion = 3;
constexpr std::uint32_t kVersionBeforeSpilling = 2;  // still played back: its chain starts from every field
constexpr std::uint32_t kStateOpen = 1;
constexpr std::uint32_t kStateSealed = 2;
constexpr std::uint32_t kStateSpilling = 3;
constexpr std::size_t kHeaderFields = 52;  // with its CRC
constexpr std::size_t kHeaderBlock = 512;  // one sector: the sealing rewrite is one aligned write
constexpr std::size_t kMarkSize = 16;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = make_crc_table();

std::size_t record_size(std::uint32_t page_size) { return 8 + std::size_t(page_size); }

std::uint32_t record_crc(std::uint64_t nonce, std::uint32_t page, ByteSpan bytes) {
    std::uint8_t prefix[12];
    put_u64le(prefix, 0, nonce);
    put_u32le(prefix, 8, page);
    return crc32(bytes, crc32(prefix));
}

// The header fields without state and chain, in their stored order.
void append_identity(Bytes& b, const JournalHeader& h) {
    append_u32le(b, h.page_size);
    append_u32le(b, h.original_pages);
    append_u32le(b, h.new_pages);
    append_u32le(b, h.record_count);
    append_u32le(b, std::uint32_t(h.nonce));
    append_u32le(b, std::uint32_t(h.nonce >> 32));
    append_u32le(b, h.page0_crc);
}

// What the chain starts from: the fields fixed when the journal is created
// (the count and the new length change as spills are vouched for).
std::uint32_t identity_crc(const JournalHeader& h) {
    Bytes b;
    append_u32le(b, h.page_size);
    append_u32le(b, h.original_pages);
    append_u32le(b, std::uint32_t(h.nonce));
    append_u32le(b, std::uint32_t(h.nonce >> 32));
    append_u32le(b, h.page0_crc);
    return crc32(b);
}

Bytes encode_header(const JournalHeader& h, std::uint32_t state, std::uint32_t chain) {
    Bytes b(kMagic, kMagic + 8);
    append_u32le(b, kVersion);
    append_u32le(b, state);
    append_identity(b, h);
    append_u32le(b, chain);
    append_u32le(b, crc32(b));
    b.resize(kHeaderBlock, 0);
    return b;
}

}  // namespace

std::uint32_t crc32(ByteSpan data, std::uint32_t crc) {
    crc = ~crc;
    for (std::uint8_t b : data) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

JournalWriter::JournalWriter(OsFile& file, IoGate& gate, const JournalHeader& header)
    : file_(file), gate_(gate), header_(header) {
    gate_.tick();
    file_.write_at(0, encode_header(header_, kStateOpen, 0));
    offset_ = kHeaderBlock;
    chain_ = identity_crc(header_);
}

std::uint64_t JournalWriter::record_offset(std::uint32_t page_size, std::uint32_t index) {
    return kHeaderBlock + std::uint64_t(index) * record_size(page_size) + 4;
}

void JournalWriter::add(std::uint32_t page, ByteSpan stored) {
    if (stored.size() != header_.page_size || page >= header_.original_pages)
        throw Error(errc::InvalidArgument, "journal record does not match its header");
    Bytes rec;
    rec.reserve(record_size(header_.page_size));
    append_u32le(rec, page);
    append(rec, stored);
    std::uint32_t c = record_crc(header_.nonce, page, stored);
    append_u32le(rec, c);
    gate_.tick();
    file_.write_at(offset_, rec);
    offset_ += rec.size();
    std::uint8_t cb[4];
    put_u32le(cb, 0, c);
    chain_ = crc32(cb, chain_);
    ++added_;
}

void JournalWriter::vouch(std::uint32_t new_pages) {
    header_.record_count = added_;
    header_.new_pages = new_pages;
    gate_.tick();
    file_.sync();  // the records are on disk before the header vouches for them
    gate_.tick();
    file_.write_at(0, encode_header(header_, kStateSpilling, chain_));
    gate_.tick();
    file_.sync();  // and the header before their pages are written to the data file
}

void JournalWriter::finish(std::uint32_t new_pages) {
    header_.record_count = added_;
    header_.new_pages = new_pages;
    Bytes m(kMark, kMark + 8);
    append_u32le(m, added_);
    append_u32le(m, chain_);
    gate_.tick();
    file_.write_at(offset_, m);
    gate_.tick();
    file_.sync();  // the records are on disk before the seal says they are
    gate_.tick();
    file_.write_at(0, encode_header(header_, kStateSealed, chain_));
    gate_.tick();
    file_.sync();  // the seal is on disk before the data file is touched
}

JournalState read_journal(const OsFile& file, JournalContents& c, std::string& why) {
    auto fail = [&](JournalState s, const char* text) {
        why = text;
        return s;
    };
    c = {};
    const std::uint64_t size = file.size();
    // Created, then stopped before its header was written: the first write (see pager.cpp).
    if (size == 0) return JournalState::Empty;
    Bytes h(kHeaderFields);
    std::size_t got = file.read_at(0, h);
    if (std::memcmp(h.data(), kMagic, std::min<std::size_t>(got, 8)) != 0)
        return fail(JournalState::Foreign, "it is not a journal written by this program");
    if (got < kHeaderFields) return fail(JournalState::Damaged, "its header is cut short");
    if (u32le(h, kHeaderFields - 4) != crc32(ByteSpan(h).first(kHeaderFields - 4)))
        return fail(JournalState::Damaged, "its header does not match its checksum");
    const std::uint32_t version = u32le(h, 8);
    if (version != kVersion && version != kVersionBeforeSpilling)
        return fail(JournalState::Foreign, "it has an unknown journal version");
    auto& hd = c.header;
    const std::uint32_t state = u32le(h, 12);
    hd.page_size = u32le(h, 16);
    hd.original_pages = u32le(h, 20);
    hd.new_pages = u32le(h, 24);
    hd.record_count = u32le(h, 28);
    hd.nonce = u64le(h, 32);
    hd.page0_crc = u32le(h, 40);
    const std::uint32_t sealed_chain = u32le(h, 44);
    if (hd.page_size != 2048 && hd.page_size != 4096) return fail(JournalState::Damaged, "its page size is invalid");
    if (hd.original_pages == 0) return fail(JournalState::Damaged, "it names an empty data file");
    // Open: the seal was never written, so (see pager.cpp) neither was the data file.
    if (state == kStateOpen) return JournalState::Open;
    if (state != kStateSealed && (state != kStateSpilling || version == kVersionBeforeSpilling))
        return fail(JournalState::Damaged, "its header has an unknown state");

    const std::uint64_t rs = record_size(hd.page_size);
    const std::uint64_t vouched = kHeaderBlock + std::uint64_t(hd.record_count) * rs;
    // Spilling: what follows the records vouched for was never relied on.
    if (state == kStateSpilling && size < vouched)
        return fail(JournalState::Damaged, "it is shorter than its header says");
    if (state == kStateSealed && size != vouched + kMarkSize)
        return fail(JournalState::Damaged, size < kHeaderBlock + std::uint64_t(hd.record_count) * rs + kMarkSize
                                               ? "it is shorter than its header says"
                                               : "it is longer than its header says");
    std::uint32_t chain = identity_crc(hd);
    if (version == kVersionBeforeSpilling) {
        Bytes b;
        append_identity(b, hd);
        chain = crc32(b);
    }
    Bytes rec(rs);
    std::uint64_t off = kHeaderBlock;
    c.records.reserve(hd.record_count);
    for (std::uint32_t i = 0; i < hd.record_count; ++i, off += rs) {
        if (file.read_at(off, rec) != rec.size()) return fail(JournalState::Damaged, "it ended early");
        std::uint32_t page = u32le(rec, 0);
        std::uint32_t crc = u32le(rec, rs - 4);
        if (crc != record_crc(hd.nonce, page, ByteSpan(rec).subspan(4, hd.page_size)))
            return fail(JournalState::Damaged, "a page record does not match its checksum");
        if (page >= hd.original_pages)
            return fail(JournalState::Damaged, "a record names a page beyond the original file");
        chain = crc32(ByteSpan(rec).subspan(rs - 4, 4), chain);
        c.records.emplace_back(page, off + 4);
    }
    if (state == kStateSpilling) {
        if (chain != sealed_chain) return fail(JournalState::Damaged, "its records do not match its header");
        return JournalState::Sealed;
    }
    Bytes m(kMarkSize);
    if (file.read_at(off, m) != m.size() || std::memcmp(m.data(), kMark, 8) != 0)
        return fail(JournalState::Damaged, "its end mark is missing or damaged");
    if (u32le(m, 8) != hd.record_count || u32le(m, 12) != chain || chain != sealed_chain)
        return fail(JournalState::Damaged, "its end mark does not match its records");
    return JournalState::Sealed;
}

void read_original(const OsFile& file, std::uint64_t offset, MutByteSpan page) {
    if (file.read_at(offset, page) != page.size()) throw_corrupt("the journal ended early");
}

void play_back(const OsFile& journal, const JournalContents& contents, OsFile& data, IoGate& gate, IoStats& stats) {
    Bytes page(contents.header.page_size);
    for (const auto& [number, offset] : contents.records) {
        read_original(journal, offset, page);
        gate.tick();
        data.write_at(std::uint64_t(number) * contents.header.page_size, page);
        ++stats.page_writes;
    }
    gate.tick();
    data.truncate(std::uint64_t(contents.header.original_pages) * contents.header.page_size);
    gate.tick();
    data.sync();
    ++stats.flushes;
}

}  // namespace jet
