#pragma once
// The stream fuzzer's input: a hostile capture as a run of frames. The first
// byte picks the link type (as the dissect fuzzer's does); then each frame
// is a 2-byte big-endian length and that many bytes, the last one whatever
// is left.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::fuzz {

struct FuzzFrame {
    const std::uint8_t* data;
    std::size_t size;
};

inline std::vector<FuzzFrame> split_frames(const std::uint8_t* data, std::size_t size) {
    std::vector<FuzzFrame> frames;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t length = (std::size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        const std::size_t take = length < size - at ? length : size - at;
        frames.push_back(FuzzFrame{data + at, take});
        at += take;
    }
    return frames;
}

}  // namespace kestrune::fuzz
