// Decode throughput: reads a capture file with libpcap and puts every frame
// through what the capture worker does for it (the dissector, the frame
// decoding with no filter: classification, time text), plus the layer dump
// and the hex and ASCII texts that the window renders from the bytes. The timing
// covers reading the file too, as tcpdump's does. Best of --runs passes.
//   decode_bench [FILE] [--runs N] [--breakdown]
// --breakdown first times each part alone (reading, dissecting, the dump,
// the time text, the hex and ASCII texts) over frames held in memory.
// The last line printed is the frames per second.
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_library.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "records/packet_records.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// What one pass over the file measured. `failed` frames are included in `frames`, so the speed
// covers them as well.
struct Pass {
    long frames = 0;
    double seconds = 0;
    std::size_t checksum = 0;  // keeps the work observable
    long failed = 0;
};

bool run_pass(const char* path, Pass& pass) {
    const auto start = std::chrono::steady_clock::now();
    PcapFileReader reader(QString::fromLocal8Bit(path));
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, qPrintable(reader.error()));
        return false;
    }
    const DecodeOptions options;  // no filter, the local wall clock
    const auto failure = reader.read_raw([&](const RawFrame& raw) {
        const DissectedFrame frame(raw.link_type, raw.data, raw.captured_length, raw.wire_length);
        const DecodeOutcome outcome = decode_frame(frame, options);
        ++pass.frames;
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) {
            const auto [hex, ascii] = bytes_to_hex_ascii(event->raw);
            // The decoding makes no dump text: it is made here from the
            // frame already dissected, as a view makes it of the bytes.
            const QString dump = event->layers_source ? frame.layer_dump() : event->layers_text;
            pass.checksum += std::size_t(hex.size() + ascii.size() + dump.size() +
                                         std::size_t(event->time % 1000) + event->src_ip.size());
        } else {
            ++pass.failed;
        }
    });
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failure) std::fprintf(stderr, "%s breaks off: %s\n", path, qPrintable(*failure));
    return true;
}

// One frame held in memory, with its own copy of the bytes.
struct Frame {
    std::vector<unsigned char> bytes;
    qint64 wire_length;
};

// Runs `work` once over each frame and prints the average. `work` returns a number derived from
// its result; the last digit of the sum is printed only to keep that result in use. For example,
// 0.5 s over 250000 frames prints 2000 ns.
template <typename Work>
void time_part(const char* name, const std::vector<Frame>& frames, Work work) {
    std::size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const Frame& f : frames) sink += work(f);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-28s %8.0f ns per frame (%zu)\n", name, s * 1e9 / double(frames.size()), sink % 10);
}

bool breakdown(const char* path) {
    const auto start = std::chrono::steady_clock::now();
    PcapFileReader reader(QString::fromLocal8Bit(path));
    if (!reader.is_open()) return false;
    const int link = reader.link_type();
    std::vector<Frame> frames;
    (void)reader.read_raw([&](const RawFrame& raw) {
        frames.push_back(
            {std::vector<unsigned char>(raw.data, raw.data + raw.captured_length), raw.wire_length});
    });
    const double read = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("breakdown over %zu frames:\n  %-28s %8.0f ns per frame\n", frames.size(),
                "read and copy (libpcap)", read * 1e9 / double(frames.size()));
    auto dissected = [link](const Frame& f) {
        return DissectedFrame(link, f.bytes.data(), f.bytes.size(), f.wire_length);
    };
    time_part("dissect (layer walk)", frames, [&](const Frame& f) { return std::size_t(dissected(f).has_layer(LayerKind::TCP)); });
    time_part("layer dump", frames, [&](const Frame& f) { return std::size_t(dissected(f).layer_dump().size()); });
    time_part("time stamp", frames, [&](const Frame&) { return std::size_t(time_stamp_now() % 1000); });
    time_part("time text", frames, [&](const Frame&) { return std::size_t(packet_time_text(time_stamp_now()).size()); });
    time_part("hex and ASCII texts", frames, [&](const Frame& f) {
        return std::size_t(bytes_to_hex_ascii(reinterpret_cast<const char*>(f.bytes.data()), qsizetype(f.bytes.size())).first.size());
    });
    DecodeOptions fixed;
    fixed.clock = [] { return qint64(1735819200) * 1000000; };
    time_part("decode_frame, fixed clock", frames, [&](const Frame& f) {
        return std::size_t(std::get<PacketEvent>(decode_frame(dissected(f), fixed)).raw.size());
    });
    const DecodeOptions wall;
    time_part("decode_frame, wall clock", frames, [&](const Frame& f) {
        return std::size_t(std::get<PacketEvent>(decode_frame(dissected(f), wall)).raw.size());
    });
    return true;
}

}  // namespace

// Any word that is not a known flag becomes the path, and the last one wins. That includes --runs
// when no number follows it. A count that is not a number or is below 1 gives one run.
int main(int argc, char** argv) {
    std::string path = KESTRUNE_BENCH_CAPTURE;
    int runs = 3;
    bool parts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--breakdown") == 0)
            parts = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            path = argv[i];
    }
    // Checked before any file is opened, so that a missing library is reported as such and not as
    // an unreadable capture.
    if (!PcapLibrary::instance().available()) {
        std::fprintf(stderr, "libpcap: %s\n", qPrintable(PcapLibrary::instance().load_error()));
        return 1;
    }
    // The breakdown comes before the timed runs, so the file has already been read once when the
    // first of them starts.
    if (parts && !breakdown(path.c_str())) return 1;
    Pass best;
    for (int r = 0; r < runs; ++r) {
        Pass pass;
        if (!run_pass(path.c_str(), pass)) return 1;
        std::printf("run %d: %ld frames in %.3f s (%ld failed, work %zu)\n", r + 1, pass.frames,
                    pass.seconds, pass.failed, pass.checksum);
        // The first run is taken unconditionally: `best` starts at 0 seconds, which no later pass
        // could beat.
        if (r == 0 || pass.seconds < best.seconds) best = pass;
    }
    // Keeps the two divisions below from dividing by zero when the file holds no frames.
    if (best.frames == 0 || best.seconds <= 0) {
        std::fprintf(stderr, "no frames in %s\n", path.c_str());
        return 1;
    }
    std::printf("best: %ld frames in %.3f s, %.0f ns per frame\n", best.frames, best.seconds,
                best.seconds * 1e9 / double(best.frames));
    std::printf("%.0f frames/s\n", double(best.frames) / best.seconds);
    return 0;
}
