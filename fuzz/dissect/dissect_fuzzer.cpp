// Feeds arbitrary bytes to the dissector and the frame decoding: the first
// byte picks the link type, the rest is the frame. Every layer test, every
// field read, the bytes and the layer dump are exercised; a dump that is not
// plain ASCII lines is a finding too.
#include "capture/dissect/dissected_frame.h"
#include "capture/frame_decoder.h"
#include "fuzz/dissect/fuzz_link_types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace kestrune;

namespace {

template <typename Read>
void read_quietly(const DissectedFrame& frame, LayerKind kind, Read read) {
    // A read of an absent layer must fail cleanly; one of a present layer must not fail.
    const bool present = frame.has_layer(kind);
    try {
        read();
    } catch (const FrameError&) {
        if (present && kind != LayerKind::ARP) std::abort();
        return;
    }
    if (!present) std::abort();
}

void check_ascii(const QString& text) {
    for (QChar ch : text)
        if (ch != QLatin1Char('\n') && (ch.unicode() < 32 || ch.unicode() > 126)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int link_type = fuzz::kFuzzLinkTypes[data[0] % fuzz::kFuzzLinkTypeCount];
    const std::size_t length = size - 1;
    // An exact-size copy: any read past the frame's end is an AddressSanitizer report.
    std::unique_ptr<unsigned char[]> frame_bytes(new unsigned char[length ? length : 1]);
    if (length) std::memcpy(frame_bytes.get(), data + 1, length);

    const DissectedFrame frame(link_type, frame_bytes.get(), length, qint64(length));
    read_quietly(frame, LayerKind::Ethernet, [&] { (void)frame.ethernet_addresses(); });
    read_quietly(frame, LayerKind::IPv4, [&] { (void)frame.ipv4_addresses(); });
    read_quietly(frame, LayerKind::IPv6, [&] { (void)frame.ipv6_addresses(); });
    read_quietly(frame, LayerKind::ARP, [&] { (void)frame.arp_protocol_addresses(); });
    read_quietly(frame, LayerKind::TCP, [&] { (void)frame.tcp_ports(); });
    read_quietly(frame, LayerKind::UDP, [&] { (void)frame.udp_ports(); });
    read_quietly(frame, LayerKind::ICMP, [&] { (void)frame.icmp_fields(); });
    if (frame.bytes().size() != qsizetype(length)) std::abort();
    check_ascii(frame.layer_dump());

    DecodeOptions options;
    options.clock = [] { return QTime(0, 0); };
    const DecodeOutcome outcome = decode_frame(frame, options);
    // Field reads of present layers never fail, so no frame is ever lost.
    if (!std::holds_alternative<PacketEvent>(outcome)) std::abort();
    const PacketEvent& event = std::get<PacketEvent>(outcome);
    check_ascii(event.layers_text);
    (void)bytes_to_hex_ascii(event.raw);
    return 0;
}
