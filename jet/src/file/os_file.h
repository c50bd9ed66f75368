#pragma once
// The operating-system file: positioned reads and writes, size, flush, locks.
// POSIX on Linux and other Unix systems, Win32 on Windows. Errors are jet::Error.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/bytes.h"

namespace jet {

// A path as UTF-8 text, for messages.
std::string display(const std::filesystem::path& p);

// The name the system opens: on Windows the full path as Windows resolves it
// (trailing blanks and dots gone, so the journal's name is the one beside the
// file); elsewhere the path as given.
std::filesystem::path full_path(const std::filesystem::path& p);

class OsFile {
public:
    enum class Mode {
        Read,        // existing file, read only; on Windows shared with readers only
        ReadWrite,   // existing file; on Windows opened without sharing
        CreateNew,   // a new file, never an existing name or a link (the journal)
        ReadJournal  // existing regular file, read only; never follows a link, never blocks
    };
    enum class OpenStatus { Ok, NotFound, AccessDenied, ReadOnlyFs, SharingViolation, Exists, NotRegular, Other };
    enum class Lock { None, Shared, Exclusive };

    OsFile() = default;
    ~OsFile();
    OsFile(OsFile&& other) noexcept;
    OsFile& operator=(OsFile&& other) noexcept;
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;

    // Opens path; on failure returns the reason and leaves the file closed.
    // For NotRegular the message is what the name is (kind_in_words).
    // create_mode: permission bits of a created file (POSIX; the umask applies too).
    OpenStatus open(const std::filesystem::path& path, Mode mode, std::string& message, unsigned create_mode = 0600);
    bool is_open() const;
    void close() noexcept;

    std::uint64_t size() const;
    // Reads up to data.size() bytes at offset; returns the count (less at end of file).
    std::size_t read_at(std::uint64_t offset, MutByteSpan data) const;
    void write_at(std::uint64_t offset, ByteSpan data);  // all bytes or Error(DiskIo/DiskFull)
    void truncate(std::uint64_t size);
    void sync();

    // The data lock, never waiting: shared while reading, exclusive while
    // writing the data file. On Unix both an fcntl lock over the data range and
    // a flock, so programs using either call are seen; on Windows the share mode
    // of the open is the lock. false when another holder conflicts (a lock held
    // before then is kept where the system allows). Exclusive needs a writable
    // file. File systems without locks count as locked.
    bool try_lock(Lock kind);
    // After a try_lock(Exclusive) that is not retried: lets new readers in again.
    void give_up_lock();
    // The writer lock, held by a writable open for its lifetime: one writer at a
    // time, and nobody else holding a lock over the whole file.
    bool try_lock_writer();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    Lock lock_ = Lock::None;
    bool pending_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// A kind of name that is not a regular file, in words for a message: "a
// folder", "a FIFO (named pipe)", "a device", "a socket", "a link".
std::string kind_in_words(std::filesystem::file_type type);

enum class EntryKind { Missing, Regular, Link, Directory, Special };
// What a name is, without following a link (a reparse point on Windows counts as a link).
EntryKind entry_kind(const std::filesystem::path& path);
// Permission bits of a file (POSIX); 0600 when they cannot be read or on Windows.
unsigned file_permissions(const std::filesystem::path& path);
// Whether the file is marked read-only (no write permission bits / read-only attribute).
bool file_is_read_only(const std::filesystem::path& path);
// Removes a file; false when it did not exist. Error(DiskIo) on failure.
bool remove_file(const std::filesystem::path& path);
// Makes a folder's entries (created or removed files) durable. No-op on Windows.
void sync_folder(const std::filesystem::path& folder);

}  // namespace jet
