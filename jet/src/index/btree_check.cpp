// The structure check of an index tree, for the integrity check.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "index/btree.h"
#include "index/btree_internal.h"

namespace jet {

using namespace btree_detail;

namespace {

struct Checker {
    PageSource& src;
    Format format;
    std::uint32_t tdef, root;
    std::vector<std::string>& problems;
    std::vector<std::uint32_t>* seen;
    std::set<std::uint32_t> visited;
    std::vector<std::vector<std::uint32_t>> levels;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> links;  // prev, next
    int leaf_depth = -1;

    void problem(std::uint32_t no, const std::string& what) { problems.push_back(pg(no) + ": " + what); }

    void check_header(std::uint32_t no, ByteSpan raw, const IndexPage& p) {
        const bool jet3 = format == Format::Jet3;
        const std::size_t first = jet3 ? 0xF8 : 0x1E0, mask = jet3 ? 0x16 : 0x1B, mask_len = jet3 ? 226 : 453;
        if (raw[1] != 0x01) problem(no, "second header byte is not 0x01");
        if (p.owner != tdef)
            problem(no, "owned by the table at page " + std::to_string(p.owner) + ", not " + std::to_string(tdef));
        if (!jet3 && u32le(raw, 8) != 0) problem(no, "reserved header word is not zero");
        std::uint8_t flag = u8(raw, jet3 ? 0x15 : 0x1A);
        if (p.leaf ? flag != 0 : flag > 1) problem(no, "node flag byte " + std::to_string(flag));
        std::size_t end = 0;
        for (std::size_t n = 1; n < mask_len * 8; ++n)
            if (get_bit(raw.subspan(mask), n)) end = n;
        std::size_t expect = raw.size() - first - end;
        if (u16le(raw, 2) != expect)
            problem(no, "free space " + std::to_string(u16le(raw, 2)) + ", entries leave " + std::to_string(expect));
    }

    // Returns the last entry of the subtree, if it has one.
    std::optional<IndexEntry> visit(std::uint32_t no, int depth, const std::optional<IndexEntry>& lower) {
        if (no == 0 || no >= src.page_count()) {
            problems.push_back("index pointer to page " + std::to_string(no) + " beyond the file");
            return std::nullopt;
        }
        if (!visited.insert(no).second) {
            problem(no, "reached twice in the tree");
            return std::nullopt;
        }
        if (depth > int(kMaxDepth)) {
            problem(no, "tree too deep");
            return std::nullopt;
        }
        if (seen) seen->push_back(no);
        IndexPage p;
        try {
            PageRef raw = src.page(no);
            p = parse_index_page(*raw, format);
            check_header(no, *raw, p);
        } catch (const Error& e) {
            problem(no, e.what());
            return std::nullopt;
        }
        if (levels.size() <= std::size_t(depth)) levels.resize(std::size_t(depth) + 1);
        levels[std::size_t(depth)].push_back(no);
        links[no] = {p.prev, p.next};
        if (lower && !p.entries.empty() && compare_entries(p.entries.front(), *lower) <= 0)
            problem(no, "first entry not above the entries before it");
        if (p.leaf) {
            if (p.tail != 0) problem(no, "leaf with a tail pointer");
            if (leaf_depth < 0) leaf_depth = depth;
            else if (leaf_depth != depth)
                problem(no, "leaf at depth " + std::to_string(depth) + ", others at " + std::to_string(leaf_depth));
            if (p.entries.empty() && no != root) problem(no, "empty leaf inside the tree");
            if (p.entries.empty()) return std::nullopt;
            return p.entries.back();
        }
        if (p.entries.empty() && p.tail == 0) {
            problem(no, "intermediate page without children");
            return std::nullopt;
        }
        if (p.tail == 0 && p.entries.size() >= 2) problem(no, "intermediate page without a tail page");
        std::optional<IndexEntry> cur = lower;
        for (const IndexEntry& e : p.entries) {
            std::optional<IndexEntry> last = visit(e.child, depth + 1, cur);
            if (last && !same_entry(*last, e))
                problem(no, "separator for child " + std::to_string(e.child) + " differs from its last entry");
            cur = e;
        }
        if (p.tail) return visit(p.tail, depth + 1, cur);
        return p.entries.back();
    }

    void check_links() {
        for (std::size_t d = 0; d < levels.size(); ++d) {
            const auto& lv = levels[d];
            const bool leaves = int(d) == leaf_depth;
            for (std::size_t i = 0; i < lv.size(); ++i) {
                auto [prev, next] = links[lv[i]];
                std::uint32_t want_prev = i ? lv[i - 1] : 0, want_next = i + 1 < lv.size() ? lv[i + 1] : 0;
                if (leaves || i == 0 || i + 1 == lv.size()) {
                    // Leaves chain across the whole index; ends of any level point nowhere.
                    if ((leaves || i == 0) && prev != want_prev)
                        problem(lv[i],
                                "previous page " + std::to_string(prev) + ", expected " + std::to_string(want_prev));
                    if ((leaves || i + 1 == lv.size()) && next != want_next)
                        problem(lv[i], "next page " + std::to_string(next) + ", expected " + std::to_string(want_next));
                }
                if (!leaves && i + 1 < lv.size()) {
                    // Intermediate pages may be linked across the level or only under one parent.
                    std::uint32_t b = lv[i + 1];
                    bool fwd = next == b, back = links[b].first == lv[i];
                    if ((next != 0 && !fwd) || (links[b].first != 0 && !back) || fwd != back)
                        problem(lv[i], "sibling links disagree with page " + std::to_string(b));
                }
            }
        }
    }
};

}  // namespace

std::vector<std::string> IndexTree::check_structure(std::vector<std::uint32_t>* pages_seen) {
    std::vector<std::string> problems;
    Checker c{pages_, format_, tdef_page_, root_, problems, pages_seen, {}, {}, {}, -1};
    c.visit(root_, 0, std::nullopt);
    c.check_links();
    return problems;
}

}  // namespace jet
