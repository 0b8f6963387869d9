#pragma once
// The detailed log's two kinds of entries, as text: event lines and packet
// blocks, and the endpoint text of an address with its port.
#include "detailed_log/log_entries.h"

#include <QString>
#include <QStringView>
#include <QTime>

#include <optional>

namespace kestrune {

// "[HH:MM:SS] " + message.
QString event_line(const QTime& time, const QString& message);

// Address with port: "10.0.0.1:80", "[fe80::1]:80", "[fe80::1]", "N/A".
QString format_endpoint(const std::optional<QString>& ip, const std::optional<QString>& port);

struct PacketBlockFields {
    QString time;
    QString protocol;
    QString src_ep;
    QString dst_ep;
    qint64 length = 0;
    std::optional<QString> mac_src;
    std::optional<QString> mac_dst;
    std::optional<int> icmp_type;
    std::optional<int> icmp_code;
};

// The boxed block: its lines joined by line feeds, ending with a line feed.
QString packet_block(const PacketBlockFields& fields);
// The same fields as views of texts held elsewhere, the endpoints as their
// address and port: an empty address is "N/A" and a port that is not all
// digits is left out, as format_endpoint has them. A mac text is empty when
// the row has none.
struct PacketBlockViews {
    QStringView time;
    QStringView protocol;
    QStringView src_ip;
    QStringView src_port;
    QStringView dst_ip;
    QStringView dst_port;
    qint64 length = 0;
    QStringView mac_src;
    QStringView mac_dst;
    std::optional<int> icmp_type;
    std::optional<int> icmp_code;
};

// The lines and characters of `with_line_feeds(packet_block(fields))`,
// without making the text; the views' block is that of the fields with
// format_endpoint's endpoints.
LogTextMeasure packet_block_measure(const PacketBlockFields& fields);
LogTextMeasure packet_block_measure(const PacketBlockViews& fields);

}  // namespace kestrune
