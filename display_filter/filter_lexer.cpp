/*
 * Cuts a display filter's text into tokens in one pass from left to right, with no regard to
 * whether their order makes sense. lex_filter() runs a Lexer once: run() skips white space, notes
 * the column, and next() picks the reading by the first character: string, character constant,
 * word or operator. A successful reading moves the shared position past what it took. The first
 * failure stores a message and ends the run; otherwise an End token closes the list, so its reader
 * can stop on a token instead of an index.
 */
#include "display_filter/filter_lexer.h"

#include <string_view>

namespace kestrune::display_filter {
namespace {

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':' || c == '/';
}

// -1 for anything else, which escape() uses to find where the digits stop.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Keyword {
    std::string_view word;
    TokenKind kind;
};

// Compared with the whole word and with its case: "and" is an operator, "AND" and "android" stay
// words.
constexpr Keyword kKeywords[] = {
    {"and", TokenKind::And},
    {"or", TokenKind::Or},
    {"not", TokenKind::Not},
    {"eq", TokenKind::Equal},
    {"any_eq", TokenKind::Equal},
    {"ne", TokenKind::NotEqual},
    {"all_ne", TokenKind::NotEqual},
    {"all_eq", TokenKind::AllEqual},
    {"any_ne", TokenKind::AnyNotEqual},
    {"lt", TokenKind::Less},
    {"gt", TokenKind::Greater},
    {"le", TokenKind::LessEqual},
    {"ge", TokenKind::GreaterEqual},
    {"contains", TokenKind::Contains},
    {"matches", TokenKind::Matches},
    {"in", TokenKind::In},
};

// Operators, longest first so that "===" is not read as "==" and "=".
struct Symbol {
    std::string_view text;
    TokenKind kind;
};

// The first match wins, so a symbol has to stand before each shorter one it starts with: "!==",
// then "!=", then "!".
constexpr Symbol kSymbols[] = {
    {"===", TokenKind::AllEqual},    {"!==", TokenKind::AnyNotEqual}, {"==", TokenKind::Equal},
    {"!=", TokenKind::NotEqual},     {"~=", TokenKind::AnyNotEqual},  {"<=", TokenKind::LessEqual},
    {">=", TokenKind::GreaterEqual}, {"&&", TokenKind::And},          {"||", TokenKind::Or},
    {"..", TokenKind::Range},        {"<", TokenKind::Less},          {">", TokenKind::Greater},
    {"!", TokenKind::Not},           {"~", TokenKind::Matches},       {"(", TokenKind::OpenParen},
    {")", TokenKind::CloseParen},    {"{", TokenKind::OpenBrace},     {"}", TokenKind::CloseBrace},
    {",", TokenKind::Comma},         {"[", TokenKind::OpenBracket},   {"]", TokenKind::CloseBracket},
};

class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    LexResult run() {
        LexResult out;
        while (true) {
            while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
            if (pos_ >= text_.size()) break;
            Token token;
            token.column = column_at(pos_);
            if (!next(token)) {
                out.error = error_;
                // 0 means the failure gave no place of its own; the token's start stands in.
                out.error_column = error_column_ ? error_column_ : token.column;
                return out;
            }
            out.tokens.push_back(std::move(token));
        }
        Token end;
        // One past the last character: 4 for "tcp".
        end.column = column_at(text_.size());
        out.tokens.push_back(end);
        return out;
    }

private:
    static bool is_space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // Characters before byte `pos`, plus one: a UTF-8 continuation byte
    // starts no character. Counted incrementally, as tokens come in order.
    int column_at(std::size_t pos) {
        // Positions have to be asked for in rising order: an earlier one gets the count already
        // reached. For "é ==" the two bytes of é count once, so the operator at byte 3 is in
        // column 3.
        while (counted_ < pos && counted_ < text_.size()) {
            if ((static_cast<unsigned char>(text_[counted_]) & 0xC0) != 0x80) ++column_;
            ++counted_;
        }
        return column_ + 1;
    }

    // Returns false so that a caller can fail and return in one statement.
    bool fail(std::string message, int column = 0) {
        error_ = std::move(message);
        error_column_ = column;
        return false;
    }

    bool next(Token& token) {
        const char c = text_[pos_];
        if (c == '"') return quoted(token, false);
        // Tested before words, since r is a word character too and r"a" would otherwise become the
        // word r and a plain string.
        if ((c == 'r' || c == 'R') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            ++pos_;
            return quoted(token, true);
        }
        if (c == '\'') return character(token);
        if (word_char(c) && !(c == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.')) {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && word_char(text_[pos_])) {
                // ".." ends a word: 80..90 is a range of two numbers.
                if (text_[pos_] == '.' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '.') break;
                ++pos_;
            }
            token.text = text_.substr(start, pos_ - start);
            token.kind = TokenKind::Word;
            for (const Keyword& k : kKeywords)
                if (token.text == k.word) token.kind = k.kind;
            return true;
        }
        const std::string_view rest(text_.data() + pos_, text_.size() - pos_);
        for (const Symbol& s : kSymbols) {
            if (rest.substr(0, s.text.size()) == s.text) {
                token.kind = s.kind;
                token.text = std::string(s.text);
                pos_ += s.text.size();
                return true;
            }
        }
        // The character as written: a whole UTF-8 sequence.
        std::size_t end = pos_ + 1;
        while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
        return fail("unexpected \"" + text_.substr(pos_, end - pos_) + "\"");
    }

    // One escape after a backslash at pos_ (pointing at the character after it).
    bool escape(std::string& out, int column) {
        // On success pos_ stands after the escape and exactly one byte has been added to `out`;
        // character() counts on that.
        if (pos_ >= text_.size()) return fail("unterminated string", column);
        const char e = text_[pos_];
        switch (e) {
        case '\\':
        case '"':
        case '\'':
            out.push_back(e);
            ++pos_;
            return true;
        case 'a':
            out.push_back('\a');
            ++pos_;
            return true;
        case 'b':
            out.push_back('\b');
            ++pos_;
            return true;
        case 'f':
            out.push_back('\f');
            ++pos_;
            return true;
        case 'n':
            out.push_back('\n');
            ++pos_;
            return true;
        case 'r':
            out.push_back('\r');
            ++pos_;
            return true;
        case 't':
            out.push_back('\t');
            ++pos_;
            return true;
        case 'v':
            out.push_back('\v');
            ++pos_;
            return true;
        case 'x': {
            int value = 0, digits = 0;
            ++pos_;
            // At most two digits: \x414 is the byte 0x41 followed by the character 4.
            while (digits < 2 && pos_ < text_.size() && hex_value(text_[pos_]) >= 0) {
                value = value * 16 + hex_value(text_[pos_++]);
                ++digits;
            }
            // pos_ is past the x here, so the backslash is two bytes back.
            if (digits == 0) return fail("\\x needs hex digits", column_at(pos_ - 2));
            out.push_back(char(value));
            return true;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = 0, digits = 0;
                // Up to three digits: \101 is 65, while \400 would be 256 and does not fit a byte.
                while (digits < 3 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7') {
                    value = value * 8 + (text_[pos_++] - '0');
                    ++digits;
                }
                if (value > 255) return fail("octal escape above \\377", column);
                out.push_back(char(value));
                return true;
            }
            return fail(std::string("unknown escape \\") + e, column_at(pos_ - 1));
        }
    }

    bool quoted(Token& token, bool raw) {
        // next() has already stepped over the r of a raw string; the column is that of the r.
        const int column = column_at(raw ? pos_ - 1 : pos_);
        token.column = column;
        token.kind = TokenKind::String;
        ++pos_;  // the opening quote
        while (true) {
            if (pos_ >= text_.size()) return fail("unterminated string", column);
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                ++pos_;
                if (raw) {
                    // A raw string keeps its backslashes; one still quotes a quote.
                    token.text.push_back('\\');
                    // r"a\"b" yields the four characters a, backslash, quote, b. A backslash at
                    // the very end of the text leaves the loop to report the unterminated string.
                    if (pos_ < text_.size()) token.text.push_back(text_[pos_++]);
                    continue;
                }
                if (!escape(token.text, column)) return false;
                continue;
            }
            token.text.push_back(c);
            ++pos_;
        }
    }

    bool character(Token& token) {
        const int column = token.column;
        token.kind = TokenKind::Char;
        ++pos_;
        if (pos_ >= text_.size()) return fail("unterminated character constant", column);
        if (text_[pos_] == '\\') {
            ++pos_;
            if (!escape(token.text, column)) return false;
        } else {
            token.text.push_back(text_[pos_++]);
        }
        // A character of several UTF-8 bytes is refused: one byte was taken, and no closing quote
        // follows it.
        if (pos_ >= text_.size() || text_[pos_] != '\'' || token.text.size() != 1)
            return fail("a character constant holds one character", column);
        ++pos_;
        return true;
    }

    // Not a copy: the text has to outlive the Lexer.
    const std::string& text_;
    std::size_t pos_ = 0;
    // Bytes looked at so far and the characters that began among them; column_at() moves both
    // together.
    std::size_t counted_ = 0;
    int column_ = 0;
    std::string error_;
    int error_column_ = 0;
};

}  // namespace

LexResult lex_filter(const std::string& text) { return Lexer(text).run(); }

// The pointer belongs to the token and lasts no longer than it does. A string's token reads as its
// contents, without quotes.
const char* token_spelling(const Token& token) {
    return token.kind == TokenKind::End ? "the end" : token.text.c_str();
}

}  // namespace kestrune::display_filter
