// Runs a hostile capture through the names from captured DNS and nDPI's
// inspection of each conversation (stream_fuzzer's input: a link-type
// selector byte, then frames behind their lengths). Beyond the sanitizers'
// reports, a name that holds a byte outside printable ASCII is a finding:
// names are shown as they are.
#include "applications/application_detector.h"
#include "fuzz/dissect/fuzz_link_types.h"
#include "fuzz/streams/stream_capture.h"
#include "names/dns_answer_names.h"

#include <cstdint>
#include <cstdlib>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int link_type = fuzz::kFuzzLinkTypes[(data[0] & ~fuzz::kFuzzCutBit) % fuzz::kFuzzLinkTypeCount];
    const bool cut = data[0] & fuzz::kFuzzCutBit;
    // One detector for the whole run, as the window has one: nDPI's set-up
    // is costly. Each input starts with no flows.
    static applications::ApplicationDetector detector;
    detector.forget_flows();
    std::vector<names::AddressName> pairs;
    std::int64_t time_ms = 1700000000000;
    for (const fuzz::FuzzFrame& frame : fuzz::split_frames(data, size)) {
        const dissect::ByteReader bytes(frame.data, frame.size);
        dissect::LayerList layers;
        dissect::walk_frame(link_type, bytes, std::int64_t(frame.size) + (cut ? 1500 : 0), layers);
        pairs.clear();
        names::dns_answer_names(layers, bytes, pairs);
        for (const names::AddressName& pair : pairs)
            for (const char c : pair.name)
                if (c < 0x20 || c > 0x7E) std::abort();
        detector.add(layers, bytes, time_ms += 10);
    }
    detector.finish();
    return 0;
}
