#pragma once
// jetsql's standard output: one buffer written in large pieces.
//
// Every write is checked: a full disk, a closed descriptor or a broken pipe is
// an Error (DiskFull or DiskIo) with the system's reason, so the shell ends
// with a message and a non-zero status instead of a short output and 0. After
// the first failure nothing more is written, so what did get out is never
// followed by later pieces with a gap before them.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "jet/error.h"

namespace jetsql {

class Stdout {
public:
    static void write(const char* data, std::size_t n) {
        if (n == 0) return;
        if (failed_) fail(failed_);
        errno = 0;
        if (std::fwrite(data, 1, n, stdout) != n) fail(errno ? errno : EIO);
    }
    // What stdio still holds; the last check before the exit status.
    static void flush() {
        if (failed_) fail(failed_);
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail(errno ? errno : EIO);
    }
    static bool failed() { return failed_ != 0; }

private:
    [[noreturn]] static void fail(int code) {
        failed_ = code;
#ifdef EDQUOT
        const bool full = code == ENOSPC || code == EDQUOT;
#else
        const bool full = code == ENOSPC;
#endif
        throw jet::Error(full ? jet::errc::DiskFull : jet::errc::DiskIo,
                         std::string("cannot write the output: ") + std::strerror(code));
    }
    static inline int failed_ = 0;  // errno of the first failed write
};

class Out {
public:
    std::string buf;
    void flush_if_big() {
        if (buf.size() > (1u << 16)) flush();
    }
    void flush() {
        Stdout::write(buf.data(), buf.size());
        buf.clear();
    }
};

// The rows of an export: pieces go into a fixed block with one bounds check
// each (no string growth), and the block is written out when full. What Out
// holds is written first, so the order stays. finish() writes the rest; left
// without it (an error on the way), what was collected still goes out, as
// far as the output takes it, so the rows before the error are seen.
class RowSink {
public:
    static constexpr std::size_t kSize = 1u << 16;
    static constexpr std::size_t kRoom = 64;  // what room() guarantees

    explicit RowSink(Out& out) { out.flush(); }
    ~RowSink() {
        if (n_ && !Stdout::failed()) (void)std::fwrite(buf_, 1, n_, stdout);
    }
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;

    void finish() { flush(); }

    void put(char c) {
        if (n_ == kSize) flush();
        buf_[n_++] = c;
    }
    void put(std::string_view s) {
        if (s.size() > kSize - n_) return put_long(s);
        std::memcpy(buf_ + n_, s.data(), s.size());
        n_ += s.size();
    }
    // Copies s unless one of its bytes is marked in special: then nothing is
    // kept and the result is false. One pass for the usual CSV field.
    bool put_unless(std::string_view s, const bool* special) {
        if (s.size() > kSize - n_) {
            for (char c : s)
                if (special[static_cast<unsigned char>(c)]) return false;
            put_long(s);
            return true;
        }
        char* d = buf_ + n_;
        bool marked = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            d[i] = c;
            marked |= special[static_cast<unsigned char>(c)];
        }
        if (marked) return false;
        n_ += s.size();
        return true;
    }
    // At least kRoom bytes to write into; done(end) keeps what was written.
    char* room() {
        if (kSize - n_ < kRoom) flush();
        return buf_ + n_;
    }
    void done(const char* end) { n_ = std::size_t(end - buf_); }

private:
    void flush() {
        const std::size_t n = n_;
        n_ = 0;
        Stdout::write(buf_, n);
    }
    void put_long(std::string_view s) {
        flush();
        if (s.size() >= kSize) return Stdout::write(s.data(), s.size());
        std::memcpy(buf_, s.data(), s.size());
        n_ = s.size();
    }
    char buf_[kSize];
    std::size_t n_ = 0;
};

}  // namespace jetsql
