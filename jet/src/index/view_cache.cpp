#include "index/view_cache.h"

#include <algorithm>
#include <cstring>

namespace jet {

const IndexPageView& IndexViewCache::view(PageSource& pages, std::uint32_t no, Format format) {
    const PageRef ref = pages.page(no);
    const Bytes& now = *ref;
    Slot* slot = nullptr;
    for (Slot& s : slots_)
        if (s.no == no) {
            slot = &s;
            break;
        }
    if (slot && slot->view && slot->format == format && slot->bytes.size() == now.size() &&
        std::memcmp(slot->bytes.data(), now.data(), now.size()) == 0)
        return *slot->view;
    if (!slot) {
        if (slots_.size() < capacity_) {
            slots_.emplace_back();
            slot = &slots_.back();
        } else {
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

void IndexViewCache::inserted(std::uint32_t no, ByteSpan page, std::size_t pos, std::size_t length) {
    for (Slot& s : slots_) {
        if (s.no != no || !s.view) continue;
        if (s.bytes.size() != page.size()) {
            s.view.reset();
            return;
        }
        std::copy(page.begin(), page.end(), s.bytes.begin());
        s.view->after_insert(ByteSpan(s.bytes), pos, length);
        return;
    }
}

}  // namespace jet
