#pragma once
// From a display filter's text to its compiled program: the grammar of
// tshark 4 (not binds tighter than and, and tighter than or), each field name
// looked up, each value converted to its field's type. Hostile text is
// refused before it costs much: a filter is at most kMaxFilterLength bytes,
// nested at most kMaxFilterDepth levels, and a regular expression's search
// is capped in steps.
#include "display_filter/filter_program.h"

#include <string>
#include <variant>

namespace kestrune::display_filter {

inline constexpr std::size_t kMaxFilterLength = 64 * 1024;
inline constexpr int kMaxFilterDepth = 64;
// Steps one regular expression may take on one field value; a search that
// would take more fails, and the value does not match.
inline constexpr int kMaxRegexSteps = 1000000;

struct CompileError {
    std::string message;  // "tcp.prot: unknown field", "expected a value after == at column 13"
    int column = 0;       // 1-based, in characters
};

// `text` is UTF-8 and holds at least one test (an empty filter is the caller's matter).
std::variant<FilterProgram, CompileError> compile_filter(const std::string& text);

}  // namespace kestrune::display_filter
