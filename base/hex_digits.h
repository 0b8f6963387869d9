#pragma once
// The sixteen hex digits, indexed by a nibble's value. Lowercase is what the
// layer dump, the address texts and the JSON escapes write; uppercase is the
// packet list's Hex column. Needs nothing but the language, so every folder
// may include it.
namespace kestrune {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

}  // namespace kestrune
