#pragma once
// The rollback journal beside the data file (<file>-journal): the original
// bytes of every page a commit overwrites, written, sealed and flushed before
// the data file is touched. The commit and recovery sequence is described at
// the top of pager.cpp.
//
// Layout (little endian):
//   header  (first 512 bytes, zero padded)
//           "jet-jrnl", u32 version 3, u32 state (1 open, 2 sealed, 3 spilling),
//           u32 page size, u32 original page count, u32 new page count,
//           u32 record count, u64 nonce, u32 CRC of the original page 0,
//           u32 chain (sealed: the mark's; spilling: over the records vouched for),
//           u32 CRC of the above
//   record  u32 page number, the page as stored, u32 CRC(nonce, number, page)
//   mark    "jet-done", u32 record count, u32 CRC chained from the header's page
//           size, original page count, nonce and page-0 CRC over each record's CRC
// Version 2, written before spilling existed (no state 3; the chain starts
// from every identity field), is still read and played back.
// The header is written open before the records and sealed after they are
// flushed; the seal is flushed before the first write to the data file. A
// transaction that spills pages before its commit rewrites the header in the
// spilling state instead, once per spill: it vouches for the records written
// so far (count and chain, no mark yet); bytes after them are a later spill's
// records not yet vouched for, written before any of their pages were, and are
// ignored. The commit then seals as above, over every record.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "file/fault.h"
#include "file/os_file.h"

namespace jet {

struct JournalHeader {
    std::uint32_t page_size = 0;
    std::uint32_t original_pages = 0;  // data file length before the transaction, in pages
    std::uint32_t new_pages = 0;       // and after it (spilling: the most it can have had)
    std::uint32_t record_count = 0;    // records vouched for (the open header: 0)
    std::uint64_t nonce = 0;           // ties records to this journal
    std::uint32_t page0_crc = 0;       // CRC of page 0 as stored before the transaction
};

std::uint32_t crc32(ByteSpan data, std::uint32_t crc = 0);

class JournalWriter {
public:
    // Writes the open header (part of the operation that created the file).
    JournalWriter(OsFile& file, IoGate& gate, const JournalHeader& header);
    void add(std::uint32_t page, ByteSpan stored);  // one counted write
    // A flush, the header in the spilling state vouching for every record so
    // far and a file length up to new_pages, a flush: three counted operations.
    void vouch(std::uint32_t new_pages);
    // The mark, a flush, the sealed header, a flush: four counted operations.
    void finish(std::uint32_t new_pages);
    std::uint32_t records() const { return added_; }
    static std::uint64_t record_offset(std::uint32_t page_size, std::uint32_t index);  // of its page bytes

private:
    OsFile& file_;
    IoGate& gate_;
    JournalHeader header_;
    std::uint64_t offset_ = 0;
    std::uint32_t chain_ = 0;
    std::uint32_t added_ = 0;
};

struct JournalContents {
    JournalHeader header;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> records;  // page, offset of its bytes
};

enum class JournalState {
    Empty,    // created, its header never written: the data file was never written
    Open,     // header whole and not sealed: the data file was never written
    Sealed,   // sealed or spilling, and every byte vouched for checks: the originals can be played back
    Damaged,  // anything else: what happened to the data file cannot be known
    Foreign   // not a journal of this engine at all
};

// Reads and checks a journal; contents is filled for Open (header only) and Sealed.
JournalState read_journal(const OsFile& file, JournalContents& contents, std::string& why);

// Reads one original page out of the journal.
void read_original(const OsFile& file, std::uint64_t offset, MutByteSpan page);

// Writes every original back, restores the original size and flushes the data
// file. Repeatable: a crash in the middle leaves the journal to play again.
void play_back(const OsFile& journal, const JournalContents& contents, OsFile& data, IoGate& gate, IoStats& stats);

}  // namespace jet
