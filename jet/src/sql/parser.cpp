#include "sql/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/text_util.h"
#include "jet/error.h"
#include "sql/lexer.h"

namespace jet::sql {
namespace {

// Words that cannot be a plain name: the subset's keywords, and Jet's
// keywords outside it, so "SELECT DISTINCT a" fails at DISTINCT, not at "a".
constexpr std::array<std::string_view, 57> kReserved = {
    "ADD",        "ALL",       "ALTER",      "AND",     "AS",         "ASC",         "BETWEEN", "BY",     "COLUMN",
    "CONSTRAINT", "CREATE",    "DELETE",     "DESC",    "DISTINCT",   "DISTINCTROW", "DROP",    "EXISTS", "FALSE",
    "FROM",       "GROUP",     "HAVING",     "IN",      "INDEX",      "INNER",       "INSERT",  "INTO",   "IS",
    "JOIN",       "KEY",       "LEFT",       "LIKE",    "MOD",        "NOT",         "NULL",    "ON",     "OR",
    "ORDER",      "OUTER",     "PARAMETERS", "PRIMARY", "REFERENCES", "RIGHT",       "SELECT",  "SET",    "TABLE",
    "TOP",        "TRANSFORM", "TRUE",       "UNION",   "UNIQUE",     "UPDATE",      "VALUES",  "WHERE",  "WITH",
    "XOR",        "EQV",       "IMP",
};

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 0x20);
        if (y >= 'a' && y <= 'z') y = char(y - 0x20);
        if (x != y) return false;
    }
    return true;
}

bool is_reserved(std::string_view w) {
    // Every reserved word is ASCII; a plain ASCII word is compared directly
    // (called for every name of every statement), anything else as before.
    const bool ascii = std::none_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!ascii)
        return std::any_of(kReserved.begin(), kReserved.end(), [&](std::string_view r) { return iequals(w, r); });
    // Lengths of the reserved words by first letter: most names match none.
    static constexpr std::array<std::uint16_t, 26> kLengths = [] {
        std::array<std::uint16_t, 26> m{};
        for (std::string_view r : kReserved) m[std::size_t(r[0] - 'A')] |= std::uint16_t(1u << r.size());
        return m;
    }();
    if (w.size() < 2 || w.size() > 15) return false;
    const char first = (w[0] >= 'a' && w[0] <= 'z') ? char(w[0] - 0x20) : w[0];
    if (first < 'A' || first > 'Z' || !(kLengths[std::size_t(first - 'A')] & (1u << w.size()))) return false;
    for (std::string_view r : kReserved)
        if (r.size() == w.size() && r[0] == first && ascii_iequals(w, r)) return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text), toks_(tokenize(text)) {}

    Statement statement() {
        const Token& t = peek();
        Statement out;
        if (is_word("SELECT")) {
            out = select();
        } else if (is_word("UPDATE")) {
            out = update();
        } else if (is_word("INSERT")) {
            out = insert();
        } else if (is_word("DELETE")) {
            out = remove();
        } else if (is_word("ALTER")) {
            out = alter();
        } else if (t.kind == TokenKind::End) {
            fail("empty statement");
        } else {
            fail("expected SELECT, UPDATE, INSERT, DELETE or ALTER TABLE");
        }
        accept_symbol(";");
        if (peek().kind != TokenKind::End) fail("unexpected text after the statement");
        return out;
    }

private:
    // --- token helpers ---
    const Token& peek(std::size_t ahead = 0) const {
        const std::size_t i = pos_ + ahead;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    const Token& take() {
        const Token& t = toks_[pos_];
        if (pos_ + 1 < toks_.size()) ++pos_;
        return t;
    }
    bool is_word(std::string_view w, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == TokenKind::Word && iequals(t.text, w);
    }
    bool is_symbol(std::string_view s) const {
        const Token& t = peek();
        return t.kind == TokenKind::Symbol && t.text == s;
    }
    bool accept_word(std::string_view w) {
        if (!is_word(w)) return false;
        take();
        return true;
    }
    bool accept_symbol(std::string_view s) {
        if (!is_symbol(s)) return false;
        take();
        return true;
    }
    void expect_word(std::string_view w) {
        if (!accept_word(w)) fail("expected " + std::string(w));
    }
    void expect_symbol(std::string_view s) {
        if (!accept_symbol(s)) fail("expected '" + std::string(s) + "'");
    }
    [[noreturn]] void fail(const std::string& what) const { syntax_error(text_, peek().offset, what); }

    // A table or column name: plain (not a reserved word) or [bracketed].
    std::string name(const char* what) {
        const Token& t = peek();
        if (t.kind == TokenKind::Bracketed) return take().text;
        if (t.kind == TokenKind::Word && !is_reserved(t.text)) return take().text;
        fail(std::string("expected ") + what);
    }

    // --- statements ---
    SelectStmt select() {
        take();
        SelectStmt s;
        if (accept_symbol("*")) {
            s.star = true;
        } else {
            do {
                s.columns.push_back(name("a column name or '*'"));
            } while (accept_symbol(","));
        }
        expect_word("FROM");
        s.table = name("a table name");
        if (accept_word("WHERE")) s.where = expression();
        return s;
    }

    UpdateStmt update() {
        take();
        UpdateStmt s;
        s.table = name("a table name");
        expect_word("SET");
        do {
            std::string col = name("a column name");
            expect_symbol("=");
            s.sets.emplace_back(std::move(col), expression());
        } while (accept_symbol(","));
        if (accept_word("WHERE")) s.where = expression();
        return s;
    }

    InsertStmt insert() {
        take();
        expect_word("INTO");
        InsertStmt s;
        s.table = name("a table name");
        if (accept_symbol("(")) {
            do {
                s.columns.push_back(name("a column name"));
            } while (accept_symbol(","));
            expect_symbol(")");
        }
        const std::size_t values_at = peek().offset;
        expect_word("VALUES");
        expect_symbol("(");
        do {
            s.values.push_back(expression());
        } while (accept_symbol(","));
        expect_symbol(")");
        if (!s.columns.empty() && s.columns.size() != s.values.size()) {
            syntax_error(text_, values_at,
                         "INSERT names " + std::to_string(s.columns.size()) + " columns but gives " +
                             std::to_string(s.values.size()) + " values");
        }
        return s;
    }

    DeleteStmt remove() {
        take();
        accept_symbol("*");  // Jet's "DELETE * FROM t"
        expect_word("FROM");
        DeleteStmt s;
        s.table = name("a table name");
        if (accept_word("WHERE")) s.where = expression();
        return s;
    }

    Statement alter() {
        take();
        expect_word("TABLE");
        std::string table = name("a table name");
        if (accept_word("ADD")) {
            accept_word("COLUMN");
            AlterAddStmt s;
            s.table = std::move(table);
            s.column = name("a column name");
            s.type = type_spec();
            return s;
        }
        if (accept_word("DROP")) {
            accept_word("COLUMN");
            AlterDropStmt s;
            s.table = std::move(table);
            s.column = name("a column name");
            return s;
        }
        fail("expected ADD or DROP");
    }

    // An integer argument of a type, e.g. the 50 of TEXT(50).
    long type_argument(long lo, long hi, const char* what) {
        const Token& t = peek();
        if (t.kind != TokenKind::Number || !t.value.is<std::int64_t>()) fail(std::string("expected ") + what);
        const std::int64_t v = t.value.as<std::int64_t>();
        if (v < lo || v > hi) {
            fail(std::string(what) + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        take();
        return static_cast<long>(v);
    }

    TypeSpec type_spec() {
        const Token& t = peek();
        if (t.kind != TokenKind::Word) fail("expected a type name");
        const std::string w = t.text;
        auto any = [&](std::initializer_list<const char*> names) {
            for (const char* n : names) {
                if (iequals(w, n)) return true;
            }
            return false;
        };
        TypeSpec s;
        enum class Args { None, Length, PrecisionScale } args = Args::None;
        if (any({"VARCHAR", "TEXT", "CHAR"})) {
            s.type = ColumnType::Text;
            args = Args::Length;
        } else if (any({"MEMO", "LONGTEXT"})) {
            s.type = ColumnType::Memo;
        } else if (any({"INTEGER", "INT", "LONG"})) {
            s.type = ColumnType::Long;
        } else if (any({"SHORT", "SMALLINT"})) {
            s.type = ColumnType::Integer;
        } else if (any({"BYTE", "TINYINT"})) {
            s.type = ColumnType::Byte;
        } else if (any({"BIT", "YESNO", "LOGICAL"})) {
            s.type = ColumnType::Boolean;
        } else if (any({"DOUBLE", "FLOAT"})) {
            s.type = ColumnType::Double;
        } else if (any({"SINGLE", "REAL"})) {
            s.type = ColumnType::Single;
        } else if (any({"CURRENCY", "MONEY"})) {
            s.type = ColumnType::Currency;
        } else if (any({"DATETIME", "DATE", "TIME"})) {
            s.type = ColumnType::DateTime;
        } else if (any({"COUNTER", "AUTOINCREMENT"})) {
            s.type = ColumnType::Long;
            s.autoincrement = true;
        } else if (any({"GUID"})) {
            s.type = ColumnType::Guid;
        } else if (any({"BINARY", "VARBINARY"})) {
            s.type = ColumnType::Binary;
            args = Args::Length;
        } else if (any({"LONGBINARY", "OLEOBJECT"})) {
            s.type = ColumnType::OLE;
        } else if (any({"DECIMAL", "NUMERIC"})) {
            s.type = ColumnType::Numeric;
            args = Args::PrecisionScale;
        } else {
            fail("unknown type name");
        }
        take();
        if (args == Args::Length) {
            s.length = 255;
            if (accept_symbol("(")) {
                s.length = static_cast<std::uint16_t>(type_argument(1, 255, "a length"));
                expect_symbol(")");
            }
        } else if (args == Args::PrecisionScale) {
            if (accept_symbol("(")) {
                s.precision = static_cast<std::uint8_t>(type_argument(1, 28, "a precision"));
                s.scale = 0;
                if (accept_symbol(",")) {
                    s.scale = static_cast<std::uint8_t>(type_argument(0, s.precision, "a scale"));
                }
                expect_symbol(")");
            }
        }
        if (is_word("WITH")) {
            if (s.type != ColumnType::Text && s.type != ColumnType::Memo) {
                fail("WITH COMPRESSION applies to text and memo columns only");
            }
            take();
            if (!accept_word("COMPRESSION") && !accept_word("COMP")) fail("expected COMPRESSION");
            s.compression = true;
        }
        return s;
    }

    // --- expressions, loosest first: OR, AND, NOT, comparison, &, + -, * /, unary - ---
    ExprPtr make(Expr::Kind kind, std::size_t position) {
        // Bounds the tree, whose evaluation and destruction recurse.
        if (++nodes_ > kMaxNodes) syntax_error(text_, position, "statement too complex");
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->position = position;
        return e;
    }
    ExprPtr binary(Op op, ExprPtr l, ExprPtr r, std::size_t position) {
        auto e = make(Expr::Kind::Binary, position);
        e->op = op;
        e->left = std::move(l);
        e->right = std::move(r);
        return e;
    }

    // Deep nesting ends as an error, not a stack overflow.
    struct Depth {
        explicit Depth(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("expression nested too deeply");
        }
        ~Depth() { --p_.depth_; }
        Parser& p_;
    };
    static constexpr int kMaxDepth = 200;
    static constexpr int kMaxNodes = 2000;

    ExprPtr expression() {
        Depth d(*this);
        ExprPtr l = conjunction();
        while (is_word("OR")) {
            const std::size_t at = take().offset;
            l = binary(Op::Or, std::move(l), conjunction(), at);
        }
        return l;
    }
    ExprPtr conjunction() {
        ExprPtr l = negation();
        while (is_word("AND")) {
            const std::size_t at = take().offset;
            l = binary(Op::And, std::move(l), negation(), at);
        }
        return l;
    }
    ExprPtr negation() {
        if (is_word("NOT")) {
            Depth d(*this);
            const std::size_t at = take().offset;
            auto e = make(Expr::Kind::Unary, at);
            e->op = Op::Not;
            e->left = negation();
            return e;
        }
        return comparison();
    }
    ExprPtr comparison() {
        ExprPtr l = concatenation();
        for (;;) {
            if (is_word("IS")) {
                const std::size_t at = take().offset;
                auto e = make(Expr::Kind::IsNull, at);
                e->negated = accept_word("NOT");
                expect_word("NULL");
                e->left = std::move(l);
                l = std::move(e);
                continue;
            }
            const Token& t = peek();
            if (t.kind != TokenKind::Symbol) break;
            Op op;
            if (t.text == "=") op = Op::Eq;
            else if (t.text == "<>") op = Op::Ne;
            else if (t.text == "<") op = Op::Lt;
            else if (t.text == "<=") op = Op::Le;
            else if (t.text == ">") op = Op::Gt;
            else if (t.text == ">=") op = Op::Ge;
            else break;
            const std::size_t at = take().offset;
            l = binary(op, std::move(l), concatenation(), at);
        }
        return l;
    }
    ExprPtr concatenation() {
        ExprPtr l = additive();
        while (is_symbol("&")) {
            const std::size_t at = take().offset;
            l = binary(Op::Concat, std::move(l), additive(), at);
        }
        return l;
    }
    ExprPtr additive() {
        ExprPtr l = multiplicative();
        while (is_symbol("+") || is_symbol("-")) {
            const Token& t = take();
            const Op op = t.text == "+" ? Op::Add : Op::Sub;
            l = binary(op, std::move(l), multiplicative(), t.offset);
        }
        return l;
    }
    ExprPtr multiplicative() {
        ExprPtr l = unary();
        while (is_symbol("*") || is_symbol("/")) {
            const Token& t = take();
            const Op op = t.text == "*" ? Op::Mul : Op::Div;
            l = binary(op, std::move(l), unary(), t.offset);
        }
        return l;
    }
    ExprPtr unary() {
        if (is_symbol("-")) {
            Depth d(*this);
            const std::size_t at = take().offset;
            // A minus before a number literal folds into it, so -9223372036854775808 stays an integer.
            const Token& n = peek();
            if (n.kind == TokenKind::Number) {
                auto e = make(Expr::Kind::Literal, at);
                if (n.value.is<std::int64_t>()) {
                    e->literal = Value::integer(-n.value.as<std::int64_t>());
                } else if (n.text == "9223372036854775808") {
                    e->literal = Value::integer(std::numeric_limits<std::int64_t>::min());
                } else {
                    e->literal = Value::real(-n.value.as<double>());
                }
                take();
                return e;
            }
            auto e = make(Expr::Kind::Unary, at);
            e->op = Op::Neg;
            e->left = unary();
            return e;
        }
        return primary();
    }
    ExprPtr primary() {
        const Token& t = peek();
        switch (t.kind) {
            case TokenKind::Number:
            case TokenKind::Date: {
                auto e = make(Expr::Kind::Literal, t.offset);
                e->literal = t.value;
                take();
                return e;
            }
            case TokenKind::String: {
                auto e = make(Expr::Kind::Literal, t.offset);
                e->literal = Value::text(t.text);
                take();
                return e;
            }
            case TokenKind::Bracketed: {
                auto e = make(Expr::Kind::Column, t.offset);
                e->column = t.text;
                take();
                return e;
            }
            case TokenKind::Word: {
                auto e = make(Expr::Kind::Literal, t.offset);
                if (iequals(t.text, "NULL")) {
                    e->literal = Value::null();
                } else if (iequals(t.text, "TRUE")) {
                    e->literal = Value::boolean(true);
                } else if (iequals(t.text, "FALSE")) {
                    e->literal = Value::boolean(false);
                } else if (is_reserved(t.text)) {
                    fail("expected an expression");
                } else {
                    // A word followed by '(' would be a function call: not in the subset.
                    if (peek(1).kind == TokenKind::Symbol && peek(1).text == "(") fail("functions are not supported");
                    e->kind = Expr::Kind::Column;
                    e->column = t.text;
                }
                take();
                return e;
            }
            case TokenKind::Symbol:
                if (t.text == "(") {
                    take();
                    ExprPtr e = expression();
                    expect_symbol(")");
                    return e;
                }
                break;
            case TokenKind::End: break;
        }
        fail("expected an expression");
    }

    std::string_view text_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    int nodes_ = 0;
};

}  // namespace

Statement parse_statement(std::string_view text) { return Parser(text).statement(); }

namespace {

bool plain_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool plain_digit(char c) { return c >= '0' && c <= '9'; }
bool plain_word_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool plain_word_char(char c) { return plain_word_start(c) || plain_digit(c); }

// The lexer's and parser's rules for the few tokens a plain INSERT holds;
// every method returns false on anything else.
class PlainReader {
public:
    explicit PlainReader(std::string_view s, std::size_t at = 0) : s_(s), i_(at) {}
    std::size_t position() const { return i_; }

    bool keyword(const char* k) {
        std::string_view w;
        return word(w) && ascii_iequals(w, k);
    }
    bool symbol(char c) {
        space();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool at_symbol(char c) {
        space();
        return i_ < s_.size() && s_[i_] == c;
    }
    bool name(std::string_view& out) {
        space();
        if (i_ < s_.size() && s_[i_] == '[') {
            const std::size_t end = s_.find(']', i_ + 1);
            if (end == std::string_view::npos) return false;
            const std::string_view n = s_.substr(i_ + 1, end - i_ - 1);
            if (n.empty() || n.front() == ' ') return false;
            for (char ch : n) {
                const auto u = static_cast<unsigned char>(ch);
                if (u < 0x20 || u >= 0x7f || ch == '[' || ch == '.' || ch == '!' || ch == '`') return false;
            }
            out = n;
            i_ = end + 1;
            return true;
        }
        std::string_view w;
        if (!word(w)) return false;
        for (char ch : w)
            if (static_cast<unsigned char>(ch) >= 0x80) return false;
        if (is_reserved(w)) return false;
        out = w;
        return true;
    }
    bool literal(Value& v) {
        space();
        if (i_ >= s_.size()) return false;
        char c = s_[i_];
        if (c == '\'' || c == '"') return quoted(v, c);
        if (plain_word_start(c)) {
            std::string_view w;
            word(w);
            if (ascii_iequals(w, "NULL")) v = Value::null();
            else if (ascii_iequals(w, "TRUE")) v = Value::boolean(true);
            else if (ascii_iequals(w, "FALSE")) v = Value::boolean(false);
            else return false;
            return true;
        }
        const bool negative = c == '-';
        if (negative) {
            ++i_;
            space();
            if (i_ >= s_.size()) return false;
            c = s_[i_];
        }
        if (!plain_digit(c) && !(c == '.' && i_ + 1 < s_.size() && plain_digit(s_[i_ + 1]))) return false;
        const std::size_t start = i_;
        bool real = false;
        while (i_ < s_.size() && plain_digit(s_[i_])) ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            real = true;
            ++i_;
            while (i_ < s_.size() && plain_digit(s_[i_])) ++i_;
        }
        // Exponents, and what the lexer calls malformed, take the general path.
        if (i_ < s_.size() && (plain_word_char(s_[i_]) || s_[i_] == '.')) return false;
        const char* b = s_.data() + start;
        const char* e = s_.data() + i_;
        if (!real) {
            std::int64_t n = 0;
            const auto r = std::from_chars(b, e, n);
            if (r.ec != std::errc() || r.ptr != e) return false;
            v = Value::integer(negative ? -n : n);
            return true;
        }
        double d = 0;
        const auto r = std::from_chars(b, e, d);
        if (r.ec != std::errc() || r.ptr != e) return false;
        v = Value::real(negative ? -d : d);
        return true;
    }
    bool at_end() {
        space();
        if (i_ < s_.size() && s_[i_] == ';') ++i_;
        space();
        return i_ == s_.size();
    }

private:
    void space() {
        while (i_ < s_.size() && plain_space(s_[i_])) ++i_;
    }
    bool word(std::string_view& w) {
        space();
        if (i_ >= s_.size() || !plain_word_start(s_[i_])) return false;
        const std::size_t start = i_;
        while (i_ < s_.size() && plain_word_char(s_[i_])) ++i_;
        w = s_.substr(start, i_ - start);
        return true;
    }
    bool quoted(Value& v, char q) {
        std::string text;
        ++i_;
        for (;;) {
            const std::size_t end = s_.find(q, i_);
            if (end == std::string_view::npos) return false;
            text.append(s_.data() + i_, end - i_);
            i_ = end + 1;
            if (i_ < s_.size() && s_[i_] == q) {  // doubled quote
                text += q;
                ++i_;
                continue;
            }
            break;
        }
        v = Value::text(std::move(text));
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

bool parse_plain_insert(std::string_view text, PlainInsert& out) {
    out.values.clear();
    std::size_t values_at = 0;
    const bool same_head = !out.head.empty() && text.size() > out.head.size() &&
                           text.compare(0, out.head.size(), out.head) == 0;
    if (same_head) {
        values_at = out.head.size();
    } else {
        out.head.clear();
        out.table = {};
        out.columns.clear();
        PlainReader r(text);
        if (!r.keyword("INSERT") || !r.keyword("INTO") || !r.name(out.table)) return false;
        if (r.symbol('(')) {
            do {
                std::string_view c;
                if (!r.name(c)) return false;
                out.columns.push_back(c);
            } while (r.symbol(','));
            if (!r.symbol(')')) return false;
        }
        if (!r.keyword("VALUES") || !r.symbol('(')) return false;
        values_at = r.position();
    }
    PlainReader r(text, values_at);
    do {
        out.values.emplace_back();
        if (!r.literal(out.values.back())) return false;
        // A value followed by an operator is an expression.
        if (!r.at_symbol(',') && !r.at_symbol(')')) return false;
    } while (r.symbol(','));
    if (!r.symbol(')') || !r.at_end()) return false;
    if (!out.columns.empty() && out.columns.size() != out.values.size()) return false;
    if (!same_head) {
        // Names now point into the kept head.
        out.head.assign(text.substr(0, values_at));
        auto rebase = [&](std::string_view v) {
            return std::string_view(out.head.data() + (v.data() - text.data()), v.size());
        };
        out.table = rebase(out.table);
        for (std::string_view& c : out.columns) c = rebase(c);
    }
    return true;
}

std::vector<ScriptStatement> split_script(std::string_view script) {
    std::vector<ScriptStatement> out;
    std::string piece;   // the current statement, comments blanked out
    int line = 1;        // line of the current character
    int start_line = 1;  // line of the piece's first non-blank character
    bool blank = true;
    enum class State { Code, Quote, Bracket, Date, Comment } state = State::Code;
    char quote = 0;

    auto flush = [&] {
        if (!blank) {
            // Trim surrounding white space; the text starts at its first character.
            const auto b = piece.find_first_not_of(" \t\r\n\f\v");
            const auto e = piece.find_last_not_of(" \t\r\n\f\v");
            out.push_back({piece.substr(b, e - b + 1), start_line});
        }
        piece.clear();
        blank = true;
    };

    // Characters are copied into piece in runs; a comment ends one.
    constexpr std::size_t kInComment = std::size_t(-1);
    std::size_t run = 0;
    auto take = [&](std::size_t end) {
        if (run != kInComment && end > run) piece.append(script.data() + run, end - run);
    };
    // Runs of ordinary code, strings and comments are skipped whole.
    static constexpr auto kCodeStop = [] {
        std::array<bool, 256> t{};
        for (unsigned char ch : std::string_view("-;'\"[#\n")) t[ch] = true;
        return t;
    }();
    const char* const s = script.data();
    const std::size_t n = script.size();
    std::size_t i = 0;
    while (i < n) {
        char c = s[i];
        switch (state) {
            case State::Comment: {
                const auto* nl = static_cast<const char*>(std::memchr(s + i, '\n', n - i));
                if (!nl) {
                    i = n;
                    continue;
                }
                i = std::size_t(nl - s);
                c = '\n';
                state = State::Code;
                run = i;  // the newline stays
                break;
            }
            case State::Quote: {
                const auto* q = static_cast<const char*>(std::memchr(s + i, quote, n - i));
                const std::size_t end = q ? std::size_t(q - s) : n;
                line += int(std::count(s + i, s + end, '\n'));
                i = end;
                if (!q) continue;
                c = quote;
                state = State::Code;  // a doubled quote re-enters at once
                break;
            }
            case State::Bracket:
            case State::Date:
                // Names and dates never span lines; a newline ends an unclosed one.
                if (c == (state == State::Bracket ? ']' : '#') || c == '\n') state = State::Code;
                break;
            case State::Code:
                if (!blank) {
                    while (i < n && !kCodeStop[static_cast<unsigned char>(s[i])]) ++i;
                    if (i == n) continue;
                    c = s[i];
                }
                if (c == '-' && i + 1 < n && s[i + 1] == '-') {
                    take(i);
                    run = kInComment;
                    state = State::Comment;
                    i += 2;
                    continue;
                }
                if (c == ';') {
                    take(i);
                    flush();
                    run = i + 1;
                    break;
                }
                if (c == '\'' || c == '"') {
                    state = State::Quote;
                    quote = c;
                } else if (c == '[') {
                    state = State::Bracket;
                } else if (c == '#') {
                    state = State::Date;
                }
                if (blank && !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')) {
                    blank = false;
                    start_line = line;
                }
                break;
        }
        if (c == '\n') ++line;
        ++i;
    }
    take(script.size());
    flush();
    return out;
}

}  // namespace jet::sql
