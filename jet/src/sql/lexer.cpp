#include "sql/lexer.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/convert.h"
#include "jet/error.h"

namespace jet::sql {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
// Bytes of UTF-8 sequences count as letters, so accented names work unbracketed.
bool is_word_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80;
}
bool is_word_char(char c) { return is_word_start(c) || is_digit(c); }

// The lexeme starting at offset, for "near '...'".
std::string lexeme_at(std::string_view text, std::size_t offset) {
    std::size_t end = offset;
    const char c = text[offset];
    auto run_to = [&](char close) {
        end = offset + 1;
        while (end < text.size() && text[end] != close && text[end] != '\n') ++end;
        if (end < text.size() && text[end] == close) ++end;
    };
    if (is_word_char(c)) {
        while (end < text.size() && (is_word_char(text[end]) || text[end] == '.')) ++end;
    } else if (c == '[') {
        run_to(']');
    } else if (c == '\'' || c == '"' || c == '#') {
        run_to(c);
    } else {
        end = offset + 1;
        if (end < text.size() &&
            ((c == '<' && (text[end] == '>' || text[end] == '=')) || (c == '>' && text[end] == '='))) {
            ++end;
        }
    }
    constexpr std::size_t kMax = 40;
    std::string out;
    bool cut = false;
    for (std::size_t i = offset; i < end; ++i) {
        if (out.size() >= kMax) {
            cut = true;
            break;
        }
        const auto u = static_cast<unsigned char>(text[i]);
        if (u < 0x20 || u == 0x7f) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += text[i];
        }
    }
    if (cut) {
        // Do not end inside a UTF-8 sequence.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) break;
            out.push_back(next());
        }
        Token end;
        end.kind = TokenKind::End;
        end.offset = text_.size();
        out.push_back(std::move(end));
        return out;
    }

private:
    Token next() {
        const std::size_t start = pos_;
        const char c = text_[pos_];
        Token t;
        t.offset = start;
        if (is_word_start(c)) {
            while (pos_ < text_.size() && is_word_char(text_[pos_])) ++pos_;
            t.kind = TokenKind::Word;
            t.text = std::string(text_.substr(start, pos_ - start));
        } else if (is_digit(c) || (c == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]))) {
            number(t);
        } else if (c == '[') {
            bracketed(t);
        } else if (c == '\'' || c == '"') {
            quoted(t, c);
        } else if (c == '#') {
            date(t);
        } else {
            symbol(t);
        }
        t.length = pos_ - start;
        return t;
    }

    void number(Token& t) {
        const std::size_t start = pos_;
        bool real = false;
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            real = true;
            ++pos_;
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            std::size_t p = pos_ + 1;
            if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
            if (p < text_.size() && is_digit(text_[p])) {
                real = true;
                pos_ = p;
                while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            }
        }
        // "28abc" or "1.2.3" is not a number followed by something else.
        if (pos_ < text_.size() && (is_word_char(text_[pos_]) || text_[pos_] == '.')) {
            syntax_error(text_, start, "malformed number");
        }
        const std::string_view s = text_.substr(start, pos_ - start);
        t.kind = TokenKind::Number;
        t.text = std::string(s);
        if (!real) {
            std::int64_t v = 0;
            const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
                t.value = Value::integer(v);
                return;
            }
            // Too large for an integer: Jet reads it as a floating-point number.
        }
        double d = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow is no number at all.
            const auto e = s.find_first_of("eE");
            if (e != std::string_view::npos && s.find('-', e) != std::string_view::npos) {
                t.value = Value::real(0.0);
                return;
            }
            syntax_error(text_, start, "number out of range");
        }
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) syntax_error(text_, start, "malformed number");
        t.value = Value::real(d);
    }

    // The text between the opening character at pos_ and the next `close`; pos_ moves past it.
    std::string_view delimited(char close, const char* missing) {
        const std::size_t start = pos_++;
        const std::size_t end = text_.find(close, pos_);
        if (end == std::string_view::npos) syntax_error(text_, start, missing);
        const std::string_view body = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return body;
    }

    void bracketed(Token& t) {
        const std::size_t start = pos_;
        const std::string_view name = delimited(']', "missing ']' after a bracketed name");
        // Characters Jet does not allow in names.
        if (name.empty()) syntax_error(text_, start, "empty name in brackets");
        if (name.front() == ' ') syntax_error(text_, start, "a name may not start with a space");
        for (char ch : name) {
            const auto u = static_cast<unsigned char>(ch);
            if (u < 0x20 || u == 0x7f || ch == '[' || ch == '.' || ch == '!' || ch == '`') {
                syntax_error(text_, start, "character not allowed in a name");
            }
        }
        t.kind = TokenKind::Bracketed;
        t.text = std::string(name);
    }

    void quoted(Token& t, char q) {
        const std::size_t start = pos_++;
        std::string value;
        for (;;) {
            if (pos_ >= text_.size()) syntax_error(text_, start, "unterminated string");
            const char ch = text_[pos_++];
            if (ch == q) {
                if (pos_ < text_.size() && text_[pos_] == q) {  // doubled quote
                    value += q;
                    ++pos_;
                    continue;
                }
                break;
            }
            value += ch;
        }
        t.kind = TokenKind::String;
        t.text = std::move(value);
    }

    void date(Token& t) {
        const std::size_t start = pos_;
        const std::string_view body = delimited('#', "missing '#' after a date");
        const auto d = parse_date_text(body);
        if (!d) syntax_error(text_, start, "malformed date");
        t.kind = TokenKind::Date;
        t.text = std::string(body);
        t.value = Value::datetime(*d);
    }

    void symbol(Token& t) {
        const std::size_t start = pos_;
        const char c = text_[pos_++];
        const char n = pos_ < text_.size() ? text_[pos_] : '\0';
        std::string s(1, c);
        switch (c) {
            case '<':
                if (n == '>' || n == '=') {
                    s += n;
                    ++pos_;
                }
                break;
            case '>':
                if (n == '=') {
                    s += n;
                    ++pos_;
                }
                break;
            case '=':
            case '+':
            case '-':
            case '*':
            case '/':
            case '&':
            case '(':
            case ')':
            case ',':
            case ';': break;
            default: syntax_error(text_, start, "unexpected character");
        }
        t.kind = TokenKind::Symbol;
        t.text = std::move(s);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) { return Lexer(text).run(); }

std::string describe_place(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((u & 0xC0) != 0x80) {  // count characters, not UTF-8 bytes
            ++column;
        }
    }
    std::size_t tail = offset;
    while (tail < text.size() && is_space(text[tail])) ++tail;
    const std::string where = "line " + std::to_string(line) + ", column " + std::to_string(column);
    if (tail >= text.size()) return "at the end of the statement (" + where + ")";
    return "at " + where + ", near '" + lexeme_at(text, offset) + "'";
}

void syntax_error(std::string_view text, std::size_t offset, const std::string& what) {
    throw Error(errc::SyntaxError, "Syntax error: " + what + " " + describe_place(text, offset));
}

}  // namespace jet::sql
