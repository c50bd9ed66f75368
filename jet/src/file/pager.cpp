// The commit and recovery sequence.
//
// Locks (file/os_file.h): a writable open holds the writer lock for its
// lifetime (one writer at a time). Every open holds the data lock shared while
// it is open; a commit, a spilling transaction and a recovery hold it
// exclusive from before the journal is created until after it is deleted. So
// a reader (which holds it shared) never sees a commit or a spilled page in
// progress: a journal it finds is left over from a writer that stopped. A lock
// that cannot be had waits busy_wait, then the open or commit fails with
// FileInUse and nothing changes.
//
// States of a writable open: idle (no transaction); in a transaction, every
// change in memory (dirty pages, copy on write); spilled (below); committing.
//
// Commit (each step finishes before the next begins):
//   1. data lock exclusive
//   2. journal created exclusively (never an existing name, never through a
//      link), permissions at most the data file's; its open header written
//   3. the original of every page to be overwritten, then the end mark
//   4. flush journal     F1: the records are durable before the seal vouches
//                        for them (else a crash could leave a seal over missing
//                        records: a journal nobody can trust, I4)
//   5. sealed header written over the open one (one aligned 512-byte write)
//   6. flush journal     F2: the seal is durable before any data-file write
//                        (else a crash could leave data pages written beside an
//                        open journal, which I2 removes unplayed)
//   7. flush folder      F3: the journal's name is durable before any data-file
//                        write (else a crash could lose the journal, not the pages)
//   8. dirty pages written to the data file, its new length set
//   9. flush data file   F4: the new pages are durable before the journal goes
//                        (else a crash could keep the journal's deletion and
//                        lose pages)
//  10. journal deleted   (the commit point)
//  11. data lock back to shared
// Four flushes, each needed for atomicity; flushes are fdatasync on Linux (the
// bytes and the length, not the times). The folder is not flushed after the
// deletion: a crash that brings the journal back restores the previous commit
// whole, which atomicity allows. The deletion becomes durable at the next
// commit's F3, or when the pager closes (one folder flush, before the locks
// go), so no other program can write the file before then and have a
// resurrected journal played over its changes.
//
// Spilling: at the end of a statement inside a transaction (release_savepoint,
// where no page is handed out for change) holding more dirty pages than the
// cache (at least 16), the pager takes the data lock exclusive (if a reader
// holds it, the pages stay in memory until a later statement), creates the
// journal as in steps 2-3 if there is none, appends the originals of the dirty
// pages not journaled yet, then: flush journal, header rewritten in the
// spilling state vouching for every record so far and for a length up to the
// most pages the transaction has had, flush journal (both as F1 and F2), the
// folder once for the journal's name (F3), and writes the dirty pages to the
// data file, dropping them from memory (their images go to the cache). The
// transaction stays open with the lock exclusive and the journal open. Later
// spills and the commit add only pages whose original is not journaled yet
// (a page's original is journaled once: its bytes before the transaction);
// the commit then seals over every record (steps 3-6), skips F3 and goes on
// at step 8. A rollback plays back the vouched records (originals, the
// original length, flush data file), deletes the journal and takes the lock
// back to shared; so does a close with the transaction open. A spill that
// fails before its first data-file write leaves the transaction in memory
// (spilling off); any later failure restores the file as a failed commit does
// and ends the transaction.
//
// Invariants:
//   I1 The data file is written only while a flushed journal whose header
//      (sealed or spilling) vouches for the original of every page of the
//      transaction being overwritten exists (F2 and F3 before step 8 and before
//      each spill's writes), and only while the data lock is exclusive.
//   I2 Hence a journal whose header is whole and open, or an empty one (created
//      and stopped before its header was written), proves the data file was
//      never written by its transaction: such a "torn tail" is removed (writers)
//      or ignored (readers). These are the only journals ever removed unplayed.
//   I3 A sealed or spilling journal is played back only when every byte it
//      vouches for checks (header; each record; for a sealed one, the end mark
//      and the exact length; for a spilling one, the chain in the header) and
//      it belongs to this data file: same page size, the file's length between
//      the original and the new page count, and page 0 before the change (from
//      its record, or the file's page 0 when no vouched record has it) matching
//      the CRC in the header. Bytes past a spilling journal's vouched records
//      belong to a spill whose pages were not written yet and are ignored.
//   I4 Any other journal (cut inside its header, any vouched byte wrong,
//      a sealed one longer or shorter than it says, not ours, another file's)
//      cannot be trusted nor be proved harmless: the open refuses, naming both
//      files, and changes neither.
//   I5 A name at <file>-journal that is not a regular file (a link, a folder, a
//      FIFO or device) is never opened or followed; the open refuses at once.
//   I6 A read-only open never writes: a sealed or spilling journal's originals
//      are read as an overlay, so it sees the last commit; one it cannot read
//      makes it refuse.
//   I7 Every page the data file holds from the open transaction is below the
//      transaction's page count (spills happen only outside a savepoint), and
//      a page's image in the cache is the data file's.
//
// Recovery (a writable open finding a journal): data lock exclusive; a sealed
// or spilling journal's originals are written back, the original length
// restored, the data file flushed, the journal deleted and the folder flushed;
// an open or empty journal is deleted and the folder flushed. A crash in the
// middle leaves the journal as it was, to be played again.

#include "file/pager.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "file/fault.h"
#include "file/journal.h"
#include "file/os_file.h"

namespace jet {
namespace {

constexpr std::uint64_t kMaxFileSize = 0x80000000ull;  // the format's 2 GB limit

std::uint64_t make_nonce() {
    std::uint64_t n = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device rd;
        n ^= (std::uint64_t(rd()) << 32) ^ rd();
    } catch (...) {
        // the clock alone is enough to tell journals apart
    }
    return n;
}

#ifndef _WIN32
// "<stem>.ldb" in any letter case beside the file, if one exists.
std::optional<std::filesystem::path> find_lock_file(const std::filesystem::path& file) {
    const std::string ext = "ldb";
    for (int mask = 0; mask < 8; ++mask) {
        std::string e = ".";
        for (int i = 0; i < 3; ++i) e += (mask >> i & 1) ? char(ext[i] - 'a' + 'A') : ext[i];
        std::filesystem::path candidate = file.parent_path() / file.stem();
        candidate += e;
        std::error_code ec;
        if (std::filesystem::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}
#endif

}  // namespace

struct Pager::Impl {
    std::filesystem::path path, journal, folder;
    Options opt;
    IoGate gate;
    OsFile data;
    bool is_open = false;
    HeaderInfo header;
    std::uint32_t page_size = 0;
    std::uint32_t committed_pages = 0;  // pages in the file as of the last commit
    std::uint32_t pages = 0;            // plus pages appended in the open transaction

    // Read-only view of a hot journal: originals that override the data file.
    OsFile overlay_file;
    std::unordered_map<std::uint32_t, std::uint64_t> overlay;

    // Clean pages, most recently used first.
    struct Entry {
        PageRef ref;
        std::list<std::uint32_t>::iterator pos;
    };
    std::list<std::uint32_t> lru;
    std::unordered_map<std::uint32_t, Entry> cache;

    bool in_txn = false;
    std::map<std::uint32_t, std::shared_ptr<Bytes>> dirty;
    // Spilling (see the top of this file): once a transaction has spilled, its
    // journal stays open, the data lock exclusive, until the transaction ends.
    OsFile jfile;
    std::optional<JournalWriter> writer;
    JournalContents written;       // the journal's header and records, as undoing the spills plays them
    std::uint32_t vouched = 0;     // records the journal's header vouches for
    std::vector<bool> journaled;   // pages whose original the journal holds
    std::uint32_t high_pages = 0;  // the most pages the data file may have had in the transaction
    bool spilled = false;          // the data file holds pages of the open transaction
    bool spill_off = false;        // a spill that wrote nothing failed: the rest stays in memory
    bool folder_pending = false;   // a journal was deleted since the folder was last flushed
    // Savepoint: page count then, and each page's dirty image then (null: it was clean).
    bool in_savepoint = false;
    std::uint32_t savepoint_pages = 0;
    using Images = std::map<std::uint32_t, std::shared_ptr<Bytes>>;
    Images savepoint_images;
    // Nodes of released savepoints, their page buffers kept: a transaction of
    // many small statements images the same few pages in every one.
    std::vector<Images::node_type> spare_images;
    IoStats stats;
    // page_version(): the epoch moves on when pages may go back to other bytes
    // (rollbacks, close); changes[n] counts modify() calls of page n.
    std::uint32_t epoch = 1;
    std::vector<std::uint32_t> changes;
    void changed(std::uint32_t n) {
        if (n >= changes.size()) changes.resize(std::max<std::size_t>(n + 1, pages));
        ++changes[n];
    }

    explicit Impl(const Options& o) : opt(o), gate(o.fault) {}

    void check_open() const {
        if (!is_open) throw Error(errc::InvalidArgument, "The database file " + display(path) + " is closed.");
    }
    void check_txn() const {
        if (!in_txn) throw Error(errc::InvalidArgument, "Pages can only be changed inside a transaction.");
    }
    void check_page(std::uint32_t n) const {
        if (n >= pages)
            throw_corrupt("page " + std::to_string(n) + " is beyond the end of the file (" + std::to_string(pages) +
                          " pages)");
    }

    void wait_lock(OsFile::Lock kind, const char* doing);
    void open_data(OsFile::Mode mode);
    void open_writable();
    void open_read_only();
    [[noreturn]] void refuse_journal(JournalState state, const std::string& why) const;
    std::optional<JournalState> inspect_journal(OsFile& j, JournalContents& contents, bool read_only);
    void recover();
    void read_header();
    PageRef load(std::uint32_t n);
    void cache_put(std::uint32_t n, PageRef ref);
    PageRef page(std::uint32_t n);
    MutByteSpan modify(std::uint32_t n);
    void keep_image(std::uint32_t n, const Bytes* bytes);
    void end_savepoint();
    static constexpr std::size_t max_spare_images = 64;
    void drop_transaction();
    std::vector<std::uint32_t> changed_pages();
    void create_journal();
    void journal_originals(const std::vector<std::uint32_t>& pages_to_keep);
    void write_dirty();
    void maybe_spill();
    void undo_spills();
    void end_spilling() noexcept;
    void commit();
    void after_failed_commit(bool created, bool data_touched) noexcept;
    void close_now() noexcept;
};

void Pager::Impl::wait_lock(OsFile::Lock kind, const char* doing) {
    const auto deadline = std::chrono::steady_clock::now() + opt.busy_wait;
    while (!data.try_lock(kind)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            data.give_up_lock();
            throw Error(errc::FileInUse, "The database file " + display(path) + " is in use by another program (" +
                                             doing + "). Try again when it is done.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Pager::Impl::open_data(OsFile::Mode mode) {
    const std::string name = display(path);
    const auto deadline = std::chrono::steady_clock::now() + opt.busy_wait;
    for (;;) {
        std::string msg;
        switch (data.open(path, mode, msg)) {
            case OsFile::OpenStatus::Ok: return;
            case OsFile::OpenStatus::NotFound:
                throw Error(errc::FileNotFound, "The database file " + name + " was not found.");
            case OsFile::OpenStatus::AccessDenied:
            case OsFile::OpenStatus::ReadOnlyFs:
                if (mode == OsFile::Mode::Read) break;
                throw Error(errc::ReadOnly,
                            "The database file " + name + " cannot be opened for writing (" + msg + ").");
            case OsFile::OpenStatus::SharingViolation:
                // Windows: the share mode is the lock; a reader waits like for a lock.
                if (mode == OsFile::Mode::Read && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                throw Error(errc::FileInUse, "The database file " + name +
                                                 " is open in another program. Close that program and try again.");
            case OsFile::OpenStatus::NotRegular:
                throw Error(errc::CannotOpen, "'" + name + "' is " + msg + ", not a database file.");
            default: break;
        }
        throw Error(errc::CannotOpen, "The database file " + name + " cannot be opened (" + msg + ").");
    }
}

void Pager::Impl::open_writable() {
    const std::string name = display(path);
    if (file_is_read_only(path))
        throw Error(errc::ReadOnly, "The database file " + name +
                                        " is read-only, so it cannot be changed. Make it writable and try again.");
    open_data(OsFile::Mode::ReadWrite);
    if (!data.try_lock_writer())
        throw Error(errc::FileInUse,
                    "The database file " + name + " is in use by another program. Close that program and try again.");
#ifndef _WIN32
    // Jet keeps a .ldb beside a database it has open; we cannot take part in its
    // locking. (On Windows the exclusive open above proves nobody has the file
    // open, so a .ldb there is a left-over.)
    if (auto ldb = find_lock_file(path))
        throw Error(errc::FileInUse,
                    "The database file " + name + " is open in another program (its lock file " + display(*ldb) +
                        " exists). Close that program and try again. If no program is using the file, the lock "
                        "file is left over and can be deleted.");
#endif
    wait_lock(OsFile::Lock::Shared, "it is being read or changed");
    recover();
}

[[noreturn]] void Pager::Impl::refuse_journal(JournalState state, const std::string& why) const {
    const std::string j = display(journal), f = display(path);
    if (state == JournalState::Foreign)
        throw Error(errc::Corrupt, "The file " + j + " beside the database file " + f +
                                       " is not the journal of an interrupted change to it (" + why +
                                       "). Nothing was changed: keep both files as they are and move the other file "
                                       "away only if you know where it came from.");
    throw Error(errc::Corrupt, "The journal " + j + " of an interrupted change to the database file " + f +
                                   " cannot be trusted (" + why +
                                   "), so the database file may be half-written and cannot be restored. Nothing was "
                                   "changed: keep both files as they are (copy them somewhere safe) and have the "
                                   "database repaired.");
}

std::optional<JournalState> Pager::Impl::inspect_journal(OsFile& j, JournalContents& contents, bool read_only) {
    const std::string jn = display(journal), f = display(path);
    auto planted = [&](const char* what) -> std::optional<JournalState> {
        throw Error(errc::CannotOpen, "The name " + jn + ", where the journal of the database file " + f +
                                          " belongs, is taken by " + what +
                                          ". The database is not opened and nothing was changed; remove or rename it.");
    };
    switch (entry_kind(journal)) {
        case EntryKind::Missing: return std::nullopt;
        case EntryKind::Link: return planted("a link");
        case EntryKind::Directory: return planted("a folder");
        case EntryKind::Special: return planted("a special file");
        case EntryKind::Regular: break;
    }
    std::string msg;
    switch (j.open(journal, OsFile::Mode::ReadJournal, msg)) {
        case OsFile::OpenStatus::Ok: break;
        case OsFile::OpenStatus::NotFound: return std::nullopt;
        case OsFile::OpenStatus::NotRegular: return planted("something that is not a regular file");
        default:
            throw Error(errc::CannotOpen, "The journal " + jn + " of an interrupted change to the database file " + f +
                                              " cannot be read (" + msg + "), so the database is not " +
                                              (read_only ? "read" : "opened") +
                                              ". Nothing was changed: keep both files and open it as a user who "
                                              "can read the journal.");
    }
    std::string why;
    JournalState state = read_journal(j, contents, why);
    if (state == JournalState::Damaged || state == JournalState::Foreign) refuse_journal(state, why);
    if (state == JournalState::Empty) return state;  // nothing in it to check or to play (I2)

    // Does it belong to this data file? (I3)
    const JournalHeader& h = contents.header;
    const std::uint64_t size = data.size();
    const std::uint64_t low = std::uint64_t(h.original_pages) * h.page_size;
    const std::uint64_t high = std::uint64_t(std::max(h.original_pages, h.new_pages)) * h.page_size;
    Bytes page0(h.page_size);
    auto it = std::find_if(contents.records.begin(), contents.records.end(),
                           [](const auto& r) { return r.first == 0; });
    if (state == JournalState::Sealed && it != contents.records.end()) {
        read_original(j, it->second, page0);
    } else if (data.read_at(0, page0) != page0.size()) {
        refuse_journal(JournalState::Foreign, "the database file is shorter than one page");
    }
    if (crc32(page0) != h.page0_crc)
        refuse_journal(JournalState::Foreign, "its header page before the change is not this file's");
    if (state == JournalState::Open ? size != low : (size < low || size > high || size % h.page_size != 0))
        refuse_journal(JournalState::Foreign, "the file's length does not match the journal's page counts");
    return state;
}

void Pager::Impl::recover() {
    OsFile j;
    JournalContents contents;
    auto state = inspect_journal(j, contents, false);
    if (!state) return;
    wait_lock(OsFile::Lock::Exclusive, "another program is reading it");
    if (*state == JournalState::Sealed) play_back(j, contents, data, gate, stats);
    // An open or empty journal: the data file was never written (I2), so only the journal goes.
    j.close();
    gate.tick();
    remove_file(journal);
    gate.tick();
    sync_folder(folder);
    ++stats.flushes;
    wait_lock(OsFile::Lock::Shared, "another program is reading it");
}

void Pager::Impl::open_read_only() {
    open_data(OsFile::Mode::Read);
    wait_lock(OsFile::Lock::Shared, "it is being changed");
    JournalContents contents;
    auto state = inspect_journal(overlay_file, contents, true);
    if (!state || *state != JournalState::Sealed) {
        overlay_file.close();  // the data file is as last committed (I2)
        return;
    }
    for (const auto& [number, offset] : contents.records) overlay.emplace(number, offset);
    // Pages past the original size were appended by the interrupted commit.
    committed_pages = contents.header.original_pages;
    page_size = contents.header.page_size;
}

void Pager::Impl::read_header() {
    std::uint64_t size = overlay_file.is_open() ? std::uint64_t(committed_pages) * page_size : data.size();
    Bytes raw(static_cast<std::size_t>(std::min<std::uint64_t>(size, 4096)));
    raw.resize(data.read_at(0, raw));
    if (auto it = overlay.find(0); it != overlay.end()) {
        raw.resize(page_size);
        read_original(overlay_file, it->second, raw);
    }
    header = parse_header(raw, size);
    if (overlay_file.is_open() && page_size != header.page_size)
        throw_corrupt("the journal beside the file does not match its page size");
    page_size = header.page_size;
    if (size / page_size > 0xFFFFFFFFull) throw_corrupt("the file is too large");
    committed_pages = pages = static_cast<std::uint32_t>(size / page_size);
    ++stats.page_reads;
    raw.resize(page_size);
    cache_put(0, std::make_shared<const Bytes>(std::move(raw)));
}

PageRef Pager::Impl::load(std::uint32_t n) {
    auto buf = std::make_shared<Bytes>(page_size);
    if (auto it = overlay.find(n); it != overlay.end()) {
        read_original(overlay_file, it->second, *buf);
    } else if (data.read_at(std::uint64_t(n) * page_size, *buf) != page_size) {
        throw_corrupt("page " + std::to_string(n) + " could not be read: the file is shorter than expected");
    }
    crypt_page(header.encoding_key, n, *buf);
    ++stats.page_reads;
    return buf;
}

void Pager::Impl::cache_put(std::uint32_t n, PageRef ref) {
    if (opt.cache_pages == 0) return;
    if (auto it = cache.find(n); it != cache.end()) {
        it->second.ref = std::move(ref);
        lru.splice(lru.begin(), lru, it->second.pos);
        return;
    }
    lru.push_front(n);
    cache.emplace(n, Entry{std::move(ref), lru.begin()});
    while (cache.size() > opt.cache_pages) {
        cache.erase(lru.back());
        lru.pop_back();
    }
}

PageRef Pager::Impl::page(std::uint32_t n) {
    check_open();
    check_page(n);
    if (in_txn) {
        if (auto d = dirty.find(n); d != dirty.end()) {
            ++stats.cache_hits;
            return d->second;
        }
    }
    if (auto it = cache.find(n); it != cache.end()) {
        ++stats.cache_hits;
        lru.splice(lru.begin(), lru, it->second.pos);
        return it->second.ref;
    }
    PageRef ref = load(n);
    cache_put(n, ref);
    return ref;
}

MutByteSpan Pager::Impl::modify(std::uint32_t n) {
    check_open();
    check_txn();
    check_page(n);
    changed(n);  // every caller writes through the span at once
    auto d = dirty.find(n);
    if (in_savepoint && n < savepoint_pages && !savepoint_images.count(n))
        keep_image(n, d == dirty.end() ? nullptr : d->second.get());
    if (d != dirty.end()) return *d->second;
    // Copy on write: readers holding the clean page keep seeing it unchanged.
    auto copy = std::make_shared<Bytes>(*page(n));
    dirty.emplace(n, copy);
    return *copy;
}

void Pager::Impl::keep_image(std::uint32_t n, const Bytes* bytes) {
    if (spare_images.empty()) {
        savepoint_images.emplace(n, bytes ? std::make_shared<Bytes>(*bytes) : nullptr);
        return;
    }
    Images::node_type node = std::move(spare_images.back());
    spare_images.pop_back();
    node.key() = n;
    std::shared_ptr<Bytes>& image = node.mapped();
    if (!bytes) image.reset();
    else if (image && image.use_count() == 1) *image = *bytes;
    else image = std::make_shared<Bytes>(*bytes);
    savepoint_images.insert(std::move(node));
}

void Pager::Impl::end_savepoint() {
    in_savepoint = false;
    while (!savepoint_images.empty() && spare_images.size() < max_spare_images)
        spare_images.push_back(savepoint_images.extract(savepoint_images.begin()));
    savepoint_images.clear();
}

void Pager::Impl::drop_transaction() {
    ++epoch;
    if (spilled) {
        // Whatever the cache holds of the data file may be a spilled page.
        cache.clear();
        lru.clear();
    }
    end_spilling();
    dirty.clear();
    in_savepoint = false;
    savepoint_images.clear();
    pages = committed_pages;
    in_txn = false;
}

void Pager::Impl::end_spilling() noexcept {
    jfile.close();
    writer.reset();
    written = {};
    vouched = 0;
    journaled.clear();
    high_pages = 0;
    spilled = false;
    spill_off = false;
}

// Drops dirty pages left as stored (handed out by modify() but unchanged);
// returns the rest of those below the committed length whose original the
// journal does not hold yet.
std::vector<std::uint32_t> Pager::Impl::changed_pages() {
    std::vector<std::uint32_t> fresh;
    Bytes stored(page_size);
    for (auto it = dirty.begin(); it != dirty.end() && it->first < committed_pages;) {
        const std::uint32_t n = it->first;
        if (data.read_at(std::uint64_t(n) * page_size, stored) != page_size)
            throw_corrupt("page " + std::to_string(n) + " could not be read");
        crypt_page(header.encoding_key, n, stored);
        if (stored == *it->second) {
            it = dirty.erase(it);
            continue;
        }
        if (journaled.empty() || !journaled[n]) fresh.push_back(n);
        ++it;
    }
    return fresh;
}

void Pager::Impl::create_journal() {
    Bytes page0(page_size);
    if (data.read_at(0, page0) != page_size) throw_corrupt("page 0 could not be read");
    JournalHeader jh;
    jh.page_size = page_size;
    jh.original_pages = committed_pages;
    jh.new_pages = pages;
    jh.nonce = make_nonce();
    jh.page0_crc = crc32(page0);
    std::string msg;
    gate.tick();
    switch (jfile.open(journal, OsFile::Mode::CreateNew, msg, file_permissions(path))) {
        case OsFile::OpenStatus::Ok: break;
        case OsFile::OpenStatus::Exists:
            throw Error(errc::CannotOpen, "The journal " + display(journal) +
                                              " cannot be created: something else already has that name. "
                                              "Nothing was changed; remove or rename it.");
        default:
            throw Error(errc::CannotOpen,
                        "The journal " + display(journal) + " cannot be created (" + msg + "); nothing was changed.");
    }
    try {
        writer.emplace(jfile, gate, jh);
    } catch (...) {
        // Our own journal, its header not written: it goes, or the next commit finds its name taken.
        jfile.close();
        try {
            gate.tick();
            remove_file(journal);
        } catch (...) {
            // Left behind; an empty one the next open removes (I2).
        }
        throw;
    }
    written = {};
    written.header = jh;
    journaled.assign(committed_pages, false);
    high_pages = std::max(committed_pages, pages);
}

// The stored bytes of each page, as they are before the transaction, into the journal.
void Pager::Impl::journal_originals(const std::vector<std::uint32_t>& numbers) {
    Bytes stored(page_size);
    for (std::uint32_t n : numbers) {
        if (data.read_at(std::uint64_t(n) * page_size, stored) != page_size)
            throw_corrupt("page " + std::to_string(n) + " could not be read for the journal");
        written.records.emplace_back(n, JournalWriter::record_offset(page_size, writer->records()));
        writer->add(n, stored);
        journaled[n] = true;
    }
}

void Pager::Impl::write_dirty() {
    Bytes out;
    for (const auto& [n, buf] : dirty) {
        ByteSpan bytes = *buf;
        if (header.encoding_key != 0 && n != 0) {
            out = *buf;
            crypt_page(header.encoding_key, n, out);
            bytes = out;
        }
        gate.tick();
        data.write_at(std::uint64_t(n) * page_size, bytes);
        ++stats.page_writes;
    }
}

// At the end of a statement inside a transaction (no page is handed out for
// change then): more dirty pages than the cache holds go to the data file,
// their originals journaled first.
void Pager::Impl::maybe_spill() {
    if (!in_txn || in_savepoint || spill_off || dirty.size() <= std::max<std::size_t>(opt.cache_pages, 16)) return;
    if (!spilled && !data.try_lock(OsFile::Lock::Exclusive)) {
        data.give_up_lock();  // a reader is in: try again after the next statement
        return;
    }
    try {
        std::vector<std::uint32_t> fresh = changed_pages();
        if (!writer) create_journal();
        journal_originals(fresh);
        high_pages = std::max(high_pages, pages);
        writer->vouch(high_pages);
        stats.flushes += 2;
        vouched = writer->records();
        if (!spilled) {
            gate.tick();
            sync_folder(folder);
            ++stats.flushes;
            folder_pending = false;
        }
        spilled = true;
        write_dirty();
    } catch (...) {
        if (!spilled) {
            // Nothing reached the data file: go on as if spilling did not exist.
            bool created = writer.has_value();
            jfile.close();
            writer.reset();
            try {
                if (created) remove_file(journal);
            } catch (...) {
            }
            end_spilling();
            spill_off = true;
            (void)data.try_lock(OsFile::Lock::Shared);
            return;
        }
        // The transaction cannot go on: the file goes back to its last commit.
        jfile.close();
        after_failed_commit(false, true);
        throw;
    }
    for (auto& [n, buf] : dirty) cache_put(n, std::move(buf));
    dirty.clear();
}

// Rollback after spills: the originals back, the original length, the data
// file flushed, then the journal deleted.
void Pager::Impl::undo_spills() {
    JournalContents c = written;
    c.records.resize(vouched);
    play_back(jfile, c, data, gate, stats);
    jfile.close();
    gate.tick();
    remove_file(journal);
    folder_pending = true;
    (void)data.try_lock(OsFile::Lock::Shared);
}

void Pager::Impl::commit() {
    // The sequence and why each flush is there: top of this file.
    if (!spilled) {
        try {
            wait_lock(OsFile::Lock::Exclusive, "another program is reading it");
        } catch (...) {
            drop_transaction();
            throw;
        }
    }
    std::vector<std::uint32_t> fresh;
    try {
        fresh = changed_pages();
    } catch (...) {
        if (spilled) {
            jfile.close();
            after_failed_commit(false, true);
        } else {
            drop_transaction();
            (void)data.try_lock(OsFile::Lock::Shared);
        }
        throw;
    }
    if (dirty.empty() && !spilled) {
        in_txn = false;
        (void)data.try_lock(OsFile::Lock::Shared);
        return;
    }

    bool created = false, touched = spilled;
    try {
        if (!writer) {
            create_journal();
            created = true;
        }
        journal_originals(fresh);
        high_pages = std::max(high_pages, pages);
        writer->finish(high_pages);
        stats.flushes += 2;
        if (!spilled) {
            gate.tick();
            sync_folder(folder);
            ++stats.flushes;
            folder_pending = false;
        }

        touched = true;
        write_dirty();
        if (pages != committed_pages) {
            gate.tick();
            data.truncate(std::uint64_t(pages) * page_size);
        }
        gate.tick();
        data.sync();
        ++stats.flushes;
        jfile.close();
        gate.tick();
        remove_file(journal);  // the commit point
        folder_pending = true;
    } catch (...) {
        jfile.close();
        after_failed_commit(created, touched);
        throw;
    }
    (void)data.try_lock(OsFile::Lock::Shared);
    for (auto& [n, buf] : dirty) cache_put(n, std::move(buf));
    dirty.clear();
    end_spilling();
    in_savepoint = false;
    savepoint_images.clear();
    committed_pages = pages;
    in_txn = false;
}

void Pager::Impl::after_failed_commit(bool created, bool data_touched) noexcept {
    if (!data_touched) {
        // The data file is as last committed; our own journal (never sealed and
        // flushed before data writes) can go. A name we did not create stays.
        try {
            if (created) {
                gate.tick();
                remove_file(journal);
            }
        } catch (...) {
        }
        drop_transaction();
        (void)data.try_lock(OsFile::Lock::Shared);
        return;
    }
    try {
        OsFile j;
        std::string msg, why;
        if (j.open(journal, OsFile::Mode::ReadJournal, msg) != OsFile::OpenStatus::Ok)
            throw Error(errc::DiskIo, "journal unreadable");
        JournalContents contents;
        if (read_journal(j, contents, why) != JournalState::Sealed) throw Error(errc::DiskIo, "journal unreadable");
        play_back(j, contents, data, gate, stats);
        j.close();
        drop_transaction();
    } catch (...) {
        // The journal stays: the next open plays it back.
        close_now();
        return;
    }
    try {
        gate.tick();
        remove_file(journal);
        gate.tick();
        sync_folder(folder);
    } catch (...) {
        // Its originals now equal the file, so playing it back later changes nothing.
    }
    (void)data.try_lock(OsFile::Lock::Shared);
}

void Pager::Impl::close_now() noexcept {
    if (!is_open) return;
    if (spilled && jfile.is_open()) {
        try {
            undo_spills();
        } catch (...) {
            // The journal stays: the next open plays it back.
        }
    }
    if (folder_pending) {
        try {
            gate.tick();
            sync_folder(folder);
            ++stats.flushes;
        } catch (...) {
            // Only a crash now could bring the last journal back (see the top of this file).
        }
        folder_pending = false;
    }
    drop_transaction();
    cache.clear();
    lru.clear();
    overlay.clear();
    overlay_file.close();
    data.close();  // releases the lock
    is_open = false;
}

Pager::Pager(const std::filesystem::path& file, const Options& options) : impl_(std::make_unique<Impl>(options)) {
    auto& m = *impl_;
    m.path = full_path(file);
    m.journal = journal_path(m.path);
    m.folder = m.path.parent_path().empty() ? std::filesystem::path(".") : m.path.parent_path();
    if (options.writable) m.open_writable();
    else m.open_read_only();
    m.read_header();
    m.is_open = true;
}

Pager::~Pager() { close(); }

std::filesystem::path Pager::journal_path(const std::filesystem::path& file) {
    std::filesystem::path j = file;
    j += "-journal";
    return j;
}

const HeaderInfo& Pager::header() const { return impl_->header; }
std::uint32_t Pager::page_size() const { return impl_->page_size; }
std::uint32_t Pager::page_count() const { return impl_->pages; }
PageRef Pager::page(std::uint32_t number) { return impl_->page(number); }
std::uint64_t Pager::page_version(std::uint32_t number) const {
    const auto& m = *impl_;
    return std::uint64_t(m.epoch) << 32 | (number < m.changes.size() ? m.changes[number] : 0);
}
bool Pager::writable() const { return impl_->opt.writable; }
bool Pager::in_transaction() const { return impl_->in_txn; }
IoStats Pager::stats() const { return impl_->stats; }
std::uint64_t Pager::write_ops() const { return impl_->gate.count(); }
MutByteSpan Pager::modify(std::uint32_t number) {
    if (change_check_ && impl_->in_txn) change_check_(number);
    return impl_->modify(number);
}

void Pager::set_change_check(std::function<void(std::uint32_t)> check) { change_check_ = std::move(check); }

void Pager::begin() {
    auto& m = *impl_;
    m.check_open();
    if (!m.opt.writable) throw Error(errc::ReadOnly, "The database file " + display(m.path) + " was opened read-only.");
    if (m.in_txn) throw Error(errc::InvalidArgument, "A transaction is already open.");
    m.in_txn = true;
}

void Pager::commit() {
    auto& m = *impl_;
    m.check_open();
    if (!m.in_txn) throw Error(errc::NoTransaction, "Commit without a transaction.");
    m.commit();
}

void Pager::rollback() {
    auto& m = *impl_;
    m.check_open();
    if (!m.in_txn) throw Error(errc::NoTransaction, "Rollback without a transaction.");
    if (m.spilled) {
        try {
            m.undo_spills();
        } catch (...) {
            m.jfile.close();
            m.close_now();  // the journal stays: the next open plays it back
            throw;
        }
    }
    m.drop_transaction();
}

std::uint32_t Pager::append_page() {
    auto& m = *impl_;
    m.check_open();
    m.check_txn();
    if ((std::uint64_t(m.pages) + 1) * m.page_size > kMaxFileSize)
        throw Error(errc::DiskFull, "The database file cannot grow beyond the format's limit of 2 GB.");
    std::uint32_t n = m.pages++;
    m.changed(n);
    m.dirty[n] = std::make_shared<Bytes>(m.page_size, std::uint8_t(0));
    return n;
}

void Pager::savepoint() {
    auto& m = *impl_;
    m.check_open();
    m.check_txn();
    if (m.in_savepoint) throw Error(errc::InvalidArgument, "A savepoint is already set.");
    m.in_savepoint = true;
    m.savepoint_pages = m.pages;
    m.savepoint_images.clear();
}

void Pager::rollback_to_savepoint() {
    auto& m = *impl_;
    m.check_open();
    if (!m.in_txn || !m.in_savepoint) throw Error(errc::InvalidArgument, "No savepoint to return to.");
    for (auto& [n, image] : m.savepoint_images) {
        if (!image) {
            m.dirty.erase(n);
        } else if (auto d = m.dirty.find(n); d != m.dirty.end()) {
            *d->second = *image;  // in place: pages handed out earlier see the restored bytes
        }
    }
    m.dirty.erase(m.dirty.lower_bound(m.savepoint_pages), m.dirty.end());
    m.pages = m.savepoint_pages;
    ++m.epoch;
    m.end_savepoint();
}

void Pager::release_savepoint() {
    auto& m = *impl_;
    m.end_savepoint();
    if (m.is_open) m.maybe_spill();
}

void Pager::close() {
    if (impl_) impl_->close_now();
}

}  // namespace jet
