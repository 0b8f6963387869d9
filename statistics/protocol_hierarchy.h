#pragma once
// Every layer protocol the dissector found in the frames, nested as they are
// nested in the frames (Ethernet > IPv4 > TCP > TLS), with the frames and
// bytes that carry each path. A frame counts once in each node of its path.
#include "dissect/layer_list.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace kestrune {

struct ProtocolNode {
    dissect::Proto proto = dissect::Proto::None;  // None: the root, every frame
    int parent = -1;
    int depth = 0;  // the root's children are at 1
    qint64 packets = 0;
    qint64 bytes = 0;
    std::vector<int> children;  // in the order first seen
};

// The protocols of a frame's layers, outermost first, as the dissector walks
// them. A frame whose link type it does not know has none.
std::vector<dissect::Proto> layer_path(int link_type, QByteArrayView frame, qint64 wire_length);
// The same of layers already walked.
std::vector<dissect::Proto> layer_path(const dissect::LayerList& layers);

class ProtocolHierarchy {
public:
    ProtocolHierarchy() { clear(); }
    // One frame of `bytes` on the wire whose layers are `path`.
    void add(const std::vector<dissect::Proto>& path, qint64 bytes);
    void clear();
    // Node 0 is the root; a child's index is above its parent's.
    const std::vector<ProtocolNode>& nodes() const { return _nodes; }
    // The node of that path from the root, or -1.
    int find(const std::vector<dissect::Proto>& path) const;
    std::size_t memory_bytes() const;

private:
    int child(int parent, dissect::Proto proto) const;
    std::vector<ProtocolNode> _nodes;
};

// The dissector's name of a protocol ("IPv4").
QString protocol_name(dissect::Proto proto);
// A node's share of its root's frames or bytes, in percent.
double share_percent(qint64 part, qint64 whole);
// The hierarchy as CSV: one line per node below the root, its path from the
// outermost layer ("Ethernet > IPv4 > TCP"), packets, share of packets,
// bytes, share of bytes; parents before their children.
QString protocol_hierarchy_csv(const ProtocolHierarchy& hierarchy);

}  // namespace kestrune
