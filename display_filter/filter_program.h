#pragma once
// A compiled display filter: a tree of and, or and not over tests, each test
// a field with an operator and the values it was given, already converted to
// the field's type (numbers, nanoseconds, address bytes with a prefix
// length, byte strings), so that a frame's test only compares.
#include "display_filter/frame_fields.h"

#include <QRegularExpression>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::display_filter {

// How a test combines the values of a field that occurs several times (tshark 4's rules).
enum class TestOp : std::uint8_t {
    Exists,       // the field or protocol is there
    AnyEqual,     // ==: some occurrence equals
    AllNotEqual,  // !=: none equals (and there is one)
    AllEqual,     // ===: every occurrence equals (and there is one)
    AnyNotEqual,  // ~= !==: some occurrence differs
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Contains,
    Matches,
    In,  // some occurrence is one of the set's values or within one of its ranges
};

struct Literal {
    std::uint64_t number = 0;  // UInt, Bool; Time as signed nanoseconds
    std::string bytes;         // addresses, strings, byte strings
    int prefix_bits = -1;      // of an address: only the first bits are compared; -1 all
    // A set's range a..b (numbers and times only), `number` to `high` inclusive.
    bool range = false;
    std::uint64_t high = 0;
};

// One range of a slice, eth.src[0:3]: from `start` (from the end when
// negative), `length` bytes, or to the end when `length` is -1.
struct SliceRange {
    std::int64_t start = 0;
    std::int64_t length = -1;
};

// A function over the field's values, as tshark 4 has them: len() each
// value's length in bytes, count() how many values there are (none when
// the field is not there),
// lower() and upper() a string's ASCII letters.
enum class FilterFunction : std::uint8_t { None, Len, Count, Lower, Upper };

struct FilterTest {
    FilterFunction function = FilterFunction::None;
    FieldId field = 0;
    FieldType type = FieldType::Protocol;  // Bytes once sliced; the function's result when there is one
    std::vector<SliceRange> slice;         // the bytes taken from each value, joined; empty: the value
    TestOp op = TestOp::Exists;
    std::vector<Literal> values;         // one, or a set's members
    std::optional<FieldId> other_field;  // compared with another field's values instead
    std::optional<QRegularExpression> regex;
};

enum class NodeKind : std::uint8_t { And, Or, Not, Test };

struct FilterNode {
    NodeKind kind = NodeKind::Test;
    std::vector<std::uint32_t> children;  // And, Or: any number; Not: one
    std::uint32_t test = 0;               // Test: index into the tests
};

struct FilterProgram {
    std::vector<FilterNode> nodes;
    std::vector<FilterTest> tests;
    std::uint32_t root = 0;
    bool reads_bytes = false;    // some test reads a field from the frame's bytes
    bool reads_streams = false;  // some test reads tcp.stream or udp.stream
};

}  // namespace kestrune::display_filter
