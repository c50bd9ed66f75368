#include "file/os_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "winpath/windows_path.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace jet {

std::string display(const std::filesystem::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::filesystem::path full_path(const std::filesystem::path& p) {
#ifdef _WIN32
    return std::filesystem::path(winpath::full_path(p.native()));
#else
    return p;
#endif
}

std::string kind_in_words(std::filesystem::file_type type) {
    using T = std::filesystem::file_type;
    switch (type) {
        case T::directory: return "a folder";
        case T::fifo: return "a FIFO (named pipe)";
        case T::block:
        case T::character: return "a device";
        case T::socket: return "a socket";
        case T::symlink: return "a link";
        default: return "not a regular file";
    }
}

namespace {

#ifdef _WIN32
std::string system_message(DWORD code) { return "system error " + std::to_string(code); }

// The \\?\ form, so paths longer than MAX_PATH work.
std::wstring long_path(const std::filesystem::path& p) { return winpath::long_path(p.native()); }
bool disk_full(DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }
#else
std::string system_message(int code) { return std::strerror(code); }
bool disk_full(int code) {
#ifdef EDQUOT
    if (code == EDQUOT) return true;
#endif
    return code == ENOSPC;
}
#endif

template <class Code>
[[noreturn]] void fail(const char* action, const std::filesystem::path& p, Code code) {
    std::string text = std::string("Could not ") + action + " " + display(p) + ": " + system_message(code);
    if (disk_full(code)) throw Error(errc::DiskFull, "The disk is full. " + text);
    throw Error(errc::DiskIo, text);
}

}  // namespace

OsFile::~OsFile() { close(); }

OsFile::OsFile(OsFile&& other) noexcept { *this = std::move(other); }

OsFile& OsFile::operator=(OsFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        lock_ = other.lock_;
        pending_ = other.pending_;
#ifdef _WIN32
        handle_ = other.handle_;
        other.handle_ = nullptr;
#else
        fd_ = other.fd_;
        other.fd_ = -1;
#endif
    }
    return *this;
}

#ifdef _WIN32

OsFile::OpenStatus OsFile::open(const std::filesystem::path& path, Mode mode, std::string& message, unsigned) {
    close();
    const bool reading = mode == Mode::Read || mode == Mode::ReadJournal;
    DWORD access = GENERIC_READ | (reading ? 0 : GENERIC_WRITE);
    // A writer shares with nobody and a reader with readers only, so Jet (or
    // we) cannot change the file while we use it.
    DWORD share = mode == Mode::Read        ? FILE_SHARE_READ
                  : mode == Mode::ReadWrite ? 0
                                            : (FILE_SHARE_READ | FILE_SHARE_DELETE);
    DWORD disposition = mode == Mode::CreateNew ? CREATE_NEW : OPEN_EXISTING;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (mode == Mode::CreateNew || mode == Mode::ReadJournal) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileW(long_path(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        message = system_message(e);
        // A folder cannot be opened as a file at all: the refusal says access denied.
        if (e == ERROR_ACCESS_DENIED && mode != Mode::CreateNew) {
            const DWORD a = GetFileAttributesW(long_path(path).c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
                message = kind_in_words(std::filesystem::file_type::directory);
                return OpenStatus::NotRegular;
            }
        }
        switch (e) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND: return OpenStatus::NotFound;
            case ERROR_ACCESS_DENIED: return OpenStatus::AccessDenied;
            case ERROR_WRITE_PROTECT: return OpenStatus::ReadOnlyFs;
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION: return OpenStatus::SharingViolation;
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS: return OpenStatus::Exists;
            default: return OpenStatus::Other;
        }
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
        CloseHandle(h);
        using T = std::filesystem::file_type;
        const DWORD a = info.dwFileAttributes;
        message = kind_in_words(a & FILE_ATTRIBUTE_REPARSE_POINT ? T::symlink
                                : a & FILE_ATTRIBUTE_DIRECTORY   ? T::directory
                                : a & FILE_ATTRIBUTE_DEVICE      ? T::character
                                                                 : T::unknown);
        return OpenStatus::NotRegular;
    }
    handle_ = h;
    path_ = path;
    return OpenStatus::Ok;
}

bool OsFile::is_open() const { return handle_ != nullptr; }

void OsFile::close() noexcept {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    lock_ = Lock::None;
    pending_ = false;
}

std::uint64_t OsFile::size() const {
    LARGE_INTEGER s;
    if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &s)) fail("read the size of", path_, GetLastError());
    return static_cast<std::uint64_t>(s.QuadPart);
}

std::size_t OsFile::read_at(std::uint64_t offset, MutByteSpan data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED ov{};
        std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!ReadFile(static_cast<HANDLE>(handle_), data.data() + done, want, &got, &ov)) {
            DWORD e = GetLastError();
            if (e == ERROR_HANDLE_EOF) break;
            fail("read", path_, e);
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void OsFile::write_at(std::uint64_t offset, ByteSpan data) {
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED ov{};
        std::uint64_t at = offset + done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        if (!WriteFile(static_cast<HANDLE>(handle_), data.data() + done, want, &put, &ov))
            fail("write to", path_, GetLastError());
        done += put;
    }
}

void OsFile::truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(static_cast<HANDLE>(handle_), FileEndOfFileInfo, &info, sizeof info))
        fail("set the size of", path_, GetLastError());
}

void OsFile::sync() {
    if (!FlushFileBuffers(static_cast<HANDLE>(handle_))) fail("flush", path_, GetLastError());
}

// The share mode of the open is the lock.
bool OsFile::try_lock(Lock kind) {
    lock_ = kind;
    return true;
}
bool OsFile::try_lock_writer() { return true; }
void OsFile::give_up_lock() {}

EntryKind entry_kind(const std::filesystem::path& path) {
    DWORD a = GetFileAttributesW(long_path(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Regular;
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (a & FILE_ATTRIBUTE_DEVICE) return EntryKind::Special;
    return EntryKind::Regular;
}

unsigned file_permissions(const std::filesystem::path&) { return 0600; }

bool file_is_read_only(const std::filesystem::path& path) {
    DWORD a = GetFileAttributesW(long_path(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

bool remove_file(const std::filesystem::path& path) {
    if (DeleteFileW(long_path(path).c_str())) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    fail("delete", path, e);
}

void sync_folder(const std::filesystem::path&) {}

#else  // POSIX

namespace {

std::filesystem::file_type type_of(mode_t m) {
    using T = std::filesystem::file_type;
    if (S_ISREG(m)) return T::regular;
    if (S_ISDIR(m)) return T::directory;
    if (S_ISFIFO(m)) return T::fifo;
    if (S_ISCHR(m)) return T::character;
    if (S_ISBLK(m)) return T::block;
    if (S_ISSOCK(m)) return T::socket;
    if (S_ISLNK(m)) return T::symlink;
    return T::unknown;
}

}  // namespace

OsFile::OpenStatus OsFile::open(const std::filesystem::path& path, Mode mode, std::string& message,
                                unsigned create_mode) {
    close();
    // O_NONBLOCK: a FIFO planted at the name must not stall the open.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == Mode::Read) flags |= O_RDONLY;
    else if (mode == Mode::ReadWrite) flags |= O_RDWR;
    else if (mode == Mode::CreateNew) flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    else flags |= O_RDONLY | O_NOFOLLOW;
    int fd;
    do fd = ::open(path.c_str(), flags, static_cast<mode_t>(create_mode & 0666));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int e = errno;
        message = system_message(e);
        switch (e) {
            case ENOENT:
            case ENOTDIR: return OpenStatus::NotFound;
            case EACCES:
            case EPERM: return OpenStatus::AccessDenied;
            case EROFS: return OpenStatus::ReadOnlyFs;
            case EEXIST: return OpenStatus::Exists;
            case ELOOP:
            case ENXIO:
            case EISDIR: {
                // What the name is, for the message (a link only where links are not followed).
                struct stat st;
                const bool looked = e == ELOOP ? ::lstat(path.c_str(), &st) == 0 : ::stat(path.c_str(), &st) == 0;
                message = kind_in_words(looked ? type_of(st.st_mode)
                                        : e == EISDIR ? std::filesystem::file_type::directory
                                                      : std::filesystem::file_type::unknown);
                return OpenStatus::NotRegular;
            }
            default: return OpenStatus::Other;
        }
    }
    // Descriptors 0-2 are standard input, output and error to the rest of the
    // process: were one closed at start, a printf would land in the file. The
    // file moves above them, so such writes fail instead.
    if (fd <= 2) {
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        const int e = errno;
        ::close(fd);
        if (high < 0) {
            message = system_message(e);
            return OpenStatus::Other;
        }
        fd = high;
    }
    struct stat st;
    const bool looked = fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        ::close(fd);
        message = kind_in_words(looked ? type_of(st.st_mode) : std::filesystem::file_type::unknown);
        return OpenStatus::NotRegular;
    }
    fd_ = fd;
    path_ = path;
    lock_ = Lock::None;
    pending_ = false;
    return OpenStatus::Ok;
}

bool OsFile::is_open() const { return fd_ >= 0; }

void OsFile::close() noexcept {
    if (fd_ >= 0) ::close(fd_);  // drops its fcntl and flock locks
    fd_ = -1;
    lock_ = Lock::None;
    pending_ = false;
}

std::uint64_t OsFile::size() const {
    struct stat st;
    if (fstat(fd_, &st) != 0) fail("read the size of", path_, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t OsFile::read_at(std::uint64_t offset, MutByteSpan data) const {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pread(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("read", path_, errno);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void OsFile::write_at(std::uint64_t offset, ByteSpan data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write to", path_, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

void OsFile::truncate(std::uint64_t size) {
    int r;
    do r = ::ftruncate(fd_, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    if (r != 0) fail("set the size of", path_, errno);
}

void OsFile::sync() {
    int r;
#ifdef __linux__
    // The bytes and what reading them back needs (the length), not the times.
    do r = ::fdatasync(fd_);
#else
    do r = ::fsync(fd_);
#endif
    while (r != 0 && errno == EINTR);
    if (r != 0) fail("flush", path_, errno);
}

namespace {

// The data lock covers every byte a Jet file can have (2 GB); the writer lock
// is the byte after it, so a lock over the whole file conflicts with both.
constexpr off_t kDataLockLength = off_t(0x80000000);
constexpr off_t kWriterLockByte = off_t(0x80000000);
constexpr off_t kPendingLockByte = off_t(0x80000001);

// 0 on success, else errno.
int set_range_lock(int fd, short type, off_t start, off_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
#ifdef F_OFD_SETLK
    // Open-file-description locks also conflict within one process, and closing
    // another descriptor of the same file does not drop them.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINVAL) return errno;
#endif
    return ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

bool conflict(int e) { return e == EACCES || e == EAGAIN || e == EWOULDBLOCK; }

short fcntl_type(OsFile::Lock kind) {
    return kind == OsFile::Lock::None ? F_UNLCK : kind == OsFile::Lock::Shared ? F_RDLCK : F_WRLCK;
}
int flock_op(OsFile::Lock kind) {
    return kind == OsFile::Lock::None ? LOCK_UN : kind == OsFile::Lock::Shared ? LOCK_SH : LOCK_EX;
}

}  // namespace

bool OsFile::try_lock(Lock kind) {
    if (kind == lock_) return true;
    // The pending byte: a writer waiting for the exclusive lock holds it, and a
    // new reader needs it (shared, for a moment), so readers coming and going
    // cannot keep a commit out for ever.
    if (kind == Lock::Exclusive && !pending_) {
        int e = set_range_lock(fd_, F_WRLCK, kPendingLockByte, 1);
        if (e != 0 && conflict(e)) return false;
        pending_ = true;
    }
    const bool reader_entering = kind == Lock::Shared && lock_ == Lock::None;
    if (reader_entering) {
        int e = set_range_lock(fd_, F_RDLCK, kPendingLockByte, 1);
        if (e != 0 && conflict(e)) return false;
    }
    int e = set_range_lock(fd_, fcntl_type(kind), 0, kDataLockLength);
    bool ok = !(e != 0 && conflict(e));  // a failed fcntl change keeps the old lock
    if (ok && ::flock(fd_, flock_op(kind) | LOCK_NB) != 0 && conflict(errno)) {
        // Changing a flock is not atomic: the old one may be gone; take it back.
        set_range_lock(fd_, fcntl_type(lock_), 0, kDataLockLength);
        if (lock_ != Lock::None) (void)::flock(fd_, flock_op(lock_) | LOCK_NB);
        ok = false;
    }
    if (reader_entering) set_range_lock(fd_, F_UNLCK, kPendingLockByte, 1);
    if (!ok) return false;
    lock_ = kind;
    if (kind != Lock::Exclusive && pending_) {
        set_range_lock(fd_, F_UNLCK, kPendingLockByte, 1);
        pending_ = false;
    }
    return true;
}

void OsFile::give_up_lock() {
    if (pending_ && lock_ != Lock::Exclusive) set_range_lock(fd_, F_UNLCK, kPendingLockByte, 1);
    pending_ = false;
}

bool OsFile::try_lock_writer() {
    int e = set_range_lock(fd_, F_WRLCK, kWriterLockByte, 1);
    return !(e != 0 && conflict(e));
}

EntryKind entry_kind(const std::filesystem::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Regular;
    if (S_ISLNK(st.st_mode)) return EntryKind::Link;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISREG(st.st_mode)) return EntryKind::Regular;
    return EntryKind::Special;
}

unsigned file_permissions(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0600;
    return static_cast<unsigned>(st.st_mode & 0777);
}

bool file_is_read_only(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // Mode bits too: a privileged user could write a file marked read-only.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    fail("delete", path, errno);
}

void sync_folder(const std::filesystem::path& folder) {
    std::filesystem::path f = folder.empty() ? std::filesystem::path(".") : folder;
    int fd = ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open the folder", f, errno);
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    int e = errno;
    ::close(fd);
    // Some file systems cannot flush a folder; there is nothing more to do then.
    if (r != 0 && e != EINVAL && e != ENOTSUP) fail("flush the folder", f, e);
}

#endif

}  // namespace jet
