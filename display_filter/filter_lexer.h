#pragma once
// The display filter's words: field names and unquoted values (one run of
// letters, digits and "_-.:/", which holds names, numbers, addresses with
// their prefix and byte strings; ".." always stands apart, as in 80..90),
// quoted strings with their escapes, operators and brackets. Columns are
// 1-based and count characters (code points), as the user sees the text.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::display_filter {

enum class TokenKind : std::uint8_t {
    Word,          // a name, a keyword or an unquoted value
    String,        // a quoted string, its escapes undone
    Char,          // a character constant, 'a' or '\x50'
    Equal,         // == eq any_eq
    NotEqual,      // != ne all_ne
    AllEqual,      // === all_eq
    AnyNotEqual,   // !== ~= any_ne
    Less,          // < lt
    Greater,       // > gt
    LessEqual,     // <= le
    GreaterEqual,  // >= ge
    And,           // && and
    Or,            // || or
    Not,           // ! not
    Contains,      // contains
    Matches,       // matches ~
    In,            // in
    OpenParen,
    CloseParen,
    OpenBrace,
    CloseBrace,
    Comma,
    OpenBracket,  // [ of a slice, eth.src[0:3]
    CloseBracket,
    Range,  // ..
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // the word, or the string's bytes; the operator as written
    int column = 0;
};

struct LexResult {
    std::vector<Token> tokens;  // ends with an End token
    std::string error;          // empty when the text was read whole
    int error_column = 0;
};

// `text` is UTF-8.
LexResult lex_filter(const std::string& text);

// How a token reads in a message: as written ("==", "eq", "!", "not").
const char* token_spelling(const Token& token);

}  // namespace kestrune::display_filter
