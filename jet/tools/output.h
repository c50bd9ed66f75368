#pragma once
// jetsql's standard output: one buffer written in large pieces.

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace jetsql {

class Out {
public:
    std::string buf;
    void flush_if_big() {
        if (buf.size() > (1u << 16)) flush();
    }
    void flush() {
        std::fwrite(buf.data(), 1, buf.size(), stdout);
        buf.clear();
    }
};

// The rows of an export: pieces go into a fixed block with one bounds check
// each (no string growth), and the block is written out when full. What Out
// holds is written first, so the order stays.
class RowSink {
public:
    static constexpr std::size_t kSize = 1u << 16;
    static constexpr std::size_t kRoom = 64;  // what room() guarantees

    explicit RowSink(Out& out) { out.flush(); }
    ~RowSink() { flush(); }
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;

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
    void flush() {
        std::fwrite(buf_, 1, n_, stdout);
        n_ = 0;
    }

private:
    void put_long(std::string_view s) {
        flush();
        if (s.size() >= kSize) {
            std::fwrite(s.data(), 1, s.size(), stdout);
            return;
        }
        std::memcpy(buf_, s.data(), s.size());
        n_ = s.size();
    }
    char buf_[kSize];
    std::size_t n_ = 0;
};

}  // namespace jetsql
