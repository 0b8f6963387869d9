/*
 * Keeps a tree of protocol paths in one flat vector, whose nodes refer to each other by index, and
 * turns it into table cells and CSV. hierarchy_path makes a frame's path, add walks it down from
 * node 0 and appends the nodes it lacks, and the text functions read the counts through nodes().
 * Node 0 has to exist before a path is added or looked up; clear puts it back each time.
 */
#include "statistics/protocol_hierarchy.h"

#include "dissect/protocol_table.h"
#include "statistics/table_text.h"

#include <algorithm>

namespace kestrune {

std::vector<dissect::Proto> hierarchy_path(const dissect::LayerList& layers, const FrameConversations& found) {
    // Pulls the number into the range of the layers held: 5 dissected of 3 held gives 3, and a
    // negative number gives 0.
    const int taken = std::clamp(found.dissected_layers, 0, layers.count);
    std::vector<dissect::Proto> path;
    path.reserve(std::size_t(taken) + 1);
    for (int i = 0; i < taken; ++i) path.push_back(layers.items[std::size_t(i)].proto);
    if (found.completed_transport != dissect::Proto::None) path.push_back(found.completed_transport);
    return path;
}

void ProtocolHierarchy::clear() {
    _nodes.clear();
    // The node's defaults make it the root (no protocol, no parent, depth 0). add and child index
    // it without a check.
    _nodes.emplace_back();
}

int ProtocolHierarchy::child(int parent, dissect::Proto proto) const {
    for (int c : _nodes[std::size_t(parent)].children)
        if (_nodes[std::size_t(c)].proto == proto) return c;
    return -1;
}

void ProtocolHierarchy::add(const std::vector<dissect::Proto>& path, qint64 bytes) {
    int at = 0;
    // The root is counted outside the loop, so a frame with an empty path still counts in the
    // total.
    _nodes[0].packets += 1;
    _nodes[0].bytes += bytes;
    for (dissect::Proto proto : path) {
        int next = child(at, proto);
        if (next < 0) {
            // Taken before the push, the size is the index the new node gets.
            next = int(_nodes.size());
            ProtocolNode node;
            node.proto = proto;
            node.parent = at;
            node.depth = _nodes[std::size_t(at)].depth + 1;
            _nodes.push_back(std::move(node));
            // The parent is looked up again by index, since the push may have moved the nodes and
            // a reference held across it would dangle.
            _nodes[std::size_t(at)].children.push_back(next);
        }
        at = next;
        _nodes[std::size_t(at)].packets += 1;
        _nodes[std::size_t(at)].bytes += bytes;
    }
    // A 60 byte frame of Ethernet > IPv4 adds 1 packet and 60 bytes to the root, Ethernet and
    // IPv4, but end counts to IPv4 alone. With an empty path `at` is still 0, and the frame ends
    // at the root.
    _nodes[std::size_t(at)].end_packets += 1;
    _nodes[std::size_t(at)].end_bytes += bytes;
}

std::size_t ProtocolHierarchy::memory_bytes() const {
    std::size_t bytes = _nodes.capacity() * sizeof(ProtocolNode);
    for (const ProtocolNode& node : _nodes) bytes += node.children.capacity() * sizeof(int);
    return bytes;
}

// An empty path finds the root, 0.
int ProtocolHierarchy::find(const std::vector<dissect::Proto>& path) const {
    int at = 0;
    for (dissect::Proto proto : path) {
        at = child(at, proto);
        if (at < 0) return -1;
    }
    return at;
}

}  // namespace kestrune

namespace kestrune {

QString protocol_name(dissect::Proto proto) { return QLatin1String(dissect::protocol_row(proto).name); }

double share_percent(qint64 part, qint64 whole) {
    // With nothing counted the share is 0 rather than a division by zero; 1 of 8 gives 12.5.
    return whole <= 0 ? 0.0 : 100.0 * double(part) / double(whole);
}

const QStringList& protocol_hierarchy_columns() {
    static const QStringList columns{QStringLiteral("Protocol"),      QStringLiteral("Percent Packets"),
                                     QStringLiteral("Packets"),       QStringLiteral("Percent Bytes"),
                                     QStringLiteral("Bytes"),         QStringLiteral("End Packets"),
                                     QStringLiteral("End Bytes")};
    return columns;
}

QStringList protocol_node_texts(const ProtocolHierarchy& hierarchy, std::size_t index) {
    const std::vector<ProtocolNode>& nodes = hierarchy.nodes();
    const ProtocolNode& node = nodes[index];
    return {protocol_name(node.proto),
            QString::number(share_percent(node.packets, nodes[0].packets), 'f', 2),
            QString::number(node.packets),
            QString::number(share_percent(node.bytes, nodes[0].bytes), 'f', 2),
            QString::number(node.bytes),
            QString::number(node.end_packets),
            QString::number(node.end_bytes)};
}

QString protocol_hierarchy_csv(const ProtocolHierarchy& hierarchy) {
    const std::vector<ProtocolNode>& nodes = hierarchy.nodes();
    QString out = csv_line(protocol_hierarchy_columns());
    // Depth first, in the order the children were seen, as the tree shows them.
    std::vector<std::pair<int, QString>> pending;
    // Pushed last to first, as the stack gives back its end first: of children 1 and 4, 1 is
    // popped first, and its own children then go on top of 4.
    for (auto it = nodes[0].children.rbegin(); it != nodes[0].children.rend(); ++it)
        pending.emplace_back(*it, QString());
    while (!pending.empty()) {
        // The pair is copied out, so it outlives the pop and the pushes below.
        auto [at, above] = pending.back();
        pending.pop_back();
        const ProtocolNode& node = nodes[std::size_t(at)];
        const QString path = above.isEmpty() ? protocol_name(node.proto)
                                             : above + QStringLiteral(" > ") + protocol_name(node.proto);
        QStringList texts = protocol_node_texts(hierarchy, std::size_t(at));
        texts[0] = path;
        out += csv_line(texts);
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            pending.emplace_back(*it, path);
    }
    return out;
}

}  // namespace kestrune
