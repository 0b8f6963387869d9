// Runs a hostile capture through stream numbering, fragment reassembly and
// Follow Stream: every stream it makes is followed, in every view. Beyond
// the sanitizers' reports, a chunk that points outside its frame, bytes
// counted that the payload does not hold, or a stream number past the count
// is a finding, and so is a view whose rows the layout counts otherwise
// than its text gives them.
#include "dissect/layer_list.h"
#include "fuzz/dissect/fuzz_link_types.h"
#include "fuzz/streams/stream_capture.h"
#include "streams/follow_layout.h"
#include "streams/follow_view.h"
#include "streams/stream_numbering.h"

#include <cstdint>
#include <cstdlib>

using namespace kestrune;

namespace {

// Enough streams to reach every rule; a few hundred frames make no more.
constexpr streams::StreamNumber kStreamsFollowed = 16;
// Rows of each view made again from the layout, the first of them.
constexpr std::uint64_t kRowsRead = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int link_type = fuzz::kFuzzLinkTypes[(data[0] & ~fuzz::kFuzzCutBit) % fuzz::kFuzzLinkTypeCount];
    const bool cut = data[0] & fuzz::kFuzzCutBit;
    const std::vector<fuzz::FuzzFrame> frames = fuzz::split_frames(data, size);

    streams::StreamNumbering numbering;
    std::vector<streams::NumberedFrame> numbered;
    numbered.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const dissect::ByteReader bytes(frames[i].data, frames[i].size);
        dissect::LayerList list;
        dissect::walk_frame(link_type, bytes, std::int64_t(frames[i].size) + (cut ? 1500 : 0), list);
        numbered.push_back(numbering.add(i, list, bytes));
    }
    const streams::FrameBytes frame_bytes = [&frames](std::uint64_t frame) {
        if (frame >= frames.size()) std::abort();
        return dissect::ByteReader(frames[std::size_t(frame)].data, frames[std::size_t(frame)].size);
    };

    for (streams::Transport transport : {streams::Transport::Tcp, streams::Transport::Udp}) {
        const streams::StreamNumber count = numbering.stream_count(transport);
        for (const streams::NumberedFrame& n : numbered)
            for (int i = 0; i < n.layers.count; ++i)
                if (n.layers.items[std::size_t(i)].transport == transport && n.streams.numbers[std::size_t(i)] >= count)
                    std::abort();
        for (streams::StreamNumber stream = 0; stream < count && stream < kStreamsFollowed; ++stream) {
            streams::StreamFollower follower(transport, stream);
            for (std::size_t i = 0; i < numbered.size(); ++i) follower.add(i, numbered[i].layers, numbered[i].streams);
            follower.finish();
            std::uint64_t placed[2] = {0, 0};
            for (const streams::FollowChunk& chunk : follower.chunks()) {
                if (chunk.gap) {
                    if (chunk.length == 0) std::abort();
                    continue;
                }
                if (!frame_bytes(chunk.frame).bytes(chunk.offset, std::size_t(chunk.length))) std::abort();
                placed[int(chunk.side)] += chunk.length;
            }
            if (placed[0] != follower.bytes(streams::FollowSide::Node0) ||
                placed[1] != follower.bytes(streams::FollowSide::Node1))
                std::abort();
            const std::string payload = streams::follow_payload(follower, streams::FollowSides::Both, frame_bytes);
            if (payload.size() != placed[0] + placed[1]) std::abort();
            for (streams::FollowFormat format :
                 {streams::FollowFormat::Ascii, streams::FollowFormat::HexDump, streams::FollowFormat::Utf8,
                  streams::FollowFormat::CArray, streams::FollowFormat::Raw}) {
                // The layout counts rows from lengths and line ends; the
                // texts it makes them from must give exactly as many.
                std::uint64_t rows = 0;
                for (const streams::FollowPiece& piece :
                     streams::follow_text(follower, format, streams::FollowSides::Both, frame_bytes))
                    rows += streams::FollowLayout::wrap(piece.text).size();
                const streams::FollowLayout layout(follower, format, streams::FollowSides::Both, frame_bytes);
                if (layout.row_count() != rows) std::abort();
                for (std::uint64_t r = 0; r < rows && r < kRowsRead; ++r)
                    if (layout.row(r).text.size() > 4 * streams::FollowLayout::kColumns) std::abort();
            }
        }
    }
    return 0;
}
