#pragma once
// Index pages read in place, kept across statements of one database: a page
// is taken from here only while its bytes are still those the view was made
// from, so a change by any writer simply makes the next look rebuild it.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/page_source.h"
#include "index/index_page.h"

namespace jet {

class IndexViewCache {
public:
    explicit IndexViewCache(std::size_t capacity = 64) : capacity_(capacity) {}
    // The view of page no as pages holds it now (Error(Corrupt) as IndexPageView).
    const IndexPageView& view(PageSource& pages, std::uint32_t no, Format format);

private:
    struct Slot {
        std::uint32_t no = 0;
        Format format = Format::Jet4;
        Bytes bytes;  // what the view points into
        std::unique_ptr<IndexPageView> view;
    };
    std::size_t capacity_;
    std::vector<Slot> slots_;
    std::size_t next_victim_ = 0;
};

}  // namespace jet
