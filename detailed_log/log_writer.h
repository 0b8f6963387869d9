#pragma once
// The detailed log's two kinds of entries, as text: event lines and packet
// blocks, and the endpoint text of an address with its port.
#include "detailed_log/log_entries.h"
#include "records/packet_records.h"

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
// The block of a packet row, its fields' texts made as they are written.
QString packet_block(const PacketRow& row);

// The lines and characters of `with_line_feeds(packet_block(fields))`,
// without making the text.
LogTextMeasure packet_block_measure(const PacketBlockFields& fields);
LogTextMeasure packet_block_measure(const PacketRow& row);

}  // namespace kestrune
