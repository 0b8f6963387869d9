#pragma once
// The link types the fuzzer picks from with its first input byte (its low
// seven bits): every one the dissector decodes, and one it does not.
namespace kestrune::fuzz {

inline constexpr int kFuzzLinkTypes[] = {1, 0, 108, 12, 14, 101, 228, 229, 113, 276, 147};
inline constexpr int kFuzzLinkTypeCount = sizeof kFuzzLinkTypes / sizeof kFuzzLinkTypes[0];

// Set in the selector byte: the capture cut the frame short of its wire length.
inline constexpr unsigned char kFuzzCutBit = 0x80;

// The selector byte for a link type, or -1 when the fuzzer has none for it.
inline int fuzz_selector_of(int link_type) {
    for (int i = 0; i < kFuzzLinkTypeCount; ++i)
        if (kFuzzLinkTypes[i] == link_type) return i;
    return -1;
}

}  // namespace kestrune::fuzz
