#pragma once
// The catalog: MSysObjects (TDEF page 2) rows naming tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/page_source.h"
#include "table/table.h"

namespace jet {

inline constexpr std::uint32_t kCatalogTdefPage = 2;

struct CatalogEntry {
    std::string name;
    std::int32_t id = 0;  // object id; for a local table its TDEF page
    std::int32_t parent_id = 0;
    std::int16_t type = 0;  // as stored; compare (type & 0x7FFF)
    std::uint32_t flags = 0;
    RowId row;  // the MSysObjects row (header slot)

    bool local_table() const { return (type & 0x7FFF) == 1; }
    bool linked_table() const { return (type & 0x7FFF) == 4 || (type & 0x7FFF) == 6; }
    bool system() const { return (flags & 0x80000002u) != 0; }
    std::uint32_t tdef_page() const { return std::uint32_t(id) & 0x00FFFFFFu; }
};

class Catalog {
public:
    // Scans MSysObjects for the objects of the Tables container.
    static Catalog load(PageSource& pages, const Table& msysobjects);

    // Every object under the Tables container, in catalog (scan) order:
    // local user and system tables and linked tables.
    const std::vector<CatalogEntry>& tables() const { return tables_; }
    const CatalogEntry* find(std::string_view name) const;  // case-insensitive, any kind
    std::int32_t tables_container_id() const { return tables_id_; }

private:
    std::vector<CatalogEntry> tables_;
    std::int32_t tables_id_ = 0;
};

}  // namespace jet
