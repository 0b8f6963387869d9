// Feeds arbitrary bytes to the dissector and the frame decoding: the first
// byte picks the link type (and, in its top bit, whether the capture cut the
// frame short of its wire length), the rest is the frame. Every layer test,
// every field read, the bytes and the layer dump are exercised; a dump that
// is not plain ASCII lines is a finding too.
#include "dissect/dissected_frame.h"
#include "fuzz/dissect/fuzz_link_types.h"
#include "records/frame_decoder.h"
#include "tests/support/exact_frame_copy.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

using namespace kestrune;

namespace {

constexpr qint64 kCutOff = 1500;  // bytes the wire had beyond the captured ones

// A read of an absent layer must fail cleanly; one of a present layer may
// fail only with a FrameError (its fields were not captured). Answers
// whether the read failed.
template <typename Read>
bool read_quietly(const DissectedFrame& frame, LayerKind kind, Read read) {
    const bool present = frame.has_layer(kind);
    try {
        read();
    } catch (const FrameError&) {
        return true;
    }
    if (!present) std::abort();
    return false;
}

void check_ascii(const QString& text) {
    for (QChar ch : text)
        if (ch != QLatin1Char('\n') && (ch.unicode() < 32 || ch.unicode() > 126)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int link_type = fuzz::kFuzzLinkTypes[(data[0] & ~fuzz::kFuzzCutBit) % fuzz::kFuzzLinkTypeCount];
    const std::size_t length = size - 1;
    const qint64 wire_length = qint64(length) + ((data[0] & fuzz::kFuzzCutBit) ? kCutOff : 0);
    // Any read past the frame's end is an AddressSanitizer report.
    const test::ExactFrameCopy frame_bytes(data + 1, length);

    const DissectedFrame frame(link_type, frame_bytes.data(), length, wire_length);
    // Whether some layer the classification may read is there but unreadable.
    bool unreadable = false;
    using Read = void (*)(const DissectedFrame&);
    static constexpr std::pair<LayerKind, Read> kReads[] = {
        {LayerKind::Ethernet, [](const DissectedFrame& f) { (void)f.ethernet_addresses(); }},
        {LayerKind::IPv4, [](const DissectedFrame& f) { (void)f.ipv4_addresses(); }},
        {LayerKind::IPv6, [](const DissectedFrame& f) { (void)f.ipv6_addresses(); }},
        {LayerKind::TCP, [](const DissectedFrame& f) { (void)f.tcp_ports(); }},
        {LayerKind::UDP, [](const DissectedFrame& f) { (void)f.udp_ports(); }},
        {LayerKind::ICMP, [](const DissectedFrame& f) { (void)f.icmp_fields(); }},
    };
    for (const auto& entry : kReads) {
        const Read read = entry.second;
        if (read_quietly(frame, entry.first, [&] { read(frame); }) && frame.has_layer(entry.first))
            unreadable = true;
    }
    (void)read_quietly(frame, LayerKind::ARP, [&] { (void)frame.arp_protocol_addresses(); });
    if (frame.length() != wire_length) std::abort();
    if (frame.bytes().size() != qsizetype(length)) std::abort();
    check_ascii(frame.layer_dump());

    DecodeOptions options;
    options.clock = [] { return qint64(0); };
    const DecodeOutcome outcome = decode_frame(frame, options);
    // A frame is lost only when a present layer's fields could not be read.
    if (const auto* failed = std::get_if<FrameFailed>(&outcome)) {
        if (!unreadable || !failed->message.startsWith(QLatin1String("packet parse error: "))) std::abort();
        return 0;
    }
    if (!std::holds_alternative<PacketEvent>(outcome)) std::abort();
    const PacketEvent& event = std::get<PacketEvent>(outcome);
    check_ascii(event.payload().layers_text());
    (void)bytes_to_hex_ascii(event.raw);
    return 0;
}
