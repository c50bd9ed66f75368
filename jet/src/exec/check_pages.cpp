// Pages: each one's type and owner, the global free-page map, which structure
// claims each page, row pages, and rows that no usage map lists.

#include "exec/check_internal.h"

#include <algorithm>

#include "format/row_page.h"
#include "format/row_page_edit.h"
#include "table/page_alloc.h"

namespace jet::checking {

bool check_row_page(const std::function<void(std::string)>& problem, Format fmt, std::uint32_t ps, std::uint32_t no,
                    ByteSpan b, const std::string& what) {
    const std::string w = pg(no) + " (" + what + ")";
    if (b.size() < ps) {
        problem(w + ": short page");
        return false;
    }
    if (b[0] != kPageTypeData) {
        problem(w + ": type " + std::to_string(b[0]) + ", not a row page");
        return false;
    }
    if (b[1] != 0x01) problem(w + ": second header byte is " + std::to_string(b[1]) + ", not 1");
    const std::size_t header = row_page_header_size(fmt);
    const std::size_t n = u16le(b, row_page_count_offset(fmt));
    if (header + 2 * n > ps) {
        problem(w + ": its row table of " + std::to_string(n) + " rows exceeds the page");
        return false;
    }
    if (n > kMaxRowsPerPage) problem(w + ": " + std::to_string(n) + " row slots, more than 255");
    std::size_t prev = ps;
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t off = u16le(b, header + 2 * i) & slotflag::OffsetMask;
        if (off > prev) {
            problem(w + ": row " + std::to_string(i) + " starts at " + std::to_string(off) +
                    ", after the end of the row before it (" + std::to_string(prev) + ")");
            ok = false;
        } else if (off < header + 2 * n && off != prev) {
            problem(w + ": row " + std::to_string(i) + " overlaps the row table");
            ok = false;
        }
        prev = std::min(prev, off);
    }
    if (!ok) return false;
    const long expect = n == 0 ? long(ps - header) : long(prev) - long(header + 2 * n);
    if (long(u16le(b, 2)) != expect)
        problem(w + ": free-space field " + std::to_string(u16le(b, 2)) + ", the rows leave " + std::to_string(expect));
    return true;
}

// --- every page's type and owner ----------------------------------------
// The whole-file check reads every page's header up front; a one-table
// check only those it asks about.
void Checker::census() {
    for (std::uint32_t p = 0; p < count_; ++p) learn(p);
}

void Checker::learn(std::uint32_t p) {
    if (known_.empty()) {
        known_.assign(count_, false);
        type_.assign(count_, 0);
        owner_.assign(count_, 0);
    }
    if (known_[p]) return;
    known_[p] = true;
    try {
        PageRef r = pages_.page(p);
        ByteSpan b(*r);
        type_[p] = u8(b, 0);
        if (type_[p] == kPageTypeData || type_[p] == kPageTypeIndexNode || type_[p] == kPageTypeIndexLeaf)
            owner_[p] = u32le(b, 4);
    } catch (const Error& e) {
        problem(pg(p) + ": cannot be read: " + e.what());
    }
}

std::uint8_t Checker::type_of(std::uint32_t p) {
    learn(p);
    return type_[p];
}

std::uint32_t Checker::owner_of(std::uint32_t p) {
    learn(p);
    return owner_[p];
}

// --- the global free-page map (page 1 row 0) ---------------------------
void Checker::read_global_map() {
    try {
        if (count_ <= kGlobalMapPage) throw_corrupt("the file has no page 1");
        PageRef p = pages_.page(kGlobalMapPage);
        check_row_page(kGlobalMapPage, *p, "the global usage map page");
        global_ = parse_usage_map(row_at(*p, fmt_, 0, "the global usage map"));
        // A bitmap pointer whose window starts past the end of the file covers no page.
        const std::uint64_t per = pages_per_bitmap_page(ps_);
        if (global_->kind == UsageMap::Kind::Reference)
            for (std::size_t i = 0; i < global_->bitmap_pages.size(); ++i)
                if (global_->bitmap_pages[i] && i * per < count_)
                    claim_bitmap_page(global_->bitmap_pages[i], "the global usage map");
    } catch (const Error& e) {
        problem("global usage map (page 1 row 0): " + std::string(e.what()) + "; every page is taken as in use");
        global_.reset();
    }
}

// Pages outside the map's window count as used.
bool Checker::in_use(std::uint32_t page) {
    if (!global_) return true;
    try {
        return !usage_map_contains(*global_, page, pages_);
    } catch (const Error&) {
        return true;  // a broken bitmap page was reported where it was claimed
    }
}

// A page a structure uses: it must exist, be marked in use, and (unless
// shared, as usage-map pages are) belong to nothing else.
bool Checker::claim(std::uint32_t page, const std::string& who, const std::string& table, bool exclusive) {
    const std::string prefix = table.empty() ? "" : "table " + q(table) + ": ";
    if (page == 0) {
        problem(prefix + who + " names page 0");
        return false;
    }
    if (page >= count_) {
        problem(prefix + who + " names " + pg(page) + ", beyond the end of the file (" + std::to_string(count_) +
                " pages)");
        return false;
    }
    if (!in_use(page)) problem(prefix + pg(page) + " (" + who + ") is marked free in the global usage map");
    auto [it, fresh] = claims_.emplace(page, Claim{who, exclusive});
    if (!fresh && (exclusive || it->second.exclusive) && it->second.who != who)
        problem(prefix + pg(page) + " is used both by " + it->second.who + " and by " + who);
    return true;
}

void Checker::claim_bitmap_page(std::uint32_t page, const std::string& who, const std::string& table) {
    if (!claim(page, "a bitmap page of " + who, table, true)) return;
    if (type_of(page) != 0x05)
        problem((table.empty() ? "" : "table " + q(table) + ": ") + pg(page) + " (a bitmap page of " + who +
                ") has type " + std::to_string(type_of(page)) + ", not 5");
}

bool Checker::check_row_page(std::uint32_t no, ByteSpan b, const std::string& what) {
    return checking::check_row_page([this](std::string s) { problem(std::move(s)); }, fmt_, ps_, no, b, what);
}

// In-use pages holding rows of a table that its usage map does not list: invisible to every reader.
void Checker::check_orphan_data_pages() {
    for (std::uint32_t p = 0; p < count_; ++p) {
        if (type_of(p) != kPageTypeData) continue;
        auto it = owned_by_tdef_.find(owner_of(p));
        if (it == owned_by_tdef_.end() || it->second.count(p) || !in_use(p)) continue;
        PageRef pr = pages_.page(p);
        bool live = false;
        try {
            RowPage rp{ByteSpan(*pr), fmt_};
            for (unsigned s = 0; s < rp.row_count() && !live; ++s)
                live = rp.slot_flags(s) == 0 || rp.slot_flags(s) == slotflag::Pointer;
        } catch (const Error&) {
            live = true;
        }
        if (live)
            problem("table " + q(table_names_[owner_of(p)]) + ": " + pg(p) +
                    " holds its rows but is not in its usage map, so no reader sees them");
    }
}

}  // namespace jet::checking
