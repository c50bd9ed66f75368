#pragma once
// Pages in memory for the format and index tests: a page store over a map,
// counting what is modified and in which order.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/page_source.h"

namespace jet::testsupport {

class MemPages : public PageStore {
public:
    // What modify() does with a page that was never stored: the index tests
    // write pages their allocator hands out, the map tests must see no page
    // invented.
    enum class Absent { Zeroed, Corrupt };

    explicit MemPages(std::uint32_t page_size, Absent absent = Absent::Zeroed) : size_(page_size), absent_(absent) {}
    std::uint32_t page_size() const override { return size_; }
    std::uint32_t page_count() const override { return pages_.empty() ? 1 : pages_.rbegin()->first + 1; }
    PageRef page(std::uint32_t n) override {
        auto it = pages_.find(n);
        if (it == pages_.end()) throw_corrupt("page " + std::to_string(n) + " beyond the file");
        return std::make_shared<const Bytes>(it->second);
    }
    MutByteSpan modify(std::uint32_t n) override {
        auto it = pages_.find(n);
        if (it == pages_.end()) {
            if (absent_ == Absent::Corrupt) throw_corrupt("page " + std::to_string(n) + " beyond the file");
            it = pages_.emplace(n, Bytes(size_, 0)).first;
        }
        ++writes;
        order.push_back(n);
        return it->second;
    }
    void put(std::uint32_t n, Bytes b) { pages_[n] = std::move(b); }
    Bytes& at(std::uint32_t n) { return pages_.at(n); }  // a stored page, edited in place

    std::size_t writes = 0;
    std::vector<std::uint32_t> order;  // pages in the order they were modified

private:
    std::uint32_t size_;
    Absent absent_;
    std::map<std::uint32_t, Bytes> pages_;
};

}  // namespace jet::testsupport
