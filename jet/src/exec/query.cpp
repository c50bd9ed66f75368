/*
 * Finds the rows a statement needs, through an index where the WHERE allows it and by a full scan
 * otherwise. The planners gather comparisons of a column with a literal from the AND-ed parts of
 * the WHERE and encode a usable literal as the first segment of an index key. SeekSource then
 * walks the index from that key to a stop key, while ScanSource reads the table itself. Neither
 * source evaluates the WHERE, so whoever pulls the rows has to do that. SELECT plans use equality
 * seeks or a scan; make_where_source also tries ranges.
 */
#include "exec/query.h"

#include "core/convert.h"
#include "index/btree.h"
#include "sql/eval.h"

namespace jet {

namespace {

class ScanSource final : public RowSource {
public:
    // scan_ is built from *table_, so table_ must stay declared before it.
    ScanSource(PageSource& pages, std::shared_ptr<const Table> table)
        : table_(std::move(table)), scan_(pages, *table_) {}
    std::optional<StoredRow> next() override { return scan_.next(); }
    void reset() override { scan_.reset(); }

private:
    std::shared_ptr<const Table> table_;
    TableScan scan_;
};

// Rows in index order from the first entry >= start, while the entries'
// keys start with stop (prefix) or do not pass stop (upper bound); an empty
// stop runs to the end.
class SeekSource final : public RowSource {
public:
    // Prefix ends at the first key that does not begin with stop. Upper also lets through keys
    // that sort below stop.
    enum class Stop { Prefix, Upper };
    SeekSource(PageSource& pages, std::shared_ptr<const Table> table, std::size_t index, Bytes start, Bytes stop,
               Stop mode)
        : pages_(pages),
          table_(std::move(table)),
          index_(index),
          start_(std::move(start)),
          stop_(std::move(stop)),
          mode_(mode) {}

    // The first call opens the tree and positions the walker; later calls step first and then
    // test. Once the walker runs out, further calls keep returning nullopt.
    std::optional<StoredRow> next() override {
        if (!started_) {
            const Table& t = *table_;
            tree_.emplace(pages_, t.def().real_indexes.at(t.indexes().at(index_).real), t.format(), t.tdef_page());
            // An empty start means no lower bound, so the walk begins at the first entry.
            walker_ = start_.empty() ? tree_->begin() : tree_->seek(start_);
            started_ = true;
        } else if (walker_.valid()) {
            walker_.next();
        }
        if (!walker_.valid()) return std::nullopt;
        const IndexEntry& e = walker_.entry();
        // An empty stop is a prefix of every key, so this is true throughout and the walk runs to
        // the end. The prefix test matters in Upper mode too: stop covers just the first segment,
        // and a longer key with the same first segment sorts after it but still belongs. With stop
        // 05, the keys 04 99 and 05 99 pass and 06 01 ends the walk.
        const bool in_stop = e.key.size() >= stop_.size() && std::equal(stop_.begin(), stop_.end(), e.key.begin());
        if (!in_stop && (mode_ == Stop::Prefix ||
                         !std::lexicographical_compare(e.key.begin(), e.key.end(), stop_.begin(), stop_.end())))
            return std::nullopt;
        auto row = table_->read_row(pages_, RowId{e.data_page, e.data_row});
        // An entry without its row is reported as corruption rather than skipped, which would
        // silently lose a row from the result.
        if (!row) throw_corrupt("an index of table '" + table_->name() + "' points at a row that does not exist");
        return row;
    }
    // Only clears the state; the next call to next opens the tree again and starts over.
    void reset() override {
        started_ = false;
        walker_ = IndexTree::Walker();
        tree_.reset();
    }

private:
    PageSource& pages_;
    std::shared_ptr<const Table> table_;
    std::size_t index_;
    Bytes start_;
    Bytes stop_;
    Stop mode_;
    std::optional<IndexTree> tree_;
    IndexTree::Walker walker_;
    bool started_ = false;
};

[[noreturn]] void unknown_name(const std::string& name, const Table& t) {
    throw Error(errc::TooFewParameters, "Unknown name '" + name + "': table '" + t.name() + "' has no such column.");
}

bool is_text_type(ColumnType t) { return t == ColumnType::Text || t == ColumnType::Memo; }

// A literal may drive a seek on a column when converting it to the column's
// type keeps its value; otherwise the comparison's own rules could match rows
// whose keys differ, so scanning is the only safe plan.
std::optional<Value> seek_value(const Value& literal, const ColumnDef& col) {
    // A Null literal never drives a seek; the WHERE itself decides what such a comparison means.
    if (literal.is_null()) return std::nullopt;
    // Text columns take only string literals and other columns only non-string ones; a mixed
    // comparison is left to the scan.
    if (is_text_type(col.type) != literal.is<std::string>()) return std::nullopt;
    try {
        Value v = convert_to_column_type(literal, col.type);
        // The converted value must still equal the literal. For a whole-number column, 2.5 cannot
        // survive the conversion unchanged, so it gives no seek value instead of a key for the
        // wrong number.
        auto cmp = compare_values(v, literal);
        if (!cmp || *cmp != 0) return std::nullopt;
        return v;
    } catch (const Error&) {
        // A literal the column cannot hold is no error in a WHERE; it just means no seek.
        return std::nullopt;
    }
}

// Descends through AND only, because there each part must hold for the row to pass. Under OR a row
// may pass through the other branch, so an equality found there must not narrow the search. The
// collected pointers lead into the expression, which must outlive them.
void collect_equalities(const sql::Expr& e, std::vector<std::pair<const std::string*, const Value*>>& out) {
    if (e.kind != sql::Expr::Kind::Binary || !e.left || !e.right) return;
    if (e.op == sql::Op::And) {
        collect_equalities(*e.left, out);
        collect_equalities(*e.right, out);
    } else if (e.op == sql::Op::Eq) {
        const sql::Expr* l = e.left.get();
        const sql::Expr* r = e.right.get();
        // Puts the column on the left, so 5 = id is treated like id = 5.
        if (l->kind == sql::Expr::Kind::Literal) std::swap(l, r);
        if (l->kind == sql::Expr::Kind::Column && r->kind == sql::Expr::Kind::Literal)
            out.emplace_back(&l->column, &r->literal);
    }
}

struct Comparison {
    const std::string* column;
    sql::Op op;  // column op literal
    const Value* literal;
};

void collect_comparisons(const sql::Expr& e, std::vector<Comparison>& out) {
    if (e.kind != sql::Expr::Kind::Binary || !e.left || !e.right) return;
    if (e.op == sql::Op::And) {
        collect_comparisons(*e.left, out);
        collect_comparisons(*e.right, out);
        return;
    }
    sql::Op op = e.op;
    if (op != sql::Op::Lt && op != sql::Op::Le && op != sql::Op::Gt && op != sql::Op::Ge) return;
    const sql::Expr* l = e.left.get();
    const sql::Expr* r = e.right.get();
    if (l->kind == sql::Expr::Kind::Literal) {
        std::swap(l, r);
        // Swapping the sides turns the operator round: 5 < id becomes id > 5, and 5 >= id becomes
        // id <= 5.
        op = op == sql::Op::Lt   ? sql::Op::Gt
             : op == sql::Op::Le ? sql::Op::Ge
             : op == sql::Op::Gt ? sql::Op::Lt
                                 : sql::Op::Le;
    }
    if (l->kind == sql::Expr::Kind::Column && r->kind == sql::Expr::Kind::Literal)
        out.push_back({&l->column, op, &r->literal});
}

// Keys of whole numbers, Currency and dates sort as their values in an
// ascending segment. Text keys follow a collation the WHERE does not use, and
// Single/Double keys put -0 before 0 and NaN apart, so they bound no range.
bool orders_like_values(ColumnType t) {
    switch (t) {
        case ColumnType::Byte:
        case ColumnType::Integer:
        case ColumnType::Long:
        case ColumnType::Currency:
        case ColumnType::DateTime: return true;
        default: return false;
    }
}

struct RangePlan {
    std::size_t index = 0;
    Bytes lower, upper;  // encoded first segments; empty = open
};

// Takes the first index, in table order, whose leading column gets at least one bound. For id >= 3
// AND id < 10, lower is the key of 3 and upper the key of 10; with only one of them the other end
// stays open.
std::optional<RangePlan> choose_range(const Table& t, const sql::Expr& where) {
    std::vector<Comparison> cmps;
    collect_comparisons(where, cmps);
    for (std::size_t i = 0; i < t.indexes().size(); ++i) {
        const TableIndex& ix = t.indexes()[i];
        // A descending segment reverses the key order, so lower and upper would trade places.
        if (ix.segments.empty() || !ix.segments[0].ascending) continue;
        const ColumnDef* col = ix.segments[0].column;
        if (!orders_like_values(col->type) || !can_encode_key(*col, t.format())) continue;
        RangePlan plan{i, {}, {}};
        for (const Comparison& c : cmps) {
            auto pos = t.column_position(*c.column);
            if (!pos || t.columns()[*pos] != col) continue;
            auto v = seek_value(*c.literal, *col);
            if (!v) continue;
            // Strict and inclusive operators give the same bound. With id > 5 the walk starts at
            // the entries for 5, and testing the WHERE drops them.
            Bytes& bound = c.op == sql::Op::Gt || c.op == sql::Op::Ge ? plan.lower : plan.upper;
            // The first bound for a side is kept. id > 5 AND id > 9 starts at 5, which reads more
            // rows than needed but misses none.
            if (!bound.empty()) continue;
            try {
                bound = encode_index_key({ix.segments[0]}, {*v}, t.format(), t.code_page());
            } catch (const Error&) {
                continue;
            }
        }
        if (!plan.lower.empty() || !plan.upper.empty()) return plan;
    }
    return std::nullopt;
}

}  // namespace

// Equalities are tried in the order they stand in the WHERE, and for each one the indexes in table
// order; the first pair that yields a key wins. The key covers only the leading segment, so on an
// index over (a, b) a seek for a = 1 returns the rows with any b.
std::optional<SeekPlan> choose_seek(const Table& t, const sql::Expr& where) {
    std::vector<std::pair<const std::string*, const Value*>> eqs;
    collect_equalities(where, eqs);
    for (const auto& [name, literal] : eqs) {
        auto pos = t.column_position(*name);
        if (!pos) continue;
        const ColumnDef* col = t.columns()[*pos];
        for (std::size_t i = 0; i < t.indexes().size(); ++i) {
            const TableIndex& ix = t.indexes()[i];
            if (ix.segments.empty() || ix.segments[0].column != col) continue;
            if (!can_encode_key(*col, t.format())) continue;
            auto v = seek_value(*literal, *col);
            // The literal does not suit the column, and another index on the same column would not
            // change that, so the next equality is tried.
            if (!v) break;
            try {
                Bytes key = encode_index_key({ix.segments[0]}, {*v}, t.format(), t.code_page());
                return SeekPlan{i, *pos, std::move(key)};
            } catch (const Error&) {
                continue;  // e.g. a value this collation cannot encode
            }
        }
    }
    return std::nullopt;
}

std::unique_ptr<RowSource> make_scan_source(PageSource& pages, std::shared_ptr<const Table> table) {
    return std::make_unique<ScanSource>(pages, std::move(table));
}

std::unique_ptr<RowSource> make_seek_source(PageSource& pages, std::shared_ptr<const Table> table, std::size_t index,
                                            Bytes key_prefix) {
    // Copied before key_prefix is moved away below; start and stop are the same bytes.
    Bytes stop = key_prefix;
    return std::make_unique<SeekSource>(pages, std::move(table), index, std::move(key_prefix), std::move(stop),
                                        SeekSource::Stop::Prefix);
}

std::unique_ptr<RowSource> make_where_source(PageSource& pages, std::shared_ptr<const Table> table,
                                             const sql::Expr& where) {
    // An equality is preferred to a range, even when a range on another index would also be
    // possible.
    if (auto seek = choose_seek(*table, where))
        return make_seek_source(pages, std::move(table), seek->index, seek->key_prefix);
    if (auto range = choose_range(*table, where))
        return std::make_unique<SeekSource>(pages, std::move(table), range->index, std::move(range->lower),
                                            std::move(range->upper), SeekSource::Stop::Upper);
    return nullptr;
}

// Names are checked here, so an unknown column fails when planning and not at the first row. A
// column listed twice gives two output positions.
SelectPlan plan_select(DbContext& ctx, sql::SelectStmt stmt) {
    SelectPlan plan;
    plan.table = ctx.table(stmt.table);
    const Table& t = *plan.table;
    if (stmt.star) {
        for (std::size_t i = 0; i < t.columns().size(); ++i) plan.output.push_back(i);
    } else {
        for (const std::string& name : stmt.columns) {
            auto pos = t.column_position(name);
            if (!pos) unknown_name(name, t);
            plan.output.push_back(*pos);
        }
    }
    if (stmt.where) {
        std::vector<std::string> names;
        sql::collect_columns(*stmt.where, names);
        for (const std::string& n : names)
            if (!t.column_position(n)) unknown_name(n, t);
        // Must come before the move below, which empties stmt.where. The seek holds positions and
        // its own key bytes, so it does not depend on the expression afterwards.
        plan.seek = choose_seek(t, *stmt.where);
        plan.where = std::shared_ptr<const sql::Expr>(std::move(stmt.where));
    }
    return plan;
}

// The plan's where is not applied here: rows from either source may still fail it.
std::unique_ptr<RowSource> open_plan(DbContext& ctx, const SelectPlan& plan) {
    if (plan.seek) return make_seek_source(ctx.pages(), plan.table, plan.seek->index, plan.seek->key_prefix);
    return make_scan_source(ctx.pages(), plan.table);
}

}  // namespace jet
