#pragma once
// Packet fields written as the texts the program shows for them, for tests
// that state a packet as a reader of the table would: each helper gives the
// value whose text is the one given, and fails the test for a text that no
// value shows as.
#include "records/packet_records.h"

#include <QDate>
#include <QStringView>

#include <optional>

namespace kestrune::test {

// The day the helpers' times of day fall on, in the local zone.
inline const QDate kShownDay{2025, 1, 2};

// The time stamp of "HH:MM:SS.mmm" (or "HH:MM:SS.mmmuuu", with microseconds)
// on `day` on the local wall clock.
qint64 stamp_at(QStringView time_of_day, QDate day = kShownDay);
PacketProtocol protocol_named(QStringView name);
// "N/A" gives none; dotted decimal IPv4, IPv6 text, or colon-joined hex pairs
// of another length (ARP).
NetAddress address(QStringView text);
std::optional<quint16> port(QStringView text);  // "N/A" gives none
MacAddress mac(QStringView text);

// A row from the texts its table cells show; empty MAC texts give none.
PacketRow shown_row(QStringView time, QStringView protocol, QStringView src_ip, QStringView dst_ip,
                    QStringView src_port, QStringView dst_port, qint64 length, QStringView mac_src = {},
                    QStringView mac_dst = {}, std::optional<quint8> icmp_type = std::nullopt,
                    std::optional<quint8> icmp_code = std::nullopt);
PacketEvent shown_event(const PacketRow& row, QByteArray raw = {}, QString layers_text = {});

}  // namespace kestrune::test
