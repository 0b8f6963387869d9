#pragma once
// The sixteen hex digits, indexed by a nibble's value. Lowercase is what the
// layer dump, the address texts and the JSON escapes write; uppercase is the
// packet list's Hex column. Needs nothing but the language, so every folder
// may include it. Not `inline`: each file keeps its own 17-byte copy, which
// the code addresses directly rather than through the GOT.
namespace kestrune {

constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace kestrune
