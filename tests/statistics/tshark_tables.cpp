/*
 * Turns tshark's printed statistics and the program's own tallies into text rows under the same
 * keys, so that a test can compare them as maps. One side builds the command's arguments and
 * parses its output line by line, holding the hierarchy back until the whole tree is read. The
 * other side walks the tallies, then dissects the stored frames again to build protocol paths.
 * Conversation and hierarchy rows go through shared formatters, but endpoint rows and all keys are
 * put together separately on each side, so a change of layout has to be made in both.
 */
#include "tests/statistics/tshark_tables.h"

#include "dissect/link_types.h"
#include "statistics/frame_conversations.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace kestrune::test {
namespace {

// The byte counts come as text because tshark prints them already rounded; our side has to pass
// its numbers through tshark_bytes first.
std::string pair_counts(qint64 a_to_b_packets, const QString& a_to_b_bytes, qint64 b_to_a_packets,
                        const QString& b_to_a_bytes) {
    return std::to_string(a_to_b_packets) + " " + a_to_b_bytes.toStdString() + " / " +
           std::to_string(b_to_a_packets) + " " + b_to_a_bytes.toStdString();
}

std::string hierarchy_counts(qint64 frames, qint64 bytes) {
    return std::to_string(frames) + " frames " + std::to_string(bytes) + " bytes";
}

// tshark's way of printing a byte count: "4939 bytes", past 9999 in units,
// truncated.
QString tshark_bytes(qint64 bytes) {
    // A unit is kept until its number would need five digits: 9999 stays "9999 bytes", 12999
    // becomes "12 kB", 9999999 is "9999 kB" and 10000000 is "10 MB".
    if (bytes < 10000) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 10000000) return QStringLiteral("%1 kB").arg(bytes / 1000);
    if (bytes < 10000000000) return QStringLiteral("%1 MB").arg(bytes / 1000000);
    return QStringLiteral("%1 GB").arg(bytes / 1000000000);
}

// The protocols tshark's hierarchy names as the dissector decodes them: the
// links, IP and what it carries, the tunnels; not the applications above TCP
// and UDP, which tshark finds by its own rules (a TLS record over several
// segments counts where it ends).
const QStringList& shared_names() {
    static const QStringList names{
        QStringLiteral("eth"),  QStringLiteral("null"),   QStringLiteral("vlan"),   QStringLiteral("arp"),
        QStringLiteral("ip"),   QStringLiteral("ipv6"),   QStringLiteral("tcp"),    QStringLiteral("udp"),
        QStringLiteral("icmp"), QStringLiteral("icmpv6"), QStringLiteral("geneve"), QStringLiteral("vxlan"),
        QStringLiteral("gre"),  QStringLiteral("igmp"),   QStringLiteral("sll"),    QStringLiteral("raw"),
        QStringLiteral("llc"),  QStringLiteral("ieee8021ad"), QStringLiteral("dvmrp")};
    return names;
}

// What tshark prints for undissected bytes: it ends a path as no layer of
// ours does.
bool is_data(const QString& name) { return name == u"data"; }

// One printed line, with its path from the outermost protocol down to its own name. The counts
// take in everything nested below it.
struct HierarchyLine {
    QStringList path;
    qint64 frames = 0, bytes = 0;
};

// The lines must be in printed order, a parent directly before its descendants, because a subtree
// is recognised by depth alone.
void add_tshark_hierarchy(const std::vector<HierarchyLine>& lines, TableRows& out) {
    const auto shared = [](const QStringList& path) {
        return std::all_of(path.begin(), path.end(), [](const QString& n) { return shared_names().contains(n); });
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const HierarchyLine& line = lines[i];
        // Our paths stop before the first name outside the shared ones, so a row for such a path
        // would have no counterpart.
        if (!shared(line.path)) continue;
        const std::string key = "Protocol Hierarchy|" + line.path.join(u':').toStdString();
        out.rows[key] = hierarchy_counts(line.frames, line.bytes);
        // Its children follow it, one deeper; the frames none of them has
        // (or only "data") end here.
        qint64 end_frames = line.frames, end_bytes = line.bytes;
        // Cleared by a child outside the shared names: our side ends its path here for those
        // frames, while tshark carries them further. The row itself is still kept.
        bool comparable = true;
        // The first line that is no deeper than this one closes the subtree.
        for (std::size_t j = i + 1; j < lines.size() && lines[j].path.size() > line.path.size(); ++j) {
            // Deeper descendants are already inside their parent's counts, and taking them off
            // again would subtract them twice. With ip at 10 frames, tcp below it at 6, udp at 3
            // and data at 1, the ends at ip are 10 - 6 - 3 = 1.
            if (lines[j].path.size() != line.path.size() + 1) continue;
            const QString& child = lines[j].path.back();
            if (is_data(child)) continue;
            if (!shared_names().contains(child)) comparable = false;
            end_frames -= lines[j].frames;
            end_bytes -= lines[j].bytes;
        }
        if (comparable) out.hierarchy_ends[key] = hierarchy_counts(end_frames, end_bytes);
    }
}

// tshark's name of a layer of ours, from the frame's bytes where tshark
// names a variant apart; none for a protocol it names otherwise or counts
// by its own rules, "" for a header it folds into the one before (the IPv6
// extension headers are fields of "ipv6").
std::optional<QString> tshark_name(const dissect::Layer& layer, const dissect::ByteReader& bytes) {
    using dissect::Proto;
    switch (layer.proto) {
    case Proto::Ethernet: return QStringLiteral("eth");
    case Proto::Llc: return QStringLiteral("llc");
    case Proto::Vlan:
        // The tag's type is the two bytes before it.
        return layer.offset >= 2 && bytes.has(layer.offset - 2, 2) && bytes.be16(layer.offset - 2) == 0x88A8
                   ? QStringLiteral("ieee8021ad")
                   : QStringLiteral("vlan");
    case Proto::BsdLoopback: return QStringLiteral("null");
    case Proto::LinuxCooked: case Proto::LinuxCookedV2: return QStringLiteral("sll");
    case Proto::Arp: return QStringLiteral("arp");
    case Proto::IPv4: return QStringLiteral("ip");
    case Proto::IPv6: return QStringLiteral("ipv6");
    // An empty name is still a value, so the caller's walk goes on without adding a step: IPv6,
    // hop-by-hop, TCP becomes "ipv6:tcp".
    case Proto::IPv6HopByHop: case Proto::IPv6Routing: case Proto::IPv6Fragment:
    case Proto::IPv6DestinationOptions: return QString();
    case Proto::Gre: return QStringLiteral("gre");
    case Proto::Tcp: return QStringLiteral("tcp");
    case Proto::Udp: return QStringLiteral("udp");
    case Proto::Icmp: return QStringLiteral("icmp");
    case Proto::Icmpv6: return QStringLiteral("icmpv6");
    case Proto::Igmp: {
        // IGMP's type 0x13 is DVMRP's, 0x14 PIM version 1's (which tshark
        // names as PIM version 2, a protocol of IP's own).
        const std::uint8_t type = bytes.has(layer.offset, 1) ? bytes.u8(layer.offset) : 0;
        if (type == 0x14) return std::nullopt;
        return type == 0x13 ? QStringLiteral("dvmrp") : QStringLiteral("igmp");
    }
    case Proto::Vxlan: return QStringLiteral("vxlan");
    case Proto::Geneve: return QStringLiteral("geneve");
    default: return std::nullopt;
    }
}

// Frames of these link types get "raw" put at the front of their path in our_rows, ahead of their
// first dissected layer.
bool raw_link(int link_type) {
    return link_type == dissect::kLinkRaw || link_type == dissect::kLinkRawFile || link_type == 14;
}

}  // namespace

// For frames 3 and 7 each table's argument ends in ",frame.number != 3 && frame.number != 7". With
// nothing left out there is no filter, and the hierarchy then prints without its "frame" root.
QStringList tshark_table_arguments(const std::vector<qint64>& left_out) {
    QString filter;
    if (!left_out.empty()) {
        // Not a set: the table's arguments are split at commas, and a set
        // of numbers needs them.
        QStringList numbers;
        for (qint64 n : left_out) numbers << QStringLiteral("frame.number != ") + QString::number(n);
        filter = u',' + numbers.join(QStringLiteral(" && "));
    }
    // -q drops the packet list, and -n keeps addresses and ports numeric, which the keys depend
    // on.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-n")};
    for (const char* table : {"conv,eth", "endpoints,eth", "endpoints,tcp", "endpoints,udp", "conv,ip", "conv,ipv6",
                              "conv,tcp", "conv,udp", "endpoints,ip", "endpoints,ipv6", "io,phs"})
        arguments << QStringLiteral("-z") << QLatin1String(table) + filter;
    return arguments;
}

// The last heading seen decides which pattern the following lines are tried against. Rules, column
// titles and other lines that fit no pattern are skipped.
TableRows tshark_rows(const QString& output) {
    static const QRegularExpression hierarchy_line(QStringLiteral(R"(^( *)(\S+)\s+frames:(\d+) bytes:(\d+))"));
    // Captures 3 and 4 are the frames and bytes going to the left end, 5 and 6 those going to the
    // right end. The totals are matched but not captured, and 7 and 8 are the start and the
    // duration in seconds.
    static const QRegularExpression pair_line(QStringLiteral(
        R"(^(\S+)\s+<->\s+(\S+)\s+(\d+)\s+(\d+ \S+)\s+(\d+)\s+(\d+ \S+)\s+\d+\s+\d+ \S+\s+(-?[\d.]+)\s+(-?[\d.]+))"));
    static const QRegularExpression endpoint_line(
        QStringLiteral(R"(^(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*$)"));
    static const QRegularExpression port_endpoint_line(
        QStringLiteral(R"(^(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*$)"));
    static const QRegularExpression heading(
        QStringLiteral(R"(^(Ethernet|IPv4|IPv6|TCP|UDP) (Conversations|Endpoints)$)"));
    TableRows out;
    QString table;
    std::vector<HierarchyLine> hierarchy;
    bool framed = false;
    for (const QString& line : output.split(u'\n')) {
        if (const auto h = heading.match(line); h.hasMatch()) {
            table = h.captured(1) + u' ' + h.captured(2);
            continue;
        }
        if (line.startsWith(QStringLiteral("Protocol Hierarchy Statistics"))) {
            table = QStringLiteral("Protocol Hierarchy");
            out.hierarchy_seen = true;
            continue;
        }
        if (table == u"Protocol Hierarchy") {
            const auto m = hierarchy_line.match(line);
            if (!m.hasMatch()) continue;
            // A filtered hierarchy is rooted in "frame", every frame.
            if (m.captured(1).isEmpty() && m.captured(2) == u"frame") {
                // The root is not stored, so every line below it counts as one level shallower.
                framed = true;
                continue;
            }
            // Two spaces of indent make one level, and the previous line's path supplies the
            // ancestors. After "eth:ip:tcp" under a "frame" root, an "ipv6" line indented by four
            // keeps 4 / 2 - 1 = 1 name and becomes "eth:ipv6".
            QStringList path = hierarchy.empty() ? QStringList() : hierarchy.back().path;
            path = path.mid(0, m.captured(1).size() / 2 - (framed ? 1 : 0));
            path.append(m.captured(2));
            hierarchy.push_back({path, m.captured(3).toLongLong(), m.captured(4).toLongLong()});
            continue;
        }
        if (table.endsWith(u"Conversations")) {
            const auto m = pair_line.match(line);
            if (!m.hasMatch()) continue;
            // One key for either order of the two ends.
            const bool ordered = m.captured(1) <= m.captured(2);
            const QString key = ordered ? m.captured(1) + u' ' + m.captured(2) : m.captured(2) + u' ' + m.captured(1);
            out.conversation_times[(table + u'|' + key).toStdString()] = {m.captured(7).toDouble() * 1000.0,
                                                                           m.captured(8).toDouble() * 1000.0};
            // The counts turn with the key, so the direction from the lower end to the higher
            // always comes first. A line "b <-> a" with 3 frames in its first column and 5 in its
            // second gets the key "a b" and a row that leads with 3.
            out.rows[(table + u'|' + key).toStdString()] =
                ordered ? pair_counts(m.captured(5).toLongLong(), m.captured(6), m.captured(3).toLongLong(),
                                      m.captured(4))
                        : pair_counts(m.captured(3).toLongLong(), m.captured(4), m.captured(5).toLongLong(),
                                      m.captured(6));
        } else if (table == u"TCP Endpoints" || table == u"UDP Endpoints") {
            // These tables have a port column, which moves every later capture up by one. This
            // branch has to come before the general one, whose suffix test would match them too.
            const auto m = port_endpoint_line.match(line);
            if (!m.hasMatch()) continue;
            out.rows[(table + u'|' + m.captured(1) + u' ' + m.captured(2)).toStdString()] =
                (m.captured(5) + u' ' + m.captured(6) + QStringLiteral(" / ") + m.captured(7) + u' ' + m.captured(8))
                    .toStdString();
        } else if (table.endsWith(u"Endpoints")) {
            // Captures 2 and 3 are the totals and stay unused; the row gives what was sent, then
            // what was received.
            const auto m = endpoint_line.match(line);
            if (!m.hasMatch()) continue;
            out.rows[(table + u'|' + m.captured(1)).toStdString()] =
                (m.captured(4) + u' ' + m.captured(5) + QStringLiteral(" / ") + m.captured(6) + u' ' + m.captured(7))
                    .toStdString();
        }
    }
    // This waits for the last line because the ends of a path need the children printed after it.
    add_tshark_hierarchy(hierarchy, out);
    return out;
}

TableRows our_rows(const TrafficStatistics& statistics, const PacketStore& store) {
    TableRows out;
    const ConversationTally& tally = statistics.conversations();
    auto add_pairs = [&](const ConversationList& list, bool ports, bool ethernet) {
        for (const Conversation& c : list) {
            // Looked at only when neither flag is set, since hardware addresses are written with
            // colons too.
            const bool v6 = c.address_a.contains(u':');
            const QString table = ethernet ? QStringLiteral("Ethernet Conversations")
                                  : ports  ? c.transport + QStringLiteral(" Conversations")
                                  : v6     ? QStringLiteral("IPv6 Conversations")
                                           : QStringLiteral("IPv4 Conversations");
            const QString a = ports ? c.address_a + u':' + c.port_a : c.address_a;
            const QString b = ports ? c.address_b + u':' + c.port_b : c.address_b;
            // This is the same text comparison as in tshark_rows, made on the address with its
            // port joined on, so both sides swap the same pairs. Port 80 sorts before port 9 on
            // the same address.
            const bool ordered = a <= b;
            const TrafficTotals& low_to_high = ordered ? c.a_to_b : c.b_to_a;
            const TrafficTotals& high_to_low = ordered ? c.b_to_a : c.a_to_b;
            const std::string key = (table + u'|' + (ordered ? a + u' ' + b : b + u' ' + a)).toStdString();
            out.conversation_times[key] = {double(c.relative_start_ms), double(c.duration_ms())};
            out.rows[key] = pair_counts(low_to_high.packets, tshark_bytes(low_to_high.bytes), high_to_low.packets,
                                        tshark_bytes(high_to_low.bytes));
        }
    };
    add_pairs(tally.ethernet_pairs(), false, true);
    add_pairs(tally.address_pairs(), false, false);
    add_pairs(tally.port_pairs(), true, false);
    auto add_endpoints = [&](const EndpointList& list, const QString& fixed_table) {
        for (const Endpoint& e : list) {
            // The transport decides first, then the fixed table, and the colon test comes last;
            // Ethernet endpoints need the fixed name to keep them from that test.
            const QString table = !e.transport.isEmpty()      ? e.transport + QStringLiteral(" Endpoints")
                                  : !fixed_table.isEmpty()    ? fixed_table
                                  : e.address.contains(u':') ? QStringLiteral("IPv6 Endpoints")
                                                             : QStringLiteral("IPv4 Endpoints");
            // A space joins address and port here, unlike the colon in conversations, because
            // tshark prints endpoint ports in a column of their own.
            const QString key = e.transport.isEmpty() ? e.address : e.address + u' ' + e.port;
            // Bytes stay exact, as the endpoint patterns accept plain digits without a unit.
            out.rows[(table + u'|' + key).toStdString()] =
                std::to_string(e.sent.packets) + " " + std::to_string(e.sent.bytes) + " / " +
                std::to_string(e.received.packets) + " " + std::to_string(e.received.bytes);
        }
    };
    add_endpoints(tally.endpoints(), {});
    add_endpoints(tally.ethernet_endpoints(), QStringLiteral("Ethernet Endpoints"));
    add_endpoints(tally.port_endpoints(), {});

    // The hierarchy in tshark's names, frame by frame, over the layers the
    // statistics count: each frame's path up to its first layer tshark names
    // otherwise.
    std::map<std::string, std::pair<qint64, qint64>> paths, ends;
    // One object serves the whole walk, since a transport completed by a later fragment depends on
    // the frames before it.
    streams::IpFragments fragments;
    for (qsizetype i = 0; i < store.size(); ++i) {
        const PacketPayloadList::FrameView frame = store.payloads.frame_at(i);
        if (!frame.source || frame.unreadable) continue;
        const dissect::ByteReader bytes(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                                        std::size_t(frame.bytes.size()));
        dissect::LayerList layers;
        dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
        const FrameConversations found = frame_conversations(layers, bytes, fragments, std::uint64_t(i));
        const qint64 length = store.rows.at(i).length;
        QStringList path;
        // Counts the frame at every step of its path: a 60-byte TCP frame adds 1 and 60 to "eth",
        // "eth:ip" and "eth:ip:tcp" in turn.
        const auto extend = [&](const QString& name) {
            path << name;
            auto& [frames, total] = paths["Protocol Hierarchy|" + path.join(u':').toStdString()];
            ++frames, total += length;
        };
        if (raw_link(frame.source.link_type)) extend(QStringLiteral("raw"));
        bool named = true;
        for (int l = 0; l < found.dissected_layers && named; ++l) {
            const std::optional<QString> name = tshark_name(layers.items[std::size_t(l)], bytes);
            // A missing name ends the loop and also keeps the completed transport below from being
            // added after a gap.
            named = name.has_value();
            if (named && !name->isEmpty()) extend(*name);
        }
        // A transport reported as completed is added after the frame's own layers. Whatever is not
        // TCP here is named "udp".
        if (named && found.completed_transport != dissect::Proto::None)
            extend(found.completed_transport == dissect::Proto::Tcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
        // Only the full path gets the end. It is empty when the first layer has no tshark name and
        // the link is not raw.
        if (!path.isEmpty()) {
            auto& [frames, total] = ends["Protocol Hierarchy|" + path.join(u':').toStdString()];
            ++frames, total += length;
        }
    }
    for (const auto& [key, counts] : paths) {
        out.rows[key] = hierarchy_counts(counts.first, counts.second);
        const auto end = ends.find(key);
        // A path where no frame ends still gets a row of zeros, as the subtraction on tshark's
        // side gives when the children account for everything.
        out.hierarchy_ends[key] = end == ends.end() ? hierarchy_counts(0, 0)
                                                    : hierarchy_counts(end->second.first, end->second.second);
    }
    return out;
}

}  // namespace kestrune::test
