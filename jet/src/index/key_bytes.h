/*
 * A growable byte string that holds up to 32 bytes in itself and moves to a heap buffer beyond
 * that. The capacity alone tells which storage is live, so the code that changes storage has to
 * keep it in step with the union. Filling goes through assign and insert, which work out the room
 * needed and build a larger copy when it runs out. Copies own separate bytes, while a move hands
 * over the heap buffer.
 */
#pragma once
// The bytes of one index key. A page decodes into hundreds of entries, and
// nearly all keys are short: those stay inline, without an allocation each.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>

#include "core/bytes.h"

namespace jet {

class KeyBytes {
public:
    static constexpr std::size_t kInline = 32;

    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using iterator = std::uint8_t*;
    using const_iterator = const std::uint8_t*;

    KeyBytes() noexcept {}
    KeyBytes(ByteSpan s) { assign(s.begin(), s.end()); }
    KeyBytes(const Bytes& b) : KeyBytes(ByteSpan(b)) {}
    KeyBytes(std::initializer_list<std::uint8_t> b) { assign(b.begin(), b.end()); }
    // Sized by o's length, not its capacity: a copy of a key with 10 bytes in a 64-byte heap
    // buffer is inline again.
    KeyBytes(const KeyBytes& o) : KeyBytes(ByteSpan(o.data(), o.size())) {}
    KeyBytes(KeyBytes&& o) noexcept { take(o); }
    ~KeyBytes() { release(); }

    KeyBytes& operator=(const KeyBytes& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    KeyBytes& operator=(KeyBytes&& o) noexcept {
        // Without this test, release would free the very buffer that take is about to adopt.
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    KeyBytes& operator=(ByteSpan s) {
        assign(s.begin(), s.end());
        return *this;
    }
    KeyBytes& operator=(const Bytes& b) { return *this = ByteSpan(b); }
    KeyBytes& operator=(std::initializer_list<std::uint8_t> b) {
        assign(b.begin(), b.end());
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return cap_; }
    bool on_heap() const { return cap_ > kInline; }

    // Looked up on each call, since growing or moving changes the address; pointers and iterators
    // taken earlier don't survive that.
    std::uint8_t* data() { return on_heap() ? heap_ : inline_; }
    const std::uint8_t* data() const { return on_heap() ? heap_ : inline_; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t front() const { return data()[0]; }
    std::uint8_t back() const { return data()[size_ - 1]; }
    Bytes to_bytes() const { return Bytes(begin(), end()); }

    // Keeps the capacity, so a heap buffer stays in place for the next fill.
    void clear() { size_ = 0; }
    void reserve(std::size_t n) {
        if (n > cap_) grow_to(n);
    }
    void resize(std::size_t n) {
        reserve(n);
        // Bytes gained by growing read as zero; shrinking only lowers the size.
        if (n > size_) std::memset(data() + size_, 0, n - size_);
        size_ = std::uint32_t(n);
    }
    void push_back(std::uint8_t b) {
        if (size_ == cap_) grow_to(next_capacity(size_ + 1));
        data()[size_++] = b;
    }
    void append(ByteSpan s) {
        if (size_ + s.size() > cap_) {
            // insert copies s into the new buffer before the old one is freed, which matters when
            // s points into this key.
            insert(end(), s.begin(), s.end());
            return;
        }
        if (!s.empty()) std::memmove(data() + size_, s.data(), s.size());  // s may lie in this key
        size_ += std::uint32_t(s.size());
    }

    template <std::forward_iterator It>
    void assign(It first, It last) {
        clear();
        insert(end(), first, last);
    }

    // The source may lie in this key (it is read before the old storage goes).
    template <std::forward_iterator It>
    iterator insert(const_iterator pos, It first, It last) {
        // The position is kept as an offset because pos itself dangles once the storage is
        // replaced.
        const std::size_t at = std::size_t(pos - begin()), n = std::size_t(std::distance(first, last));
        if (n == 0) return begin() + at;
        if (size_ + n > cap_) {
            // The result is put together in a separate key, and the move at the end frees the old
            // storage only after the source has been read.
            KeyBytes grown;
            grown.grow_to(next_capacity(size_ + n));
            std::uint8_t* d = grown.data();
            std::copy(begin(), begin() + at, d);
            std::copy(first, last, d + at);
            std::copy(begin() + at, end(), d + at + n);
            grown.size_ = std::uint32_t(size_ + n);
            *this = std::move(grown);
        } else if (at == size_) {
            std::copy(first, last, end());
            size_ += std::uint32_t(n);
        } else {
            // Inside the key: copy out first, as the shift would move the source.
            Bytes tmp(first, last);
            std::memmove(data() + at + n, data() + at, size_ - at);
            std::memcpy(data() + at, tmp.data(), n);
            size_ += std::uint32_t(n);
        }
        return begin() + at;
    }

    friend bool operator==(const KeyBytes& a, ByteSpan b) {
        // An empty span may carry a null pointer, which memcmp must not be given even for zero
        // bytes.
        return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
    }
    friend bool operator==(const KeyBytes& a, const KeyBytes& b) { return a == ByteSpan(b); }
    friend bool operator==(const KeyBytes& a, const Bytes& b) { return a == ByteSpan(b); }

private:
    // At least doubles, so repeated push_back calls reallocate rarely: the 33rd byte takes the
    // capacity from 32 to 64.
    std::size_t next_capacity(std::size_t need) const { return std::max<std::size_t>(need, 2 * std::size_t(cap_)); }

    // n must be above kInline and no less than size_; otherwise on_heap would not see the new
    // buffer and it would never be freed.
    void grow_to(std::size_t n) {
        auto* p = new std::uint8_t[n];
        // Copy before heap_ is set: the pointer shares its memory with the inline bytes and would
        // overwrite the first of them.
        if (size_) std::memcpy(p, data(), size_);
        release();
        heap_ = p;
        cap_ = std::uint32_t(n);
    }
    // Leaves size_ as it was, so the caller has to keep it valid: grow_to has already copied the
    // bytes, and take sets a new size.
    void release() noexcept {
        if (on_heap()) delete[] heap_;
        cap_ = kInline;
    }
    // Takes o's bytes and leaves o empty; this holds nothing beforehand.
    void take(KeyBytes& o) noexcept {
        size_ = o.size_;
        cap_ = o.cap_;
        std::memcpy(inline_, o.inline_, kInline);  // the heap pointer, or the inline bytes
        o.size_ = 0;
        // With the capacity back at kInline, o no longer counts as on the heap, so its destructor
        // doesn't free the buffer now owned here.
        o.cap_ = kInline;
    }

    std::uint32_t size_ = 0;
    std::uint32_t cap_ = kInline;  // above kInline: the bytes are on the heap
    union {
        std::uint8_t inline_[kInline] = {};
        std::uint8_t* heap_;
    };
};

}  // namespace jet
