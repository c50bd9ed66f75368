#include "index/view_cache.h"

#include <algorithm>
#include <cstring>

namespace jet {

const IndexPageView& IndexViewCache::view(PageSource& pages, std::uint32_t no, Format format) {
    const std::uint64_t version = pages.page_version(no);
    Slot* slot = find(no);
    if (slot && slot->view && slot->format == format && version != 0 && slot->version == version) return *slot->view;
    const PageRef ref = pages.page(no);
    const Bytes& now = *ref;
    // The view reads the header, the mask and the entries, nothing after
    // them: those bytes unchanged, it is the view the page would give now.
    if (slot && slot->view && slot->format == format && slot->bytes.size() == now.size()) {
        const IndexPageView& v = *slot->view;
        const std::size_t read = std::min(now.size(), v.first_entry() + v.offset(v.size()));
        if (std::memcmp(slot->bytes.data(), now.data(), read) == 0) {
            slot->version = version;
            return v;
        }
    }
    if (!slot) {
        if (slots_.size() < capacity_) {
            where_[no] = slots_.size();
            slots_.emplace_back();
            slot = &slots_.back();
        } else {
            where_.erase(slots_[next_victim_].no);
            where_[no] = next_victim_;
            slot = &slots_[next_victim_];
            next_victim_ = (next_victim_ + 1) % capacity_;
        }
    }
    slot->no = no;
    slot->format = format;
    slot->version = 0;
    slot->view.reset();
    slot->bytes.assign(now.begin(), now.end());
    slot->view = std::make_unique<IndexPageView>(ByteSpan(slot->bytes), format);
    slot->version = version;
    return *slot->view;
}

IndexViewCache::Slot* IndexViewCache::find(std::uint32_t no) {
    const auto it = where_.find(no);
    return it == where_.end() ? nullptr : &slots_[it->second];
}

void IndexViewCache::inserted(std::uint32_t no, ByteSpan page, std::size_t pos, std::size_t length,
                              std::uint64_t version) {
    Slot* s = find(no);
    if (!s || !s->view) return;
    if (s->bytes.size() != page.size()) {
        s->view.reset();
        return;
    }
    // The insert changed the header (free space, mask) and the entries from
    // pos on; the rest still matches, as the view was checked just before it.
    const IndexPageView& v = *s->view;
    const std::size_t head = v.first_entry(), from = head + v.offset(pos),
                      to = std::min(page.size(), head + v.offset(v.size()) + length);
    if (pos > v.size() || from > to) {
        s->view.reset();
        return;
    }
    std::copy(page.begin(), page.begin() + std::ptrdiff_t(head), s->bytes.begin());
    std::copy(page.begin() + std::ptrdiff_t(from), page.begin() + std::ptrdiff_t(to),
              s->bytes.begin() + std::ptrdiff_t(from));
    s->view->after_insert(ByteSpan(s->bytes), pos, length, true);
    s->version = version;
}

}  // namespace jet
