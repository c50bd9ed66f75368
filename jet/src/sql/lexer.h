#pragma once
// Tokens of the Jet SQL subset. Keywords are not told apart here: a plain
// word is a Word and the parser compares it case-insensitively.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "jet/value.h"

namespace jet::sql {

enum class TokenKind {
    Word,       // plain name or keyword
    Bracketed,  // [name]: text holds the name without brackets
    String,     // 'text' or "text": text holds the unquoted value
    Number,     // value holds Value::integer or Value::real
    Date,       // #...#: value holds Value::datetime
    Symbol,     // = <> < <= > >= + - * / & ( ) , ;
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;        // Word/Symbol: as written; Bracketed/String: the content
    Value value;             // Number/Date
    std::size_t offset = 0;  // byte offset in the statement text
    std::size_t length = 0;  // bytes the token spans in the text
};

// The whole statement as tokens, ending with one End token. Malformed
// tokens (unterminated strings, bad dates) are Error(SyntaxError).
std::vector<Token> tokenize(std::string_view text);

// "at line L, column C, near 'x'" for the token at offset (columns count
// characters, both 1-based); the end of the text reads "at the end of the statement".
std::string describe_place(std::string_view text, std::size_t offset);

// Throws Error(SyntaxError, "Syntax error: <what> <place>").
[[noreturn]] void syntax_error(std::string_view text, std::size_t offset, const std::string& what);

}  // namespace jet::sql
