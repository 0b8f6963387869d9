#pragma once
// The fields a display filter can name, and how each is read from one frame:
// the frame's own numbers (its number, lengths and times) and the fields of
// each protocol the dissector walks. A field occurring several times (two
// Ethernet headers of a tunnel, stacked VLAN tags, the IPv4 header an ICMP
// error quotes) gives one value per occurrence, outermost first.
#include "dissect/layer_list.h"
#include "streams/stream_numbering.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::display_filter {

enum class FieldType : std::uint8_t {
    Protocol,  // a protocol's bytes, from its header to the end of what it carries
    UInt,
    Bool,
    Time,  // a duration, in nanoseconds
    IPv4,
    IPv6,
    Ether,
    String,
    Bytes,
};

// One occurrence of a field. Numbers (UInt, Bool, Time as signed nanoseconds)
// are in `number`; addresses, strings and bytes are `bytes`, which points into
// the frame or into the reader's scratch and is valid only during the call
// that hands it on.
struct FieldValue {
    std::uint64_t number = 0;
    std::string_view bytes;
};

// What the filter knows of a frame besides its bytes.
struct FilterFrame {
    int link_type = 0;
    const std::uint8_t* data = nullptr;
    std::size_t captured_length = 0;
    std::int64_t wire_length = 0;
    std::uint64_t number = 0;            // 1-based, counting every frame of the file or run
    std::int64_t since_first_ns = 0;     // frame.time_relative
    std::int64_t since_previous_ns = 0;  // frame.time_delta
    std::int64_t epoch_ns = 0;           // frame.time_epoch
    // The stream numbers of the frame's TCP and UDP layers (tcp.stream,
    // udp.stream), which only a numbering of every frame before it can
    // give (FrameSequence, StoreStreams); none: the frame has no stream fields.
    const streams::LayerStreams* streams = nullptr;
    // ndpi.app: nDPI's application of the frame's conversation ("TLS.Google"),
    // when whoever hands the frame over has inspected the capture; empty
    // otherwise. Valid during the call that asks about the frame.
    std::string_view application;
};

using FieldId = std::uint16_t;

struct FieldInfo {
    FieldId id;
    FieldType type;
    // Whether reading it needs the frame's bytes; frame.number, the lengths
    // and the times do not.
    bool reads_bytes;
    // Whether it is read from the frame's stream numbers (FilterFrame::streams).
    bool reads_streams;
};

// The field or protocol named `name` ("tcp.port", "dns"), or nullopt.
std::optional<FieldInfo> find_field(std::string_view name);
const char* field_name(FieldId id);
std::size_t field_count();

// Receives a field's values; answers true once it has seen enough (the
// reader then stops handing it more).
class ValueSink {
public:
    virtual ~ValueSink() = default;
    virtual bool take(const FieldValue& value) = 0;
};

// One frame's layers, walked once when a filter first asks about them (a
// filter over frame numbers and lengths alone never walks), and the packets
// ICMP errors quote, walked the same way.
class FrameFields {
public:
    explicit FrameFields(const FilterFrame& frame) : frame_(frame) {}
    FrameFields(const FrameFields&) = delete;
    FrameFields& operator=(const FrameFields&) = delete;

    // Hands every value of `field` in this frame to `sink`, in frame order,
    // until the sink has enough. Returns whether the sink said so.
    bool read(FieldId field, ValueSink& sink);

    const FilterFrame& frame() const { return frame_; }

private:
    void walk();

    const FilterFrame& frame_;
    bool walked_ = false;
    dissect::LayerList layers_;
    // At most two quotes are followed: an error inside a tunnel, and one outside it.
    static constexpr int kMaxQuotes = 2;
    dissect::LayerList quotes_[kMaxQuotes];
    int quote_count_ = 0;
    std::string scratch_;
};

}  // namespace kestrune::display_filter
