#pragma once
// Every layer protocol the dissector found in the frames, nested as they are
// nested in the frames (Ethernet > IPv4 > TCP > TLS), with the frames and
// bytes that carry each path. A frame counts once in each node of its path,
// and at its path's last node as one that ends there (the Wireshark GUI's
// "End Packets": what no protocol the dissector knows is found above).
#include "dissect/layer_list.h"
#include "statistics/frame_conversations.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrune {

struct ProtocolNode {
    dissect::Proto proto = dissect::Proto::None;  // None: the root, every frame
    int parent = -1;
    int depth = 0;  // the root's children are at 1
    qint64 packets = 0;
    qint64 bytes = 0;
    qint64 end_packets = 0;  // of the packets, those whose last layer this is
    qint64 end_bytes = 0;
    std::vector<int> children;  // in the order first seen
};

// The protocols a frame counts in, outermost first: its layers as the
// dissector walks them, as far as tshark dissects them (`found`, of the same
// layers), and the TCP or UDP of a datagram its fragment makes whole.
std::vector<dissect::Proto> hierarchy_path(const dissect::LayerList& layers, const FrameConversations& found);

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
// The columns of the hierarchy's table, as the Wireshark GUI names them:
// "Protocol", "Percent Packets", "Packets", "Percent Bytes", "Bytes", "End
// Packets", "End Bytes".
const QStringList& protocol_hierarchy_columns();
// The texts of node `index` (not the root) in those columns; the protocol
// is its name alone.
QStringList protocol_node_texts(const ProtocolHierarchy& hierarchy, std::size_t index);
// The hierarchy as CSV: the columns, then one line per node below the root,
// its protocol as its path from the outermost layer ("Ethernet > IPv4 >
// TCP"); parents before their children.
QString protocol_hierarchy_csv(const ProtocolHierarchy& hierarchy);

}  // namespace kestrune
