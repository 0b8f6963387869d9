#include "statistics/frame_conversations.h"

#include "dissect/address_text.h"
#include "streams/transport_layers.h"

namespace kestrune {
namespace {

using dissect::Proto;

void set_text(ConversationText& out, const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size && i < out.characters.size(); ++i) out.characters[i] = char16_t(text[i]);
    out.size = std::uint8_t(size < out.characters.size() ? size : out.characters.size());
}

void address_text(const streams::IpAddress& address, ConversationText& out) {
    char text[dissect::kIpv6TextMax];
    const std::size_t size = address.size == 4 ? dissect::format_ipv4(address.bytes.data(), text)
                                               : dissect::format_ipv6(address.bytes.data(), text);
    set_text(out, text, size);
}

void port_text(std::uint16_t port, ConversationText& out) {
    char text[6];
    std::size_t size = 0;
    char reversed[6];
    do {
        reversed[size++] = char('0' + port % 10);
        port = std::uint16_t(port / 10);
    } while (port);
    for (std::size_t i = 0; i < size; ++i) text[i] = reversed[size - 1 - i];
    set_text(out, text, size);
}

}  // namespace

FrameConversations frame_conversations(const dissect::LayerList& layers, const dissect::ByteReader& bytes,
                                       streams::IpFragments& fragments, std::uint64_t frame) {
    FrameConversations out;
    streams::TransportLayers transports = streams::transport_layers(layers, bytes);
    const int last = transports.rejected_at >= 0 ? transports.rejected_at : layers.count;
    for (int i = 0; i < last; ++i) {
        const dissect::Layer& layer = layers.items[std::size_t(i)];
        if (layer.proto == Proto::Ethernet) {
            const std::uint8_t* destination = bytes.bytes(layer.offset, 6);
            const std::uint8_t* source = bytes.bytes(layer.offset + 6, 6);
            if (!source || !destination) continue;
            char text[dissect::kMacTextLength + 1];
            FrameAddressPair& pair = out.ethernet_pairs[std::size_t(out.ethernet_pair_count++)];
            set_text(pair.source, text, dissect::format_mac(source, text));
            set_text(pair.destination, text, dissect::format_mac(destination, text));
            continue;
        }
        if ((layer.proto != Proto::IPv4 && layer.proto != Proto::IPv6) || !layer.readable()) continue;
        // tshark gives up on an IPv4 header whose total length falls short
        // of the header itself (0 is segmentation offload's, and stands).
        if (layer.proto == Proto::IPv4) {
            const std::uint32_t total = bytes.be16(layer.offset + 2);
            if (total != 0 && total < layer.header_length) break;
        }
        const std::uint8_t size = layer.proto == Proto::IPv4 ? 4 : 16;
        const std::uint32_t at = layer.proto == Proto::IPv4 ? 12 : 8;
        const std::uint8_t* source = bytes.bytes(layer.offset + at, size);
        const std::uint8_t* destination = bytes.bytes(layer.offset + at + size, size);
        if (!source || !destination) continue;
        char text[dissect::kIpv6TextMax];
        FrameAddressPair& pair = out.address_pairs[std::size_t(out.address_pair_count++)];
        const auto format = size == 4 ? dissect::format_ipv4 : dissect::format_ipv6;
        set_text(pair.source, text, format(source, text));
        set_text(pair.destination, text, format(destination, text));
    }
    fragments.take(frame, layers, bytes, transports);
    for (const streams::TransportLayer& t : transports) {
        if (t.quoted) continue;
        FramePortPair& pair = out.port_pairs[std::size_t(out.port_pair_count++)];
        pair.tcp = t.transport == streams::Transport::Tcp;
        address_text(t.source, pair.addresses.source);
        address_text(t.destination, pair.addresses.destination);
        port_text(t.source_port, pair.source_port);
        port_text(t.destination_port, pair.destination_port);
    }
    return out;
}

}  // namespace kestrune
