/*
 * Steps through the rows of a planned SELECT over one table and writes changes back to that table.
 * Stored rows come from the plan's source; advance() takes the next one that passes the WHERE and
 * makes it current. Columns are decoded when asked for, into caches that belong to the current row
 * and must be dropped whenever that row is replaced. Reads go through value(), or through field()
 * and fields(), which give views of the stored bytes where they can. Changes are staged by table
 * column until update() writes them in one statement and reads the row back.
 */
#include "exec/cursor_impl.h"

#include <cstring>

#include "core/text_util.h"
#include "exec/dml.h"
#include "exec/relations.h"
#include "format/text.h"
#include "sql/eval.h"
#include "table/table_writer.h"

namespace jet {

namespace {
[[noreturn]] void no_current() { throw Error(errc::NoCurrentRecord, "No current record."); }
// value() returns a reference, so the NULL it gives for an unset column of a new row needs an
// object that outlives the call.
const Value kNull;
}  // namespace

// A cursor column is an index into plan.output, which in turn holds table positions: with output
// {2, 0}, cursor column 0 is table column 2. No row is current until the first move.
Cursor::Impl::Impl(std::shared_ptr<DbContext> c, SelectPlan p) : ctx(std::move(c)), plan(std::move(p)) {
    std::vector<ColumnInfo> all = plan.table->column_infos();
    for (std::size_t pos : plan.output) columns.push_back(all.at(pos));
    source = open_plan(*ctx, plan);
}

// The reference points into row_values, so it holds only while this row stays current.
const Value& Cursor::Impl::table_value(std::size_t pos) {
    if (!row) no_current();
    // Normally this sizes the cache once, as forget_values() keeps its length. It also covers
    // move_last() having put back a copy taken before anything was decoded.
    if (row_values.size() != plan.table->columns().size())
        row_values.assign(plan.table->columns().size(), std::nullopt);
    std::optional<Value>& slot = row_values.at(pos);
    // An empty slot means not decoded yet. A NULL column fills its slot with a null Value, so it
    // is not decoded again.
    if (!slot) {
        slot = plan.table->decode_column(ctx->pages(), row_view(), *plan.table->columns()[pos]);
    }
    return *slot;
}

// Names are looked up among all the table's columns, so the WHERE can use a column that is not in
// the output. What it decodes stays cached, and a later value() call for the same column costs
// nothing more.
bool Cursor::Impl::matches_where() {
    if (!plan.where) return true;
    const Table& t = *plan.table;
    sql::ColumnResolver resolve = [&](const std::string& name) -> Value {
        auto pos = t.column_position(name);
        if (!pos) throw Error(errc::TooFewParameters, "Unknown name '" + name + "'.");
        return table_value(*pos);
    };
    return sql::is_true(sql::evaluate(*plan.where, resolve));
}

// Rows that fail the WHERE are skipped inside the loop, so callers see matches or the end. Once
// the source has run out it is not asked again until a move resets it and clears source_done.
bool Cursor::Impl::advance() {
    ctx->pages();  // a closed database fails here, not deep inside a read
    for (;;) {
        row = source_done ? std::nullopt : source->next();
        // This must come before the WHERE is tested: table_value() would otherwise answer from the
        // previous row's cache and filter the new row by old values.
        forget_values();
        if (!row) {
            source_done = true;
            position = Position::After;
            return false;
        }
        if (matches_where()) {
            position = Position::OnRow;
            return true;
        }
    }
}

bool Cursor::Impl::updatable() const { return plan.table != nullptr; }

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::~Cursor() = default;

const std::vector<ColumnInfo>& Cursor::columns() const { return impl_->columns; }

std::optional<std::size_t> Cursor::column_index(std::string_view name) const {
    for (std::size_t i = 0; i < impl_->columns.size(); ++i)
        if (iequals(impl_->columns[i].name, name)) return i;
    return std::nullopt;
}

// Tells whether the result was last seen to be empty, not whether the cursor stands before a first
// row.
bool Cursor::bof() const { return impl_->empty_known; }
// Also true before the first move, since any position other than OnRow counts.
bool Cursor::eof() const { return impl_->position != Impl::Position::OnRow; }

// An empty result is not an error here: the cursor ends up at eof with empty_known set. last_row
// is kept, so a later move_last() can still try it first.
void Cursor::move_first() {
    Impl& m = *impl_;
    m.source->reset();
    m.source_done = false;
    m.at_last = false;
    m.empty_known = !m.advance();
}

void Cursor::move_next() {
    Impl& m = *impl_;
    // Stepping off the last row is allowed and leads to eof; one more step from there throws.
    if (m.position != Impl::Position::OnRow) no_current();
    // After move_last() the source cannot be relied on for what follows: it is either used up or,
    // when the remembered row was taken, still standing wherever it was before. So the end is set
    // by hand instead of calling advance().
    if (m.at_last) {
        m.at_last = false;
        m.row.reset();
        m.forget_values();
        m.position = Impl::Position::After;
        return;
    }
    m.advance();
}

// Tries the row remembered from an earlier call, and otherwise reads forward to the end keeping
// the latest match. Unlike move_first(), it throws when there is no row.
void Cursor::move_last() {
    Impl& m = *impl_;
    m.ctx->pages();
    if (m.last_row) {
        // The remembered last row, if it still reads and still matches.
        if (auto r = m.plan.table->read_row(m.ctx->pages(), *m.last_row)) {
            m.row = std::move(r);
            // The caches still describe the row that was current before, and matches_where() reads
            // through them.
            m.forget_values();
            if (m.matches_where()) {
                m.position = Impl::Position::OnRow;
                m.at_last = true;
                return;
            }
        }
        m.last_row.reset();
    }
    std::optional<StoredRow> last;
    std::vector<std::optional<Value>> last_values;
    // From a current row the scan goes on forward without rewinding, with that row as the
    // candidate if nothing later matches. Otherwise it starts over from the first row.
    if (m.position == Impl::Position::OnRow) {
        last = m.row;
        last_values = m.row_values;
    } else {
        m.source->reset();
        m.source_done = false;
    }
    // The advance() that finds the end leaves row empty, so each match has to be copied before the
    // next step.
    while (m.advance()) {
        last = m.row;
        last_values = m.row_values;
    }
    if (!last) {
        m.empty_known = true;
        no_current();
    }
    // The values decoded for the WHERE are put back along with their row, which saves decoding
    // them again. The parsed view is not kept; row_view() builds it anew from the restored row.
    m.row = std::move(last);
    m.row_values = std::move(last_values);
    m.view.reset();
    m.position = Impl::Position::OnRow;
    m.at_last = true;
    m.last_row = m.row->id;
}

// While editing, a staged value wins. A column left alone shows the stored value in an edit and
// NULL in an added row, so a column default is not visible before update().
const Value& Cursor::value(std::size_t column) const {
    Impl& m = *impl_;
    // The column number is checked only when there is something to read. At eof with no edit, even
    // a bad column number reports the missing record instead.
    if (column >= m.plan.output.size() && (m.editing || m.position == Impl::Position::OnRow))
        throw Error(errc::ItemNotFound, "Item not found in this collection (column " + std::to_string(column) + ").");
    if (m.editing) {
        // The row being edited or added shows its staged values.
        const std::optional<Value>& staged = m.staged.at(m.plan.output[column]);
        if (staged) return *staged;
        if (m.adding) return kNull;
    }
    if (m.position != Impl::Position::OnRow) no_current();
    return m.table_value(m.plan.output[column]);
}

namespace {

// Text bytes that read as themselves in UTF-8 (ASCII without NUL), eight at a time.
bool plain_ascii(ByteSpan b) {
    const std::uint8_t* p = b.data();
    std::size_t n = b.size();
    constexpr std::uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    std::uint64_t high = 0, zero = 0;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // A byte of 0x80 or more leaves its top bit set here, which marks text that is not ASCII.
        high |= w;
        // For a byte 0x00, 0x00 - 0x01 wraps to 0xFF, and with ~0x00 the top bit stays set. For
        // 'A', 0x41 - 0x01 is 0x40, and 0x40 & 0xBE is 0.
        zero |= (w - kLow) & ~w;  // a byte's top bit is set here only if some byte is 0
    }
    // The last few in at most three steps (short texts are the usual ones).
    const auto part = [&](std::uint32_t w, std::uint32_t low) {
        high |= w;
        // A short piece leaves the upper bytes of w at 0, but low is 0 there too. They get marked
        // only through a borrow, and a borrow needs a zero byte among the real ones.
        zero |= (w - low) & ~w;
    };
    // Seven bytes left over go as 4 + 2 + 1.
    if (n >= 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        part(w, 0x01010101u);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        part(w, 0x0101u);
        p += 2;
        n -= 2;
    }
    if (n) part(*p, 0x01u);
    return ((high | zero) & kHigh) == 0;
}

// Nothing is copied; the view lasts as long as the bytes under it.
std::string_view chars(ByteSpan b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace

// The view of output column `column` of the current row; the cursor is on a
// row and not editing.
inline void Cursor::Impl::fill_field(FieldView& f, std::size_t column) {
    const std::size_t pos = plan.output[column];
    const ColumnDef& c = *plan.table->columns()[pos];
    const RowView& v = row_view();
    // A default FieldView stands for NULL, so the early returns below need not set anything.
    f = FieldView{};
    if (c.type == ColumnType::Boolean) {
        f.kind = FieldView::Kind::Boolean;
        // A Boolean has no NULL: its presence bit is the value itself.
        f.boolean = v.present(c.number);
        return;
    }
    switch (c.type) {
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Single:
        case ColumnType::Double:
            if (c.fixed()) {
                if (!v.present(c.number)) return;  // NULL
                const ByteSpan b = v.fixed_bytes(c.fixed_offset, c.fixed_size());
                const std::uint8_t* p = b.data();
                switch (c.type) {
                    case ColumnType::Byte:
                        f.kind = FieldView::Kind::Integer;
                        f.integer = p[0];
                        return;
                    case ColumnType::Integer:
                        f.kind = FieldView::Kind::Integer;
                        // Low byte first, then the cast brings back the sign: FE FF gives 0xFFFE,
                        // which is -2.
                        f.integer = std::int16_t(p[0] | (p[1] << 8));
                        return;
                    case ColumnType::Long:
                        f.kind = FieldView::Kind::Integer;
                        f.integer = i32le(b, 0);
                        return;
                    case ColumnType::Single:
                        f.kind = FieldView::Kind::Single;
                        f.single = f32le(b, 0);
                        return;
                    // Double is the one type left, as the outer cases let in just these five.
                    default:
                        f.kind = FieldView::Kind::Double;
                        f.real = f64le(b, 0);
                        return;
                }
            }
            break;  // a variable-length number: value() checks its size
        case ColumnType::Text: {
            const std::optional<ByteSpan> b = v.column_bytes(c);
            if (!b) return;  // NULL
            const ByteSpan t = *b;
            f.kind = FieldView::Kind::Text;
            if (plan.table->format() == Format::Jet4) {
                // Compressed ASCII is its own UTF-8; the rest is decoded as value() does.
                if (t.size() >= 2 && t[0] == 0xFF && t[1] == 0xFE && plain_ascii(t.subspan(2))) {
                    // The two marker bytes FF FE are cut off: FF FE 41 42 reads as "AB", straight
                    // from the row's bytes.
                    f.text = chars(t.subspan(2));
                    return;
                }
                // One string per table column lets the views of several fields of a row hold at
                // the same time. It is sized for all columns at once because growing it later
                // would move the strings and break views already handed out.
                if (field_text.size() <= pos) field_text.resize(plan.table->columns().size());
                field_text[pos] = decode_jet4_text(t);
            } else {
                if (plain_ascii(t)) {
                    f.text = chars(t);
                    return;
                }
                if (field_text.size() <= pos) field_text.resize(plan.table->columns().size());
                field_text[pos] = decode_jet3_text(t, plan.table->code_page());
            }
            f.text = field_text[pos];
            return;
        }
        default: break;
    }
    f.kind = FieldView::Kind::Other;
    // Points into row_values, so it goes stale when the row changes.
    f.value = &table_value(pos);
}

FieldView Cursor::field(std::size_t column) const {
    Impl& m = *impl_;
    FieldView f;
    // Anything but a plain current row and a valid column goes through value(), so both calls fail
    // in the same way.
    if (m.editing || m.position != Impl::Position::OnRow || column >= m.plan.output.size() || !m.row) {
        f.kind = FieldView::Kind::Other;
        f.value = &value(column);  // staged values, and value()'s errors
        return f;
    }
    m.fill_field(f, column);
    return f;
}

// Gives the whole row at once, in output order. The vector belongs to the cursor and is refilled
// by the next call, so a caller that needs the views longer must copy what they show.
const std::vector<FieldView>& Cursor::fields() const {
    Impl& m = *impl_;
    const std::size_t n = m.plan.output.size();
    m.fields.resize(n);
    if (m.editing || m.position != Impl::Position::OnRow || !m.row) {
        for (std::size_t i = 0; i < n; ++i) m.fields[i] = field(i);
        return m.fields;
    }
    using Op = Impl::FieldPlan::Op;
    // Type and storage are settled once per cursor, so the loop over a row only switches on op.
    // The def pointers refer to column definitions of plan.table.
    if (m.field_plan.size() != n) {
        m.field_plan.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const ColumnDef& c = *m.plan.table->columns()[m.plan.output[i]];
            Impl::FieldPlan& p = m.field_plan[i];
            p.def = &c;
            p.number = c.number;
            p.offset = c.fixed_offset;
            p.column = i;
            // Numbers are read here only from the fixed area, where their size is the type's.
            switch (c.type) {
                case ColumnType::Boolean: p.op = Op::Boolean; break;
                case ColumnType::Byte: p.op = c.fixed() ? Op::Byte : Op::Other; break;
                case ColumnType::Integer: p.op = c.fixed() ? Op::Integer : Op::Other; break;
                case ColumnType::Long: p.op = c.fixed() ? Op::Long : Op::Other; break;
                case ColumnType::Single: p.op = c.fixed() ? Op::Single : Op::Other; break;
                case ColumnType::Double: p.op = c.fixed() ? Op::Double : Op::Other; break;
                case ColumnType::Text: p.op = Op::Text; break;
                default: p.op = Op::Other; break;
            }
        }
    }
    const RowView& v = m.row_view();
    for (const Impl::FieldPlan& p : m.field_plan) {
        FieldView& f = m.fields[p.column];
        // The slots still hold the previous row's contents, and kind says which member counts. The
        // pointer is cleared because it may refer to a value already forgotten.
        f.value = nullptr;
        if (p.op == Op::Boolean) {
            f.kind = FieldView::Kind::Boolean;
            f.boolean = v.present(p.number);
            continue;
        }
        // Op::Other is left out because fill_field() deals with NULL itself.
        if (p.op != Op::Other && !v.present(p.number)) {
            f.kind = FieldView::Kind::Null;
            continue;
        }
        switch (p.op) {
            case Op::Byte:
                f.kind = FieldView::Kind::Integer;
                f.integer = v.fixed_bytes(p.offset, 1)[0];
                break;
            case Op::Integer: {
                const std::uint8_t* b = v.fixed_bytes(p.offset, 2).data();
                f.kind = FieldView::Kind::Integer;
                f.integer = std::int16_t(b[0] | (b[1] << 8));
                break;
            }
            case Op::Long: {
                const std::uint8_t* b = v.fixed_bytes(p.offset, 4).data();
                f.kind = FieldView::Kind::Integer;
                // The bytes are widened to unsigned first: shifting 0xFF by 24 as an int would not
                // fit. FE FF FF FF becomes 0xFFFFFFFE, which is -2.
                f.integer = std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) |
                                         (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24));
                break;
            }
            case Op::Single:
                f.kind = FieldView::Kind::Single;
                f.single = f32le(v.fixed_bytes(p.offset, 4), 0);
                break;
            case Op::Double:
                f.kind = FieldView::Kind::Double;
                f.real = f64le(v.fixed_bytes(p.offset, 8), 0);
                break;
            case Op::Text: {
                // Compressed ASCII (Jet 4) and ASCII (Jet 3) are their own UTF-8.
                // Present (checked above): the bytes by the column's place.
                const std::optional<ByteSpan> b = p.def->fixed() ? v.fixed_bytes(p.offset, p.def->fixed_size())
                                                                 : v.var_bytes(p.def->var_index);
                if (!b) {
                    f.kind = FieldView::Kind::Null;
                    break;
                }
                ByteSpan t = *b;
                const bool jet4 = m.plan.table->format() == Format::Jet4;
                if (jet4 && t.size() >= 2 && t[0] == 0xFF && t[1] == 0xFE) t = t.subspan(2);
                else if (jet4) t = {};  // not compressed: decoded below
                // A null pointer marks Jet 4 text that is not compressed. An empty compressed
                // text, just FF FE, has length 0 but a real pointer, so it passes as plain and
                // gives "".
                if (t.data() && plain_ascii(t)) {
                    f.kind = FieldView::Kind::Text;
                    f.text = chars(t);
                    break;
                }
                // fill_field() resets the slot and decodes into field_text, which this loop does
                // not do itself.
                m.fill_field(f, p.column);
                break;
            }
            default:
                m.fill_field(f, p.column);  // the rest
                break;
        }
    }
    return m.fields;
}

bool Cursor::updatable() const { return impl_->updatable(); }
// The write half: edits are staged by table column and written by update().
void Cursor::set_value(std::size_t column, Value v) {
    Impl& m = *impl_;
    m.ctx->pages();
    if (!m.updatable()) throw Error(errc::NotSupported, "This cursor cannot change rows.");
    if (column >= m.plan.output.size())
        throw Error(errc::ItemNotFound, "Item not found in this collection (column " + std::to_string(column) + ").");
    if (!m.editing) {
        if (m.position != Impl::Position::OnRow || !m.row) no_current();
        m.editing = true;
        m.adding = false;
        // Fixes the target now, so moving the cursor before update() does not change which row is
        // written.
        m.edit_row = m.row->id;
        // An empty slot means the column was not touched, which differs from a slot holding a null
        // Value, an explicit NULL.
        m.staged.assign(m.plan.table->columns().size(), std::nullopt);
    }
    m.staged.at(m.plan.output[column]) = std::move(v);
}

// Needs no current row, so it works on an empty result. Whatever was staged before is dropped.
void Cursor::add_new() {
    Impl& m = *impl_;
    m.ctx->pages();
    if (!m.updatable()) throw Error(errc::NotSupported, "This cursor cannot add rows.");
    m.editing = m.adding = true;
    m.edit_row.reset();
    m.staged.assign(m.plan.table->columns().size(), std::nullopt);
}

// Writes the staged values in one statement. If the write throws, the lines after it are not
// reached and the staged values remain, so the caller can change them and try again, or call
// cancel_update().
void Cursor::update() {
    Impl& m = *impl_;
    if (!m.editing) throw Error(errc::InvalidArgument, "update() without add_new() or a changed value.");
    DbContext& ctx = *m.ctx;
    std::optional<RowId> written;
    std::vector<std::string> cascaded;
    run_statement(ctx, m.plan.table->name(), [&]() -> std::uint64_t {
        std::shared_ptr<const Table> t = table_for_write(ctx, m.plan.table->name());
        Relations relations(ctx);
        TableWriter& writer = relations.writer(t->name(), t);
        if (m.adding) {
            written = writer.insert(m.staged);
        } else {
            writer.update(*m.edit_row, m.staged);
            written = m.edit_row;
        }
        // Copied out because relations ends with the lambda, while the names are needed after the
        // statement is done.
        cascaded = relations.touched();
        return 1;
    });
    for (const std::string& name : cascaded) ctx.invalidate(name);
    m.editing = m.adding = false;
    m.staged.clear();
    m.edit_row.reset();
    // The written row becomes the current one, as stored now.
    if (auto r = m.plan.table->read_row(ctx.pages(), *written)) {
        // The row becomes current without being tested against the WHERE, so an added row shows
        // even if the query would not select it. The source itself is not moved.
        m.row = std::move(r);
        m.forget_values();
        m.position = Impl::Position::OnRow;
        m.empty_known = false;
    }
}

// Only the staging is cleared; the current row and position stay. Calling it with no edit open
// does no harm.
void Cursor::cancel_update() {
    Impl& m = *impl_;
    m.editing = m.adding = false;
    m.staged.clear();
    m.edit_row.reset();
}

bool Cursor::editing() const { return impl_->editing; }

}  // namespace jet
