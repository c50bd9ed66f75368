/*
 * Turns one table's definition chain into resolved columns and indexes, then reads rows through
 * them. The Table constructor gathers the TDEF pages into stream_, parses it into def_ and fills
 * columns_ and indexes_ with pointers into def_. TableScan walks the pages of the owned map and
 * hands moved rows to read_row, which follows the header slot to the bytes. A StoredRow then goes
 * through view and decode_column, which fetches Memo and OLE values from their long-value rows.
 * Only column_rules keeps something it read later, in rules_.
 */
#include "table/table.h"

#include <set>

#include "core/text_util.h"
#include "format/lval.h"
#include "format/properties.h"
#include "format/row_page.h"
#include "format/text.h"
#include "format/values.h"

namespace jet {

namespace {

// The TDEF stream: the first page whole, then bytes 8.. of each continuation.
void read_tdef_chain(PageSource& pages, std::uint32_t first, std::vector<std::uint32_t>& chain, Bytes& stream) {
    // Guards the walk against a damaged next pointer: a page met twice, or more pages than the
    // file holds, throws Corrupt instead of looping forever.
    std::set<std::uint32_t> seen;
    std::uint32_t next = first;
    while (next != 0) {
        if (!seen.insert(next).second || seen.size() > pages.page_count())
            throw_corrupt("the table definition chain loops");
        PageRef page = pages.page(next);
        ByteSpan b(*page);
        if (u8(b, 0) != kPageTypeTdef)
            throw_corrupt("page " + std::to_string(next) + " is not a table definition page");
        chain.push_back(next);
        if (stream.empty()) append(stream, b);
        else append(stream, b.subspan(8));
        next = u32le(b, 4);
    }
}

}  // namespace

// The order matters: def_ must be complete before columns_ and the key segments take pointers into
// it, and def_ must not be replaced afterwards. Index columns and logical indexes that name
// something missing throw Corrupt here, so later code can follow these links without checking them
// again.
Table::Table(PageSource& pages, std::uint32_t tdef_page, std::string name, Format format, std::uint16_t code_page)
    : name_(std::move(name)), format_(format), code_page_(code_page) {
    if (tdef_page == 0) throw_corrupt("a table definition at page 0");
    read_tdef_chain(pages, tdef_page, tdef_pages_, stream_);
    def_ = parse_tdef(stream_, format);
    columns_ = def_.columns_by_number();
    for (std::size_t r = 0; r < def_.real_indexes.size(); ++r) {
        TableIndex ix;
        ix.real = r;
        // Starts as true and is cleared by the first key column that cannot be encoded. Such an
        // index can still be described, but a TableWriter refuses changes that need its keys.
        ix.encodable = true;
        for (const IndexKeyColumn& k : def_.real_indexes[r].columns) {
            const ColumnDef* col = def_.column_by_number(k.column_number);
            if (!col) throw_corrupt("an index of table '" + name_ + "' names a missing column");
            ix.segments.push_back(KeySegment{col, k.ascending});
            if (!can_encode_key(*col, format_)) ix.encodable = false;
        }
        indexes_.push_back(std::move(ix));
    }
    for (std::size_t l = 0; l < def_.logical_indexes.size(); ++l) {
        // Several logical indexes may share one real index. If logical 0 and 2 both name real
        // index 1, indexes_[1].logical becomes {0, 2}.
        std::uint32_t r = def_.logical_indexes[l].real_index;
        if (r >= indexes_.size()) throw_corrupt("a logical index of table '" + name_ + "' names a missing index");
        indexes_[r].logical.push_back(l);
    }
}

const ColumnDef* Table::find_column(std::string_view name) const {
    auto pos = column_position(name);
    return pos ? columns_[*pos] : nullptr;
}

// Compares names without regard to case and returns the first match as a position in columns_,
// which is neither the column number nor the position in def_.columns.
std::optional<std::size_t> Table::column_position(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (iequals(columns_[i]->name, name)) return i;
    return std::nullopt;
}

std::vector<ColumnInfo> Table::column_infos() const {
    std::vector<ColumnInfo> out;
    out.reserve(columns_.size());
    for (const ColumnDef* c : columns_) {
        ColumnInfo ci;
        ci.name = c->name;
        ci.type = c->type;
        ci.number = c->number;
        ci.size = c->length;
        // Jet 4 lengths count two bytes per character, so a length of 100 gives 50 characters
        // there and 100 in Jet 3. Other types keep the default max_chars.
        if (c->type == ColumnType::Text)
            ci.max_chars = format_ == Format::Jet4 ? std::uint16_t(c->length / 2) : c->length;
        ci.fixed = c->fixed();
        ci.autonumber = (c->type == ColumnType::Long && (c->flags & colflag::AutoNumber)) ||
                        (c->type == ColumnType::Guid && (c->flags & colflag::ReplicationId));
        ci.compressed_unicode = format_ == Format::Jet4 && c->compressible();
        ci.hyperlink = c->type == ColumnType::Memo && (c->flags & colflag::Hyperlink);
        ci.precision = c->precision;
        ci.scale = c->scale;
        out.push_back(std::move(ci));
    }
    return out;
}

// Gives one IndexInfo per logical index. Two logical indexes on the same real index therefore both
// appear, with equal columns and flags, while a real index that no logical one uses is left out.
// Primary and foreign-key marks come from the logical entry, the unique, null and required flags
// from the real one.
TableInfo Table::info(bool system) const {
    TableInfo t;
    t.name = name_;
    t.columns = column_infos();
    t.row_count = def_.row_count;
    t.system = system;
    for (const LogicalIndexDef& l : def_.logical_indexes) {
        const RealIndexDef& r = def_.real_indexes.at(l.real_index);
        IndexInfo ii;
        ii.name = l.name;
        for (const IndexKeyColumn& k : r.columns) {
            const ColumnDef* c = def_.column_by_number(k.column_number);
            ii.columns.push_back(IndexColumnInfo{c ? c->name : std::string(), k.ascending});
        }
        ii.primary = l.primary();
        ii.foreign_key = l.foreign_key();
        ii.unique = (r.flags & idxflag::Unique) != 0;
        ii.ignore_nulls = (r.flags & idxflag::IgnoreNulls) != 0;
        ii.required = (r.flags & idxflag::Required) != 0;
        t.indexes.push_back(std::move(ii));
    }
    return t;
}

// Checks the page type before the row is looked up, so that a bad map pointer ends in Corrupt
// rather than in a bitmap parsed from some other kind of page.
UsageMap Table::read_map(PageSource& pages, RowPointer where) const {
    PageRef page = pages.page(where.page);
    RowPage p{ByteSpan(*page), format_};
    if (p.type() != kPageTypeData) throw_corrupt("a usage map of table '" + name_ + "' is not on a row page");
    return parse_usage_map(row_at(p.bytes, format_, where.row, "a usage map pointer"));
}

std::vector<std::uint32_t> Table::owned_pages(PageSource& pages) const {
    return usage_map_pages(read_map(pages, def_.owned_map), pages);
}

// An id that names no live row of this table gives nullopt, since the row may have been deleted
// since the caller got the id. A live header whose pointer leads to the wrong place is damage and
// throws Corrupt.
std::optional<StoredRow> Table::read_row(PageSource& pages, RowId id) const {
    if (id.page == 0 || id.page >= pages.page_count()) return std::nullopt;
    PageRef page = pages.page(id.page);
    RowPage p{ByteSpan(*page), format_};
    if (p.type() != kPageTypeData || p.owner() != tdef_page()) return std::nullopt;
    if (id.row >= p.row_count()) return std::nullopt;
    std::uint16_t flags = p.slot_flags(id.row);
    if (flags == 0) return StoredRow{id, id, page, p.row_bytes(id.row)};
    if (flags != slotflag::Pointer) return std::nullopt;  // deleted, or a target reached only via its header

    // The bytes of a header slot flagged Pointer are not row data but a row pointer to the place
    // where the row now lies.
    RowPointer target = row_pointer_le(p.row_bytes(id.row), 0);
    if (target.page == 0 || target.page >= pages.page_count())
        throw_corrupt("a moved row of table '" + name_ + "' points outside the file");
    // The target must be on a data page of this same table and carry exactly the Deleted flag. A
    // second Pointer slot fails this test, so a moved row is at most one hop from its header;
    // TableWriter::update_row keeps it that way by repointing the header when the row moves again.
    PageRef tpage = pages.page(target.page);
    RowPage t{ByteSpan(*tpage), format_};
    if (t.type() != kPageTypeData || t.owner() != tdef_page() || target.row >= t.row_count() ||
        t.slot_flags(target.row) != slotflag::Deleted)
        throw_corrupt("a moved row of table '" + name_ + "' points at a row that is not its target");
    return StoredRow{id, target, tpage, t.row_bytes(target.row)};
}

// Supplies read_long_value with a callback that checks every row pointer in the value: it must lie
// inside the file, on a data page whose owner is kLvalOwner.
Bytes Table::read_long_value_bytes(PageSource& pages, ByteSpan slot) const {
    LvalRowFetcher fetch = [&](RowPointer ptr) -> Bytes {
        if (ptr.page == 0 || ptr.page >= pages.page_count()) throw_corrupt("a long value points outside the file");
        PageRef page = pages.page(ptr.page);
        RowPage p{ByteSpan(*page), format_};
        if (p.type() != kPageTypeData || p.owner() != kLvalOwner)
            throw_corrupt("a long value points at a page that is not a long-value page");
        ByteSpan row = row_at(p.bytes, format_, ptr.row, "a long value");
        // Copies the bytes, because the page reference held here ends with the callback.
        return Bytes(row.begin(), row.end());
    };
    return read_long_value(slot, fetch);
}

// The first successful call fixes the result in rules_, and later calls return the same object
// without looking at the catalog. The reference stays valid as long as the Table does.
const ColumnRules& Table::column_rules(PageSource& pages, const Table& msys) const {
    if (rules_) return *rules_;
    ColumnRules r;
    r.columns.resize(columns_.size());
    try {
        if (!catalog_row_) throw_corrupt("the table's catalog row is not known");
        const std::optional<StoredRow> row = msys.read_row(pages, *catalog_row_);
        const ColumnDef* lvprop = msys.find_column("LvProp");
        if (!row || !lvprop) throw_corrupt("the table's catalog row cannot be read");
        const Value blob = msys.decode_column(pages, msys.view(*row), *lvprop);
        if (!blob.is_null()) {
            // A damaged catalog definition can give LvProp another type.
            if (!blob.is<Bytes>()) throw_corrupt("the table's design properties are not a binary value");
            const PropertySet set = parse_properties(blob.as<Bytes>(), format_, code_page_);
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                const PropertyBlock* b = set.column(columns_[i]->name);
                // A column without a property block keeps the ColumnRule defaults: not required,
                // zero length allowed, no default value.
                if (!b) continue;
                ColumnRule& rule = r.columns[i];
                // Reads one Yes/No property into out. A missing property leaves the default
                // standing; one of another type marks only this column as unknown.
                auto flag = [&](const char* name, bool& out) {
                    const Property* p = b->find(name);
                    if (!p) return;
                    if (!p->value.is<bool>()) {
                        rule.known = false;  // a Yes/No property that is not Yes/No: no reading is safe
                        r.unreadable = "its property '" + std::string(name) + "' of column '" + columns_[i]->name +
                                       "' is not a Yes/No value";
                        return;
                    }
                    out = p->value.as<bool>();
                };
                flag("Required", rule.required);
                flag("AllowZeroLength", rule.allow_zero_length);
                if (const Property* d = b->find("DefaultValue")) {
                    if (!d->value.is<std::string>()) {
                        rule.known = false;
                        r.unreadable = "the DefaultValue of column '" + columns_[i]->name + "' is not text";
                    } else if (!d->value.as<std::string>().empty()) {
                        // An empty DefaultValue text never gets here, so the column counts as
                        // having no default.
                        rule.default_value = d->value.as<std::string>();
                    }
                }
            }
        }
    } catch (const Error& e) {
        // Only Corrupt becomes "rules unknown". Any other error passes through before rules_ is
        // set, so the next call tries again.
        if (e.number() != errc::Corrupt) throw;
        // Rules already read are thrown away too: a blob that breaks off halfway must not leave
        // some columns looking known.
        for (ColumnRule& c : r.columns) {
            c = ColumnRule{};
            c.known = false;
        }
        r.unreadable = e.what();
    }
    rules_ = std::move(r);
    return *rules_;
}

// A Boolean has no bytes of its own: its presence bit is the value, so it never decodes to Null.
// For the other types a column without bytes is Null. The slot of a Memo or OLE column holds a
// long-value descriptor, which has to be resolved before any text is decoded.
Value Table::decode_column(PageSource& pages, const RowView& view, const ColumnDef& column) const {
    if (column.type == ColumnType::Boolean) return Value::boolean(view.present(column.number));
    std::optional<ByteSpan> bytes = view.column_bytes(column);
    if (!bytes) return Value::null();
    if (column.type == ColumnType::Memo) {
        Bytes data = read_long_value_bytes(pages, *bytes);
        return Value::text(format_ == Format::Jet4 ? decode_jet4_text(data) : decode_jet3_text(data, code_page_));
    }
    if (column.type == ColumnType::OLE) return Value::binary(read_long_value_bytes(pages, *bytes));
    return decode_value(column, *bytes, format_, code_page_);
}

std::vector<Value> Table::decode(PageSource& pages, const StoredRow& row) const {
    RowView v = view(row);
    std::vector<Value> out;
    out.reserve(columns_.size());
    for (const ColumnDef* c : columns_) out.push_back(decode_column(pages, v, *c));
    return out;
}

TableScan::TableScan(PageSource& pages, const Table& table) : pages_(pages), table_(table) {}

// The next call of next() reads the owned map again, so it also sees pages added since the last
// start.
void TableScan::reset() {
    page_list_.clear();
    page_pos_ = 0;
    page_.reset();
    slot_ = slots_ = 0;
    started_ = false;
}

// Keeps its place between calls: page_ is the page being walked, slot_ the next slot on it and
// page_pos_ the next entry of page_list_. An empty page_ means that another page must be loaded.
std::optional<StoredRow> TableScan::next() {
    if (!started_) {
        page_list_ = table_.owned_pages(pages_);
        started_ = true;
    }
    for (;;) {
        if (page_) {
            RowPage p{ByteSpan(*page_), table_.format()};
            while (slot_ < slots_) {
                unsigned s = slot_++;
                // slots_ was checked against the page when it was loaded.
                std::uint16_t flags = p.slot_entry(s, slots_) & 0xC000;
                // page_pos_ moved on when the page was loaded, so the current page is the entry
                // before it.
                RowId id{page_list_[page_pos_ - 1], std::uint8_t(s)};
                if (flags == 0) return StoredRow{id, id, page_, p.row_bytes(s, slots_)};
                if (flags == slotflag::Pointer) return table_.read_row(pages_, id);
            }
            page_.reset();
        }
        if (page_pos_ >= page_list_.size()) return std::nullopt;
        std::uint32_t n = page_list_[page_pos_++];
        if (n == 0 || n >= pages_.page_count()) continue;  // maps may cover pages past the end
        PageRef page = pages_.page(n);
        RowPage p{ByteSpan(*page), table_.format()};
        // A listed page that is not a data page of this table is skipped, not reported.
        if (p.type() != kPageTypeData || p.owner() != table_.tdef_page()) continue;
        slots_ = p.row_count();
        // The slot number must fit the 8-bit row of a RowId; 255 rows use slots 0 to 254.
        if (slots_ > 255) throw_corrupt("a data page of table '" + table_.name() + "' has more than 255 rows");
        slot_ = 0;
        page_ = std::move(page);
    }
}

}  // namespace jet
