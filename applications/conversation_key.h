#pragma once
// One key for a TCP or UDP conversation whichever way its packets go: the
// transport and its two ends, the lower end (by address text, then port)
// first. The tally's entries, a frame's innermost ports and nDPI's results
// meet on it.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"

#include <QString>

#include <optional>

namespace kestrune::applications {

QString conversation_key(const QString& transport, const QString& address_a, quint16 port_a,
                         const QString& address_b, quint16 port_b);

// A frame's innermost TCP or UDP layer (the conversation inside a tunnel,
// not the tunnel's) and the IP header that carries it.
struct FrameConversation {
    QString key;
    std::uint32_t ip_offset = 0, ip_length = 0;  // the IP packet as captured
};
std::optional<FrameConversation> frame_conversation(const dissect::LayerList& layers,
                                                    const dissect::ByteReader& frame);

}  // namespace kestrune::applications
