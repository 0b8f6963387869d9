#pragma once
// The protocol table: one row per protocol the dissector knows, indexed by
// `Proto`, with its name, its walk and dump steps, the layer kind it counts
// as for the frame's layer tests, and the ports and first bytes that name it
// inside UDP and TCP. The walk, the dump and the layer tests look their
// protocol up here; the rows are in protocol_table.cpp.
#include "dissect/protocols.h"
#include "records/captured_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune::dissect {

using WalkFunction = WalkStep (*)(const ByteReader& frame, const Span& span);
using DumpFunction = void (*)(DumpContext& c);
// Whether a payload's first bytes are this protocol's.
using SniffFunction = bool (*)(const ByteReader& frame, const Span& payload);

// Rows are written with designated initializers. The first four members have
// no default, so a row that leaves one out does not pass the warnings-as-errors
// build (-Wmissing-field-initializers); the rest may be left out.
struct ProtocolRow {
    Proto proto;  // the row's own index, checked at compile time
    const char* name;
    WalkFunction walk;
    DumpFunction dump;
    std::optional<LayerKind> kind = std::nullopt;  // what it answers to in has_layer() and the field reads
    // The well-known ports that name it inside UDP and TCP (0: none), and a
    // TCP payload it recognises by its first bytes whatever the ports.
    std::array<std::uint16_t, 2> udp_ports{};
    std::array<std::uint16_t, 2> tcp_ports{};
    SniffFunction tcp_sniff = nullptr;
};

inline constexpr std::size_t kProtoCount = std::size_t(Proto::Count);

extern const std::array<ProtocolRow, kProtoCount> kProtocolTable;

inline const ProtocolRow& protocol_row(Proto proto) { return kProtocolTable[std::size_t(proto)]; }

}  // namespace kestrune::dissect
