/*
 * Parses a whole JSON text into a tree of values by recursive descent. parse() wraps the text in a
 * Parser, whose value() picks a branch by the next character and calls itself for nested arrays
 * and objects; bad input ends in an exception that gives the offset. Numbers stay as text, so a
 * comparison sees the digits as written, with no rounding. The parser holds only a view, so the
 * text must outlive the parse, while the finished tree owns its strings. The helpers share one
 * read position and leave it just past what they took.
 */
#pragma once
// A small JSON reader for the sidecar documents the table tests compare with.

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jsonlite {

struct Member;

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // String, or a Number's text as written
    std::vector<Value> items;
    // In document order. A struct of its own, not a std::pair: a pair may not
    // hold the still incomplete Value.
    std::vector<Member> members;

    bool is_null() const { return kind == Kind::Null; }
    // Returns nullptr for an absent key, which suits optional ones; operator[] throws instead.
    // With duplicate keys the first wins. The pointer leads into this Value and is good only while
    // its members stay unchanged.
    const Value* find(std::string_view key) const;
    const Value& operator[](std::string_view key) const {
        if (const Value* v = find(key)) return *v;
        throw std::runtime_error("missing key " + std::string(key));
    }
};

struct Member {
    std::string key;
    Value value;
};

// Defined down here because the loop needs the complete Member. The binding is a reference, so &v
// is the stored value's address and not that of a copy.
inline const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}
    Value parse() {
        Value v = value();
        // White space may follow the value, but anything else after it is an error.
        ws();
        if (i_ != s_.size()) fail("trailing data");
        return v;
    }

private:
    std::string_view s_;
    // Offset of the next unread character, also the position given in error messages.
    std::size_t i_ = 0;

    [[noreturn]] void fail(const char* what) {
        throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(i_));
    }
    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Skips white space, then takes c if it is next. Otherwise c is left unread, so callers can
    // probe for an optional comma or closing bracket.
    bool eat(char c) {
        ws();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail("unexpected character");
    }
    // Appends a code point as one to four UTF-8 bytes. For example 0xE9 takes the second branch:
    // 0xC0 | 3 gives C3, and 0x80 | 0x29 gives A9.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    unsigned hex4() {
        if (i_ + 4 > s_.size()) fail("short escape");
        unsigned v = unsigned(std::strtoul(std::string(s_.substr(i_, 4)).c_str(), nullptr, 16));
        i_ += 4;
        return v;
    }
    std::string string() {
        expect('"');
        std::string out;
        // Stops at the closing quote or at the end of the text; in the second case the expect()
        // after the loop fails, which catches an unterminated string. Bytes outside escapes are
        // copied unchanged, so UTF-8 passes through.
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) fail("bad escape");
            char e = s_[i_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': {
                    unsigned cp = hex4();
                    // Characters beyond 0xFFFF come as two escapes, joined here. D83D DE00 gives
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                        i_ += 2;
                        unsigned lo = hex4();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                // Covers the quote, the backslash and the slash, which stand for themselves.
                default: out += e;
            }
        }
        expect('"');
        return out;
    }
    Value value() {
        ws();
        if (i_ >= s_.size()) fail("unexpected end");
        Value v;
        char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Value::Kind::Object;
            // An empty object has to leave here, because the loop below demands at least one
            // member.
            if (eat('}')) return v;
            do {
                ws();
                std::string k = string();
                expect(':');
                v.members.push_back({std::move(k), value()});
            } while (eat(','));
            expect('}');
        } else if (c == '[') {
            ++i_;
            v.kind = Value::Kind::Array;
            if (eat(']')) return v;
            do v.items.push_back(value());
            while (eat(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Value::Kind::String;
            v.text = string();
        } else if (s_.substr(i_, 4) == "null") {
            // The kind is already Null by default. substr cuts off at the end of the text, so a
            // shorter rest merely compares unequal.
            i_ += 4;
        } else if (s_.substr(i_, 4) == "true") {
            i_ += 4;
            v.kind = Value::Kind::Bool;
            v.boolean = true;
        } else if (s_.substr(i_, 5) == "false") {
            i_ += 5;
            v.kind = Value::Kind::Bool;
        } else {
            // Takes the longest run of characters that a number can contain. If there are none,
            // the character cannot start a value.
            std::size_t start = i_;
            while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) ++i_;
            if (start == i_) fail("unexpected character");
            v.kind = Value::Kind::Number;
            v.text = std::string(s_.substr(start, i_ - start));
        }
        return v;
    }
};

inline Value parse(std::string_view s) { return Parser(s).parse(); }

}  // namespace jsonlite
