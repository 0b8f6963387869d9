// Feeds arbitrary bytes to the pcapng block reader as a file: every block
// length, option, interface index and time stamp in them is hostile. Each
// frame handed on must lie inside what was read, and the reader must come to
// an end or a fault, never read on past one.
#include "capture_files/pcapng_block_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace kestrune;

namespace {

// Reads the whole input as the file reader does (`as_stream` false: frames
// straight away) or as the stream reader does (the first interface first).
void read_all(const std::uint8_t* data, std::size_t size, bool as_stream) {
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
    if (!stream) return;
    PcapngBlockReader reader(stream);
    PcapngFrame frame;
    if (as_stream && !reader.read_first_interface()) {
        if (reader.error().isEmpty() || reader.next(frame) != PcapngBlockReader::Step::Failed) std::abort();
        std::fclose(stream);
        return;
    }
    std::size_t frames = 0;
    for (;;) {
        const PcapngBlockReader::Step step = reader.next(frame);
        if (step != PcapngBlockReader::Step::Frame) {
            if (step == PcapngBlockReader::Step::Failed && reader.error().isEmpty()) std::abort();
            if (reader.next(frame) != step) std::abort();  // an end or a fault stays
            break;
        }
        // Every byte of the frame is read, so that the sanitizer sees a frame
        // that reaches past its block.
        volatile std::uint8_t sum = 0;
        for (std::size_t i = 0; i < frame.captured_length; ++i) sum = sum + frame.data[i];
        if (frame.captured_length > size) std::abort();
        if (++frames > size) std::abort();  // each frame takes bytes of its own
    }
    std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer; an empty file is a test's case
    read_all(data, size, false);
    read_all(data, size, true);
    return 0;
}
