#pragma once
// Pages in and out of the data file, atomically: a bounded cache for reads,
// dirty pages held until commit (or, past the cache's size, spilled to the
// data file at a statement's end), and a rollback journal (<file>-journal)
// written and flushed before the data file is touched. A journal found at
// open is played back, so the file returns to its last commit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "core/page_source.h"
#include "file/header.h"
#include "jet/options.h"

namespace jet {

class Pager final : public PageStore {
public:
    struct Options {
        bool writable = false;
        std::size_t cache_pages = 256;
        // How long a lock held by another open is waited for before FileInUse.
        std::chrono::milliseconds busy_wait{2000};
        FaultPlan fault;
    };
    // Opens, reads and checks the header, recovers a journal. Writable opens
    // refuse a file another writer has open (FileInUse), a read-only file
    // (ReadOnly) and a ".ldb" lock file beside it (FileInUse; not on Windows,
    // where the exclusive open proves it left over). Every open holds a shared
    // lock while open; a commit, and a transaction once it has spilled, an
    // exclusive one (see pager.cpp).
    // A read-only open never writes: it reads a hot journal's originals as an
    // overlay, so it sees the last committed state. A journal that can be
    // neither trusted nor proved harmless makes every open refuse (Corrupt).
    Pager(const std::filesystem::path& file, const Options& options);
    ~Pager() override;

    const HeaderInfo& header() const;
    std::uint32_t page_size() const override;
    std::uint32_t page_count() const override;  // includes pages appended in the open transaction
    PageRef page(std::uint32_t number) override;
    // Changes with every modify() of the page, and for every page when a
    // rollback or a close may have put other bytes back.
    std::uint64_t page_version(std::uint32_t number) const override;

    bool writable() const;
    void begin();  // Error(InvalidArgument) if one is open
    void commit();
    void rollback();
    bool in_transaction() const;
    MutByteSpan modify(std::uint32_t number) override;  // only inside a transaction
    // Runs before every modify() inside a transaction, with the page's number
    // (a page's check before a write first changes it); what it throws,
    // modify() throws, the page untouched. Empty: none.
    void set_change_check(std::function<void(std::uint32_t)> check);
    std::uint32_t append_page();  // a zeroed page at the end (dirty); its number
    // A statement inside an open transaction: rollback_to_savepoint() undoes
    // every modify() and append_page() since savepoint(), keeping the rest of
    // the transaction; release_savepoint() keeps them, and is where a
    // transaction holding more dirty pages than the cache spills them. One at a time.
    void savepoint();
    void rollback_to_savepoint();
    void release_savepoint();

    IoStats stats() const;
    // Writes and flushes counted by the fault hook so far (what FaultPlan::at numbers).
    std::uint64_t write_ops() const;
    static std::filesystem::path journal_path(const std::filesystem::path& file);  // <file>-journal
    void close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::function<void(std::uint32_t)> change_check_;
};

}  // namespace jet
