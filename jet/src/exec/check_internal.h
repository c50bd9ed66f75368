#pragma once
// The integrity check's pieces (see check.h): one Checker collects the
// problems; its parts live in files by what they check.
//   check_file.cpp        the whole file and its catalog
//   check_pages.cpp       page types and owners, the global free-page map, claims, row pages
//   check_definition.cpp  a table's definition
//   check_maps.cpp        a table's usage maps
//   check_rows.cpp        a table read whole: data and long-value pages, rows, counters
//   check_indexes.cpp     a table's indexes against its rows
//   check_write.cpp       the check before a write

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exec/check.h"
#include "format/usage_map.h"
#include "index/btree.h"
#include "table/table.h"

namespace jet::checking {

inline constexpr std::uint8_t kPageTypeIndexNode = 0x03;
inline constexpr std::uint8_t kPageTypeIndexLeaf = 0x04;
inline constexpr std::size_t kMaxDiffLines = 10;  // per index: missing/extra entries shown

inline std::string q(std::string_view s) { return "'" + std::string(s) + "'"; }
inline std::string pg(std::uint32_t p) { return "page " + std::to_string(p); }
inline std::string at(RowPointer p) { return "page " + std::to_string(p.page) + " row " + std::to_string(p.row); }

// Header, slot table, packing and the free-space field of row page no,
// each problem given to problem. false when the slot table itself is unusable.
bool check_row_page(const std::function<void(std::string)>& problem, Format fmt, std::uint32_t page_size,
                    std::uint32_t no, ByteSpan b, const std::string& what);

// A key entry expected from a row, with what the constraints need to know.
struct ExpectedEntry {
    IndexEntry entry;
    bool any_null = false;
};

class Checker {
public:
    Checker(DbContext& ctx, std::size_t max)
        : ctx_(ctx),
          pages_(ctx.pages()),
          fmt_(ctx.format),
          ps_(pages_.page_size()),
          count_(pages_.page_count()),
          max_(max) {}

    // The whole file.
    std::vector<std::string> run();
    // One table and the global map, before a write; watch is set when the
    // table is too large to read whole.
    std::vector<std::string> run_for_write(const CatalogEntry& e, std::optional<WriteChecks::Watched>& watch);

private:
    // The pages a table's usage maps list (nullopt: the map is unreadable).
    using PageList = std::optional<std::vector<std::uint32_t>>;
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
            std::size_t n = owned ? owned->size() : 0;
            for (const LongValueMaps& lv : long_values) n += lv.owned ? lv.owned->size() : 0;
            for (const PageList& l : indexes) n += l ? l->size() : 0;
            return n;
        }
    };
    struct Claim {
        std::string who;
        bool exclusive = true;
    };

    // check_file.cpp
    void check_globals();
    std::vector<std::string> finish();
    void problem(std::string s);

    // check_pages.cpp
    void census();
    void learn(std::uint32_t p);
    std::uint8_t type_of(std::uint32_t p);
    std::uint32_t owner_of(std::uint32_t p);
    void read_global_map();
    bool in_use(std::uint32_t page);
    bool claim(std::uint32_t page, const std::string& who, const std::string& table, bool exclusive);
    void claim_bitmap_page(std::uint32_t page, const std::string& who, const std::string& table = "");
    bool check_row_page(std::uint32_t no, ByteSpan b, const std::string& what);
    void check_orphan_data_pages();

    // check_definition.cpp
    void check_tdef_pages(const Table& t);
    void check_definition(const Table& t);
    std::string index_name(const Table& t, std::size_t r);

    // check_maps.cpp
    PageList map_pages(RowPointer ptr, const std::string& who, const std::string& table);
    TableMaps read_maps(const Table& t);

    // check_rows.cpp
    void check_table(const CatalogEntry& e, std::optional<WriteChecks::Watched>* watch = nullptr);
    std::optional<StoredRow> follow_pointer(const Table& t, const StoredRow& header,
                                            const std::set<std::uint32_t>& owned, std::set<RowPointer>& targets_used);
    void check_row(const Table& t, const StoredRow& row,
                   const std::map<std::uint16_t, std::set<std::uint32_t>>& lval_pages,
                   std::vector<std::vector<ExpectedEntry>>& expected, std::vector<bool>& verify,
                   std::optional<std::int64_t>& max_auto);
    void check_long_value(const Table& t, const ColumnDef& c, RowPointer row, ByteSpan slot,
                          const std::set<std::uint32_t>* column_pages);

    // check_indexes.cpp
    void check_index(const Table& t, std::size_t r, std::vector<ExpectedEntry>& expected, bool verify,
                     const std::set<RowPointer>& live_rows, const PageList& in_map_list);

    // check_write.cpp
    WriteChecks::Watched watch_table(const Table& t, const TableMaps& maps);

    DbContext& ctx_;
    PageSource& pages_;
    Format fmt_;
    std::uint32_t ps_, count_;
    std::size_t max_;
    std::vector<std::string> out_;
    std::size_t dropped_ = 0;
    std::optional<UsageMap> global_;
    std::vector<bool> known_;  // type_ and owner_ read for the page
    std::vector<std::uint8_t> type_;
    std::vector<std::uint32_t> owner_;
    std::map<std::uint32_t, Claim> claims_;
    std::set<std::uint32_t> checked_map_pages_;
    std::set<RowPointer> lval_rows_;
    std::map<std::uint32_t, std::set<std::uint32_t>> owned_by_tdef_;
    std::map<std::uint32_t, std::string> table_names_;
};

}  // namespace jet::checking
