// Reading an index tree: ordered walks and seeks.
#include <algorithm>
#include <optional>
#include <string>

#include "index/btree.h"
#include "index/btree_internal.h"

namespace jet {

using namespace btree_detail;

// Two separators must fit on an intermediate page, or a split could find no room.
std::size_t max_index_key_length(Format format) { return index_page_capacity(format) / 2 - 8; }

IndexTree::IndexTree(PageSource& pages, const RealIndexDef& def, Format format, std::uint32_t tdef_page)
    : pages_(pages), format_(format), tdef_page_(tdef_page), root_(def.root_page) {}

bool IndexTree::Walker::valid() const { return pos_ < leaf_.size(); }

const IndexEntry& IndexTree::Walker::entry() const {
    if (!valid()) throw Error(errc::NoCurrentRecord, "No current index entry");
    return leaf_[pos_];
}

void IndexTree::Walker::next() {
    if (valid()) ++pos_;
    settle();
}

void IndexTree::Walker::start(PageSource& pages, Format format, IndexPage leaf, std::size_t pos) {
    pages_ = &pages;
    format_ = format;
    leaf_ = std::move(leaf.entries);
    pos_ = pos;
    next_leaf_ = leaf.next;
    settle();
}

void IndexTree::Walker::settle() {
    while (pos_ >= leaf_.size() && next_leaf_ != 0) {
        if (++hops_ > pages_->page_count()) throw_corrupt("index leaf chain loops");
        std::uint32_t no = next_leaf_;
        IndexPage p = read_index_page(*pages_, no, format_);
        if (!p.leaf) throw_corrupt("index leaf chain reaches intermediate " + pg(no));
        leaf_ = std::move(p.entries);
        pos_ = 0;
        next_leaf_ = p.next;
    }
}

IndexTree::Walker IndexTree::begin() {
    std::uint32_t no = root_;
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        IndexPage p = read_index_page(pages_, no, format_);
        if (p.leaf) {
            Walker w;
            w.start(pages_, format_, std::move(p), 0);
            return w;
        }
        if (p.entries.empty() && p.tail == 0) throw_corrupt("intermediate " + pg(no) + " without children");
        no = p.entries.empty() ? p.tail : p.entries.front().child;
    }
    throw_corrupt("index tree deeper than " + std::to_string(kMaxDepth) + " levels");
}

IndexTree::Walker IndexTree::seek(ByteSpan key) {
    IndexEntry target;
    target.key.assign(key.begin(), key.end());
    const std::uint32_t leaf = descend_to_leaf(target, nullptr);
    IndexPage p = read_index_page(pages_, leaf, format_);
    if (!p.leaf) throw_corrupt(pg(leaf) + " changed from a leaf while it was read");
    Walker w;
    const std::size_t pos = lower_bound_pos(p.entries, target);
    w.start(pages_, format_, std::move(p), pos);
    return w;
}

const IndexPageView& IndexTree::view_of(std::uint32_t no, LocalView& local) {
    try {
        if (cache_) return cache_->view(pages_, no, format_);
        local.page = pages_.page(no);
        local.view.emplace(ByteSpan(*local.page), format_);
        return *local.view;
    } catch (const Error& e) {
        throw Error(e.number(), std::string(e.what()) + " (" + pg(no) + ")");
    }
}

// Intermediate pages are searched where they lie, without decoding them.
std::uint32_t IndexTree::descend_to_leaf(const IndexEntry& target, bool* all_tails, IndexViewCache::LastLeaf* record) {
    std::uint32_t no = root_;
    if (all_tails) *all_tails = true;
    if (record) *record = {};
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        if (no == 0 || no >= pages_.page_count())
            throw_corrupt("index pointer to page " + std::to_string(no) + " beyond the file");
        LocalView local;
        const IndexPageView* view = &view_of(no, local);
        if (view->leaf()) {
            if (record && depth <= IndexViewCache::LastLeaf::kPages) {
                record->leaf = no;
                record->all_tails = all_tails && *all_tails;
                record->depth = depth;
            }
            return no;
        }
        if (record && depth < IndexViewCache::LastLeaf::kPages) {
            record->pages[depth] = no;
            record->versions[depth] = pages_.page_version(no);
        }
        std::size_t i = view->lower_bound(target);
        if (i == view->size() && view->tail() == 0) {
            if (view->size() == 0) throw_corrupt("intermediate index page without children");
            i = view->size() - 1;  // single child kept as an entry
        }
        if (i < view->size()) {
            if (all_tails) *all_tails = false;
            no = view->child(i);
        } else {
            no = view->tail();
        }
    }
    throw_corrupt("index tree deeper than " + std::to_string(kMaxDepth) + " levels");
}

std::uint32_t IndexTree::last_leaf_for(const IndexEntry& target, const IndexViewCache::LastLeaf& last) {
    if (last.leaf == 0 || last.leaf >= pages_.page_count()) return 0;
    for (std::size_t k = 0; k < last.depth; ++k)
        if (last.versions[k] == 0 || pages_.page_version(last.pages[k]) != last.versions[k]) return 0;
    if (last.depth == 0 ? last.leaf != root_ : last.pages[0] != root_) return 0;
    LocalView local;
    const IndexPageView& v = view_of(last.leaf, local);
    if (!v.leaf() || v.owner() != tdef_page_ || v.size() == 0) return 0;
    // Between two of its entries, before the first leaf's first or after the
    // last leaf's last: where a search from the root ends too.
    const bool after_first = v.compare(0, target) < 0, before_last = v.compare(v.size() - 1, target) >= 0;
    if ((after_first || v.prev() == 0) && (before_last || v.next() == 0)) return last.leaf;
    return 0;
}

std::optional<bool> IndexTree::probe_new_entry(ByteSpan key, LeafHint& hint) {
    // After every entry with the key: the last row pointer a key can have.
    IndexEntry target;
    target.key.assign(key.begin(), key.end());
    target.data_page = 0xFFFFFF;
    target.data_row = 0xFF;
    bool all_tails = false;
    IndexViewCache::LastLeaf* last = cache_ ? &cache_->last_leaf(root_) : nullptr;
    std::uint32_t no = last ? last_leaf_for(target, *last) : 0;
    if (no) all_tails = last->all_tails;
    else no = descend_to_leaf(target, &all_tails, last);
    hint = LeafHint{no, all_tails};
    LocalView local;
    const IndexPageView& view = view_of(no, local);
    if (!view.leaf()) return std::nullopt;
    const std::size_t pos = view.lower_bound(target);
    hint.pos = pos;
    if (pos > 0) return view.key_is(pos - 1, key);
    if (view.prev() == 0) return false;  // nothing comes before this leaf
    return std::nullopt;
}

std::optional<IndexEntry> IndexTree::first_at_or_after(ByteSpan key) {
    IndexEntry target;
    target.key.assign(key.begin(), key.end());
    std::uint32_t no = descend_to_leaf(target, nullptr);
    std::optional<std::size_t> pos;
    for (std::uint32_t hops = 0;; ++hops) {
        if (hops > pages_.page_count()) throw_corrupt("index leaf chain loops");
        if (no == 0 || no >= pages_.page_count())
            throw_corrupt("index pointer to page " + std::to_string(no) + " beyond the file");
        LocalView local;
        const IndexPageView* view = &view_of(no, local);
        if (hops > 0 && !view->leaf()) throw_corrupt("index leaf chain reaches intermediate " + pg(no));
        const std::size_t at = pos ? 0 : view->lower_bound(target);
        pos = at;
        if (at < view->size()) return view->entry(at);
        if (view->next() == 0) return std::nullopt;
        no = view->next();
    }
}

bool IndexTree::contains_key(ByteSpan key) {
    Walker w = seek(key);
    return w.valid() && std::equal(w.entry().key.begin(), w.entry().key.end(), key.begin(), key.end());
}

}  // namespace jet
