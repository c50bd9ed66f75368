// Writing an index tree: inserts and removals, with page splits and merges.
#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "index/btree.h"
#include "index/btree_internal.h"

namespace jet {

using namespace btree_detail;

namespace {

// Child to follow for e: the first separator >= e, else the tail.
std::size_t child_slot(const IndexPage& p, const IndexEntry& e) {
    auto it = std::lower_bound(p.entries.begin(), p.entries.end(), e,
                               [](const IndexEntry& a, const IndexEntry& b) { return compare_entries(a, b) < 0; });
    std::size_t i = std::size_t(it - p.entries.begin());
    if (i == p.entries.size() && p.tail == 0) {
        if (p.entries.empty()) throw_corrupt("intermediate index page without children");
        i = p.entries.size() - 1;  // single child kept as an entry
    }
    return i;
}

std::uint32_t child_at(const IndexPage& p, std::size_t slot) {
    return slot < p.entries.size() ? p.entries[slot].child : p.tail;
}

IndexEntry as_separator(const IndexEntry& last, std::uint32_t child) {
    IndexEntry s;
    s.key = last.key;
    s.data_page = last.data_page;
    s.data_row = last.data_row;
    s.child = child;
    return s;
}

class Writer {
public:
    Writer(PageStore& store, const IndexPageAllocator& alloc, Format format, std::uint32_t tdef, std::uint32_t root)
        : store_(store), alloc_(alloc), format_(format), tdef_(tdef), root_(root) {}

    struct Node {
        IndexPage page;
        int level = 0;
        bool dirty = false, fresh = false;
    };
    struct Step {
        std::uint32_t no;
        std::size_t slot;  // child slot followed (entries.size() = the tail)
    };

    Node& node(std::uint32_t no, int level) {
        auto it = nodes_.find(no);
        if (it != nodes_.end()) return it->second;
        if (freed_.count(no)) throw_corrupt(pg(no) + " is used after being freed");
        Node n;
        n.page = read_index_page(store_, no, format_);
        n.level = level;
        if (n.page.owner != tdef_) throw_corrupt(pg(no) + " belongs to another table");
        return nodes_.emplace(no, std::move(n)).first->second;
    }
    Node& at(std::uint32_t no) { return nodes_.at(no); }
    void touch(std::uint32_t no) { nodes_.at(no).dirty = true; }

    std::uint32_t allocate(bool leaf, int level) {
        if (!alloc_.allocate) throw Error(errc::InvalidArgument, "no page allocator for an index split");
        std::uint32_t no = alloc_.allocate();
        if (no == 0 || nodes_.count(no)) throw_corrupt("the allocator returned a page in use");
        Node n;
        n.page.leaf = leaf;
        n.page.owner = tdef_;
        n.level = level;
        n.dirty = n.fresh = true;
        nodes_.emplace(no, std::move(n));
        return no;
    }
    void free_page(std::uint32_t no) {
        nodes_.erase(no);
        freed_.insert(no);
    }

    // Root to leaf for e, loading every page on the way.
    std::vector<Step> descend(const IndexEntry& e) {
        std::vector<Step> path;
        std::uint32_t no = root_;
        for (std::size_t depth = 0;; ++depth) {
            if (depth > kMaxDepth) throw_corrupt("index tree deeper than " + std::to_string(kMaxDepth) + " levels");
            for (const Step& s : path)
                if (s.no == no) throw_corrupt("index tree loops at " + pg(no));
            Node& n = node(no, int(depth));
            if (n.page.leaf) {
                path.push_back({no, 0});
                return path;
            }
            std::size_t slot = child_slot(n.page, e);
            path.push_back({no, slot});
            no = child_at(n.page, slot);
        }
    }

    void set_prev(std::uint32_t no, std::uint32_t prev, int level) {
        if (!no) return;
        Node& n = node(no, level);
        if (n.page.prev != prev) {
            n.page.prev = prev;
            n.dirty = true;
        }
    }
    void set_next(std::uint32_t no, std::uint32_t next, int level) {
        if (!no) return;
        Node& n = node(no, level);
        if (n.page.next != next) {
            n.page.next = next;
            n.dirty = true;
        }
    }

    // The last entry of path[l]'s subtree became v: fix the separators above.
    void propagate_last(const std::vector<Step>& path, std::size_t l, const IndexEntry& v) {
        while (l > 0) {
            Node& parent = at(path[l - 1].no);
            std::size_t slot = path[l - 1].slot;
            if (slot >= parent.page.entries.size()) {
                --l;
                continue;
            }  // the tail has no separator
            IndexEntry& s = parent.page.entries[slot];
            if (!same_entry(s, v)) {
                s = as_separator(v, s.child);
                parent.dirty = true;
            }
            if (slot + 1 == parent.page.entries.size() && parent.page.tail == 0) {
                --l;
                continue;
            }
            return;
        }
    }

    // Cut points for an overflowing page: groups of consecutive children that each fit.
    // Leaves: group [a,b) stores entries a..b-1. Nodes: children are entries plus the
    // tail (index k); group [a,b) stores entries a..b-2 and keeps child b-1 as its tail.
    bool group_fits(const IndexPage& p, std::size_t a, std::size_t b) const {
        std::size_t stored_end = p.leaf ? b : b - 1;
        if (!p.leaf && b - a < 2) return false;
        return entries_fit(std::span<const IndexEntry>(p.entries).subspan(a, stored_end - a), p.leaf, format_);
    }
    std::size_t entry_size(const IndexPage& p, std::size_t i) const {
        return i < p.entries.size() ? p.entries[i].key.size() + (p.leaf ? 4 : 8) : 0;
    }
    void bisect(const IndexPage& p, std::size_t a, std::size_t b, std::vector<std::size_t>& cuts) const {
        if (group_fits(p, a, b)) {
            cuts.push_back(b);
            return;
        }
        std::size_t min_group = p.leaf ? 1 : 2;
        if (b - a < 2 * min_group) throw Error(errc::NotSupported, "index entries too long to split a page");
        std::size_t total = 0;
        for (std::size_t i = a; i < b; ++i) total += entry_size(p, i);
        std::size_t m = a, acc = 0;
        while (m < b && acc + entry_size(p, m) <= total / 2) acc += entry_size(p, m++);
        m = std::clamp(m, a + min_group, b - min_group);
        bisect(p, a, m, cuts);
        bisect(p, m, b, cuts);
    }
    std::vector<std::size_t> partition(const IndexPage& p, bool append) const {
        std::size_t children = p.leaf ? p.entries.size() : p.entries.size() + 1;
        std::vector<std::size_t> cuts;
        if (append) {
            // Fill the page as far as it goes, so appended keys leave full pages behind.
            std::size_t min_group = p.leaf ? 1 : 2;
            std::size_t b = children - min_group;
            while (b > min_group && !group_fits(p, 0, b)) --b;
            if (!group_fits(p, 0, b)) throw Error(errc::NotSupported, "index entries too long to split a page");
            cuts.push_back(b);
            bisect(p, b, children, cuts);
        } else {
            bisect(p, 0, children, cuts);
        }
        return cuts;
    }

    // Splits every page on the path from path[l] up that does not fit (a split
    // adds separators to the parent, a changed separator may be longer).
    // append = path[l] grew at its end.
    void fix_overflow(std::vector<Step>& path, std::size_t l, bool append) {
        for (;;) {
            const std::uint32_t xno = path[l].no;
            if (fits_on_page(at(xno).page, format_)) {
                if (l == 0) return;
                --l;
                append = false;
                continue;
            }
            if (l == 0) {
                grow_root(path);
                l = 1;
                continue;
            }
            const Node& parent = at(path[l - 1].no);
            const bool x_is_tail = path[l - 1].slot >= parent.page.entries.size() && parent.page.tail == xno;
            split(path, l, append && x_is_tail);
            append = x_is_tail;
            --l;
        }
    }

    void grow_root(std::vector<Step>& path) {
        for (auto& [no, n] : nodes_)
            if (no != root_) ++n.level;
        Node& r = at(root_);
        std::uint32_t nno = allocate(r.page.leaf, 1);
        Node& n = at(nno);
        n.page.leaf = r.page.leaf;
        n.page.entries = std::move(r.page.entries);
        n.page.tail = r.page.tail;
        n.page.prev = n.page.next = 0;
        r.page = IndexPage{};
        r.page.leaf = false;
        r.page.owner = tdef_;
        r.page.tail = nno;
        r.dirty = true;
        path[0].no = nno;
        path.insert(path.begin(), Step{root_, 0});
    }

    void split(std::vector<Step>& path, std::size_t l, bool append) {
        const std::uint32_t xno = path[l].no;
        const Step pstep = path[l - 1];
        Node& x = at(xno);
        normalize(x.page);
        const int level = x.level;
        const bool leaf = x.page.leaf;
        IndexPage old = std::move(x.page);
        std::vector<std::size_t> cuts = partition(old, append);
        const std::size_t groups = cuts.size();

        // X keeps the last group (its separator stays), or the first when appending.
        const std::size_t keep = append ? 0 : groups - 1;
        std::vector<std::uint32_t> nos(groups);
        for (std::size_t g = 0; g < groups; ++g) nos[g] = g == keep ? xno : allocate(leaf, level);

        std::vector<IndexEntry> seps;
        std::size_t a = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            std::size_t b = cuts[g];
            Node& n = at(nos[g]);
            n.page.leaf = leaf;
            n.page.owner = tdef_;
            n.dirty = true;
            // The groups take old's entries over; only the separators are copies.
            const auto from = std::make_move_iterator(old.entries.begin());
            if (leaf) {
                if (g + 1 < groups) seps.push_back(as_separator(old.entries[b - 1], nos[g]));
                n.page.entries.assign(from + std::ptrdiff_t(a), from + std::ptrdiff_t(b));
                n.page.tail = 0;
            } else {
                n.page.entries.assign(from + std::ptrdiff_t(a), from + std::ptrdiff_t(b - 1));
                bool last = g + 1 == groups;
                n.page.tail = last ? old.tail : old.entries[b - 1].child;
                if (!last) seps.push_back(as_separator(old.entries[b - 1], nos[g]));
            }
            a = b;
        }
        // Sibling links: the groups replace X in its level's chain.
        for (std::size_t g = 0; g < groups; ++g) {
            Node& n = at(nos[g]);
            n.page.prev = g == 0 ? old.prev : nos[g - 1];
            n.page.next = g + 1 == groups ? old.next : nos[g + 1];
        }
        if (nos.front() != xno) set_next(old.prev, nos.front(), level);
        if (nos.back() != xno) set_prev(old.next, nos.back(), level);
        // Intermediate pages link only under one parent: cut links between the groups' children.
        if (!leaf) {
            for (std::size_t g = 0; g + 1 < groups; ++g) {
                std::uint32_t c1 = at(nos[g]).page.tail;
                const IndexPage& right = at(nos[g + 1]).page;
                std::uint32_t c2 = right.entries.empty() ? right.tail : right.entries.front().child;
                Node& n1 = node(c1, level + 1);
                if (n1.page.leaf) break;
                Node& n2 = node(c2, level + 1);
                if (n1.page.next == c2) {
                    n1.page.next = 0;
                    n1.dirty = true;
                }
                if (n2.page.prev == c1) {
                    n2.page.prev = 0;
                    n2.dirty = true;
                }
            }
        }

        // Parent: separators for all groups but the last, which takes X's place.
        Node& p = at(pstep.no);
        std::size_t slot = pstep.slot;
        p.page.entries.insert(p.page.entries.begin() + std::ptrdiff_t(slot), std::make_move_iterator(seps.begin()),
                              std::make_move_iterator(seps.end()));
        std::size_t last_slot = slot + seps.size();
        if (last_slot < p.page.entries.size()) p.page.entries[last_slot].child = nos.back();
        else p.page.tail = nos.back();
        normalize(p.page);
        p.dirty = true;
    }

    // Two or more children: the last one is the tail.
    static void normalize(IndexPage& p) {
        if (!p.leaf && p.tail == 0 && p.entries.size() >= 2) {
            p.tail = p.entries.back().child;
            p.entries.pop_back();
        }
    }

    static std::size_t child_count(const IndexPage& p) { return p.entries.size() + (p.tail ? 1 : 0); }

    // path[l] is empty: take it out of the tree.
    void remove_page(std::vector<Step>& path, std::size_t l) {
        const std::uint32_t xno = path[l].no;
        if (l == 0) {
            Node& r = at(xno);
            r.page = IndexPage{};
            r.page.owner = tdef_;
            r.dirty = true;
            return;
        }
        IndexPage x = at(xno).page;
        int level = at(xno).level;
        set_next(x.prev, x.next, level);
        set_prev(x.next, x.prev, level);
        free_page(xno);

        Node& p = at(path[l - 1].no);
        std::size_t slot = path[l - 1].slot;
        if (slot < p.page.entries.size()) {
            bool was_last = slot + 1 == p.page.entries.size();
            p.page.entries.erase(p.page.entries.begin() + std::ptrdiff_t(slot));
            if (was_last && p.page.tail == 0 && !p.page.entries.empty())
                propagate_last(path, l - 1, p.page.entries.back());
        } else if (!p.page.entries.empty()) {
            IndexEntry last = p.page.entries.back();
            p.page.tail = last.child;
            p.page.entries.pop_back();
            propagate_last(path, l - 1, last);
        } else {
            p.page.tail = 0;
        }
        p.dirty = true;
        path.resize(l);
        underflow(path, l - 1);
    }

    // path[l] (a node) may have lost a child.
    void underflow(std::vector<Step>& path, std::size_t l) {
        const std::uint32_t pno = path[l].no;
        IndexPage& p = at(pno).page;
        std::size_t count = child_count(p);
        if (count == 0) {
            remove_page(path, l);
            return;
        }
        if (count >= 2) return;
        if (l == 0) {
            collapse_root();
            return;
        }
        merge_single(path, l);
    }

    // A root with one child takes over the child's contents.
    void collapse_root() {
        for (std::size_t guard = 0; guard <= kMaxDepth; ++guard) {
            Node& r = at(root_);
            if (!r.page.leaf && child_count(r.page) == 0) {
                r.page = IndexPage{};
                r.page.owner = tdef_;
                r.dirty = true;
            }
            if (r.page.leaf || child_count(r.page) != 1) return;
            std::uint32_t cno = r.page.entries.empty() ? r.page.tail : r.page.entries.front().child;
            Node& c = node(cno, r.level + 1);
            IndexPage moved = std::move(c.page);  // c is freed next
            free_page(cno);
            Node& r2 = at(root_);
            r2.page.leaf = moved.leaf;
            r2.page.entries = std::move(moved.entries);
            r2.page.tail = moved.tail;
            r2.page.prev = r2.page.next = 0;
            r2.dirty = true;
            for (auto& [no, n] : nodes_)
                if (no != root_ && n.level > 0) --n.level;
        }
        throw_corrupt("index tree loops while shrinking");
    }

    // Non-root node path[l] has one child: hand it to a sibling under the same parent.
    void merge_single(std::vector<Step>& path, std::size_t l) {
        const std::uint32_t pno = path[l].no;
        Node& pn = at(pno);
        const int level = pn.level;
        IndexPage p = pn.page;
        std::uint32_t cno = p.entries.empty() ? p.tail : p.entries.front().child;
        Node& g = at(path[l - 1].no);
        const std::size_t gi = path[l - 1].slot;
        const std::size_t gcount = child_count(g.page);
        if (gcount < 2) throw_corrupt(pg(path[l - 1].no) + " has a single child");
        Node& c = node(cno, level + 1);
        const bool child_is_node = !c.page.leaf;

        std::uint32_t sno;
        std::size_t s_slot;  // the sibling's slot in g after the change
        if (gi > 0) {
            // Left sibling: the child becomes its new tail.
            sno = child_at(g.page, gi - 1);
            Node& s = node(sno, level);
            IndexEntry s_sep = g.page.entries[gi - 1];
            std::uint32_t old_tail = s.page.tail;
            std::uint32_t last_child = old_tail ? old_tail : s.page.entries.empty() ? 0 : s.page.entries.back().child;
            if (old_tail) s.page.entries.push_back(as_separator(s_sep, old_tail));
            s.page.tail = cno;
            s.dirty = true;
            if (child_is_node && last_child) {
                set_next(last_child, cno, level + 1);
                set_prev(cno, last_child, level + 1);
            }
            g.page.entries.erase(g.page.entries.begin() + std::ptrdiff_t(gi - 1));
            if (gi - 1 < g.page.entries.size()) g.page.entries[gi - 1].child = sno;
            else g.page.tail = sno;
            s_slot = gi - 1;
        } else {
            // Right sibling: the child becomes its first entry.
            sno = child_at(g.page, 1);
            Node& s = node(sno, level);
            IndexEntry p_sep = g.page.entries[0];
            std::uint32_t first = s.page.entries.empty() ? s.page.tail : s.page.entries.front().child;
            s.page.entries.insert(s.page.entries.begin(), as_separator(p_sep, cno));
            s.dirty = true;
            if (child_is_node && first) {
                set_prev(first, cno, level + 1);
                set_next(cno, first, level + 1);
            }
            g.page.entries.erase(g.page.entries.begin());
            s_slot = 0;
        }
        g.dirty = true;
        set_next(p.prev, p.next, level);
        set_prev(p.next, p.prev, level);
        free_page(pno);

        path.resize(l);
        path.push_back({sno, 0});
        path[l - 1].slot = s_slot;
        if (!fits_on_page(at(sno).page, format_)) {
            fix_overflow(path, l, false);
        } else {
            path.resize(l);
            underflow(path, l - 1);
        }
    }

    // New pages first, then changed pages from the leaves up, the root last.
    void flush() {
        const std::uint32_t size = store_.page_size();
        std::vector<std::pair<std::uint32_t, Node*>> order;
        for (auto& [no, n] : nodes_)
            if (n.dirty) order.emplace_back(no, &n);
        std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            auto rank = [&](const std::pair<std::uint32_t, Node*>& x) {
                return std::make_tuple(x.first == root_, !x.second->fresh, -x.second->level);
            };
            return rank(a) < rank(b);
        });
        std::vector<Bytes> images;
        images.reserve(order.size());
        for (auto& [no, n] : order)
            images.push_back(build_index_page(n->page, format_, size));  // all built before any write
        for (std::size_t i = 0; i < order.size(); ++i) {
            MutByteSpan dst = store_.modify(order[i].first);
            if (dst.size() != images[i].size()) throw_corrupt("page size mismatch writing " + pg(order[i].first));
            std::copy(images[i].begin(), images[i].end(), dst.begin());
        }
        if (!freed_.empty() && !alloc_.release)
            throw Error(errc::InvalidArgument, "no page allocator to free index pages");
        for (std::uint32_t no : freed_) alloc_.release(no);
    }

private:
    PageStore& store_;
    const IndexPageAllocator& alloc_;
    Format format_;
    std::uint32_t tdef_, root_;
    std::map<std::uint32_t, Node> nodes_;
    std::set<std::uint32_t> freed_;
};

// lower_bound(e) of a leaf, tried first at near: a new entry mostly goes
// right there, after the entries of its key.
std::size_t lower_bound_near(const IndexPageView& v, const IndexEntry& e, std::size_t near) {
    if (near <= v.size() && (near == 0 || v.compare(near - 1, e) < 0) && (near == v.size() || v.compare(near, e) >= 0))
        return near;
    return v.lower_bound(e);
}

}  // namespace

void IndexTree::insert(IndexEntry entry, PageStore& store, const IndexPageAllocator& alloc, const LeafHint* hint) {
    if (entry.key.size() > max_index_key_length(format_))
        throw Error(errc::NotSupported, "Index key of " + std::to_string(entry.key.size()) + " bytes is too long");
    if (entry.data_page > 0xFFFFFF) throw Error(errc::InvalidArgument, "Row pointer beyond 24-bit page numbers");
    IndexEntry e = std::move(entry);
    e.child = 0;
    if (insert_fast(e, store, hint)) return;
    Writer w(store, alloc, format_, tdef_page_, root_);
    auto path = w.descend(e);
    const std::size_t l = path.size() - 1;
    Writer::Node& leaf = w.at(path[l].no);
    std::size_t pos = lower_bound_pos(leaf.page.entries, e);
    if (pos < leaf.page.entries.size() && same_entry(leaf.page.entries[pos], e))
        throw_corrupt("the index already holds an entry for row " + std::to_string(e.data_row) + " of page " +
                      std::to_string(e.data_page));
    const bool at_end = pos == leaf.page.entries.size();
    leaf.page.entries.insert(leaf.page.entries.begin() + std::ptrdiff_t(pos), e);
    leaf.dirty = true;
    if (at_end) w.propagate_last(path, l, e);
    w.fix_overflow(path, l, at_end);
    w.flush();
}

// The common insert: the leaf takes the entry without a split, a change of
// prefix or of a separator above it; the page is edited where it lies. Any
// other case, and any fault found on the way, is left to the general path.
bool IndexTree::insert_fast(const IndexEntry& e, PageStore& store, const LeafHint* hint) {
    try {
        bool all_tails = true;
        std::uint32_t no = 0;
        std::size_t pos = 0;
        LocalView at_hint, local;
        const IndexPageView* view = nullptr;
        if (hint && hint->page != 0 && hint->page < pages_.page_count()) {
            const IndexPageView& v = view_of(hint->page, at_hint);
            const std::size_t p = v.leaf() ? lower_bound_near(v, e, hint->pos) : 0;
            // e falls between two entries of the leaf, before the first entry
            // of the first leaf, or after the last of the last leaf reached by
            // tails alone: where a search from the root puts it too.
            if (v.leaf() && (p > 0 || v.prev() == 0) && (p < v.size() || (hint->all_tails && v.next() == 0))) {
                no = hint->page;
                all_tails = hint->all_tails;
                view = &v;
                pos = p;
            }
        }
        if (!view) {
            no = descend_to_leaf(e, &all_tails);
            view = &view_of(no, local);
            if (!view->leaf()) return false;
            pos = view->lower_bound(e);
        }
        if (view->owner() != tdef_page_) return false;
        if (!fits_in_place(*view, format_, pos, e)) return false;
        if (pos < view->size() && view->compare(pos, e) == 0) return false;
        if (pos == view->size() && !all_tails) return false;  // a new last entry changes separators above
        const MutByteSpan page = store.modify(no);
        const std::size_t length = insert_in_place(page, format_, *view, pos, e);
        if (cache_) cache_->inserted(no, ByteSpan(page), pos, length, store.page_version(no));
        return true;
    } catch (const Error&) {
        return false;
    }
}

void IndexTree::remove(const IndexEntry& entry, PageStore& store, const IndexPageAllocator& alloc) {
    Writer w(store, alloc, format_, tdef_page_, root_);
    IndexEntry e = entry;
    e.child = 0;
    auto path = w.descend(e);
    const std::size_t l = path.size() - 1;
    Writer::Node& leaf = w.at(path[l].no);
    std::size_t pos = lower_bound_pos(leaf.page.entries, e);
    if (pos >= leaf.page.entries.size() || !same_entry(leaf.page.entries[pos], e))
        throw_corrupt("the index has no entry for row " + std::to_string(e.data_row) + " of page " +
                      std::to_string(e.data_page));
    const bool was_last = pos + 1 == leaf.page.entries.size();
    leaf.page.entries.erase(leaf.page.entries.begin() + std::ptrdiff_t(pos));
    leaf.dirty = true;
    if (leaf.page.entries.empty()) w.remove_page(path, l);
    else if (was_last) w.propagate_last(path, l, leaf.page.entries.back());
    // A new separator above may be longer than the old one.
    if (!path.empty()) w.fix_overflow(path, path.size() - 1, false);
    w.flush();
}

}  // namespace jet
