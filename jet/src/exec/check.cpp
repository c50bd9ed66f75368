/*
 * Looks for damage in a Jet database file by comparing what its structures say about each other:
 * the global free-page map, the table definitions, usage maps, rows, long values and index trees.
 * Checker gathers its findings as text instead of stopping at the first one, and records who
 * claims each page so that double use shows up. A whole-file check reads the page headers first,
 * then goes table by table, and looks for unlisted data pages last. Before a write,
 * require_sound_table checks just the table concerned and keeps the verdict in ctx.write_checks. A
 * table too large for that is only checked through its maps, and a pager callback then examines
 * its pages as writes first change them.
 */
#include "exec/check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/text_util.h"
#include "format/lval.h"
#include "index/btree.h"
#include "index/index_page.h"
#include "table/data_page.h"
#include "table/page_alloc.h"
#include "table/row_page_edit.h"

namespace jet {

namespace {

// The two index page types carry their owning table at byte 4, as row pages do, so learn() reads
// an owner for them as well.
constexpr std::uint8_t kPageTypeIndexNode = 0x03;
constexpr std::uint8_t kPageTypeIndexLeaf = 0x04;
constexpr std::size_t kMaxDiffLines = 10;  // per index: missing/extra entries shown

std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }
std::string pg(std::uint32_t p) { return "page " + std::to_string(p); }
std::string at(RowPointer p) { return "page " + std::to_string(p.page) + " row " + std::to_string(p.row); }

// A key entry expected from a row, with what the constraints need to know.
struct ExpectedEntry {
    // The index entry this row should have: its encoded key plus the page and row number of the
    // row's own slot.
    IndexEntry entry;
    // Kept beside the key because the uniqueness test exempts a key with a NULL in it, and the
    // encoded key is not decoded again to find out.
    bool any_null = false;
};

// Header, slot table, packing and the free-space field of a row page. false
// when the slot table itself is unusable.
template <class Problem>
bool check_row_page(Problem&& problem, Format fmt, std::uint32_t ps, std::uint32_t no, ByteSpan b, const std::string& what) {
    const std::string w = pg(no) + " (" + what + ")";
    // Comes before the header reads below, which need a full page.
    if (b.size() < ps) { problem(w + ": short page"); return false; }
    if (b[0] != kPageTypeData) { problem(w + ": type " + std::to_string(b[0]) + ", not a row page"); return false; }
    if (b[1] != 0x01) problem(w + ": second header byte is " + std::to_string(b[1]) + ", not 1");
    const std::size_t header = row_page_header_size(fmt);
    const std::size_t n = u16le(b, row_page_count_offset(fmt));
    // The loop below reads a slot at header + 2 * i, so the slot table has to fit in the page
    // before any slot is looked at. That is why this ends the check while a wrong second header
    // byte does not.
    if (header + 2 * n > ps) { problem(w + ": its row table of " + std::to_string(n) + " rows exceeds the page"); return false; }
    if (n > kMaxRowsPerPage) problem(w + ": " + std::to_string(n) + " row slots, more than 255");
    // Rows are packed from the page end downwards, so prev starts at the page size and holds the
    // lowest row start so far. A slot equal to prev is a row of zero length and is accepted.
    std::size_t prev = ps;
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        // The top bits of a slot are flags, so they are masked off to get the offset. Deleted and
        // moved slots take part in the packing check like live ones.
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
    // The gap between the end of the slot table and the lowest row start must equal the field at
    // byte 2. With a 14-byte header and rows starting at 4000 and 3900, the slot table ends at 14
    // + 4 = 18, so 3900 - 18 = 3882 bytes are expected. The signed type lets the difference be
    // formed without wrapping.
    const long expect = n == 0 ? long(ps - header) : long(prev) - long(header + 2 * n);
    if (long(u16le(b, 2)) != expect)
        problem(w + ": free-space field " + std::to_string(u16le(b, 2)) + ", the rows leave " + std::to_string(expect));
    return true;
}

// One check run. Its findings, page claims and learned page types build up across the calls, and
// finish() moves the findings out, so an instance serves for a single run() or run_for_write().
class Checker {
public:
    Checker(DbContext& ctx, std::size_t max)
        : ctx_(ctx), pages_(ctx.pages()), fmt_(ctx.format), ps_(pages_.page_size()), count_(pages_.page_count()),
          max_(max) {}

    // The whole file.
    std::vector<std::string> run() {
        // Going through all pages first puts unreadable pages at the top of the list and fills the
        // type and owner arrays that later steps consult.
        census();
        check_globals();

        std::vector<CatalogEntry> tables;
        bool catalog_seen = false;
        for (const CatalogEntry& e : ctx_.catalog.tables()) {
            if (!e.local_table()) continue;
            if (e.tdef_page() == kCatalogTdefPage) catalog_seen = true;
            tables.push_back(e);
        }
        // The table definition at kCatalogTdefPage is checked even if the catalog has no row for
        // itself; an entry is then made up for it so that it goes through check_table like the
        // others.
        if (!catalog_seen) {
            CatalogEntry e;
            e.name = "MSysObjects";
            e.id = std::int32_t(kCatalogTdefPage);
            e.type = 1;
            e.flags = 0x80000000u;
            tables.push_back(e);
        }
        // Two catalog rows naming one definition page are reported here, and both are still
        // checked afterwards.
        std::set<std::uint32_t> tdefs;
        for (const CatalogEntry& e : tables)
            if (!tdefs.insert(e.tdef_page()).second)
                problem("table " + q(e.name) + ": its definition at " + pg(e.tdef_page()) +
                        " is named by another catalog row too");
        for (const CatalogEntry& e : tables) check_table(e);
        // Has to follow the table loop: it relies on owned_by_tdef_, which check_table fills for
        // one table at a time.
        check_orphan_data_pages();
        return finish();
    }

    // One table and the global map, before a write; watch is set when the
    // table is too large to read whole.
    std::vector<std::string> run_for_write(const CatalogEntry& e, std::optional<WriteChecks::Watched>& watch) {
        // Without a census, page types are learned only as claims lead to them, which keeps the
        // cost down to this table and the global map.
        check_globals();
        check_table(e, &watch);
        return finish();
    }

private:
    void check_globals() {
        // The map has to be read first, since in_use() and therefore claim() consult it.
        read_global_map();
        // Page 0 is entered directly because claim() treats page number 0 as a broken pointer and
        // rejects it.
        claims_.emplace(0, Claim{"the header page", true});
        if (!in_use(0)) problem("page 0 (the header page) is marked free in the global usage map");
        claim(kGlobalMapPage, "the global usage map", "", true);
    }

    std::vector<std::string> finish() {
        // The summary line is added past the limit on purpose, so the result can hold max_ + 1
        // lines.
        if (dropped_) out_.push_back(std::to_string(dropped_) + " more problems not shown");
        return std::move(out_);
    }

    // Beyond max_ findings only a count is kept, so a badly damaged file cannot grow the list
    // without bound.
    void problem(std::string s) {
        if (out_.size() < max_) out_.push_back(std::move(s));
        else ++dropped_;
    }

    // --- the global free-page map (page 1 row 0) ---------------------------

    void read_global_map() {
        try {
            if (count_ <= kGlobalMapPage) throw_corrupt("the file has no page 1");
            PageRef p = pages_.page(kGlobalMapPage);
            check_row_page(kGlobalMapPage, *p, "the global usage map page");
            // global_ is set before the bitmap pages are claimed below, because claim() asks
            // in_use(), which reads it.
            global_ = parse_usage_map(row_at(*p, fmt_, 0, "the global usage map"));
            // A bitmap pointer whose window starts past the end of the file covers no page.
            const std::uint64_t per = pages_per_bitmap_page(ps_);
            // Pointer i covers the pages from i * per on. If per were 32000 in a file of 40000
            // pages, pointers 0 and 1 would be claimed, while pointer 2 starts at 64000 and is
            // passed over. A zero pointer has no bitmap page.
            if (global_->kind == UsageMap::Kind::Reference)
                for (std::size_t i = 0; i < global_->bitmap_pages.size(); ++i)
                    if (global_->bitmap_pages[i] && i * per < count_)
                        claim_bitmap_page(global_->bitmap_pages[i], "the global usage map");
        } catch (const Error& e) {
            problem("global usage map (page 1 row 0): " + std::string(e.what()) +
                    "; every page is taken as in use");
            // An empty global_ makes in_use() answer true for all pages, so one unreadable map
            // gives one finding and not one for each claimed page.
            global_.reset();
        }
    }

    // Pages outside the map's window count as used.
    bool in_use(std::uint32_t page) {
        if (!global_) return true;
        try {
            // The global map lists free pages, so a page it contains is not in use.
            return !usage_map_contains(*global_, page, pages_);
        } catch (const Error&) {
            return true;  // a broken bitmap page was reported where it was claimed
        }
    }

    // --- every page's type and owner ----------------------------------------

    // The whole-file check reads every page's header up front; a one-table
    // check only those it asks about.
    void census() {
        for (std::uint32_t p = 0; p < count_; ++p) learn(p);
    }

    void learn(std::uint32_t p) {
        // The arrays are allocated on the first call, sized to the page count taken at
        // construction. Callers must pass p below count_; they get there by a loop over the file,
        // a successful claim() or their own range test.
        if (known_.empty()) {
            known_.assign(count_, false);
            type_.assign(count_, 0);
            owner_.assign(count_, 0);
        }
        if (known_[p]) return;
        // Set before the read, so a page that cannot be read is reported once and from then on
        // counts as type 0 with owner 0.
        known_[p] = true;
        try {
            PageRef r = pages_.page(p);
            ByteSpan b(*r);
            type_[p] = u8(b, 0);
            // Byte 4 is taken as an owner only for row and index pages; for other types the owner
            // stays 0.
            if (type_[p] == kPageTypeData || type_[p] == kPageTypeIndexNode || type_[p] == kPageTypeIndexLeaf)
                owner_[p] = u32le(b, 4);
        } catch (const Error& e) {
            problem(pg(p) + ": cannot be read: " + e.what());
        }
    }

    std::uint8_t type_of(std::uint32_t p) {
        learn(p);
        return type_[p];
    }

    std::uint32_t owner_of(std::uint32_t p) {
        learn(p);
        return owner_[p];
    }

    // A page a structure uses: it must exist, be marked in use, and (unless
    // shared, as usage-map pages are) belong to nothing else.
    bool claim(std::uint32_t page, const std::string& who, const std::string& table, bool exclusive) {
        const std::string prefix = table.empty() ? "" : "table " + q(table) + ": ";
        // False is returned only for a page that cannot be looked at, meaning page 0 or one past
        // the end. A page marked free or used twice is reported but still gives true, so the
        // caller goes on to check its content.
        if (page == 0) {
            problem(prefix + who + " names page 0");
            return false;
        }
        if (page >= count_) {
            problem(prefix + who + " names " + pg(page) + ", beyond the end of the file (" +
                    std::to_string(count_) + " pages)");
            return false;
        }
        if (!in_use(page)) problem(prefix + pg(page) + " (" + who + ") is marked free in the global usage map");
        // emplace keeps the first claimant. If table A has claimed page 57 as a data page and
        // table B claims it too, the stored who differs and the conflict is reported. Claims with
        // the same who text count as one user, so that text must identify the structure uniquely.
        // Two non-exclusive claims may meet on a page.
        auto [it, fresh] = claims_.emplace(page, Claim{who, exclusive});
        if (!fresh && (exclusive || it->second.exclusive) && it->second.who != who)
            problem(prefix + pg(page) + " is used both by " + it->second.who + " and by " + who);
        return true;
    }

    void claim_bitmap_page(std::uint32_t page, const std::string& who, const std::string& table = "") {
        // The claim goes first because type_of() indexes arrays that end at the last page of the
        // file.
        if (!claim(page, "a bitmap page of " + who, table, true)) return;
        if (type_of(page) != 0x05)
            problem((table.empty() ? "" : "table " + q(table) + ": ") + pg(page) + " (a bitmap page of " + who +
                    ") has type " + std::to_string(type_of(page)) + ", not 5");
    }

    bool check_row_page(std::uint32_t no, ByteSpan b, const std::string& what) {
        // The work sits in a free function taking a callback so that check_before_change, which
        // has no Checker, can apply the same rules with its own problem list.
        return jet::check_row_page([this](std::string s) { problem(std::move(s)); }, fmt_, ps_, no, b, what);
    }

    // --- usage maps --------------------------------------------------------------

    // The pages a map row lists, after checking the row's page; nullopt when unreadable.
    std::optional<std::vector<std::uint32_t>> map_pages(RowPointer ptr, const std::string& who, const std::string& table) {
        const std::string prefix = "table " + q(table) + ": ";
        // Claimed as shared, since one usage-map page holds the map rows of many structures.
        if (!claim(ptr.page, "the usage-map page of " + who, table, false)) return std::nullopt;
        try {
            PageRef p = pages_.page(ptr.page);
            ByteSpan b(*p);
            // A usage-map page looks like a row page but has owner 0, which tells it apart from
            // pages holding table rows or long values.
            if (u8(b, 0) != kPageTypeData || u32le(b, 4) != 0) {
                problem(prefix + "the usage map of " + who + " (" + at(ptr) + ") is not on a usage-map page");
                return std::nullopt;
            }
            // The insert succeeds only for the first map found on this page, so the page's layout
            // is checked and reported once however many maps it holds.
            if (checked_map_pages_.insert(ptr.page).second && !check_row_page(ptr.page, b, "usage maps"))
                return std::nullopt;
            UsageMap m = parse_usage_map(row_at(b, fmt_, ptr.row, "a usage map pointer"));
            // A zero entry stands for a window without a bitmap page and is skipped; the others
            // are claimed so that two maps sharing one bitmap page are noticed.
            if (m.kind == UsageMap::Kind::Reference)
                for (std::uint32_t bp : m.bitmap_pages)
                    if (bp) claim_bitmap_page(bp, who, table);
            return usage_map_pages(m, pages_);
        } catch (const Error& e) {
            problem(prefix + "the usage map of " + who + " (" + at(ptr) + "): " + e.what());
            // Callers take nullopt as an unknown list, not an empty one, and leave out comparisons
            // that need it.
            return std::nullopt;
        }
    }

    // --- tables ---------------------------------------------------------------------

    void check_tdef_pages(const Table& t) {
        const std::string prefix = "table " + q(t.name()) + ": ";
        const auto& chain = t.tdef_pages();
        // The length comes from byte 8 of the joined definition and decides how many pages the
        // chain should have.
        const std::size_t len = u32le(t.tdef_stream(), 8);
        const std::size_t need = tdef_page_count(len, ps_);
        if (chain.size() != need)
            problem(prefix + "its definition of " + std::to_string(len) + " bytes is spread over " +
                    std::to_string(chain.size()) + " pages instead of " + std::to_string(need));
        std::size_t pos = 0;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const std::uint32_t no = chain[i];
            claim(no, "the definition of table " + q(t.name()), t.name(), true);
            PageRef p = pages_.page(no);
            ByteSpan b(*p);
            if (b[1] != 0x01) problem(prefix + "definition " + pg(no) + ": second header byte is not 1");
            // The joined definition contains the first page from its very start, but later pages
            // only after their 8-byte header. So page one can supply ps_ bytes and each later one
            // ps_ - 8.
            const std::size_t head = i == 0 ? 0 : 8;
            const std::size_t take = pos < len ? std::min<std::size_t>(len - pos, ps_ - head) : 0;
            pos += take;
            if (fmt_ == Format::Jet3) {
                if (b[2] != 'V' || b[3] != 'C') problem(prefix + "definition " + pg(no) + ": no 'VC' signature");
            } else {
                // Only the last page of the chain may report free space. For 5000 bytes on two
                // 4096-byte pages, the first takes 4096 and must say 0; the second takes 904, so 8
                // + 904 + 8 = 920 bytes count as used and 3176 are expected.
                const std::size_t used = head + take + 8;
                const std::size_t expect = i + 1 < chain.size() || used >= ps_ ? 0 : ps_ - used;
                if (u16le(b, 2) != expect)
                    problem(prefix + "definition " + pg(no) + ": free-space field " + std::to_string(u16le(b, 2)) +
                            ", expected " + std::to_string(expect));
            }
        }
    }

    void check_definition(const Table& t) {
        const std::string prefix = "table " + q(t.name()) + ": ";
        const TableDef& d = t.def();
        std::set<std::string> names;
        // Names are compared after ifold(), so two columns whose names fold to the same text count
        // as duplicates.
        for (const ColumnDef& c : d.columns)
            if (!names.insert(ifold(c.name)).second) problem(prefix + "two columns are named " + q(c.name));
        std::set<std::uint16_t> lv_numbers;
        for (const LongValueMap& lv : d.long_value_maps) {
            const ColumnDef* c = d.column_by_number(lv.column_number);
            // A map entry must belong to an existing Memo or OLE column, because check_table later
            // looks up a column's pages by this number.
            if (!c || !c->is_long_value())
                problem(prefix + "a long-value map entry names column number " + std::to_string(lv.column_number) +
                        ", which is not a memo or OLE column");
            if (!lv_numbers.insert(lv.column_number).second)
                problem(prefix + "two long-value map entries for column number " + std::to_string(lv.column_number));
        }
        if (d.real_indexes.size() > d.logical_indexes.size())
            problem(prefix + "more physical indexes than logical ones");
        // Several logical indexes may share one physical index, but each physical one needs at
        // least one logical index. The size test guards the write into used.
        std::vector<bool> used(d.real_indexes.size(), false);
        for (const LogicalIndexDef& l : d.logical_indexes)
            if (l.real_index < used.size()) used[l.real_index] = true;
        for (std::size_t r = 0; r < used.size(); ++r)
            if (!used[r]) problem(prefix + "physical index " + std::to_string(r) + " has no logical index");
    }

    std::string index_name(const Table& t, std::size_t r) {
        // r counts positions in t.indexes(), not in real_indexes. Logical names sharing the index
        // are joined, as in PrimaryKey/ID; with none, the result is # and the position, so that
        // messages can still name it.
        std::string s;
        for (std::size_t l : t.indexes()[r].logical) s += (s.empty() ? "" : "/") + t.def().logical_indexes[l].name;
        return s.empty() ? "#" + std::to_string(r) : s;
    }

    // The pages a table's usage maps list (nullopt: the map is unreadable).
    using PageList = std::optional<std::vector<std::uint32_t>>;
    // The maps of one Memo or OLE column. map points into the table definition, so this must not
    // outlive the Table it was read from.
    struct LongValueMaps {
        const LongValueMap* map;
        std::string who;  // the column
        PageList owned, free;
    };
    struct TableMaps {
        PageList owned, free;
        std::vector<LongValueMaps> long_values;
        std::vector<PageList> indexes;  // parallel to Table::indexes()

        std::size_t pages() const {
            // Estimates how many pages a full check would read, for the limit in check_table.
            // Unreadable lists count as 0, and the free lists are left out because their pages
            // should already be in the owned ones.
            std::size_t n = owned ? owned->size() : 0;
            for (const LongValueMaps& lv : long_values) n += lv.owned ? lv.owned->size() : 0;
            for (const PageList& l : indexes) n += l ? l->size() : 0;
            return n;
        }
    };

    TableMaps read_maps(const Table& t) {
        const TableDef& d = t.def();
        const std::string& name = t.name();
        TableMaps m;
        m.owned = map_pages(d.owned_map, "the data pages of table " + q(name), name);
        m.free = map_pages(d.free_map, "the free-space map of table " + q(name), name);
        for (const LongValueMap& lv : d.long_value_maps) {
            const ColumnDef* c = d.column_by_number(lv.column_number);
            // If the column number matches no column, the number itself becomes the name, so a
            // stray map entry is still read and its pages claimed.
            LongValueMaps l{&lv, "column " + q(c ? c->name : "#" + std::to_string(lv.column_number)), {}, {}};
            l.owned = map_pages(lv.owned, "the long values of " + l.who, name);
            // A zero pointer means the column has no free-space map; free then stays nullopt and
            // is not compared.
            if (row_pointer_u32(lv.free_space) != 0)
                l.free = map_pages(lv.free_space, "the free long-value pages of " + l.who, name);
            m.long_values.push_back(std::move(l));
        }
        // One entry is pushed per index even when its map is unreadable, which keeps the vector
        // parallel to t.indexes().
        for (std::size_t r = 0; r < t.indexes().size(); ++r)
            m.indexes.push_back(map_pages(d.real_indexes[t.indexes()[r].real].usage_map, "index " + q(index_name(t, r)), name));
        return m;
    }

    // With watch, a table past kWholeTableCheckPages is checked without
    // reading its pages (watch_table) and *watch names them.
    void check_table(const CatalogEntry& e, std::optional<WriteChecks::Watched>* watch = nullptr) {
        const std::string prefix = "table " + q(e.name) + ": ";
        std::shared_ptr<Table> tp;
        try {
            tp = std::make_shared<Table>(pages_, e.tdef_page(), e.name, fmt_, ctx_.code_page);
        } catch (const Error& err) {
            // Without a definition nothing else of the table can be interpreted. It also gets no
            // entry in owned_by_tdef_, so the orphan scan passes over its pages.
            problem(prefix + "its definition at " + pg(e.tdef_page()) + " cannot be read: " + err.what());
            return;
        }
        const Table& t = *tp;
        const TableDef& d = t.def();
        check_tdef_pages(t);
        check_definition(t);
        const TableMaps maps = read_maps(t);
        // Only a caller that passes watch can get the reduced check; run() passes none and reads
        // tables of any size in full.
        if (watch && maps.pages() > kWholeTableCheckPages) {
            *watch = watch_table(t, maps);
            return;
        }

        // Data pages: the owned map, which must list exactly the pages holding the table's rows.
        std::set<std::uint32_t> owned;
        if (maps.owned) {
            for (std::uint32_t p : *maps.owned) {
                if (!claim(p, "a data page of table " + q(e.name), e.name, true)) continue;
                if (type_of(p) != kPageTypeData || owner_of(p) != t.tdef_page()) {
                    problem(prefix + "its usage map lists " + pg(p) + ", which is not one of its data pages");
                    continue;
                }
                owned.insert(p);
            }
        }
        // Stored even when the map was unreadable. The set is then empty, and the orphan scan
        // reports the table's in-use pages with live rows as unlisted.
        owned_by_tdef_[t.tdef_page()] = owned;
        table_names_[t.tdef_page()] = t.name();
        if (maps.free)
            for (std::uint32_t p : *maps.free)
                if (!owned.count(p)) problem(prefix + "its free-space map lists " + pg(p) + ", which it does not own");

        // Long-value columns: their LVAL pages.
        std::map<std::uint16_t, std::set<std::uint32_t>> lval_pages;
        for (const LongValueMaps& lv : maps.long_values) {
            // mine gets just the pages that passed all tests and is what stored values are checked
            // against. listed keeps the whole map, so a bad page that was already reported does
            // not cause a second finding through the free-space map.
            std::set<std::uint32_t>& mine = lval_pages[lv.map->column_number];
            std::set<std::uint32_t> listed;
            if (lv.owned) {
                listed.insert(lv.owned->begin(), lv.owned->end());
                for (std::uint32_t p : *lv.owned) {
                    if (!claim(p, "a long-value page of " + lv.who + " of table " + q(e.name), e.name, true)) continue;
                    PageRef pr = pages_.page(p);
                    if (type_of(p) != kPageTypeData || u32le(*pr, 4) != kLvalOwner) {
                        problem(prefix + "the long-value map of " + lv.who + " lists " + pg(p) + ", which is not a long-value page");
                        continue;
                    }
                    if (check_row_page(p, *pr, "long values")) mine.insert(p);
                }
            }
            if (lv.free)
                for (std::uint32_t p : *lv.free)
                    if (!listed.count(p))
                        problem(prefix + "the free-space map of " + lv.who + " lists " + pg(p) + ", which it does not own");
        }

        // Indexes whose keys can be re-encoded from the rows.
        const auto& idx = t.indexes();
        std::vector<std::vector<ExpectedEntry>> expected(idx.size());
        std::vector<bool> verify(idx.size(), false);
        // verify[r] says whether the entries of index r can be compared with the rows. check_row
        // clears it once a single row's key is unknown, since that row's entry would otherwise
        // look like an extra one.
        for (std::size_t r = 0; r < idx.size(); ++r) verify[r] = idx[r].encodable;

        // Rows.
        std::uint64_t live = 0;
        std::set<RowPointer> live_rows;
        std::set<RowPointer> targets_used;
        std::optional<std::int64_t> max_auto;
        for (std::uint32_t p : owned) {
            PageRef pr = pages_.page(p);
            ByteSpan b(*pr);
            if (!check_row_page(p, b, "data of table " + q(e.name))) continue;
            RowPage page{b, fmt_};
            const unsigned n = page.row_count();
            for (unsigned s = 0; s < n; ++s) {
                const RowPointer id{p, std::uint8_t(s)};
                const std::uint16_t flags = page.slot_flags(s);
                // A slot flagged only Deleted is the target of a moved row and is reached through
                // its pointer slot. A row moved from page 20 row 3 to page 31 row 0 is thus
                // counted once, as page 20 row 3. Pointer and Deleted together mark a slot with no
                // row to follow.
                if (flags == (slotflag::Pointer | slotflag::Deleted) || flags == slotflag::Deleted) continue;
                StoredRow row{id, id, pr, page.row_bytes(s)};
                if (flags == slotflag::Pointer) {
                    // A moved row whose target is unusable is reported there and not counted as
                    // live, so the row count below may differ too.
                    auto target = follow_pointer(t, row, owned, targets_used);
                    if (!target) continue;
                    row = *target;
                }
                ++live;
                // Live rows are recorded under the slot where they were first stored, the same
                // address that index entries use.
                live_rows.insert(id);
                check_row(t, row, lval_pages, expected, verify, max_auto);
            }
        }

        // System tables are exempt from the row count comparison.
        if (!e.system() && d.row_count != live)
            problem(prefix + "its definition counts " + std::to_string(d.row_count) + " rows, the table has " +
                    std::to_string(live));
        // The counter may equal the largest number present but not lie below it: with 12 as the
        // largest, a counter of 12 passes and 11 is reported.
        if (max_auto && *max_auto > std::int64_t(d.autonumber))
            problem(prefix + "its autonumber counter " + std::to_string(d.autonumber) +
                    " is below the largest value present (" + std::to_string(*max_auto) + ")");

        // Runs after the row loop, because expected and live_rows are complete only then.
        for (std::size_t r = 0; r < idx.size(); ++r) check_index(t, r, expected[r], verify[r], live_rows, maps.indexes[r]);
    }

    // A table too large to read before a write: every page its maps list is
    // claimed (in the file, marked in use, listed once), the free-space maps
    // list only owned pages; the pages themselves are checked as writes
    // change them (check_before_change).
    WriteChecks::Watched watch_table(const Table& t, const TableMaps& maps) {
        const std::string prefix = "table " + q(t.name()) + ": ";
        WriteChecks::Watched w;
        w.name = t.name();
        w.tdef = t.tdef_page();
        // Copies only pages that exist in the file, so the watch lists hold no page number past
        // its end.
        auto claim_all = [&](const PageList& l, const std::string& who, std::vector<std::uint32_t>& into) {
            if (l)
                for (std::uint32_t p : *l)
                    if (claim(p, who, t.name(), true)) into.push_back(p);
        };
        auto subset = [&](const PageList& part, const PageList& whole, const std::string& what) {
            // If either map could not be read there is nothing sound to compare, and the
            // unreadable one was already reported.
            if (!part || !whole) return;
            const std::set<std::uint32_t> all(whole->begin(), whole->end());
            for (std::uint32_t p : *part)
                if (!all.count(p)) problem(prefix + what + " lists " + pg(p) + ", which it does not own");
        };
        claim_all(maps.owned, "a data page of table " + q(t.name()), w.data);
        subset(maps.free, maps.owned, "its free-space map");
        for (const LongValueMaps& lv : maps.long_values) {
            claim_all(lv.owned, "a long-value page of " + lv.who + " of table " + q(t.name()), w.long_values);
            subset(lv.free, lv.owned, "the free-space map of " + lv.who);
        }
        // The who text matches the one check_index uses, apart from there being no tree walk here;
        // tree and map are not compared for a watched table.
        for (std::size_t r = 0; r < maps.indexes.size(); ++r)
            claim_all(maps.indexes[r], "index " + q(index_name(t, r)) + " of table " + q(t.name()), w.index);
        // listed() searches these vectors by bisection, so they must be sorted before they are
        // handed over.
        for (auto* v : {&w.data, &w.index, &w.long_values}) std::sort(v->begin(), v->end());
        return w;
    }

    // A 0x4000 slot: its target must be an unshared 0x8000 slot on a page of the same table.
    std::optional<StoredRow> follow_pointer(const Table& t, const StoredRow& header, const std::set<std::uint32_t>& owned,
                                            std::set<RowPointer>& targets_used) {
        const std::string w = "table " + q(t.name()) + ": moved row at " + at(header.id) + ": ";
        if (header.bytes.size() < 4) { problem(w + "slot too short for a row pointer"); return std::nullopt; }
        const RowPointer to = row_pointer_le(header.bytes, 0);
        // Membership in owned also proves that the page exists and is a row page of this table, so
        // it can be opened on the next line.
        if (!owned.count(to.page)) { problem(w + "points at " + pg(to.page) + ", not a data page of the table"); return std::nullopt; }
        PageRef pr = pages_.page(to.page);
        RowPage tp{ByteSpan(*pr), fmt_};
        try {
            if (to.row >= tp.row_count()) { problem(w + "points at the missing " + at(to)); return std::nullopt; }
            if (tp.slot_flags(to.row) != slotflag::Deleted) {
                problem(w + "points at " + at(to) + ", which is not a moved-row target");
                return std::nullopt;
            }
            // Two pointer slots leading to one target would make two rows out of the same bytes.
            // This is reported, but the row is still returned and its values are checked.
            if (!targets_used.insert(to).second) problem(w + "its target " + at(to) + " is shared with another row");
            // The result keeps the pointer slot as the row's id and uses the target only as the
            // place of its bytes, because index entries refer to the former.
            return StoredRow{header.id, to, pr, tp.row_bytes(to.row)};
        } catch (const Error& err) {
            problem(w + err.what());
            return std::nullopt;
        }
    }

    void check_row(const Table& t, const StoredRow& row, const std::map<std::uint16_t, std::set<std::uint32_t>>& lval_pages,
                   std::vector<std::vector<ExpectedEntry>>& expected, std::vector<bool>& verify,
                   std::optional<std::int64_t>& max_auto) {
        const std::string w = "table " + q(t.name()) + ": row at " + at(row.id) + ": ";
        std::optional<RowView> view;
        try {
            view.emplace(row.bytes, t.def());
        } catch (const Error& err) {
            problem(w + err.what());
            // All indexes are given up for comparison, not just some, because no column of this
            // row could be read.
            for (std::size_t r = 0; r < verify.size(); ++r) verify[r] = false;  // its keys are unknown
            return;
        }
        std::map<std::uint16_t, Value> values;  // by column number, the ones indexes need
        for (const ColumnDef* c : t.columns()) {
            Value v;
            try {
                if (c->is_long_value()) {
                    // The stored pointers are checked on the raw slot before decoding, so a broken
                    // chain is reported in detail. Decoding follows for these columns too and can
                    // add an error of its own.
                    if (auto slot = view->column_bytes(*c)) {
                        auto it = lval_pages.find(c->number);
                        check_long_value(t, *c, row.id, *slot, it == lval_pages.end() ? nullptr : &it->second);
                    }
                }
                v = t.decode_column(pages_, *view, *c);
            } catch (const Error& err) {
                problem(w + "column " + q(c->name) + ": " + err.what());
                // Only indexes that use the failed column lose their comparison; the others are
                // still checked against the rows.
                for (std::size_t r = 0; r < verify.size(); ++r)
                    for (const KeySegment& s : t.indexes()[r].segments)
                        if (s.column == c) verify[r] = false;
                continue;
            }
            // Tracks the largest number over the whole table for the counter test in check_table;
            // an empty optional means that no such value was found.
            if (c->autonumber() && v.is<std::int64_t>())
                max_auto = std::max(max_auto.value_or(v.as<std::int64_t>()), v.as<std::int64_t>());
            if (t.def().is_key_column(c->number)) values[c->number] = std::move(v);
        }
        for (std::size_t r = 0; r < verify.size(); ++r) {
            if (!verify[r]) continue;
            const TableIndex& ix = t.indexes()[r];
            std::vector<Value> key_values;
            bool any_null = false, all_null = true;
            for (const KeySegment& s : ix.segments) {
                // A column that failed to decode is absent from values, but the indexes using it
                // already had verify cleared and were skipped above.
                const Value& v = values[s.column->number];
                key_values.push_back(v);
                any_null = any_null || v.is_null();
                all_null = all_null && v.is_null();
            }
            const RealIndexDef& rd = t.def().real_indexes[ix.real];
            if ((rd.flags & idxflag::Required) && any_null)
                problem(w + "a key column of the required index " + q(index_name(t, r)) + " is NULL");
            // With IgnoreNulls a row has no entry only if all its key columns are NULL: (NULL,
            // NULL) is left out, while (NULL, 5) is still expected in the tree.
            if ((rd.flags & idxflag::IgnoreNulls) && all_null) continue;
            try {
                ExpectedEntry x;
                x.entry.key = encode_index_key(ix.segments, key_values, fmt_, t.code_page());
                // The entry points at the row's own slot, not at a moved row's target.
                x.entry.data_page = row.id.page;
                x.entry.data_row = row.id.row;
                x.any_null = any_null;
                expected[r].push_back(std::move(x));
            } catch (const Error&) {
                verify[r] = false;  // a value the encoder cannot take: the keys cannot be compared
            }
        }
    }

    // Pointers of a stored long value: live rows on LVAL pages of the column,
    // never shared with another value, a chain long enough and ending with 0.
    void check_long_value(const Table& t, const ColumnDef& c, RowPointer row, ByteSpan slot,
                          const std::set<std::uint32_t>* column_pages) {
        const std::string w = "table " + q(t.name()) + ": row at " + at(row) + ": column " + q(c.name) + ": ";
        const LongValueHeader h = parse_long_value_header(slot);
        // An inline value follows a 12-byte header directly, so 40 bytes of data need a slot of
        // exactly 52.
        if (h.kind == LongValueHeader::Kind::Inline && slot.size() != 12 + std::size_t(h.length))
            problem(w + "its inline value of " + std::to_string(h.length) + " bytes sits in a slot of " +
                    std::to_string(slot.size()) + " bytes");
        // Inline and empty values have no pointer that needs following.
        if (h.kind == LongValueHeader::Kind::Inline || h.length == 0) return;
        std::size_t have = 0;
        RowPointer ptr = h.first;
        const bool chain = h.kind == LongValueHeader::Kind::Chain;
        for (std::uint32_t hops = 0;; ++hops) {
            // A page has at most 256 addressable rows, so a chain with more steps than count_ *
            // 256 must have visited a row twice. This bound is what ends the loop on a circular
            // chain.
            if (hops > count_ * 256u) { problem(w + "its chain loops"); return; }
            // Also catches a chain that stops early: the next pointer is then page 0 while bytes
            // are still owed, and that is reported here.
            if (ptr.page == 0 || ptr.page >= count_) {
                problem(w + "its value points at " + pg(ptr.page) + (ptr.page ? ", beyond the end of the file" : ""));
                return;
            }
            // With a map for the column, the page must be one of the pages that passed its check.
            // Without any map entry, a page with the long-value type and owner is accepted.
            if (column_pages ? !column_pages->count(ptr.page)
                             : !(type_of(ptr.page) == kPageTypeData && owner_of(ptr.page) == kLvalOwner)) {
                problem(w + "its value is on " + pg(ptr.page) + ", which is not one of the column's long-value pages");
                return;
            }
            PageRef pr = pages_.page(ptr.page);
            RowPage p{ByteSpan(*pr), fmt_};
            // The slot's flags must all be clear: unlike table rows, a long-value row may be
            // neither moved nor deleted.
            if (ptr.row >= p.row_count() || p.slot_flags(ptr.row) != 0) {
                problem(w + "its value points at " + at(ptr) + ", which is not a live long-value row");
                return;
            }
            // The set lasts for the whole run, so sharing is found between rows, columns and
            // tables alike.
            if (!lval_rows_.insert(ptr).second) problem(w + "its long-value row " + at(ptr) + " is used by another value too");
            ByteSpan r = p.row_bytes(ptr.row);
            if (!chain) {
                // A single-row value may sit in a row longer than its length, but not in a shorter
                // one.
                if (r.size() < h.length)
                    problem(w + "its value of " + std::to_string(h.length) + " bytes is longer than its row (" +
                            std::to_string(r.size()) + ")");
                return;
            }
            // Each piece starts with a 4-byte pointer to the next, so a row of 4 bytes or less
            // contributes no data.
            if (r.size() <= 4) { problem(w + "its chain has an empty piece at " + at(ptr)); return; }
            // For a value of 5000 bytes, rows of 2004, 2004 and 1004 bytes give 2000, 4000 and
            // then 5000. The length is reached at the third piece, whose pointer must have page 0.
            have += r.size() - 4;
            ptr = row_pointer_le(r, 0);
            if (have >= h.length) {
                if (ptr.page != 0) problem(w + "its chain goes on after " + std::to_string(h.length) + " bytes");
                return;
            }
        }
    }

    void check_index(const Table& t, std::size_t r, std::vector<ExpectedEntry>& expected, bool verify,
                     const std::set<RowPointer>& live_rows, const PageList& in_map_list) {
        const std::string w = "table " + q(t.name()) + ": index " + q(index_name(t, r)) + ": ";
        const TableIndex& ix = t.indexes()[r];
        const RealIndexDef& rd = t.def().real_indexes[ix.real];
        std::vector<std::uint32_t> seen;
        IndexTree tree(pages_, rd, fmt_, t.tdef_page());
        bool shape_ok = true;
        try {
            // Fills seen with the pages of the tree while checking its shape. If it throws, the
            // pages gathered up to then are still claimed and compared with the usage map below.
            for (std::string& s : tree.check_structure(&seen)) {
                problem(w + s);
                shape_ok = false;
            }
        } catch (const Error& err) {
            problem(w + err.what());
            shape_ok = false;
        }
        for (std::uint32_t p : seen) claim(p, "index " + q(index_name(t, r)) + " of table " + q(t.name()), t.name(), true);
        if (in_map_list) {
            // Tree and map must list the same pages, so both directions are tested; sets drop
            // repeated page numbers first.
            std::set<std::uint32_t> in_map(in_map_list->begin(), in_map_list->end()), in_tree(seen.begin(), seen.end());
            for (std::uint32_t p : in_tree)
                if (!in_map.count(p)) problem(w + "tree " + pg(p) + " is not in the index's usage map");
            for (std::uint32_t p : in_map)
                if (!in_tree.count(p)) problem(w + "its usage map lists " + pg(p) + ", which is not in its tree");
        }
        // Entries are not compared when the tree's shape is already wrong or a row's key is
        // unknown, as the differences would mostly repeat that finding.
        if (!verify || !shape_ok) return;

        std::vector<IndexEntry> actual;
        try {
            for (auto it = tree.begin(); it.valid(); it.next()) actual.push_back(it.entry());
        } catch (const Error& err) {
            problem(w + "walking its entries: " + err.what());
            return;
        }
        auto less = [](const IndexEntry& a, const IndexEntry& b) { return compare_entries(a, b) < 0; };
        // Both lists are put in the same order, so the merge below does not depend on the order in
        // which the tree returned its entries.
        std::sort(actual.begin(), actual.end(), less);
        std::sort(expected.begin(), expected.end(),
                  [&](const ExpectedEntry& a, const ExpectedEntry& b) { return less(a.entry, b.entry); });
        // Rows without their entry and entries without their row; both for one row = a wrong key.
        std::vector<IndexEntry> missing, extra;
        std::size_t i = 0, j = 0;
        while (i < expected.size() || j < actual.size()) {
            // A list that has run out counts as greater, so the rest of the other one drains.
            // Expected A, B, D against actual A, C, D leaves B in missing and C in extra.
            int c = i == expected.size() ? 1 : j == actual.size() ? -1 : compare_entries(expected[i].entry, actual[j]);
            if (c == 0) { ++i; ++j; }
            else if (c < 0) missing.push_back(expected[i++].entry);
            else extra.push_back(actual[j++]);
        }
        auto row_of = [](const IndexEntry& x) { return RowPointer{x.data_page, x.data_row}; };
        // Counts the extra entries per row, so that each can be paired with a missing entry of the
        // same row.
        std::map<RowPointer, std::size_t> extra_rows;
        for (const IndexEntry& x : extra) ++extra_rows[row_of(x)];
        std::size_t shown = 0, more = 0;
        auto report = [&](std::string s) {
            // Limits one index to kMaxDiffLines findings, so a single ruined index does not use up
            // the limit of the whole check; the rest are summed up in one line.
            if (shown++ < kMaxDiffLines) problem(w + s);
            else ++more;
        };
        for (const IndexEntry& x : missing) {
            auto it = extra_rows.find(row_of(x));
            // If the row at page 20 row 3 should have key K1 but the tree has K2 for it, it
            // appears in both lists. It is reported once as a wrong key, and the count drops so
            // the loop below does not report it again as extra.
            if (it != extra_rows.end() && it->second > 0) {
                --it->second;
                report("the entry for the row at " + at(row_of(x)) + " has a key that does not match the row's values");
            } else {
                report("no entry for the row at " + at(row_of(x)));
            }
        }
        for (const auto& [row, n] : extra_rows)
            for (std::size_t k = 0; k < n; ++k) {
                report(live_rows.count(row) ? "an extra entry for the row at " + at(row)
                                            : "an entry for " + at(row) + ", which is not a live row of the table");
            }
        if (more) problem(w + std::to_string(more) + " more differences between its entries and the rows");

        // A primary key counts as unique even if the physical index lacks the Unique flag.
        const bool unique = (rd.flags & idxflag::Unique) ||
                            std::any_of(ix.logical.begin(), ix.logical.end(),
                                        [&](std::size_t l) { return t.def().logical_indexes[l].primary(); });
        if (unique)
            for (std::size_t k = 1; k < expected.size(); ++k)
                if (!expected[k].any_null && !expected[k - 1].any_null && expected[k].entry.key == expected[k - 1].entry.key)
                    problem(w + "unique, but the rows at " + at(row_of(expected[k - 1].entry)) + " and " +
                            at(row_of(expected[k].entry)) + " have the same key");
    }

    // In-use pages holding rows of a table that its usage map does not list: invisible to every reader.
    void check_orphan_data_pages() {
        for (std::uint32_t p = 0; p < count_; ++p) {
            if (type_of(p) != kPageTypeData) continue;
            auto it = owned_by_tdef_.find(owner_of(p));
            // Passes over pages whose owner is not a checked table, pages the map lists, and free
            // pages, whose old content no longer matters.
            if (it == owned_by_tdef_.end() || it->second.count(p) || !in_use(p)) continue;
            PageRef pr = pages_.page(p);
            bool live = false;
            try {
                RowPage rp{ByteSpan(*pr), fmt_};
                // A moved-row target, flagged only Deleted, does not count as live by itself; its
                // pointer slot does.
                for (unsigned s = 0; s < rp.row_count() && !live; ++s) live = rp.slot_flags(s) == 0 || rp.slot_flags(s) == slotflag::Pointer;
            } catch (const Error&) {
                // A page whose slots cannot be read is taken to hold rows, so that it is reported
                // and not passed over.
                live = true;
            }
            if (live) problem("table " + q(table_names_[owner_of(p)]) + ": " + pg(p) +
                              " holds its rows but is not in its usage map, so no reader sees them");
        }
    }

    struct Claim {
        // Serves both as message text and as the identity that claim() compares.
        std::string who;
        bool exclusive = true;
    };

    DbContext& ctx_;
    // Members are initialized in this order, and ps_ and count_ are computed from pages_, so
    // pages_ must stay ahead of them.
    PageSource& pages_;
    Format fmt_;
    std::uint32_t ps_, count_;
    std::size_t max_;
    std::vector<std::string> out_;
    std::size_t dropped_ = 0;
    std::optional<UsageMap> global_;
    std::vector<bool> known_;
    std::vector<std::uint8_t> type_;
    std::vector<std::uint32_t> owner_;
    std::map<std::uint32_t, Claim> claims_;
    // Usage-map pages whose layout has been checked in this run.
    std::set<std::uint32_t> checked_map_pages_;
    std::set<RowPointer> lval_rows_;
    // Data pages by the table's definition page, written by check_table and read by the orphan
    // scan.
    std::map<std::uint32_t, std::set<std::uint32_t>> owned_by_tdef_;
    std::map<std::uint32_t, std::string> table_names_;
};

}  // namespace

std::vector<std::string> check_database(DbContext& ctx, std::size_t max_problems) {
    return Checker(ctx, max_problems).run();
}

namespace {

// The whole-file check's problems that concern the table named name.
std::vector<std::string> problems_of(const std::vector<std::string>& problems, const std::string& name) {
    const std::string mine = q(name);
    std::vector<std::string> out;
    // Keeps findings about the whole file, which do not begin with table and a quote, and those
    // that mention this table anywhere. A page conflict reported under table B that also names A
    // is therefore kept for A. The filter depends on the wording of the messages, so their prefix
    // and quoting must not change.
    for (const std::string& p : problems)
        if (p.rfind("table '", 0) != 0 || p.find(mine) != std::string::npos) out.push_back(p);
    return out;
}

}  // namespace

std::vector<std::string> check_table(DbContext& ctx, std::string_view name) {
    const CatalogEntry* e = ctx.catalog.find(name);
    if (!e || !e->local_table()) throw Error(errc::TableNotFound, "There is no table " + q(name) + ".");
    // A page another table claims, or the global map marking a used page
    // free, matters to this table's writes too. Later writes of this open add
    // no problem, so the result stays true.
    if (!ctx.file_problems) ctx.file_problems = check_database(ctx);
    // Uses the catalog's spelling of the name, not the caller's, because the filter compares the
    // text exactly.
    return problems_of(*ctx.file_problems, e->name);
}

void rely_on_file_check(DbContext& ctx, const std::vector<std::string>& problems) {
    if (!ctx.write_checks) ctx.write_checks = std::make_shared<WriteChecks>();
    // Stores a verdict for each local table in advance, so require_sound_table finds it and does
    // no check of its own. emplace leaves a verdict that is already there unchanged.
    for (const CatalogEntry& e : ctx.catalog.tables())
        if (e.local_table()) ctx.write_checks->tables.emplace(e.tdef_page(), problems_of(problems, e.name));
}

namespace {

Error damaged(const std::string& table, const std::vector<std::string>& problems) {
    // problems must not be empty, since its first entry is quoted; both callers test for that.
    return Error(errc::Corrupt, "The table " + q(table) + " is damaged, so it is not changed (" + problems.front() +
                                    (problems.size() > 1 ? "; " + std::to_string(problems.size() - 1) + " more" : "") +
                                    "). Repair the database file in Access first.");
}

bool listed(const std::vector<std::uint32_t>& sorted, std::uint32_t p) {
    return std::binary_search(sorted.begin(), sorted.end(), p);
}

// A page of a watched table, before a write first changes it: of the kind
// and owner its table's maps say, and whole as far as the page alone shows.
void check_before_change(DbContext& ctx, std::uint32_t page) {
    WriteChecks& w = *ctx.write_checks;
    // A page is examined only before its first change, as afterwards it holds content from the
    // writes. Pages past the end of seen were added to the file after watching began and have no
    // earlier state to check.
    if (page >= w.seen.size() || w.seen[page]) return;
    w.seen[page] = true;
    Pager& pager = ctx.pages();
    PageRef ref = pager.page(page);
    const ByteSpan b(*ref);
    // A page too short for a header counts as type 0 with owner 0, so it is matched through the
    // map lists and not by what it contains.
    const std::uint8_t type = b.size() >= 8 ? b[0] : 0;
    const std::uint32_t owner = b.size() >= 8 ? u32le(b, 4) : 0;
    const bool index_page = type == kPageTypeIndexNode || type == kPageTypeIndexLeaf;
    for (const WriteChecks::Watched& t : w.watched) {
        const std::string prefix = "table " + q(t.name) + ": ";
        std::vector<std::string> problems;
        auto problem = [&](std::string s) { problems.push_back(std::move(s)); };
        // A page belongs to the table if the map lists it or its own header names the table.
        // Testing both catches a listed page of the wrong kind as well as a page of the table that
        // the map leaves out.
        if (listed(t.data, page) || (type == kPageTypeData && owner == t.tdef)) {
            if (!listed(t.data, page))
                problem(prefix + pg(page) + " holds its rows but is not in its usage map, so no reader sees them");
            else if (type != kPageTypeData || owner != t.tdef)
                problem(prefix + "its usage map lists " + pg(page) + ", which is not one of its data pages");
            else
                check_row_page(problem, ctx.format, pager.page_size(), page, b, "data of table " + q(t.name));
        } else if (listed(t.long_values, page)) {
            if (type != kPageTypeData || owner != kLvalOwner)
                problem(prefix + "a long-value map lists " + pg(page) + ", which is not a long-value page");
            else
                check_row_page(problem, ctx.format, pager.page_size(), page, b, "long values");
        } else if (listed(t.index, page) || (index_page && owner == t.tdef)) {
            if (!listed(t.index, page))
                problem(prefix + "index " + pg(page) + " is in none of its indexes' usage maps");
            else if (!index_page || owner != t.tdef)
                problem(prefix + "an index's usage map lists " + pg(page) + ", which is not one of its index pages");
            else
                try {
                    // The parsed result is not needed; the call is made for the error it throws on
                    // a malformed page.
                    parse_index_page(b, ctx.format);
                } catch (const Error& e) {
                    problem(prefix + "index " + pg(page) + ": " + e.what());
                }
        } else {
            continue;
        }
        if (!problems.empty()) {
            // Recording the findings makes require_sound_table refuse later writes to this table
            // as well; the throw stops the current one before the page is changed.
            w.tables[t.tdef] = problems;
            throw damaged(t.name, problems);
        }
    }
}

}  // namespace

void require_sound_table(DbContext& ctx, const Table& t) {
    if (!ctx.write_checks) ctx.write_checks = std::make_shared<WriteChecks>();
    WriteChecks& w = *ctx.write_checks;
    // Each definition page is checked once per WriteChecks. An empty problem list in tables means
    // that the table was found sound.
    auto it = w.tables.find(t.tdef_page());
    if (it == w.tables.end()) {
        const CatalogEntry* found = ctx.catalog.find(t.name());
        CatalogEntry e;
        // The catalog entry is used only if it leads to this very definition. Otherwise one is
        // built from the Table, for instance for a table the catalog does not list.
        if (found && found->local_table() && found->tdef_page() == t.tdef_page()) {
            e = *found;
        } else {
            e.name = t.name();
            e.id = std::int32_t(t.tdef_page());
            e.type = 1;
            e.flags = t.tdef_page() == kCatalogTdefPage ? 0x80000000u : 0;
        }
        std::optional<WriteChecks::Watched> watch;
        std::vector<std::string> problems = Checker(ctx, 500).run_for_write(e, watch);
        // A table that already has findings is refused below, so there is no need to watch its
        // pages.
        if (watch && problems.empty()) {
            // The callback and the seen flags are set up once, with the first watched table; later
            // ones just join the list. The callback holds a reference to ctx, so ctx must outlive
            // the pager's use of it.
            if (w.watched.empty()) {
                w.seen.assign(ctx.pages().page_count(), false);
                ctx.pages().set_change_check([&ctx](std::uint32_t p) { check_before_change(ctx, p); });
            }
            w.watched.push_back(std::move(*watch));
        }
        it = w.tables.emplace(t.tdef_page(), std::move(problems)).first;
    }
    if (!it->second.empty()) throw damaged(t.name(), it->second);
}

}  // namespace jet
