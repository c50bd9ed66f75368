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

}  // namespace jet
