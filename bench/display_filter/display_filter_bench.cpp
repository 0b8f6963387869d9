// Display filter throughput: each filter applied to every frame of a capture
// file, two ways, best of --runs passes each:
//   held  the frames already in memory, as the window holds them: the filter alone;
//   file  the file read from the start (libpcap), each frame numbered, timed and
//         filtered, as `tshark -r FILE -Y FILTER` does it.
//   display_filter_bench [FILE] [--runs N] [FILTER...]
// Without filters, the four of the Speed section: a cheap one, a field deep
// in the frame, a regular expression over every frame, and !(tcp or udp).
// One line per filter: "FILTER<TAB>matched<TAB>held frames/s<TAB>file frames/s".
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_library.h"
#include "display_filter/display_filter.h"
#include "display_filter/frame_sequence.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::display_filter;

namespace {

struct HeldFrame {
    std::vector<std::uint8_t> bytes;
    FilterFrame frame;
};

std::int64_t epoch_ns(const CaptureTime& t) { return t.seconds * 1'000'000'000 + t.microseconds * 1'000; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool read_held(const char* path, std::vector<HeldFrame>& frames) {
    PcapFileReader reader(QString::fromLocal8Bit(path));
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, qPrintable(reader.error()));
        return false;
    }
    FrameSequence sequence;
    (void)reader.read_raw([&](const RawFrame& raw) {
        HeldFrame held;
        held.bytes.assign(raw.data, raw.data + raw.captured_length);
        held.frame = sequence.next(raw.link_type, nullptr, raw.captured_length, raw.wire_length,
                                   epoch_ns(raw.time));
        frames.push_back(std::move(held));
    });
    for (HeldFrame& held : frames) held.frame.data = held.bytes.data();
    return true;
}

long filter_file(const char* path, const DisplayFilter& filter) {
    PcapFileReader reader(QString::fromLocal8Bit(path));
    FrameSequence sequence;
    long matched = 0;
    (void)reader.read_raw([&](const RawFrame& raw) {
        const FilterFrame f = sequence.next(raw.link_type, raw.data, raw.captured_length, raw.wire_length,
                                            epoch_ns(raw.time));
        matched += filter.matches(f);
    });
    return matched;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = KESTRUNE_BENCH_CAPTURE;
    int runs = 5;
    std::vector<std::string> texts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (i == 1 && std::strchr(argv[i], '/'))
            path = argv[i];
        else
            texts.push_back(argv[i]);
    }
    if (texts.empty())
        texts = {"tcp.port == 443", "dns.qry.name contains \"a\"", "frame matches \"HTTP/1\\\\.[01]\"",
                 "!(tcp or udp)"};
    if (!PcapLibrary::instance().available()) {
        std::fprintf(stderr, "libpcap: %s\n", qPrintable(PcapLibrary::instance().load_error()));
        return 1;
    }
    std::vector<HeldFrame> frames;
    if (!read_held(path, frames)) return 1;
    std::printf("# %s: %zu frames, best of %d\n", path, frames.size(), runs);
    std::printf("# filter\tmatched\theld frames/s\tfile frames/s\n");
    for (const std::string& text : texts) {
        auto compiled = DisplayFilter::compile(QString::fromStdString(text));
        if (const auto* error = std::get_if<FilterError>(&compiled)) {
            std::fprintf(stderr, "%s: %s\n", text.c_str(), qPrintable(error->message));
            return 2;
        }
        const DisplayFilter& filter = std::get<DisplayFilter>(compiled);
        double held_best = 1e9, file_best = 1e9;
        long matched = 0;
        for (int r = 0; r < runs; ++r) {
            auto start = std::chrono::steady_clock::now();
            long n = 0;
            for (const HeldFrame& held : frames) n += filter.matches(held.frame);
            held_best = std::min(held_best, seconds_since(start));
            matched = n;
            start = std::chrono::steady_clock::now();
            if (filter_file(path, filter) != matched) {
                std::fprintf(stderr, "%s: the file and the held frames differ\n", text.c_str());
                return 1;
            }
            file_best = std::min(file_best, seconds_since(start));
        }
        std::printf("%s\t%ld\t%.0f\t%.0f\n", text.c_str(), matched, double(frames.size()) / held_best,
                    double(frames.size()) / file_best);
    }
    return 0;
}
