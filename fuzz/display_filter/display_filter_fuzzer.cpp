// Feeds arbitrary bytes to the display filter: a filter's text, then a zero
// byte, the dissect fuzzer's link-type selector byte and a frame. The text
// is compiled; an error must point inside the text (or just past its end),
// and a filter that compiles is asked about the frame, whole and cut short
// of its wire length, and numbered into its streams.
#include "display_filter/display_filter.h"
#include "display_filter/frame_sequence.h"
#include "fuzz/dissect/fuzz_link_types.h"
#include "tests/support/exact_frame_copy.h"

#include <QList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kestrune;
using namespace kestrune::display_filter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t text_size = zero ? std::size_t(zero - data) : size;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(text_size));
    auto compiled = DisplayFilter::compile(text);
    if (const auto* error = std::get_if<FilterError>(&compiled)) {
        const qsizetype characters = text.toUcs4().size();
        if (error->message.isEmpty() || error->column < 1 || error->column > characters + 1) std::abort();
        return 0;
    }
    const DisplayFilter& filter = std::get<DisplayFilter>(compiled);
    const std::uint8_t* rest = zero ? zero + 1 : data + size;
    const std::size_t rest_size = std::size_t(data + size - rest);
    const int link_type =
        rest_size ? fuzz::kFuzzLinkTypes[(rest[0] & ~fuzz::kFuzzCutBit) % fuzz::kFuzzLinkTypeCount] : 1;
    const std::size_t length = rest_size ? rest_size - 1 : 0;
    // Any read past the frame's end is an AddressSanitizer report.
    const test::ExactFrameCopy frame_bytes(rest_size ? rest + 1 : rest, length);
    FilterFrame frame;
    frame.link_type = link_type;
    frame.data = frame_bytes.data();
    frame.captured_length = length;
    frame.wire_length = std::int64_t(length);
    frame.number = 7;
    frame.since_first_ns = 1'500'000'000;
    frame.since_previous_ns = -3;
    (void)filter.matches(frame);
    frame.wire_length = std::int64_t(length) + 1500;
    (void)filter.matches(frame);
    // Numbered into its streams (tcp.stream, udp.stream) as a file's frames
    // are, twice: the second time the frame's conversation is known.
    FrameSequence sequence(true);
    for (int i = 0; i < 2; ++i)
        (void)filter.matches(sequence.next(link_type, frame_bytes.data(), length, std::int64_t(length), 0));
    return 0;
}
