#include "index/view_cache.h"

#include <algorithm>
#include <cstring>

namespace jet {

const IndexPageView& IndexViewCache::view(PageSource& pages, std::uint32_t no, Format format) {
    const PageRef ref = pages.page(no);
    const Bytes& now = *ref;
    Slot* slot = find(no);
    if (slot && slot->view && slot->format == format && slot->bytes.size() == now.size() &&
        std::memcmp(slot->bytes.data(), now.data(), now.size()) == 0)
        return *slot->view;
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
    slot->view.reset();
    slot->bytes.assign(now.begin(), now.end());
    slot->view = std::make_unique<IndexPageView>(ByteSpan(slot->bytes), format);
    return *slot->view;
}

IndexViewCache::Slot* IndexViewCache::find(std::uint32_t no) {
    const auto it = where_.find(no);
    return it == where_.end() ? nullptr : &slots_[it->second];
}

void IndexViewCache::inserted(std::uint32_t no, ByteSpan page, std::size_t pos, std::size_t length) {
    Slot* s = find(no);
    if (!s || !s->view) return;
    if (s->bytes.size() != page.size()) {
        s->view.reset();
        return;
    }
    std::copy(page.begin(), page.end(), s->bytes.begin());
    s->view->after_insert(ByteSpan(s->bytes), pos, length);
}

}  // namespace jet
