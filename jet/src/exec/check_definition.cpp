// A table's definition: its TDEF pages and the columns, long-value maps and
// indexes it declares.

#include "exec/check_internal.h"

#include "core/text_util.h"

namespace jet::checking {

// Adds up, page by page, how many bytes of the definition stream each page should hold, and
// compares that with what the page header says. The length comes from offset 8 of the stream. A
// mismatch is reported and the walk goes on, so one bad page doesn't hide problems on later ones.
// Each page is claimed exclusively for this table.
void Checker::check_tdef_pages(const Table& t) {
    const std::string prefix = "table " + q(t.name()) + ": ";
    const auto& chain = t.tdef_pages();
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
        // The first page counts in full because its header is part of the stream; later pages lose
        // 8 bytes to their own header.
        const std::size_t head = i == 0 ? 0 : 8;
        // Testing pos first keeps the unsigned len - pos from wrapping when the chain has more
        // pages than the length needs.
        const std::size_t take = pos < len ? std::min<std::size_t>(len - pos, ps_ - head) : 0;
        pos += take;
        if (fmt_ == Format::Jet3) {
            if (b[2] != 'V' || b[3] != 'C') problem(prefix + "definition " + pg(no) + ": no 'VC' signature");
        } else {
            const std::size_t used = head + take + 8;
            // Only the last page may have free space, and 8 bytes are held back from it. With
            // 4096-byte pages and len 5000, the second page takes 904, used is 920 and 3176 is
            // expected.
            const std::size_t expect = i + 1 < chain.size() || used >= ps_ ? 0 : ps_ - used;
            if (u16le(b, 2) != expect)
                problem(prefix + "definition " + pg(no) + ": free-space field " + std::to_string(u16le(b, 2)) +
                        ", expected " + std::to_string(expect));
        }
    }
}

void Checker::check_definition(const Table& t) {
    const std::string prefix = "table " + q(t.name()) + ": ";
    const TableDef& d = t.def();
    std::set<std::string> names;
    for (const ColumnDef& c : d.columns)
        if (!names.insert(ifold(c.name)).second) problem(prefix + "two columns are named " + q(c.name));
    std::set<std::uint16_t> lv_numbers;
    for (const LongValueMap& lv : d.long_value_maps) {
        const ColumnDef* c = d.column_by_number(lv.column_number);
        if (!c || !c->is_long_value())
            problem(prefix + "a long-value map entry names column number " + std::to_string(lv.column_number) +
                    ", which is not a memo or OLE column");
        if (!lv_numbers.insert(lv.column_number).second)
            problem(prefix + "two long-value map entries for column number " + std::to_string(lv.column_number));
    }
    if (d.real_indexes.size() > d.logical_indexes.size()) problem(prefix + "more physical indexes than logical ones");
    std::vector<bool> used(d.real_indexes.size(), false);
    // The bounds test keeps an out-of-range real_index from writing past the vector.
    for (const LogicalIndexDef& l : d.logical_indexes)
        if (l.real_index < used.size()) used[l.real_index] = true;
    for (std::size_t r = 0; r < used.size(); ++r)
        if (!used[r]) problem(prefix + "physical index " + std::to_string(r) + " has no logical index");
}

// Logical indexes sharing one physical index are joined, as in "A/B"; with none, the position is
// shown, as in "#2".
std::string Checker::index_name(const Table& t, std::size_t r) {
    std::string s;
    for (std::size_t l : t.indexes()[r].logical) s += (s.empty() ? "" : "/") + t.def().logical_indexes[l].name;
    return s.empty() ? "#" + std::to_string(r) : s;
}

}  // namespace jet::checking
