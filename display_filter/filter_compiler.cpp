/*
 * Turns the text of a display filter into a FilterProgram, or into an error with its column.
 * compile_filter checks the length, has the text split into tokens and hands them to a Compiler,
 * which walks them by recursive descent, one method per level of precedence. Tests and nodes are
 * appended to the program as they are parsed, and nodes refer to both by index. The field on the
 * left of a test sets its type, which decides what operators fit and how the right side is read.
 * The first error recorded ends the parse and is the one returned.
 */
#include "display_filter/filter_compiler.h"

#include "display_filter/filter_lexer.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <optional>

namespace kestrune::display_filter {
namespace {

std::string at_column(const std::string& what, int column) {
    return what + " at column " + std::to_string(column);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const char* type_words(FieldType type) {
    switch (type) {
    case FieldType::Protocol: return "a protocol";
    case FieldType::UInt: return "a number";
    case FieldType::Bool: return "a flag";
    case FieldType::Time: return "a time";
    case FieldType::IPv4: return "an IPv4 address";
    case FieldType::IPv6: return "an IPv6 address";
    case FieldType::Ether: return "an Ethernet address";
    case FieldType::String: return "a string";
    case FieldType::Bytes: return "bytes";
    }
    return "a field";
}

bool is_number_type(FieldType t) {
    return t == FieldType::UInt || t == FieldType::Bool || t == FieldType::Time;
}
// The types that contains can search. IPv4 and IPv6 are in neither group: they hold bytes, but are
// compared as addresses.
bool is_bytes_type(FieldType t) {
    return t == FieldType::String || t == FieldType::Bytes || t == FieldType::Protocol ||
           t == FieldType::Ether;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal, 0x hexadecimal, 0 octal or 0b binary, as tshark reads integers.
std::optional<std::uint64_t> parse_unsigned(const std::string& word) {
    if (word.empty()) return std::nullopt;
    // The prefix picks the base and is skipped: 0x50, 0120 and 0b1010000 all give 80. The size
    // checks leave a lone "0" decimal.
    int base = 10;
    std::size_t start = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'b' || word[1] == 'B')) {
        base = 2;
        start = 2;
    } else if (word.size() > 1 && word[0] == '0') {
        base = 8;
        start = 1;
    }
    std::uint64_t value = 0;
    const char* first = word.data() + start;
    const char* last = word.data() + word.size();
    // from_chars takes no sign here and reports overflow; comparing its end with last refuses
    // leftovers, so "80a" fails, and so does "08", as 8 is not an octal digit.
    const auto r = std::from_chars(first, last, value, base);
    if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
    return value;
}

// Seconds with up to nine decimals ("1.5", "-0.25", "3"), as nanoseconds.
std::optional<std::int64_t> parse_seconds(const std::string& word) {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
    std::int64_t whole = 0;
    // Counts the digits on both sides of the point, so ".5" and "5." pass while "-" and "." alone
    // do not.
    int digits = 0;
    // Up to 9e9 seconds (285 years), whose nanoseconds still fit 64 bits.
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
        whole = whole * 10 + (word[i++] - '0');
        // Checked after each digit, so whole cannot overflow however long the word is.
        if (whole > 9'000'000'000) return std::nullopt;
        ++digits;
    }
    std::int64_t fraction = 0;
    int fraction_digits = 0;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') {
            // Digits past the ninth are read but dropped, which truncates rather than rounds:
            // 0.1234567899 gives 123456789 ns.
            if (fraction_digits < 9) {
                fraction = fraction * 10 + (word[i] - '0');
                ++fraction_digits;
            }
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i != word.size()) return std::nullopt;
    // Scales the decimals to nine places: for "1.5", fraction goes from 5 to 500000000 in eight
    // steps, and the sum is 1500000000 ns.
    for (int d = fraction_digits; d < 9; ++d) fraction *= 10;
    const std::int64_t ns = whole * 1'000'000'000 + fraction;
    // The sign is kept apart until here because the whole part of "-0.25" is 0 and could not carry
    // it.
    return negative ? -ns : ns;
}

// Hex bytes separated by ':', '-' or '.' ("00:11:22", "0a-0b"), or one run
// of an even number of digits ("001122"), as tshark reads byte strings.
std::optional<std::string> parse_hex_bytes(const std::string& word) {
    std::string out;
    if (word.empty()) return std::nullopt;
    const bool separated = word.find_first_of(":-.") != std::string::npos;
    if (!separated) {
        if (word.size() % 2) return std::nullopt;
        for (std::size_t i = 0; i < word.size(); i += 2) {
            const int hi = hex_digit(word[i]), lo = hex_digit(word[i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(char(hi * 16 + lo));
        }
        return out;
    }
    // The first separator found is the one for the whole word; another kind lands inside a piece
    // and fails there, as in "00:11-22".
    const char separator = word[word.find_first_of(":-.")];
    std::size_t start = 0;
    // The <= rather than < lets a trailing separator be seen: "00:" leaves start at 3, the word's
    // size, and the empty last piece is refused.
    while (start <= word.size()) {
        std::size_t stop = word.find(separator, start);
        if (stop == std::string::npos) stop = word.size();
        const std::size_t n = stop - start;
        if (n != 1 && n != 2) return std::nullopt;
        int value = 0;
        for (std::size_t i = start; i < stop; ++i) {
            const int d = hex_digit(word[i]);
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        out.push_back(char(value));
        start = stop + 1;
        if (stop == word.size()) break;
    }
    return out;
}

std::optional<std::string> parse_ether(const std::string& word) {
    // Cisco's form, three groups of four digits.
    if (word.size() == 14 && word[4] == '.' && word[9] == '.') {
        // "0011.2233.4455" becomes "001122334455". Left to the general reader, the dots would
        // count as separators and the four-digit groups would be refused.
        std::string digits = word.substr(0, 4) + word.substr(5, 4) + word.substr(10, 4);
        return parse_hex_bytes(digits);
    }
    auto bytes = parse_hex_bytes(word);
    if (!bytes || bytes->size() != 6) return std::nullopt;
    return bytes;
}

// "ADDRESS" or "ADDRESS/BITS".
bool parse_address(const std::string& word, int family, Literal& out) {
    const std::size_t slash = word.find('/');
    const std::string address = word.substr(0, slash);
    const int max_bits = family == AF_INET ? 32 : 128;
    unsigned char buffer[16];
    if (address.empty() || ::inet_pton(family, address.c_str(), buffer) != 1) return false;
    // 4 bytes for IPv4, 16 for IPv6, in network order as inet_pton writes them, so the first
    // prefix bits are the first bits of the string.
    out.bytes.assign(reinterpret_cast<const char*>(buffer), std::size_t(max_bits / 8));
    if (slash != std::string::npos) {
        const auto bits = parse_unsigned(word.substr(slash + 1));
        // A leading zero would read as octal; a prefix length is decimal.
        if (!bits || *bits > std::uint64_t(max_bits) || (word.size() > slash + 2 && word[slash + 1] == '0'))
            return false;
        out.prefix_bits = int(*bits);
    }
    return true;
}

// A parse method starts at the token under pos_ and leaves pos_ past what it took; when it fails,
// fail() has been called before it returns. The token list must not be empty and must end with the
// End token. An object serves for one run(), which moves the program out.
class Compiler {
public:
    explicit Compiler(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::variant<FilterProgram, CompileError> run() {
        const std::optional<std::uint32_t> root = parse_or(0);
        if (!root) return error_;
        // What parse_or leaves over cannot continue the filter, like the second word of "tcp udp"
        // or a stray ")".
        if (peek().kind != TokenKind::End) {
            fail(at_column("unexpected " + quoted(peek().text), peek().column), peek().column);
            return error_;
        }
        program_.root = *root;
        return std::move(program_);
    }

private:
    const Token& peek() const { return tokens_[pos_]; }
    // Never steps past the last token, so peek() stays within the vector and End is seen again and
    // again. The references handed out stay valid, as tokens_ does not change after construction.
    const Token& take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    std::nullopt_t fail(std::string message, int column) {
        // The first error wins, so that a caller failing later cannot hide the cause. Returning
        // nullopt lets the optional parsers write "return fail(...)"; those that return bool
        // return false themselves.
        if (error_.message.empty()) error_ = CompileError{std::move(message), column};
        return std::nullopt;
    }

    std::uint32_t add(FilterNode node) {
        // Children are added before their parent, so a child's index is lower than its parent's
        // and evaluate() cannot run in a circle.
        program_.nodes.push_back(std::move(node));
        return std::uint32_t(program_.nodes.size() - 1);
    }

    std::optional<std::uint32_t> parse_or(int depth) {
        // Or binds loosest, its operands being whole "and" chains: a || b && c is Or(a, And(b,
        // c)).
        return parse_chain(depth, TokenKind::Or, NodeKind::Or, &Compiler::parse_and);
    }
    std::optional<std::uint32_t> parse_and(int depth) {
        return parse_chain(depth, TokenKind::And, NodeKind::And, &Compiler::parse_not);
    }

    // A run of one operator is one node with many children, so a long run
    // of "and" makes a wide tree rather than a deep one.
    std::optional<std::uint32_t> parse_chain(int depth, TokenKind op, NodeKind kind,
                                             std::optional<std::uint32_t> (Compiler::*operand)(int)) {
        const std::optional<std::uint32_t> first = (this->*operand)(depth);
        if (!first) return std::nullopt;
        if (peek().kind != op) return first;
        FilterNode node;
        node.kind = kind;
        node.children.push_back(*first);
        while (peek().kind == op) {
            const Token& token = take();
            // Checked here so the message can name the operator; the operand's parser would just
            // say it expected a field.
            if (peek().kind == TokenKind::End)
                return fail(
                    at_column(std::string("expected a test after ") + token_spelling(token), peek().column),
                    peek().column);
            const std::optional<std::uint32_t> next = (this->*operand)(depth);
            if (!next) return std::nullopt;
            node.children.push_back(*next);
        }
        return add(std::move(node));
    }

    bool deeper(int depth, int column) {
        // Each "(" and each "not" counts as a level; chains do not. The limit bounds the recursion
        // here and, through the tree's shape, that of evaluate().
        if (depth <= kMaxFilterDepth) return true;
        fail(at_column("nested too deeply (at most " + std::to_string(kMaxFilterDepth) + " levels)", column),
             column);
        return false;
    }

    std::optional<std::uint32_t> parse_not(int depth) {
        if (peek().kind != TokenKind::Not) return parse_primary(depth);
        const Token& token = take();
        if (!deeper(depth + 1, token.column)) return std::nullopt;
        if (peek().kind == TokenKind::End)
            return fail(
                at_column(std::string("expected a test after ") + token_spelling(token), peek().column),
                peek().column);
        // Calls itself, so "!!tcp" gives two Not nodes, and does not go up to parse_and, so "!a &&
        // b" negates a alone. A comparison is one operand: "!a == 1" negates the whole test.
        const std::optional<std::uint32_t> operand = parse_not(depth + 1);
        if (!operand) return std::nullopt;
        FilterNode node;
        node.kind = NodeKind::Not;
        node.children.push_back(*operand);
        return add(std::move(node));
    }

    std::optional<std::uint32_t> parse_primary(int depth) {
        const Token& token = peek();
        if (token.kind == TokenKind::OpenParen) {
            take();
            if (!deeper(depth + 1, token.column)) return std::nullopt;
            // Parentheses start again at the loosest operator and add no node; they just shape the
            // tree.
            const std::optional<std::uint32_t> inner = parse_or(depth + 1);
            if (!inner) return std::nullopt;
            if (peek().kind != TokenKind::CloseParen)
                return fail("expected ) at column " + std::to_string(peek().column) +
                                " to close the ( at column " + std::to_string(token.column),
                            peek().column);
            take();
            return inner;
        }
        if (token.kind == TokenKind::Word) return parse_test();
        if (token.kind == TokenKind::End)
            return fail(at_column("expected a field or a protocol", token.column), token.column);
        return fail(at_column("expected a field or a protocol, not " + quoted(token.text), token.column),
                    token.column);
    }

    std::optional<FieldInfo> field(const Token& token) {
        const std::optional<FieldInfo> info = find_field(token.text);
        if (!info) return fail(token.text + ": unknown field", token.column);
        // The flags gather over the whole filter: one field that reads bytes is enough to make
        // matches() need them.
        program_.reads_bytes = program_.reads_bytes || info->reads_bytes;
        program_.reads_streams = program_.reads_streams || info->reads_streams;
        return info;
    }

    static FilterFunction function_named(const std::string& word) {
        if (word == "len") return FilterFunction::Len;
        if (word == "count") return FilterFunction::Count;
        if (word == "lower") return FilterFunction::Lower;
        if (word == "upper") return FilterFunction::Upper;
        return FilterFunction::None;
    }

    // len(FIELD), count(FIELD), lower(FIELD), upper(FIELD): the field's
    // values through the function, typed by its result.
    bool parse_function(const Token& function, FilterTest& test, const Token*& name) {
        take();  // (
        test.function = function_named(function.text);
        if (peek().kind != TokenKind::Word) {
            fail(at_column(function.text + "() needs a field", peek().column), peek().column);
            return false;
        }
        name = &take();
        const std::optional<FieldInfo> info = field(*name);
        if (!info) return false;
        test.field = info->id;
        test.type = info->type;
        // The slice comes before the type checks and makes the type Bytes, so lower(FIELD[0:4]) is
        // refused even for a string field while len(FIELD[0:4]) passes.
        if (peek().kind == TokenKind::OpenBracket && !parse_slice(*name, test)) return false;
        if (peek().kind != TokenKind::CloseParen) {
            fail(at_column("expected ) after " + function.text + "(" + name->text, peek().column),
                 peek().column);
            return false;
        }
        take();
        const bool text = test.type == FieldType::String;
        const bool bytes = is_bytes_type(test.type) || test.type == FieldType::IPv4 ||
                           test.type == FieldType::IPv6;
        const bool fits = test.function == FilterFunction::Count ? true
                          : test.function == FilterFunction::Len ? bytes
                                                                 : text;
        if (!fits) {
            fail(
                at_column(function.text + "() does not apply to " + name->text + ", " + type_words(test.type),
                          function.column),
                function.column);
            return false;
        }
        // Must follow the checks above, which need the field's own type. From here the right-hand
        // side is read as a number, as in len(FIELD) > 5.
        if (test.function == FilterFunction::Len || test.function == FilterFunction::Count)
            test.type = FieldType::UInt;
        return true;
    }

    std::optional<std::uint32_t> parse_test() {
        const Token& first = take();
        // Points at the field's token for later messages; parse_function moves it from the
        // function's name to the field inside the parentheses.
        const Token* name = &first;
        FilterTest test;
        // A function name counts as one just when "(" follows; otherwise the word is looked up as
        // a field.
        if (function_named(first.text) != FilterFunction::None && peek().kind == TokenKind::OpenParen) {
            if (!parse_function(first, test, name)) return std::nullopt;
        } else {
            const std::optional<FieldInfo> info = field(first);
            if (!info) return std::nullopt;
            test.field = info->id;
            test.type = info->type;
            if (peek().kind == TokenKind::OpenBracket && !parse_slice(first, test)) return std::nullopt;
        }
        bool negate = false;
        // Peeked, not taken: a token that is no operator, such as the && in "tcp && udp", makes
        // the test Exists and is left for parse_chain.
        const Token& op = peek();
        switch (op.kind) {
        case TokenKind::Equal: test.op = TestOp::AnyEqual; break;
        case TokenKind::NotEqual: test.op = TestOp::AllNotEqual; break;
        case TokenKind::AllEqual: test.op = TestOp::AllEqual; break;
        case TokenKind::AnyNotEqual: test.op = TestOp::AnyNotEqual; break;
        case TokenKind::Less: test.op = TestOp::Less; break;
        case TokenKind::Greater: test.op = TestOp::Greater; break;
        case TokenKind::LessEqual: test.op = TestOp::LessEqual; break;
        case TokenKind::GreaterEqual: test.op = TestOp::GreaterEqual; break;
        case TokenKind::Contains: test.op = TestOp::Contains; break;
        case TokenKind::Matches: test.op = TestOp::Matches; break;
        case TokenKind::In: test.op = TestOp::In; break;
        case TokenKind::Not:
            // "not in": only when "in" follows; otherwise the "not" is the next test's.
            if (tokens_[pos_ + 1].kind == TokenKind::In) {
                take();
                negate = true;
                test.op = TestOp::In;
                break;
            }
            [[fallthrough]];
        default: test.op = TestOp::Exists; break;
        }
        if (test.op != TestOp::Exists) {
            const Token& op_token = take();
            if (!operator_fits(*name, op_token, test)) return std::nullopt;
            const bool ok = test.op == TestOp::In        ? parse_set(test)
                            : test.op == TestOp::Matches ? parse_regex(op_token, test)
                                                         : parse_operand(op_token, test);
            if (!ok) return std::nullopt;
        }
        program_.tests.push_back(std::move(test));
        FilterNode node;
        node.kind = NodeKind::Test;
        node.test = std::uint32_t(program_.tests.size() - 1);
        const std::uint32_t index = add(std::move(node));
        if (!negate) return index;
        // "not in" is the inverse of the whole test, so it also holds on a frame without the
        // field, unlike !=, which needs an occurrence.
        FilterNode inverted;
        inverted.kind = NodeKind::Not;
        inverted.children.push_back(index);
        return add(std::move(inverted));
    }

    // [i:j] j bytes from i, [i-j] i to j, [i] one byte, [:j] the first j,
    // [i:] from i on; negative offsets count from the end; ranges joined by commas.
    static std::optional<SliceRange> slice_range(const std::string& text) {
        const auto number = [](const std::string& t) -> std::optional<std::int64_t> {
            // Twelve characters at most keeps offsets far below 64 bits, so the sums made of them
            // here and in SliceSink cannot overflow.
            if (t.empty() || t.size() > 12) return std::nullopt;
            std::int64_t v = 0;
            const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
            return v;
        };
        SliceRange range;
        // The colon is looked for first, so "-4:2" is 2 bytes from the fourth-last. A side left
        // empty keeps the default of SliceRange.
        if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
            const std::string start = text.substr(0, colon), length = text.substr(colon + 1);
            if (!start.empty()) {
                const auto s = number(start);
                if (!s) return std::nullopt;
                range.start = *s;
            }
            if (!length.empty()) {
                const auto l = number(length);
                // A negative length would be read by SliceSink as "to the end".
                if (!l || *l < 0) return std::nullopt;
                range.length = *l;
            }
            return range;
        }
        // The search starts at 1 so that a leading minus stays a sign: "-4" falls through to the
        // single byte below. "2-5" gives start 2 and length 5 - 2 + 1 = 4.
        if (const std::size_t dash = text.find('-', 1); dash != std::string::npos) {
            const auto s = number(text.substr(0, dash)), e = number(text.substr(dash + 1));
            if (!s || !e || *s < 0 || *e < *s) return std::nullopt;
            range.start = *s;
            range.length = *e - *s + 1;
            return range;
        }
        const auto s = number(text);
        if (!s) return std::nullopt;
        range.start = *s;
        range.length = 1;
        return range;
    }

    bool parse_slice(const Token& name, FilterTest& test) {
        const Token& open = take();
        if (test.type == FieldType::UInt || test.type == FieldType::Bool || test.type == FieldType::Time) {
            fail(at_column(name.text + " is " + type_words(test.type) + ": only bytes can be sliced",
                           open.column),
                 open.column);
            return false;
        }
        while (true) {
            const Token& part = peek();
            const std::optional<SliceRange> range = part.kind == TokenKind::Word ? slice_range(part.text)
                                                                                 : std::nullopt;
            if (!range) {
                fail(at_column(part.kind == TokenKind::End ? std::string("expected a range after [")
                                                           : quoted(part.text) + " is not a range of bytes",
                               part.column),
                     part.column);
                return false;
            }
            take();
            // Order is kept: SliceSink joins the ranges into one value, so [0:2,4:1] yields bytes
            // 0, 1 and 4.
            test.slice.push_back(*range);
            if (peek().kind == TokenKind::CloseBracket) {
                take();
                // The value is plain bytes for what follows: an address loses its prefix matching,
                // and the right-hand side is read as hex bytes or quoted text.
                test.type = FieldType::Bytes;
                return true;
            }
            if (peek().kind != TokenKind::Comma) {
                fail(at_column("expected , or ] in the slice", peek().column), peek().column);
                return false;
            }
            take();
        }
    }

    bool operator_fits(const Token& name, const Token& op, const FilterTest& test) {
        const bool text_search = test.op == TestOp::Contains || test.op == TestOp::Matches;
        // contains takes Ether but matches does not; both refuse numbers, times and IP addresses,
        // unless a slice has turned the address into Bytes. Ordering and equality fit any type,
        // and "in" fits any but Protocol.
        const bool fits = text_search ? (test.op == TestOp::Contains
                                             ? is_bytes_type(test.type)
                                             : is_bytes_type(test.type) && test.type != FieldType::Ether)
                                      : test.type != FieldType::Protocol || test.op != TestOp::In;
        if (fits) return true;
        fail(at_column(std::string(token_spelling(op)) + " does not apply to " + name.text + ", " +
                           type_words(test.type),
                       op.column),
             op.column);
        return false;
    }

    bool expect_value(const Token& after) {
        const TokenKind k = peek().kind;
        if (k == TokenKind::Word || k == TokenKind::String || k == TokenKind::Char) return true;
        fail(at_column(std::string("expected a value after ") + token_spelling(after), peek().column),
             peek().column);
        return false;
    }

    // One value of the test's field type, or another field to compare with.
    bool parse_operand(const Token& op, FilterTest& test) {
        if (!expect_value(op)) return false;
        const Token& value = take();
        if (value.kind == TokenKind::Word && test.op != TestOp::Contains) {
            // A bare word is tried as a field name before it is read as a value; a quoted one is
            // never a field. contains skips this and takes the word as what to search for.
            if (const std::optional<FieldInfo> other = find_field(value.text)) {
                // compare() reads both sides by the one type, so they must be the same; a number
                // and a flag do not mix.
                if (other->type != test.type) {
                    fail(at_column(
                             value.text + " is " + type_words(other->type) + ", not " + type_words(test.type),
                             value.column),
                         value.column);
                    return false;
                }
                test.other_field = other->id;
                // find_field is called directly, since field() would record an error for a word
                // that is merely a value; the flags it would have set are therefore set here.
                program_.reads_bytes = program_.reads_bytes || other->reads_bytes;
                program_.reads_streams = program_.reads_streams || other->reads_streams;
                return true;
            }
        }
        Literal literal;
        // contains looks for part of a value, so its operand is read as bytes: two bytes of an
        // Ethernet address would fail as a full address. On a string field the word 0a0b is those
        // four characters.
        if (!convert(value, test.op == TestOp::Contains ? FieldType::Bytes : test.type, literal,
                     test.op == TestOp::Contains && test.type == FieldType::String))
            return false;
        test.values.push_back(std::move(literal));
        return true;
    }

    bool parse_regex(const Token& op, FilterTest& test) {
        if (!expect_value(op)) return false;
        const Token& value = take();
        if (value.kind == TokenKind::Char) {
            fail(at_column("matches needs a quoted regular expression", value.column), value.column);
            return false;
        }
        // The search's bound is set at the pattern's start, where only a
        // lower one could follow: one the pattern sets itself is refused.
        if (value.text.find("(*LIMIT") != std::string::npos) {
            fail(at_column("a regular expression may not set its own limits", value.column), value.column);
            return false;
        }
        const QString pattern = QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMaxRegexSteps) +
                                QString::fromUtf8(value.text.data(), qsizetype(value.text.size()));
        // Plain groups need not capture, as the evaluation asks just whether there is a match.
        QRegularExpression regex(pattern, QRegularExpression::DontCaptureOption);
        if (!regex.isValid()) {
            fail(at_column("invalid regular expression (" + regex.errorString().toStdString() + ")",
                           value.column),
                 value.column);
            return false;
        }
        // Has the pattern compiled now, once for the filter, rather than leaving that work to the
        // matching of frames.
        regex.optimize();
        test.regex = std::move(regex);
        return true;
    }

    bool parse_set(FilterTest& test) {
        if (peek().kind != TokenKind::OpenBrace) {
            fail(at_column("expected { after in", peek().column), peek().column);
            return false;
        }
        // The token before the next value, "{" or ",", which the message for a missing value
        // names. "{}" and a trailing comma are refused this way.
        const Token* after = &take();
        while (true) {
            if (!expect_value(*after)) return false;
            Literal low;
            if (!convert(take(), test.type, low, false)) return false;
            if (peek().kind == TokenKind::Range) {
                const Token& range = take();
                if (!is_number_type(test.type)) {
                    fail(at_column(std::string("a range needs numbers, and ") + field_name(test.field) +
                                       " is " + type_words(test.type),
                                   range.column),
                         range.column);
                    return false;
                }
                if (!expect_value(range)) return false;
                Literal high;
                if (!convert(take(), test.type, high, false)) return false;
                // One literal holds both ends: 80..90 has number 80 and high 90. {80, 443,
                // 8000..8080} ends as three literals.
                low.range = true;
                low.high = high.number;
            }
            test.values.push_back(std::move(low));
            if (peek().kind == TokenKind::CloseBrace) {
                take();
                return true;
            }
            if (peek().kind != TokenKind::Comma) {
                fail(at_column(peek().kind == TokenKind::End
                                   ? "expected , or } in the set"
                                   : "expected , or } in the set, not " + quoted(peek().text),
                               peek().column),
                     peek().column);
                return false;
            }
            after = &take();
        }
    }

    bool bad_value(const Token& value, FieldType type) {
        const std::string shown = value.kind == TokenKind::String ? quoted(value.text) : value.text;
        fail(at_column(shown + " is not " + type_words(type), value.column), value.column);
        return false;
    }

    // `as_text`: a string field's contains takes any value as its text.
    bool convert(const Token& value, FieldType type, Literal& out, bool as_text) {
        const bool word = value.kind == TokenKind::Word;
        switch (type) {
        case FieldType::UInt:
        case FieldType::Bool: {
            if (value.kind == TokenKind::Char) {
                // 'A' gives 65. Going through unsigned char keeps a byte above 127 from turning
                // into a huge number by sign extension.
                out.number = static_cast<unsigned char>(value.text[0]);
                return true;
            }
            if (!word) return bad_value(value, type);
            if (type == FieldType::Bool && (value.text == "True" || value.text == "true")) {
                out.number = 1;
                return true;
            }
            if (type == FieldType::Bool && (value.text == "False" || value.text == "false")) {
                out.number = 0;
                return true;
            }
            const std::optional<std::uint64_t> n = parse_unsigned(value.text);
            if (!n) return bad_value(value, FieldType::UInt);
            out.number = *n;
            return true;
        }
        case FieldType::Time: {
            const std::optional<std::int64_t> ns = word ? parse_seconds(value.text) : std::nullopt;
            if (!ns) return bad_value(value, type);
            // A negative time is stored as its two's complement bits and cast back to signed by
            // compare() and equals().
            out.number = std::uint64_t(*ns);
            return true;
        }
        case FieldType::IPv4:
        case FieldType::IPv6:
            if (!word || !parse_address(value.text, type == FieldType::IPv4 ? AF_INET : AF_INET6, out))
                return bad_value(value, type);
            return true;
        case FieldType::Ether: {
            const std::optional<std::string> bytes = word ? parse_ether(value.text) : std::nullopt;
            if (!bytes) return bad_value(value, type);
            out.bytes = *bytes;
            return true;
        }
        // Any kind of value token will do here: its characters are taken as they stand.
        case FieldType::String: out.bytes = value.text; return true;
        case FieldType::Bytes:
        case FieldType::Protocol: {
            // Quotes make the difference: "0a:0b" quoted is its five characters, while bare it is
            // two bytes.
            if (!word || as_text) {
                out.bytes = value.text;
                return true;
            }
            const std::optional<std::string> bytes = parse_hex_bytes(value.text);
            if (!bytes) return bad_value(value, FieldType::Bytes);
            out.bytes = *bytes;
            return true;
        }
        }
        return bad_value(value, type);
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    FilterProgram program_;
    // An empty message means no failure yet, which is how fail() knows the first one.
    CompileError error_;
};

}  // namespace

std::variant<FilterProgram, CompileError> compile_filter(const std::string& text) {
    // Checked before the text is split, so the limit also bounds the tokens and nodes made from
    // it. The size counts bytes, not characters.
    if (text.size() > kMaxFilterLength)
        return CompileError{"longer than " + std::to_string(kMaxFilterLength) + " bytes", 1};
    LexResult lexed = lex_filter(text);
    if (!lexed.error.empty())
        return CompileError{at_column(lexed.error, lexed.error_column), lexed.error_column};
    return Compiler(std::move(lexed.tokens)).run();
}

}  // namespace kestrune::display_filter
